/*
 * Answers permission questions by asking the role repository for a member's set of keys and
 * looking the wanted keys up in it. The class keeps no copy of a set between calls, so each check
 * that needs one asks again.
 */
#include "core/permissions/permission_service.hpp"

#include <algorithm>

namespace kd::core::permissions {

const database::PermissionRepository PermissionService::repository_{};
const database::MemberRoleRepository PermissionService::member_roles_{};

database::Rows PermissionService::get_all() { return repository_.get_all(); }

bool PermissionService::has_permission(std::int64_t member_id, std::string_view key) {
  return member_roles_.get_permissions_for_member(member_id).contains(key);
}

bool PermissionService::has_any_permission(std::int64_t member_id,
                                           const std::vector<std::string>& keys) {
  if (keys.empty()) return false;
  // Fetched once for the whole list, so checking five keys costs one query of the repository, not
  // five.
  const PermissionSet held = member_roles_.get_permissions_for_member(member_id);
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& key) { return held.contains(key); });
}

bool PermissionService::has_all_permissions(std::int64_t member_id,
                                            const std::vector<std::string>& keys) {
  // Nothing is demanded, so the answer is known without asking the repository.
  if (keys.empty()) return true;
  const PermissionSet held = member_roles_.get_permissions_for_member(member_id);
  return std::all_of(keys.begin(), keys.end(),
                     [&](const std::string& key) { return held.contains(key); });
}

}  // namespace kd::core::permissions
