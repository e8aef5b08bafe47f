#pragma once

// Local accounts on the members table; the member facade of the members area wraps this one.
// GUI thread only, like all of the local database.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/database/member_repository.hpp"

namespace kd::core::identity {

class MemberService final {
 public:
  MemberService() = delete;

  // Hashes the password (bcrypt, cost 12) and inserts the account; returns its id.
  static std::int64_t create(std::string_view username, std::string_view display_name,
                             std::string_view email, std::string_view password);
  // Inserts the account with a hash made beforehand (PasswordHasher::hash, off the GUI thread).
  static std::int64_t create_with_hash(std::string_view username, std::string_view display_name,
                                       std::string_view email, std::string_view password_hash);
  static std::optional<database::Row> get(std::int64_t member_id);
  static std::optional<database::Row> get_by_username(std::string_view username);
  // The address compared without regard to letter case.
  static std::optional<database::Row> get_by_email(std::string_view email);
  // Ascending by display name; the two are the same.
  static database::Rows get_all();
  static database::Rows all_members();
  static bool update(std::int64_t member_id, std::string_view username,
                     std::string_view display_name, std::string_view email);
  // The operation named delete: whether an account was deleted.
  static bool remove(std::int64_t member_id);
  static bool exists(std::string_view username);

 private:
  static const database::MemberRepository repository_;
};

}  // namespace kd::core::identity
