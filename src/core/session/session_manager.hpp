#pragma once

// The studio's process-wide session: who is signed in, their role records and capability (or
// permission) keys, the remember choice, where the session came from and the server's profile.
//
// The state is written on the GUI thread and read from worker threads as well. It is kept as one
// immutable snapshot that writers replace whole, so every reader gets a consistent copy.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"

namespace kd::core {

// The member record: the server profile's fields for a server session, the members row for a
// local one. Always a JSON object.
using SessionMember = kit::Json;

// A role record: id, key, name, description, icon, color (server) or a roles row (local).
using RoleObject = kit::Json;

using PermissionSet = std::set<std::string, std::less<>>;

struct SessionState {
  std::optional<SessionMember> member;
  std::vector<RoleObject> roles;
  PermissionSet permissions;
  bool remember = false;
  std::string source = "local";
  kit::Json remote_profile = kit::Json::object();
  // The guest session acts with no account's rights, whatever this device has stored.
  bool guest = false;
};

// The remembered-login file session.json, written only by a remembered local sign-in.
class SessionStorage final {
 public:
  SessionStorage() = delete;

  // Fixed, and the legacy copy made, on first use.
  static const std::filesystem::path& FILE();

  static void save(const kit::Json& member_id);
  // The remembered member id; nothing when the file or its member_id is missing. A file that does
  // not parse fails with the parse error.
  static std::optional<kit::Json> load();
  static void clear();
};

class SessionManager final {
 public:
  SessionManager() = delete;

  static void login(SessionMember member, std::vector<RoleObject> roles, PermissionSet permissions,
                    bool remember = false, std::string source = "local",
                    std::optional<kit::Json> remote_profile = std::nullopt);
  static void logout();

  // Builds a server session from what the server answers to sign-in or the session request.
  static void login_remote(const kit::Json& payload, bool remember = true);
  static void login_guest();

  // Merges a changed server profile into a server session; role records and keys stay.
  static void update_remote_user(const kit::Json& profile);

  static bool is_logged_in();
  static std::optional<SessionMember> current_member();
  static std::vector<RoleObject> current_roles();
  static PermissionSet permissions();
  // Exactly that key; "*" is not consulted.
  static bool has_permission(std::string_view key);
  // "*" or the key, as every capability test of the studio asks.
  static bool allows(std::string_view capability);
  static bool has_role(std::string_view name);
  static bool is_admin();
  static std::string source();
  static kit::Json remote_profile();
  static bool remember_me();
  // Only login_guest starts the guest session; every other sign-in ends it.
  static bool is_guest();

  static std::optional<kit::Json> remembered_member_id();
  static bool has_saved_session();

  // All fields at once, for readers that need them to agree.
  static std::shared_ptr<const SessionState> snapshot();

  // The pieces of login_remote, public for the callers that only need to read a payload.
  static kit::Json profile_of(const kit::Json& payload);
  static std::vector<std::string> role_keys_of(const kit::Json& profile);
  static PermissionSet capabilities_of(const kit::Json& payload);
  static SessionMember member_of(const kit::Json& profile, const std::vector<std::string>& roles);

 private:
  static void replace(std::shared_ptr<const SessionState> state);
};

}  // namespace kd::core
