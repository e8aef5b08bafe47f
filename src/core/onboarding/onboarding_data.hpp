#pragma once

// What the first-run wizard collects. Founder creation reads username, display_name, email and
// password; the wizard itself creates the three folders afterwards.

#include <string>

namespace kd::core::onboarding {

struct OnboardingData {
  std::string association_name;
  std::string association_description;
  std::string association_location;
  std::string website;
  std::string username;
  std::string display_name;
  std::string email;
  std::string password;
  std::string media_path;
  std::string documents_path;
  std::string backup_path;
};

}  // namespace kd::core::onboarding
