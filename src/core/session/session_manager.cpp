/*
 * Holds the process-wide session as a shared pointer to an immutable state behind one mutex, and
 * turns server payloads into such states. A sign-in builds a complete state first, swaps it in,
 * and then writes or deletes the remembered-login file. Getters take the pointer under the lock
 * and read it afterwards without one. A profile update copies the current state, changes the copy
 * and swaps it in under a single lock.
 */
#include "core/session/session_manager.hpp"

#include <mutex>
#include <system_error>

#include "core/remote/roles.hpp"
#include "core/system/paths.hpp"
#include "kit/fs.hpp"

namespace kd::core {

namespace fs = std::filesystem;
using kit::Json;

using kit::truthy;

namespace {

// A function-local static is built on first use, so the lock works even when called during static
// initialisation.
std::mutex& state_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Touch this only with state_mutex held. It starts with an empty session rather than null, which
// lets the getters dereference a snapshot without a test.
std::shared_ptr<const SessionState>& state_slot() {
  static std::shared_ptr<const SessionState> state = std::make_shared<const SessionState>();
  return state;
}

// A profile value counts as missing when it is absent, null or an empty text, list or object.
const Json* present(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if ((it->is_array() || it->is_object()) && it->empty()) return nullptr;
  if (it->is_string() && it->get_ref<const std::string&>().empty()) return nullptr;
  return &*it;
}

// Despite the result for missing values, a present value keeps its JSON type: a number 5 stays 5,
// while null or an absent key becomes "".
Json text_or_empty(const Json& profile, const char* key) {
  const Json* value = present(profile, key);
  return value ? *value : Json("");
}

// Entries that are not text are dropped silently, and the set merges duplicates.
void add_key(PermissionSet& keys, const Json& value) {
  if (value.is_string()) keys.insert(value.get<std::string>());
}

}  // namespace

// --- SessionStorage ---------------------------------------------------------------------------

const fs::path& SessionStorage::FILE() {
  static const fs::path file =
      KDPaths::user_file("session.json", KDPaths::program() / ".kavodrell_session.json");
  return file;
}

// The id is stored as JSON, so a number comes back from load as a number and a text as a text. A
// null id is written too, but load treats it as nothing remembered.
void SessionStorage::save(const Json& member_id) {
  Json content = Json::object();
  content["member_id"] = member_id;
  // Rewritten in place; the file is a hint for the next start, not a record.
  kit::write_in_place(FILE(), kit::dump_pretty(content, 4, false));
}

std::optional<Json> SessionStorage::load() {
  const std::optional<std::string> text = kit::read_text_file(FILE());
  if (!text) return std::nullopt;
  const Json content = kit::parse_json_or_throw(*text);
  if (!content.is_object()) return std::nullopt;
  const auto it = content.find("member_id");
  if (it == content.end() || it->is_null()) return std::nullopt;
  return *it;
}

void SessionStorage::clear() {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so clearing twice is fine; only a real
  // failure, such as denied access, throws below.
  fs::remove(FILE(), ec);
  if (ec) throw std::system_error(ec, FILE().string());
}

// --- SessionManager ---------------------------------------------------------------------------

std::shared_ptr<const SessionState> SessionManager::snapshot() {
  // The lock covers just the pointer copy. The caller's copy keeps that state alive even if a
  // sign-in replaces it a moment later.
  std::lock_guard lock(state_mutex());
  return state_slot();
}

void SessionManager::replace(std::shared_ptr<const SessionState> state) {
  std::lock_guard lock(state_mutex());
  state_slot() = std::move(state);
}

void SessionManager::login(SessionMember member, std::vector<RoleObject> roles,
                           PermissionSet permissions, bool remember, std::string source,
                           std::optional<Json> remote_profile) {
  auto state = std::make_shared<SessionState>();
  // The id must be read before the next line moves member away. A member without an id gives null.
  const Json member_id = member.is_object() ? member.value("id", Json()) : Json();
  state->member = std::move(member);
  state->roles = std::move(roles);
  state->permissions = std::move(permissions);
  state->remember = remember;
  state->source = std::move(source);
  state->remote_profile =
      remote_profile && remote_profile->is_object() ? std::move(*remote_profile) : Json::object();
  // Memory changes before the disk does, so if the file step below throws, the new session is
  // already active.
  replace(std::move(state));
  if (remember) {
    SessionStorage::save(member_id);
  } else {
    SessionStorage::clear();
  }
}

void SessionManager::logout() {
  replace(std::make_shared<const SessionState>());
  SessionStorage::clear();
}

// Accepts both payload shapes: a non-empty "user" object is the profile, otherwise the payload
// itself is. Anything but an object gives an empty object, so callers can look up keys without a
// type test.
Json SessionManager::profile_of(const Json& payload) {
  if (payload.is_object()) {
    const auto user = payload.find("user");
    if (user != payload.end() && user->is_object() && !user->empty()) return *user;
  }
  return payload.is_object() ? payload : Json::object();
}

// The result is never empty. A list without a single text entry falls back to "role", then to
// "guest": roles [7] with role "editor" gives ["editor"].
std::vector<std::string> SessionManager::role_keys_of(const Json& profile) {
  std::vector<std::string> keys;
  if (const Json* roles = present(profile, "roles"); roles && roles->is_array()) {
    for (const Json& role : *roles) {
      if (role.is_string()) keys.push_back(role.get<std::string>());
    }
  }
  if (keys.empty()) {
    const Json* role = present(profile, "role");
    keys.push_back(role && role->is_string() ? role->get<std::string>() : "guest");
  }
  return keys;
}

// Reads three shapes: a list of keys, an object whose "all" holds such a list, or an object of
// flags. With flags a: true and b: false only a is granted. No capabilities means an empty set,
// not the guest's keys.
PermissionSet SessionManager::capabilities_of(const Json& payload) {
  PermissionSet keys;
  const Json* caps = present(payload, "capabilities");
  if (caps == nullptr) return keys;
  if (caps->is_array()) {
    for (const Json& key : *caps) add_key(keys, key);
    return keys;
  }
  if (caps->is_object()) {
    // A non-empty "all" list wins and the flags beside it are ignored. An empty one counts as
    // missing, so the flags decide.
    if (const Json* all = present(*caps, "all"); all && all->is_array()) {
      for (const Json& key : *all) add_key(keys, key);
      return keys;
    }
    for (const auto& [key, value] : caps->items()) {
      // "all" is the list's own name, so it must not become a capability key when its value is not
      // a usable list.
      if (key != "all" && truthy(value)) keys.insert(key);
    }
  }
  return keys;
}

// Fills each field of the member record, so readers find the same keys however sparse the profile
// is. The role keys come from the caller and already include the guest fallback.
SessionMember SessionManager::member_of(const Json& profile,
                                        const std::vector<std::string>& roles) {
  const Json* id = present(profile, "id");
  const Json* username = present(profile, "username");
  const Json* display_name = present(profile, "display_name");
  const Json* last_login = present(profile, "last_login_at");
  if (last_login == nullptr) last_login = present(profile, "last_login");

  Json member = Json::object();
  if (id) {
    member["id"] = *id;
  } else {
    // An empty user name still counts as given; only a profile without one is the guest.
    const bool has_username =
        profile.is_object() && profile.contains("username") && !profile.at("username").is_null();
    const Json& raw = has_username ? profile.at("username") : Json("guest");
    // Without a server id the user name stands in, under a prefix: "anna" gives "remote:anna", a
    // number 42 gives "remote:42", and no user name gives "remote:guest".
    member["id"] = "remote:" + (raw.is_string() ? raw.get<std::string>() : raw.dump());
  }
  member["username"] = username ? *username : Json("guest");
  // Falls back in steps: the display name, then the user name, then "Gast".
  member["display_name"] = display_name ? *display_name : username ? *username : Json("Gast");
  member["email"] = text_or_empty(profile, "email");
  member["last_login"] = last_login ? *last_login : Json("");
  member["created_at"] = text_or_empty(profile, "created_at");
  member["updated_at"] = text_or_empty(profile, "updated_at");
  member["roles_synced_at"] = text_or_empty(profile, "roles_synced_at");
  const bool has_enabled = profile.is_object() && profile.contains("enabled");
  // A profile that says nothing about "enabled" counts as active.
  member["is_active"] = has_enabled ? truthy(profile.at("enabled")) : true;
  const Json* discord = present(profile, "discord");
  member["discord"] = discord && discord->is_object() ? *discord : Json::object();
  member["roles"] = roles;
  const Json* requested = present(profile, "requested_roles");
  member["requested_roles"] = requested && requested->is_array() ? *requested : Json::array();
  const Json* approval = present(profile, "approval");
  // A profile without an approval object counts as approved.
  member["approval"] = approval && approval->is_object() ? *approval : Json{{"status", "approved"}};
  member["avatar_reference"] =
      profile.is_object() ? profile.value("avatar_reference", Json()) : Json();
  return member;
}

namespace {

// A server session as one snapshot, so no reader sees it half set up.
std::shared_ptr<const SessionState> remote_state(const Json& payload, bool remember, bool guest) {
  Json profile = SessionManager::profile_of(payload);
  const std::vector<std::string> keys = SessionManager::role_keys_of(profile);
  auto state = std::make_shared<SessionState>();
  state->member = SessionManager::member_of(profile, keys);
  state->roles = remote::role_objects(keys);
  // Capabilities are read from the payload, not the profile, because they stand beside "user". The
  // role keys grant nothing here; they only shape the role records.
  state->permissions = SessionManager::capabilities_of(payload);
  state->remember = remember;
  state->source = "remote";
  // Moving the profile has to come last, after member_of has read it.
  state->remote_profile = profile.is_object() ? std::move(profile) : Json::object();
  state->guest = guest;
  return state;
}

}  // namespace

void SessionManager::login_remote(const Json& payload, bool remember) {
  // A server session never writes session.json: the remember choice lives in memory only and
  // decides what closing the main window does.
  replace(remote_state(payload, remember, false));
  // Deletes any id left by an earlier local sign-in, so has_saved_session is false afterwards.
  SessionStorage::clear();
}

// Builds the payload a server would send and takes the same route as login_remote, so the guest's
// source is "remote" as well and update_remote_user applies to it.
void SessionManager::login_guest() {
  Json profile = Json::object();
  profile["id"] = "guest";
  profile["username"] = "guest";
  profile["display_name"] = "Gast";
  profile["email"] = "";
  profile["roles"] = Json::array({"guest"});
  profile["enabled"] = true;
  Json payload = Json::object();
  payload["user"] = std::move(profile);
  payload["capabilities"] = Json::array({"studio.guest", "encyclopedia.read"});
  replace(remote_state(payload, false, true));
  SessionStorage::clear();
}

void SessionManager::update_remote_user(const Json& profile) {
  // Pairs of profile key and member key; only "enabled" changes its name, to "is_active". The id
  // is not listed, so an update cannot change the member's id.
  static constexpr std::pair<const char*, const char*> kCopied[] = {
      {"username", "username"},
      {"display_name", "display_name"},
      {"email", "email"},
      {"enabled", "is_active"},
      {"discord", "discord"},
      {"roles", "roles"},
      {"requested_roles", "requested_roles"},
      {"approval", "approval"},
      {"avatar_reference", "avatar_reference"},
      {"updated_at", "updated_at"},
  };
  const Json changes = profile.is_object() ? profile : Json::object();
  // Held from the read to the swap, so a sign-in or second update cannot slip in between and be
  // overwritten by a stale copy.
  std::lock_guard lock(state_mutex());
  const auto& current = state_slot();
  if (current->source != "remote" || !current->member) return;
  auto state = std::make_shared<SessionState>(*current);
  // The merge is one level deep: a nested object such as "discord" is replaced whole, and keys
  // absent from the changes keep their value.
  for (const auto& [key, value] : changes.items()) state->remote_profile[key] = value;
  for (const auto& [from, to] : kCopied) {
    // Values go over as sent, without the defaults member_of would apply.
    if (const auto it = changes.find(from); it != changes.end()) (*state->member)[to] = *it;
  }
  // Assigned directly because replace would lock the same non-recursive mutex again.
  state_slot() = std::move(state);
}

bool SessionManager::is_logged_in() { return snapshot()->member.has_value(); }

// This and the other getters copy their field, so the result outlives the snapshot. Two calls in a
// row may see different sessions.
std::optional<SessionMember> SessionManager::current_member() { return snapshot()->member; }

std::vector<RoleObject> SessionManager::current_roles() { return snapshot()->roles; }

PermissionSet SessionManager::permissions() { return snapshot()->permissions; }

bool SessionManager::has_permission(std::string_view key) {
  return snapshot()->permissions.count(key) > 0;
}

bool SessionManager::allows(std::string_view capability) {
  // One snapshot serves both lookups, so "*" and the key are tested against the same session.
  const auto state = snapshot();
  return state->permissions.count("*") > 0 || state->permissions.count(capability) > 0;
}

// Compares the record's "name", not its key, and case matters. Records without a text name are
// skipped.
bool SessionManager::has_role(std::string_view name) {
  const auto state = snapshot();
  for (const auto& role : state->roles) {
    if (role.is_object()) {
      const auto it = role.find("name");
      if (it != role.end() && it->is_string() && it->get_ref<const std::string&>() == name) {
        return true;
      }
    }
  }
  return false;
}

// Looks at role names alone; holding the "*" capability does not make a session admin here.
bool SessionManager::is_admin() { return has_role("Administrator") || has_role("admin"); }

std::string SessionManager::source() { return snapshot()->source; }

Json SessionManager::remote_profile() { return snapshot()->remote_profile; }

bool SessionManager::remember_me() { return snapshot()->remember; }

bool SessionManager::is_guest() { return snapshot()->guest; }

std::optional<Json> SessionManager::remembered_member_id() { return SessionStorage::load(); }

// Reads and parses the file on each call, so a file that does not parse throws here instead of
// giving false.
bool SessionManager::has_saved_session() { return remembered_member_id().has_value(); }

}  // namespace kd::core
