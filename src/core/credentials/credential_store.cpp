/*
 * Keeps secrets under a pair of service and account, either in a map in memory or in the desktop's
 * keyring through libsecret. Both backends answer alike: a missing entry comes back as an empty
 * optional or false, and a store that cannot be used ends in a CredentialError. The shared store
 * sits in one slot behind a mutex. The first request for it reads the environment variable and
 * fills the slot, unless a store was put there before.
 */
#include "core/credentials/credential_store.hpp"

#include <libsecret/secret.h>

#include <cstdlib>

namespace kd::core {

namespace {

constexpr const char* kUnavailable =
    "Der sichere Anmeldedatenspeicher des Systems ist nicht verfügbar.";

// libsecret matches entries by this schema name and the two attributes, so changing any of these
// names would leave entries saved earlier out of reach.
const SecretSchema* schema() {
  // The attribute with a null name ends the list; the zeros after it fill libsecret's reserved
  // fields.
  static const SecretSchema instance = {"org.kavodrell.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
  return &instance;
}

// Owns the GError that a libsecret call may set and frees it on every way out, also while the
// exception from fail() unwinds. GLib expects the pointer to be null before the call.
struct ErrorGuard {
  GError* error = nullptr;
  ErrorGuard() = default;
  ErrorGuard(const ErrorGuard&) = delete;
  ErrorGuard& operator=(const ErrorGuard&) = delete;
  ~ErrorGuard() {
    if (error != nullptr) g_error_free(error);
  }
};

// The secret itself never goes into an error text; only what went wrong.
[[noreturn]] void fail(const char* what, const GError* error) {
  // With a GError the text becomes "what (message)"; without one, "what" stands alone. The copy is
  // made before the caller's guard frees the error.
  std::string text = what;
  if (error != nullptr && error->message != nullptr) {
    text += " (";
    text += error->message;
    text += ")";
  }
  throw CredentialError(text);
}

std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Touch the slot only while store_mutex() is held. Empty means that the backend has yet to be
// chosen.
std::shared_ptr<CredentialStore>& store_slot() {
  static std::shared_ptr<CredentialStore> store;
  return store;
}

std::shared_ptr<CredentialStore> configured_store() {
  const char* value = std::getenv(kCredentialBackendVariable);
  // Unset and empty both mean the default. The comparison is exact, so "Memory" is refused as
  // unknown.
  const std::string backend = value != nullptr && *value != '\0' ? value : "secret-service";
  if (backend == "secret-service") return std::make_shared<SecretServiceCredentialStore>();
  if (backend == "memory") return std::make_shared<MemoryCredentialStore>();
  throw CredentialError("Unbekannter Anmeldedatenspeicher \"" + backend + "\" in " +
                        kCredentialBackendVariable + ".");
}

}  // namespace

// --- MemoryCredentialStore ---------------------------------------------------------------------

void MemoryCredentialStore::check_available() const {
  // Reads the flag without locking: the caller already holds mutex_, which cannot be locked twice
  // by one thread.
  if (unavailable_) throw CredentialError(kUnavailable);
}

std::optional<std::string> MemoryCredentialStore::read(std::string_view service,
                                                       std::string_view account) {
  std::lock_guard lock(mutex_);
  check_available();
  const auto it = entries_.find(std::pair<std::string, std::string>(service, account));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::write(std::string_view service, std::string_view account,
                                  std::string_view secret) {
  std::lock_guard lock(mutex_);
  check_available();
  entries_[std::pair<std::string, std::string>(service, account)] = std::string(secret);
}

bool MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  check_available();
  return entries_.erase(std::pair<std::string, std::string>(service, account)) > 0;
}

// Entries stay in place, so they can be read again after switching back to false.
void MemoryCredentialStore::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

// --- SecretServiceCredentialStore --------------------------------------------------------------

std::optional<std::string> SecretServiceCredentialStore::read(std::string_view service,
                                                              std::string_view account) {
  const std::string s(service);
  const std::string a(account);
  ErrorGuard guard;
  // Blocks until the service replies. The last nullptr ends the attribute list and must stay.
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &guard.error, "service", s.c_str(),
                                              "account", a.c_str(), nullptr);
  // A null result stands for both a failure and a missing entry, so the error has to be looked at
  // first.
  if (guard.error != nullptr)
    fail("Der Anmeldedatenspeicher konnte nicht gelesen werden.", guard.error);
  if (secret == nullptr) return std::nullopt;
  std::string result(secret);
  secret_password_free(secret);  // wipes the store's copy
  return result;
}

void SecretServiceCredentialStore::write(std::string_view service, std::string_view account,
                                         std::string_view secret) {
  const std::string s(service);
  const std::string a(account);
  // Only a display name, such as "bot (token)"; lookups go by the attributes.
  const std::string label = s + " (" + a + ")";
  const std::string value(secret);
  ErrorGuard guard;
  const gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &guard.error,
      "service", s.c_str(), "account", a.c_str(), nullptr);
  if (guard.error != nullptr || !stored) {
    fail("Der Anmeldedatenspeicher konnte nicht beschrieben werden.", guard.error);
  }
}

bool SecretServiceCredentialStore::remove(std::string_view service, std::string_view account) {
  const std::string s(service);
  const std::string a(account);
  ErrorGuard guard;
  // FALSE without an error means that nothing matched.
  const gboolean removed = secret_password_clear_sync(schema(), nullptr, &guard.error, "service",
                                                      s.c_str(), "account", a.c_str(), nullptr);
  if (guard.error != nullptr) {
    fail("Der Eintrag im Anmeldedatenspeicher konnte nicht entfernt werden.", guard.error);
  }
  return removed != FALSE;
}

// --- process-wide store ------------------------------------------------------------------------

CredentialStore& credential_store() {
  // The lock spans check and creation, so simultaneous first calls get the same store. If creation
  // throws, the slot stays empty and the next call tries again.
  std::lock_guard lock(store_mutex());
  auto& store = store_slot();
  if (!store) store = configured_store();
  return *store;
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(store_mutex());
  // Drops the slot's share of the old store, so references from credential_store() must not be
  // kept across this call.
  store_slot() = std::move(store);
}

}  // namespace kd::core
