#pragma once

// The first-run wizard's state: the current step and the record the pages fill, and the finish
// that creates the founder's account, signs it in and makes the three folders. GUI thread only,
// like the local database.

#include <QStringList>

#include <optional>
#include <string>

#include "core/onboarding/onboarding_data.hpp"

namespace kd::kit {
class FileSystem;
}

namespace kd::studio::views::onboarding {

using core::onboarding::OnboardingData;

// The wizard's steps; a step's value is the position of its page in the wizard's stack.
enum class OnboardingState { WELCOME = 0, ASSOCIATION = 1, FOUNDER = 2, STORAGE = 3, FINISH = 4 };

// The progress row's titles, in step order.
const QStringList& progress_titles();

class OnboardingController final {
 public:
  OnboardingController();
  // Makes the folders through `files`, which must outlive the controller.
  explicit OnboardingController(kit::FileSystem& files);

  OnboardingState current() const { return current_; }
  // One step on; FINISH stays.
  void next();
  // One step back; WELCOME stays.
  void previous();

  // Creates the founder's account from the record and signs it in as a local session, then
  // makes every folder of the record that is named (missing parents too; an existing folder is
  // fine). Throws with the German reason. Once the account is stored, a further call never
  // creates it again: it signs the stored account in again and makes the folders.
  bool finish();
  // The same with the password's hash made beforehand by hash_password (off the GUI thread; not
  // needed once the account is stored).
  bool finish(const std::string& password_hash);
  // The founder's password hash (bcrypt, about half a second): safe on any thread.
  static std::string hash_password(const std::string& password);

  OnboardingData& data() { return data_; }
  const OnboardingData& data() const { return data_; }
  // The user name of the account this wizard stored, or nothing yet.
  const std::optional<std::string>& stored_founder() const { return stored_founder_; }

 private:
  void create_founder(const std::string& password_hash);
  void make_folders() const;

  kit::FileSystem* files_;
  OnboardingState current_ = OnboardingState::WELCOME;
  OnboardingData data_;
  std::optional<std::string> stored_founder_;
};

}  // namespace kd::studio::views::onboarding
