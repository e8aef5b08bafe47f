/*
 * Turns a checked account row into a session. Callers must have verified the account beforehand,
 * since nothing here looks at is_active or the password.
 */
#include "core/identity/local_sign_in.hpp"

#include <cstdint>
#include <vector>

#include "core/roles/member_role_service.hpp"
#include "core/roles/role_permission_service.hpp"

namespace kd::core::identity {

SessionMember session_member_of(const database::Row& row) {
  SessionMember member = row;
  // Erased from the copy; the caller's row keeps its hash.
  if (member.is_object()) member.erase("password_hash");
  return member;
}

void sign_in_local(const database::Row& row, bool remember) {
  const std::int64_t member_id = row.at("id").get<std::int64_t>();
  std::vector<RoleObject> roles = roles::MemberRoleService::get_role_objects(member_id);
  PermissionSet keys;
  for (const RoleObject& role : roles) {
    // Keys granted by several roles are kept once. An account without roles gets an empty set.
    keys.merge(
        roles::RolePermissionService::get_permission_keys(role.at("id").get<std::int64_t>()));
  }
  // Called last, so a failed load leaves the session untouched.
  SessionManager::login(session_member_of(row), std::move(roles), std::move(keys), remember,
                        "local");
}

}  // namespace kd::core::identity
