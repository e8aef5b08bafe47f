/*
 * Moves the wizard through its steps and turns the filled record into a founder account and
 * folders. The account comes first, the folders second, so a folder error leaves a stored account
 * behind. stored_founder_ carries that fact to the next finish, which then signs in instead of
 * creating. Errors reach the caller as exceptions, and the current step is not changed by
 * finishing.
 */
#include "studio/views/onboarding/onboarding_controller.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "core/identity/identity_service.hpp"
#include "core/identity/member_service.hpp"
#include "core/identity/password_hasher.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::onboarding {

const QStringList& progress_titles() {
  static const QStringList titles = {QStringLiteral("Willkommen"), QStringLiteral("Verein"),
                                     QStringLiteral("Gründung"), QStringLiteral("Speicher"),
                                     QStringLiteral("Fertig")};
  return titles;
}

OnboardingController::OnboardingController() : OnboardingController(kit::real_file_system()) {}

OnboardingController::OnboardingController(kit::FileSystem& files) : files_(&files) {}

void OnboardingController::next() {
  if (current_ != OnboardingState::FINISH) {
    // Relies on the enum values being consecutive: STORAGE (3) becomes FINISH (4), where the guard
    // stops.
    current_ = static_cast<OnboardingState>(static_cast<int>(current_) + 1);
  }
}

void OnboardingController::previous() {
  if (current_ != OnboardingState::WELCOME) {
    current_ = static_cast<OnboardingState>(static_cast<int>(current_) - 1);
  }
}

bool OnboardingController::finish() {
  // Hashing is slow and the sign-in branch never reads the hash, so it is skipped once the account
  // is stored.
  return finish(stored_founder_ ? std::string() : hash_password(data_.password));
}

std::string OnboardingController::hash_password(const std::string& password) {
  return core::identity::PasswordHasher::hash(password);
}

bool OnboardingController::finish(const std::string& password_hash) {
  if (!stored_founder_) {
    create_founder(password_hash);
  } else if (!core::identity::IdentityService::sign_in_founder(*stored_founder_)) {
    // The account this wizard stored, with the password typed here: no second hash is needed.
    throw kit::ValueError("Der Gründungsvorstand konnte nicht angemeldet werden.");
  }
  make_folders();
  return true;
}

void OnboardingController::create_founder(const std::string& password_hash) {
  using core::identity::MemberService;
  // Must be read before the attempt: only a name that was free before and exists after the failure
  // counts as stored by this wizard.
  const bool existed = MemberService::exists(data_.username);
  try {
    core::identity::IdentityService::create_founder_from_onboarding(data_, password_hash);
  } catch (...) {
    // The sign-in after the account may have failed: then the account is ours and stays.
    try {
      if (!existed && MemberService::exists(data_.username)) stored_founder_ = data_.username;
    } catch (...) {
      // The first error is the one to show.
    }
    throw;
  }
  stored_founder_ = data_.username;
}

void OnboardingController::make_folders() const {
  // Stops at the first folder that fails; those made before it stay, and a repeated finish passes
  // over them.
  for (const std::string* folder : {&data_.media_path, &data_.documents_path, &data_.backup_path}) {
    if (folder->empty()) continue;
    try {
      files_->create_directories(std::filesystem::path(*folder));
    } catch (const std::filesystem::filesystem_error& error) {
      throw kit::ValueError("Der Ordner „" + *folder + "“ konnte nicht angelegt werden: " +
                            common::file_error_reason(error.code()) + ".");
    }
  }
}

}  // namespace kd::studio::views::onboarding
