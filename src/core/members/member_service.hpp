#pragma once

// The member facade: what the members page in local mode and the local sign-in use. It forwards
// to the identity MemberService, which owns the accounts. GUI thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/database/connection.hpp"

namespace kd::core::members {

class MemberService final {
 public:
  MemberService() = delete;

  // Ascending by display name.
  static database::Rows all_members();
  static std::optional<database::Row> get(std::int64_t member_id);
  // The password is hashed before it is stored; returns the new id.
  static std::int64_t create(std::string_view username, std::string_view display_name,
                             std::string_view email, std::string_view password);
  // With a hash made beforehand (off the GUI thread); returns the new id.
  static std::int64_t create_with_hash(std::string_view username, std::string_view display_name,
                                       std::string_view email, std::string_view password_hash);
  static bool update(std::int64_t member_id, std::string_view username,
                     std::string_view display_name, std::string_view email);
  // The operation named delete: true only when an account went, so the page reloads only then.
  static bool remove(std::int64_t member_id);
  // The address compared without regard to letter case.
  static std::optional<database::Row> get_by_email(std::string_view email);
};

}  // namespace kd::core::members
