#pragma once

// Checks a local account's user name and password.

#include <optional>
#include <string_view>

#include "core/database/member_repository.hpp"

namespace kd::core::identity {

class AuthenticationService final {
 public:
  AuthenticationService() = delete;

  // The account row for exactly this user name (letter case counts) when it is active and the
  // password verifies; nothing otherwise. Stamps last_login, but returns the row as it was read.
  static std::optional<database::Row> authenticate(std::string_view username,
                                                   std::string_view password);

 private:
  static const database::MemberRepository repository_;
};

// Whether a members row may sign in at all (is_active not 0).
bool is_active_account(const database::Row& row);

// Whether the password verifies against the row's password_hash; a missing or foreign hash is
// no match.
bool password_matches(const database::Row& row, std::string_view password);

}  // namespace kd::core::identity
