#pragma once

// The operating system's credential store: session tokens, access keys, the local PIN hash and the
// bot's secret settings live only here, never in a file in the clear.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kd::core {

// Every failed access to the credential store; what() is the German text shown to the user.
class CredentialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret of the entry, or nothing when there is none. Throws CredentialError when the store
  // cannot be used.
  virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual void write(std::string_view service, std::string_view account,
                     std::string_view secret) = 0;
  // Removes the entry; false when there was none.
  virtual bool remove(std::string_view service, std::string_view account) = 0;
};

// Keeps entries in memory only: for tests, and for a session that must not persist secrets.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;

  // Makes every later call fail, to test the callers' error paths.
  void set_unavailable(bool unavailable);

 private:
  void check_available() const;

  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> entries_;
  bool unavailable_ = false;
};

// The desktop's Secret Service (GNOME Keyring, KWallet) over D-Bus.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;
};

// The environment variable that chooses the backend: "secret-service" (the default) or "memory".
inline constexpr const char* kCredentialBackendVariable = "KAVODRELL_CREDENTIAL_BACKEND";

// The process-wide store, created on first use from the backend setting. An unknown backend name
// is a CredentialError: the store is never silently replaced by something weaker.
CredentialStore& credential_store();

// Replaces the process-wide store (tests); nullptr returns to the configured backend.
void set_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace kd::core
