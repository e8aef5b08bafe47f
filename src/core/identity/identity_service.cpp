#include "core/identity/identity_service.hpp"

#include <iostream>

#include "core/identity/authentication_service.hpp"
#include "core/identity/local_sign_in.hpp"
#include "core/identity/member_service.hpp"

namespace kd::core::identity {

bool IdentityService::is_initialized() {
  const std::size_t count = MemberService::get_all().size();
  std::cout << "Mitglieder gefunden: " << count << std::endl;
  return count > 0;
}

void IdentityService::create_founder(std::string_view username, std::string_view display_name,
                                     std::string_view email, std::string_view password) {
  MemberService::create(username, display_name, email, password);
}

bool IdentityService::login(std::string_view username, std::string_view password) {
  const std::optional<database::Row> row = AuthenticationService::authenticate(username, password);
  if (!row) return false;
  sign_in_local(*row, false);
  return true;
}

void IdentityService::logout() { SessionManager::logout(); }

std::optional<SessionMember> IdentityService::current_member() {
  return SessionManager::current_member();
}

bool IdentityService::is_logged_in() { return SessionManager::is_logged_in(); }

bool IdentityService::create_founder_from_onboarding(const onboarding::OnboardingData& data) {
  create_founder(data.username, data.display_name, data.email, data.password);
  login(data.username, data.password);
  return true;
}

std::optional<database::Row> IdentityService::get_by_email(std::string_view email) {
  return MemberService::get_by_email(email);
}

}  // namespace kd::core::identity
