#pragma once

// The saved server connection: address, last user name, device id and device name in
// control.json; this device's session tokens and the legacy personal access key only in the
// operating system's credential store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/credentials/credential_store.hpp"
#include "link/remote_errors.hpp"

namespace kd::link {

// The association's server, fixed when the studio is built.
extern const std::string_view DEFAULT_CONTROL_URL;
inline constexpr std::string_view KEYRING_SERVICE = "KavoDrell Studio Remote Control";
inline constexpr std::string_view SESSION_ACCOUNT_PREFIX = "KavoDrellSession";

// The address rule every server address passes before anything is sent to it: trimmed, without
// trailing slashes, http(s) with a host, and plain http only to localhost, ::1 or 127.0.0.1.
// Throws kit::ValueError with the German reason.
std::string normalize_control_url(std::string_view address);

// The credential store; CredentialError when it cannot be reached at all.
core::CredentialStore& _keyring();

// Which stored session this device's tokens are. Every sign-in that stores its tokens and every
// clear_session begins a new one; a refresh keeps it. A client remembers the one it was built in,
// so nothing of an ended session (a refresh answer that comes late, the repeat after a 401) is
// ever stored for, or sent as, the session that follows.
std::uint64_t session_generation();

// This device's tokens with the stored session they belong to, read together.
struct StoredSession {
  std::string access;
  std::string refresh;
  std::uint64_t generation = 0;
};

// What this device keeps beside its session tokens, in the credential store like them (so it is
// its owner's alone): the remember choice of the sign-in and the lock of the studio, with the
// unlock back-off, so neither a crash nor closing the window gets past them.
struct SavedSessionState {
  // "Auf diesem Gerät angemeldet bleiben" was chosen; a start removes a session without it.
  bool remembered = true;
  // The studio was locked: the next start opens at the lock screen.
  bool locked = false;
  // Failed unlock tries in a row, and when the next one may come (milliseconds since the epoch,
  // 0: at once).
  int failed_unlocks = 0;
  std::int64_t retry_at_ms = 0;

  bool operator==(const SavedSessionState&) const = default;
};

// Immutable: a changed field means a new record.
class RemoteControlConfig final {
 public:
  explicit RemoteControlConfig(std::string url = std::string(DEFAULT_CONTROL_URL),
                               std::string username = {}, std::string device_id = {},
                               std::string device_name = {});

  const std::string& url() const { return url_; }
  const std::string& username() const { return username_; }
  const std::string& device_id() const { return device_id_; }
  const std::string& device_name() const { return device_name_; }

  // remote/control.json in the per-user data folder (the folder is created).
  static std::filesystem::path path();
  // The saved record; a missing, unreadable or malformed file gives the defaults.
  static RemoteControlConfig load();
  // As load, but a record without device id (no usable file) gets one and is saved.
  static RemoteControlConfig ensure();
  // Writes control.json through control.tmp; the address rule runs first.
  void save() const;

  // The legacy personal access key of the saved user name, or empty text.
  std::string token() const;
  void save_token(std::string_view key) const;
  // Removes the legacy key; failures are ignored.
  void delete_token() const;

  // "KavoDrellSession:<device id or default>:<kind>".
  std::string _session_account(std::string_view kind) const;
  // This device's (access, refresh) tokens; empty texts for missing entries.
  std::pair<std::string, std::string> session_tokens() const;
  // The tokens (as session_tokens) with their generation.
  StoredSession stored_session() const;
  // Saves control.json (with the user name, or the current one when empty), then both tokens, as a
  // new stored session; returns the record that was saved.
  RemoteControlConfig save_session(std::string_view access_token, std::string_view refresh_token,
                                   std::string_view username = {}) const;
  // A refresh's tokens, saved as save_session does only while `generation` is still the stored
  // session; nothing (and nothing written) once it has ended.
  std::optional<RemoteControlConfig> renew_session(std::uint64_t generation,
                                                   std::string_view access_token,
                                                   std::string_view refresh_token,
                                                   std::string_view username = {}) const;
  // Removes this device's tokens and their state and ends the stored session; every failure is
  // ignored. The file and the legacy key stay.
  void clear_session() const;

  // The state kept with this device's tokens. None stored (tokens of older versions, which kept
  // every session): remembered and unlocked. One that cannot be read counts as not remembered, so
  // its tokens are removed rather than used. CredentialError when the store fails.
  SavedSessionState session_state() const;
  // CredentialError when the store fails.
  void save_session_state(const SavedSessionState& state) const;

 private:
  std::string url_;
  std::string username_;
  std::string device_id_;
  std::string device_name_;
};

}  // namespace kd::link
