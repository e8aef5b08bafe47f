#pragma once

// The members table: the local accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/base_repository.hpp"

namespace kd::core::database {

class MemberRepository final : public BaseRepository {
 public:
  // Exactly this user name (letter case counts).
  bool exists(std::string_view username) const;
  std::optional<Row> get_by_username(std::string_view username) const;
  std::optional<Row> get_by_id(std::int64_t member_id) const;
  // Ascending by display_name.
  Rows get_all() const;
  // Returns the new id; created_at is now (local time).
  std::int64_t create(std::string_view username, std::string_view display_name,
                      std::string_view email, std::string_view password_hash) const;
  void update(std::int64_t member_id, std::string_view username, std::string_view display_name,
              std::string_view email) const;
  void update_last_login(std::int64_t member_id) const;
  // Deletes the row (the operation named delete); whether a row went.
  bool remove(std::int64_t member_id) const;
  // The address compared without regard to (ASCII) letter case; the oldest row when several
  // share it.
  std::optional<Row> get_by_email(std::string_view email) const;
};

}  // namespace kd::core::database
