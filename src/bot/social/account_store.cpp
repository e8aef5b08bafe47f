/*
 * Keeps social media accounts in a JSON document, as one list per platform, and their access
 * tokens in the credential store. Public operations that touch the document take one shared lock
 * and then work through list_locked() and save_locked(), so a read, change and write form one step
 * among threads. Saving moves each non-empty token to the credential store and blanks it in the
 * file; get_account() puts it back into the copy it returns. Tokens still found in the file are
 * moved the same way on the next read.
 */
#include "bot/social/account_store.hpp"

#include <mutex>
#include <utility>

#include "bot/social/feed_store.hpp"
#include "bot/social/json_file.hpp"
#include "core/credentials/credential_store.hpp"
#include "records/common/document_file.hpp"

namespace kd::bot::social {

namespace {

constexpr const char* kToken = "access_token";

// One lock serves all AccountStore objects in the process, whatever file they use. It is not
// recursive, so code that holds it must call the _locked methods and not the public ones.
std::mutex& store_lock() {
  static std::mutex lock;
  return lock;
}

std::string name_of(const kit::Json& account) {
  if (account.is_object() && account.contains("name") && account["name"].is_string()) {
    return account["name"].get<std::string>();
  }
  return {};
}

std::string token_of(const kit::Json& account) {
  if (account.is_object() && account.contains(kToken) && account[kToken].is_string()) {
    return account[kToken].get<std::string>();
  }
  return {};
}

// A blank token does not count, so a document written by save_locked() does not set off another
// move on the next read.
bool holds_clear_token(const kit::Json& document) {
  if (!document.is_object()) return false;
  for (const auto& [platform, list] : document.items()) {
    if (!list.is_array()) continue;
    for (const kit::Json& account : list) {
      if (!token_of(account).empty()) return true;
    }
  }
  return false;
}

}  // namespace

AccountStore::AccountStore(std::filesystem::path file, kit::FileSystem& file_system,
                           core::CredentialStore* credentials)
    : file_(std::move(file)), file_system_(&file_system), credentials_(credentials) {}

AccountStore AccountStore::standard() { return AccountStore(standard_file(FILE_NAME)); }

// A store handed to the constructor wins; otherwise the process-wide one is looked up at each use.
core::CredentialStore& AccountStore::credentials() const {
  return credentials_ != nullptr ? *credentials_ : core::credential_store();
}

// Writing, reading and removing a secret must all build the same key, for example
// "instagram/shop"; a different form would leave the stored token out of reach.
std::string AccountStore::credential_account(const std::string& platform, const std::string& name) {
  return platform + "/" + name;
}

// Used when no document could be read. A document that exists is returned as it is, without adding
// missing platforms.
kit::Json AccountStore::default_document() {
  kit::Json document = kit::Json::object();
  for (const char* key : {"instagram", "facebook", "tiktok", "youtube", "bluesky", "mastodon"}) {
    document[key] = kit::Json::array();
  }
  return document;
}

kit::Json AccountStore::list_accounts() const {
  const std::lock_guard lock(store_lock());
  return list_locked();
}

kit::Json AccountStore::list_locked() const {
  std::optional<kit::Json> document = read_document(*file_system_, file_);
  if (!document) return default_document();
  if (!holds_clear_token(*document)) return std::move(*document);
  // A token an older version kept in the clear moves into the credential store as soon as the
  // file is read, not at some later save.
  try {
    save_locked(*document);
  } catch (const std::exception&) {
    // The store cannot be reached: the file stays as it is, the next read tries again.
    return std::move(*document);
  }
  // Read again because save_locked() blanks the tokens in its own copy; `*document` still holds
  // them in the clear.
  std::optional<kit::Json> saved = read_document(*file_system_, file_);
  return saved ? std::move(*saved) : default_document();
}

void AccountStore::save_accounts(const kit::Json& accounts) const {
  const std::lock_guard lock(store_lock());
  save_locked(accounts);
}

void AccountStore::save_locked(const kit::Json& accounts) const {
  // Refused before any secret goes to the credential store.
  records::common::check_nesting(accounts);
  // Tokens that only an older file still holds in the clear, so a record handed in with "" does
  // not lose them.
  const std::optional<kit::Json> previous = read_document(*file_system_, file_);
  const auto legacy_token = [&](const std::string& platform, const std::string& name) {
    if (!previous || !previous->contains(platform) || !(*previous)[platform].is_array()) {
      return std::string();
    }
    for (const kit::Json& account : (*previous)[platform]) {
      if (name_of(account) == name) return token_of(account);
    }
    return std::string();
  };

  // The secrets go to the store first: should that fail, the file keeps what it had.
  kit::Json document = accounts;
  core::CredentialStore& store = credentials();
  for (auto& [platform, list] : document.items()) {
    if (!list.is_array()) continue;
    for (kit::Json& account : list) {
      if (!account.is_object() || !account.contains(kToken)) continue;
      std::string token = token_of(account);
      // If the file still has "abc" for "shop" and the caller passes "", then "abc" goes to the
      // store. If neither has a token, the store is not touched, so saving a blank one does not
      // erase a secret already there.
      if (token.empty()) token = legacy_token(platform, name_of(account));
      if (!token.empty())
        store.write(CREDENTIAL_SERVICE, credential_account(platform, name_of(account)), token);
      // A token that is not a string is blanked too, while a record without the key stays without
      // it.
      account[kToken] = "";
    }
  }
  write_document(*file_system_, file_, document, 0600);
}

bool AccountStore::add_account(const std::string& platform, const kit::Json& account) const {
  const std::lock_guard lock(store_lock());
  kit::Json data = list_locked();
  if (!data.contains(platform)) data[platform] = kit::Json::array();
  const std::string name = name_of(account);
  for (const kit::Json& existing : data[platform]) {
    // Names are compared without regard to case here but exactly elsewhere: with "Shop" present,
    // "shop" is refused, yet get_account() finds it only as "Shop". A record without a name counts
    // as "", so a platform accepts just one of these.
    if (same_text_ignoring_case(name_of(existing), name)) return false;
  }
  data[platform].push_back(account);
  save_locked(data);
  return true;
}

bool AccountStore::remove_account(const std::string& platform, const std::string& name) const {
  const std::lock_guard lock(store_lock());
  kit::Json data = list_locked();
  if (!data.contains(platform)) return false;
  kit::Json& list = data[platform];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (name_of(*it) != name) continue;
    list.erase(it);
    // The file is saved before the secret goes. Should saving throw, the account is still listed
    // and its token still exists.
    save_locked(data);
    credentials().remove(CREDENTIAL_SERVICE, credential_account(platform, name));
    return true;
  }
  return false;
}

std::optional<kit::Json> AccountStore::get_account(const std::string& platform,
                                                   const std::string& name) const {
  const std::lock_guard lock(store_lock());
  const kit::Json data = list_locked();
  if (!data.contains(platform)) return std::nullopt;
  for (const kit::Json& account : data[platform]) {
    if (name_of(account) != name) continue;
    kit::Json found = account;
    // A token still in the document takes precedence, as happens when it could not be moved. If
    // the store has none either, the record is returned as it stands.
    if (found.is_object() && token_of(found).empty()) {
      if (auto token = credentials().read(CREDENTIAL_SERVICE, credential_account(platform, name))) {
        found[kToken] = *token;
      }
    }
    return found;
  }
  return std::nullopt;
}

bool AccountStore::update_account(const std::string& platform, const std::string& name,
                                  const kit::Json& values) const {
  const std::lock_guard lock(store_lock());
  kit::Json data = list_locked();
  if (!data.contains(platform)) return false;
  for (kit::Json& account : data[platform]) {
    if (name_of(account) != name) continue;
    // Keys not named in `values` keep their content, and a null is stored as null instead of
    // removing the key. A new "access_token" reaches the credential store through save_locked(); a
    // blank one leaves the stored secret as it was.
    for (const auto& [key, value] : values.items()) account[key] = value;
    save_locked(data);
    return true;
  }
  return false;
}

}  // namespace kd::bot::social
