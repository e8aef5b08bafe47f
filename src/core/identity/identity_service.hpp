#pragma once

// The first-run founder account and the sign-in by user name. GUI thread only.

#include <optional>
#include <string_view>

#include "core/database/connection.hpp"
#include "core/onboarding/onboarding_data.hpp"
#include "core/session/session_manager.hpp"

namespace kd::core::identity {

class IdentityService final {
 public:
  IdentityService() = delete;

  // Whether at least one local account exists; prints "Mitglieder gefunden: " and the count.
  static bool is_initialized();
  static void create_founder(std::string_view username, std::string_view display_name,
                             std::string_view email, std::string_view password);
  // Signs an active account in by exact user name, not remembered. False leaves the session
  // as it was.
  static bool login(std::string_view username, std::string_view password);
  static void logout();
  static std::optional<SessionMember> current_member();
  static bool is_logged_in();
  // Creates the founder from the wizard's username, display_name, email and password and signs
  // it in; true once the account exists. The founder gets no role.
  static bool create_founder_from_onboarding(const onboarding::OnboardingData& data);
  // The same with the password's hash made beforehand (off the GUI thread): the account is stored
  // with it and signed in as the row just stored, without hashing on the GUI thread again.
  static bool create_founder_from_onboarding(const onboarding::OnboardingData& data,
                                             std::string_view password_hash);
  // Signs in the account of that user name without asking for its password (the wizard's own
  // founder, whose password was just typed); false when there is no such active account.
  static bool sign_in_founder(std::string_view username);
  static std::optional<database::Row> get_by_email(std::string_view email);
};

}  // namespace kd::core::identity
