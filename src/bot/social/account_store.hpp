#pragma once

// social_accounts.json: the social media accounts by platform key. An account's `access_token`
// lives in the credential store, never in the file, which holds "" in its place and is written
// owner-only (0600); a token still found in an older file moves into the store when the file is
// read.
// Accounts are found by their exact `name`, except for the duplicate test of add_account, which
// ignores case. Every call reads the file anew. A token renewal on a worker and a form on the bot's
// loop may change the file at once: every call holds the store's lock (one for the process, as
// each caller makes its own AccountStore) from its read to its save, so no change is lost.

#include <filesystem>
#include <optional>
#include <string>

#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::core {
class CredentialStore;
}

namespace kd::bot::social {

class AccountStore final {
 public:
  static constexpr const char* FILE_NAME = "social_accounts.json";
  // The credential-store service of the tokens; the entry's account is "<platform>/<name>".
  static constexpr const char* CREDENTIAL_SERVICE = "KavoDrell Core Social";

  // `credentials` nullptr: the process-wide credential store.
  explicit AccountStore(std::filesystem::path file,
                        kit::FileSystem& file_system = kit::real_file_system(),
                        core::CredentialStore* credentials = nullptr);
  static AccountStore standard();

  const std::filesystem::path& file() const { return file_; }

  // The six platform keys, each with an empty array.
  static kit::Json default_document();

  // The whole document (the default one while the file is missing; nothing is written then), with
  // the tokens as the file holds them: "" where the store keeps them. Only get_account reads the
  // store.
  kit::Json list_accounts() const;
  // Moves every token into the credential store, then writes the file with "" in their places. A
  // record whose token is "" keeps the one stored (or the one an older file still holds).
  void save_accounts(const kit::Json& accounts) const;

  bool add_account(const std::string& platform, const kit::Json& account) const;
  // Also forgets the account's token.
  bool remove_account(const std::string& platform, const std::string& name) const;
  // The record with its token read from the credential store.
  std::optional<kit::Json> get_account(const std::string& platform, const std::string& name) const;
  bool update_account(const std::string& platform, const std::string& name,
                      const kit::Json& values) const;

 private:
  kit::Json list_locked() const;
  void save_locked(const kit::Json& accounts) const;
  core::CredentialStore& credentials() const;
  static std::string credential_account(const std::string& platform, const std::string& name);

  std::filesystem::path file_;
  kit::FileSystem* file_system_;
  core::CredentialStore* credentials_;
};

}  // namespace kd::bot::social
