/*
 * Looks an account up by user name, checks that it is active and that the password verifies, then
 * stamps the sign-in. The two row checks are free functions, so other sign-in paths apply the same
 * rules.
 */
#include "core/identity/authentication_service.hpp"

#include <cstdint>

#include "core/identity/password_hasher.hpp"

namespace kd::core::identity {

const database::MemberRepository AuthenticationService::repository_{};

bool is_active_account(const database::Row& row) {
  // A missing column, NULL or any other type counts as inactive, so an incomplete row cannot sign
  // in.
  const auto it = row.find("is_active");
  if (it == row.end()) return false;
  if (it->is_number_integer()) return it->get<std::int64_t>() != 0;
  if (it->is_boolean()) return it->get<bool>();
  return false;
}

bool password_matches(const database::Row& row, std::string_view password) {
  const auto it = row.find("password_hash");
  if (it == row.end() || !it->is_string()) return false;
  return PasswordHasher::verify(password, it->get_ref<const std::string&>());
}

std::optional<database::Row> AuthenticationService::authenticate(std::string_view username,
                                                                 std::string_view password) {
  std::optional<database::Row> row = repository_.get_by_username(username);
  if (!row) return std::nullopt;
  // The activity check comes first, which spares an inactive account the password verification.
  if (!is_active_account(*row) || !password_matches(*row, password)) return std::nullopt;
  // Only a successful check reaches the stamp.
  repository_.update_last_login((*row)["id"].get<std::int64_t>());
  return row;
}

}  // namespace kd::core::identity
