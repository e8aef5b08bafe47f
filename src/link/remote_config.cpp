/*
 * Keeps the connection settings for a remote control service in a JSON file and its secrets in the
 * system credential store. Loading tolerates a missing or damaged file and falls back to defaults,
 * while saving checks the address first and throws if it is unusable. Session tokens are stored
 * under account names built from the device id, so the id in the file and the id in those names
 * have to agree. One mutex and a generation counter tie the tokens together: a caller reads tokens
 * with their generation, refreshes them elsewhere, and hands the generation back to renew_session,
 * which refuses if a login or logout happened in between.
 */
#include "link/remote_config.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>

#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/http.hpp"
#include "kit/json.hpp"
#include "kit/json_numbers.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "link/remote_detail.hpp"

#ifndef KD_DEFAULT_CONTROL_URL
// Applies only when the build has not already defined the macro, so a build can supply its own
// default address.
#define KD_DEFAULT_CONTROL_URL "https://control.kavodrell.de"
#endif

namespace kd::link {

const std::string_view DEFAULT_CONTROL_URL{KD_DEFAULT_CONTROL_URL};

namespace {

namespace fs = std::filesystem;
using kit::Json;

// Explicit ASCII ranges keep the locale out and avoid the undefined behaviour of std::isalpha on
// negative char values; a UTF-8 lead byte simply fails the test.
bool is_scheme_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Scheme, network location and host name as a URL parser of the usual kind splits them: a
// scheme only before "://"-less text too ("localhost:8000" has the scheme "localhost" and no
// network location).
struct UrlView {
  std::string scheme;
  std::string netloc;
  std::string hostname;
};

UrlView split_url(std::string_view text) {
  UrlView parts;
  const auto colon = text.find(':');
  // The first character has its own test because a scheme must start with a letter, while digits
  // and signs are accepted after it. Without a match the text keeps its colon and the scheme stays
  // empty.
  if (colon != std::string_view::npos && colon > 0 &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
      std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                  is_scheme_char)) {
    parts.scheme = kit::ascii_lower(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    parts.netloc = std::string(text.substr(0, text.find_first_of("/?#")));
  }
  // A view into parts.netloc, so netloc must not change until hostname has been copied out below.
  std::string_view host = parts.netloc;
  // The last '@' ends the user info, so an '@' inside a password does not become part of the host.
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  // A bracketed IPv6 address contains colons itself, so it must be cut at the bracket and not at
  // the first colon. In "[::1]:80" the closing bracket is at index 4, and three characters from
  // index 1 give "::1".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    host = close == std::string_view::npos ? host.substr(1) : host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  parts.hostname = kit::ascii_lower(host);
  return parts;
}

std::string host_name() {
  // The zeroed buffer is one byte longer than the size passed on, so the name is terminated even
  // if gethostname truncates it without writing a terminator.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) == 0 && buffer[0] != '\0') return buffer;
  return {};
}

std::string device_name_or_default(const std::string& name) {
  if (!name.empty()) return name;
  std::string host = host_name();
  return host.empty() ? "Windows-PC" : host;
}

// Guards the token entries together with their generation: a clear and a refresh's save never
// interleave, and a reader gets tokens and generation of one moment.
std::mutex& session_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Call only while holding session_mutex(); the returned reference has no protection of its own.
// The counter lives in memory and starts at 0 in each process, so a generation means nothing after
// a restart.
std::uint64_t& generation_locked() {
  static std::uint64_t generation = 0;
  return generation;
}

}  // namespace

std::string normalize_control_url(std::string_view address) {
  std::string_view text = kit::strip(address);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) throw kit::ValueError("Die Control-URL darf nicht leer sein.");
  const UrlView parts = split_url(text);
  if ((parts.scheme != "http" && parts.scheme != "https") || parts.netloc.empty()) {
    throw kit::ValueError("Bitte eine vollständige HTTP(S)-Adresse eintragen.");
  }
  // Plain HTTP passes only for a loopback host, because access keys travel over this connection.
  if (parts.scheme != "https" && !kit::is_loopback_host(parts.hostname)) {
    throw kit::ValueError("Persönliche Zugriffsschlüssel dürfen nur über HTTPS übertragen werden.");
  }
  return std::string(text);
}

// Turns a failure to obtain the store into a CredentialError with a readable message. Callers that
// invoke it outside their own try block let that message through; those that invoke it inside
// replace it with theirs.
core::CredentialStore& _keyring() {
  try {
    return core::credential_store();
  } catch (const std::exception&) {
    throw CredentialError(
        "Der sichere Windows-Anmeldedatenspeicher ist nicht verfügbar. Bitte KavoDrell Studio neu "
        "installieren.");
  }
}

RemoteControlConfig::RemoteControlConfig(std::string url, std::string username,
                                         std::string device_id, std::string device_name)
    : url_(std::move(url)),
      username_(std::move(username)),
      device_id_(std::move(device_id)),
      device_name_(std::move(device_name)) {}

fs::path RemoteControlConfig::path() { return core::KDPaths::user_file("remote/control.json"); }

// A missing file, a read error, invalid JSON and a JSON value that is not an object all give a
// default-constructed config instead of an exception. The stored address is not validated here;
// that happens on saving.
RemoteControlConfig RemoteControlConfig::load() {
  const fs::path file = path();
  Json data;
  try {
    const std::optional<std::string> text = kit::read_text_file(file);
    if (!text) return RemoteControlConfig();
    data = kit::parse_json(*text).value_or(Json());
  } catch (const std::exception&) {
    return RemoteControlConfig();
  }
  if (!data.is_object()) return RemoteControlConfig();
  std::string url = detail::text_of(data, "url");
  std::string device_id = detail::text_of(data, "device_id");
  // Drawn for this load only; the next stored session writes it.
  if (device_id.empty()) device_id = kit::uuid4();
  return RemoteControlConfig(url.empty() ? std::string(DEFAULT_CONTROL_URL) : std::move(url),
                             detail::text_of(data, "username"), std::move(device_id),
                             device_name_or_default(detail::text_of(data, "device_name")));
}

RemoteControlConfig RemoteControlConfig::ensure() {
  RemoteControlConfig loaded = load();
  // An empty id can come only from the default-constructed results of load, since its parsed path
  // fills one in. In that case a new id is written at once, so that later loads find the same one.
  if (!loaded.device_id().empty()) return loaded;
  RemoteControlConfig made(loaded.url(), loaded.username(), kit::uuid4(),
                           device_name_or_default({}));
  made.save();
  return made;
}

void RemoteControlConfig::save() const {
  Json data = Json::object();
  data["version"] = 2;
  // Throws for an unusable address before the file is touched, so the previous settings survive.
  data["url"] = normalize_control_url(url_);
  data["username"] = std::string(kit::strip(username_));
  data["device_id"] = device_id_.empty() ? kit::uuid4() : device_id_;
  data["device_name"] = device_name_or_default(device_name_);
  const fs::path file = path();
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::ReplaceExtension;  // control.tmp
  options.create_parent_directories = true;
  // Every writer shares the one temp name, so writers of this process take turns; otherwise two
  // page calls saving at once would rename each other's temp file away.
  static std::mutex write_mutex;
  std::lock_guard lock(write_mutex);
  kit::atomic_write(file, kit::dump_pretty(data, 2, true), options);
}

std::string RemoteControlConfig::token() const {
  if (username_.empty()) return {};
  // Fetched outside the try block so that an unavailable store is reported as such and not as a
  // failed read.
  core::CredentialStore& store = _keyring();
  try {
    return store.read(KEYRING_SERVICE, username_).value_or(std::string());
  } catch (const std::exception&) {
    throw CredentialError(
        "Der persönliche Zugriffsschlüssel konnte nicht aus dem Windows-Anmeldedatenspeicher "
        "gelesen werden.");
  }
}

void RemoteControlConfig::save_token(std::string_view key) const {
  const std::string_view trimmed = kit::strip(key);
  if (trimmed.empty()) {
    throw kit::ValueError("Der persönliche Zugriffsschlüssel darf nicht leer sein.");
  }
  core::CredentialStore& store = _keyring();
  try {
    store.write(KEYRING_SERVICE, kit::strip(username_), trimmed);
  } catch (const std::exception&) {
    throw CredentialError(
        "Der persönliche Zugriffsschlüssel konnte nicht sicher im Windows-Anmeldedatenspeicher "
        "gespeichert werden.");
  }
}

// Best effort: a failing store is ignored, so callers cannot tell from the return whether an entry
// was removed.
void RemoteControlConfig::delete_token() const {
  if (username_.empty()) return;
  try {
    _keyring().remove(KEYRING_SERVICE, username_);
  } catch (const std::exception&) {
  }
}

// Joins prefix, device id and kind with colons, so id "ab12" and kind "refresh" end in
// ":ab12:refresh". A changed device id therefore makes earlier entries unreachable through this
// config.
std::string RemoteControlConfig::_session_account(std::string_view kind) const {
  std::string account(SESSION_ACCOUNT_PREFIX);
  account += ':';
  account += device_id_.empty() ? std::string("default") : device_id_;
  account += ':';
  account += kind;
  return account;
}

std::uint64_t session_generation() {
  std::lock_guard lock(session_mutex());
  return generation_locked();
}

std::pair<std::string, std::string> RemoteControlConfig::session_tokens() const {
  StoredSession stored = stored_session();
  return {std::move(stored.access), std::move(stored.refresh)};
}

// Missing entries give empty tokens, while a failing store throws, so no session and an unreadable
// one stay distinguishable. Keep the generation with the tokens if they are to be renewed;
// session_tokens drops it.
StoredSession RemoteControlConfig::stored_session() const {
  std::lock_guard lock(session_mutex());
  try {
    core::CredentialStore& store = _keyring();
    StoredSession stored;
    stored.access = store.read(KEYRING_SERVICE, _session_account("access")).value_or("");
    stored.refresh = store.read(KEYRING_SERVICE, _session_account("refresh")).value_or("");
    stored.generation = generation_locked();
    return stored;
  } catch (const std::exception&) {
    throw CredentialError(
        "Die KavoDrell-Sitzung konnte nicht aus dem sicheren Windows-Anmeldedatenspeicher gelesen "
        "werden.");
  }
}

namespace {

// Writes control.json and both token entries; the caller holds session_mutex().
RemoteControlConfig write_session_locked(const RemoteControlConfig& config,
                                         std::string_view access_token,
                                         std::string_view refresh_token,
                                         std::string_view username) {
  const std::string_view given = kit::strip(username);
  // The id is settled here, before save, because the account names below need it. If save had to
  // draw one, the file would hold an id that this object does not know, and the tokens would land
  // under "default".
  RemoteControlConfig updated(normalize_control_url(config.url()),
                              given.empty() ? config.username() : std::string(given),
                              config.device_id().empty() ? kit::uuid4() : config.device_id(),
                              device_name_or_default(config.device_name()));
  updated.save();
  try {
    core::CredentialStore& store = _keyring();
    store.write(KEYRING_SERVICE, updated._session_account("access"), access_token);
    store.write(KEYRING_SERVICE, updated._session_account("refresh"), refresh_token);
  } catch (const std::exception&) {
    throw CredentialError("Die KavoDrell-Sitzung konnte nicht sicher gespeichert werden.");
  }
  return updated;
}

}  // namespace

RemoteControlConfig RemoteControlConfig::save_session(std::string_view access_token,
                                                      std::string_view refresh_token,
                                                      std::string_view username) const {
  std::lock_guard lock(session_mutex());
  // A new session from the first byte written: what the previous one still has under way is
  // refused from now on.
  ++generation_locked();
  return write_session_locked(*this, access_token, refresh_token, username);
}

// Returns nullopt without writing anything when the session has changed. If tokens were read at
// generation 4 and clear_session raised it to 5, a renewal passing 4 is dropped and cannot bring
// the ended session back. A successful renewal leaves the number alone, so the next refresh may
// use it again.
std::optional<RemoteControlConfig> RemoteControlConfig::renew_session(
    std::uint64_t generation, std::string_view access_token, std::string_view refresh_token,
    std::string_view username) const {
  std::lock_guard lock(session_mutex());
  if (generation != generation_locked()) return std::nullopt;
  return write_session_locked(*this, access_token, refresh_token, username);
}

// No stored entry yields the default state. An entry that exists but lacks either boolean, or
// cannot be parsed, counts as not remembered and locked, so damaged data never unlocks a session.
SavedSessionState RemoteControlConfig::session_state() const {
  std::optional<std::string> text;
  try {
    text = _keyring().read(KEYRING_SERVICE, _session_account("state"));
  } catch (const std::exception&) {
    throw CredentialError(
        "Die KavoDrell-Sitzung konnte nicht aus dem sicheren Windows-Anmeldedatenspeicher gelesen "
        "werden.");
  }
  SavedSessionState state;
  if (!text) return state;
  const Json data = kit::parse_json(*text).value_or(Json());
  const auto flag = [&data](const char* key) -> std::optional<bool> {
    // Checks for an object first, since valid JSON may also be an array or a plain number; flag
    // then reports no value.
    const auto found = data.is_object() ? data.find(key) : data.end();
    if (!data.is_object() || found == data.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
  };
  const std::optional<bool> remembered = flag("remembered");
  const std::optional<bool> locked = flag("locked");
  if (!remembered || !locked) {
    state.remembered = false;
    state.locked = true;
    return state;
  }
  state.remembered = *remembered;
  state.locked = *locked;
  // Here data is known to be an object, because flag found both booleans in it. The upper bound of
  // 1000000 keeps the cast to int within range, and a count that whole_number does not accept
  // becomes 0.
  state.failed_unlocks = static_cast<int>(
      kit::whole_number(data.value("failed_unlocks", Json(0)), 0, 1000000).value_or(0));
  state.retry_at_ms =
      kit::whole_number(data.value("retry_at_ms", Json(0)), 0, kit::MAX_EXACT_JSON_INTEGER)
          .value_or(0);
  return state;
}

void RemoteControlConfig::save_session_state(const SavedSessionState& state) const {
  Json data = Json::object();
  data["remembered"] = state.remembered;
  data["locked"] = state.locked;
  data["failed_unlocks"] = state.failed_unlocks;
  data["retry_at_ms"] = state.retry_at_ms;
  try {
    _keyring().write(KEYRING_SERVICE, _session_account("state"), data.dump());
  } catch (const std::exception&) {
    throw CredentialError("Die KavoDrell-Sitzung konnte nicht sicher gespeichert werden.");
  }
}

void RemoteControlConfig::clear_session() const {
  std::lock_guard lock(session_mutex());
  // Raised before the removals and under the same lock, so a refresh still under way is refused
  // even if removing an entry fails.
  ++generation_locked();
  for (const char* kind : {"access", "refresh", "state"}) {
    // Each entry has its own try block, so a failure on one does not keep the others from being
    // removed. The settings file stays, and with it the address, user name and device id.
    try {
      _keyring().remove(KEYRING_SERVICE, _session_account(kind));
    } catch (const std::exception&) {
    }
  }
}

}  // namespace kd::link
