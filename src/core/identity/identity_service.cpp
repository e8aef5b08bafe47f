/*
 * Joins the account, password and session services into the founder's first run and the sign-in by
 * user name. Each successful sign-in here stamps last_login and then ends in sign_in_local, which
 * fills the session.
 */
#include "core/identity/identity_service.hpp"

#include <cstdint>
#include <iostream>

#include "core/identity/authentication_service.hpp"
#include "core/identity/local_sign_in.hpp"
#include "core/identity/member_service.hpp"
#include "core/identity/password_hasher.hpp"

namespace kd::core::identity {

bool IdentityService::is_initialized() {
  // Loads all account rows just to count them.
  const std::size_t count = MemberService::get_all().size();
  std::cout << "Mitglieder gefunden: " << count << std::endl;
  return count > 0;
}

void IdentityService::create_founder(std::string_view username, std::string_view display_name,
                                     std::string_view email, std::string_view password) {
  // Stores the account only; the session is not touched.
  MemberService::create(username, display_name, email, password);
}

bool IdentityService::login(std::string_view username, std::string_view password) {
  const std::optional<database::Row> row = AuthenticationService::authenticate(username, password);
  if (!row) return false;
  // The stamp was already set by authenticate(), so only the session is left to fill.
  sign_in_local(*row, false);
  return true;
}

void IdentityService::logout() { SessionManager::logout(); }

std::optional<SessionMember> IdentityService::current_member() {
  return SessionManager::current_member();
}

bool IdentityService::is_logged_in() { return SessionManager::is_logged_in(); }

bool IdentityService::create_founder_from_onboarding(const onboarding::OnboardingData& data) {
  // Hashing happens here, on the calling thread, before anything is stored.
  return create_founder_from_onboarding(data, PasswordHasher::hash(data.password));
}

bool IdentityService::create_founder_from_onboarding(const onboarding::OnboardingData& data,
                                                     std::string_view password_hash) {
  // data.password is not read in this overload; the given hash alone decides which password will
  // verify later.
  MemberService::create_with_hash(data.username, data.display_name, data.email, password_hash);
  // The result is dropped on purpose of the contract: true means the account was stored, and a
  // failed insert is expected to leave by exception.
  sign_in_founder(data.username);
  return true;
}

bool IdentityService::sign_in_founder(std::string_view username) {
  // Read back from the table, because the session needs the complete row with its id.
  const std::optional<database::Row> row = MemberService::get_by_username(username);
  if (!row || !is_active_account(*row)) return false;
  // As a sign-in with the password does.
  database::MemberRepository{}.update_last_login((*row)["id"].get<std::int64_t>());
  sign_in_local(*row, false);
  return true;
}

std::optional<database::Row> IdentityService::get_by_email(std::string_view email) {
  return MemberService::get_by_email(email);
}

}  // namespace kd::core::identity
