/*
 * Hands the links between local roles and permissions straight to one shared repository object. It
 * adds no checks or cache, so each read asks the repository again.
 */
#include "core/roles/role_permission_service.hpp"

namespace kd::core::roles {

const database::RolePermissionRepository RolePermissionService::repository_{};

database::IdSet RolePermissionService::get_permissions(std::int64_t role_id) {
  return repository_.get_permissions(role_id);
}

void RolePermissionService::assign(std::int64_t role_id, std::int64_t permission_id) {
  repository_.assign(role_id, permission_id);
}

void RolePermissionService::revoke(std::int64_t role_id, std::int64_t permission_id) {
  repository_.revoke(role_id, permission_id);
}

void RolePermissionService::replace_permissions(std::int64_t role_id,
                                                const std::vector<std::int64_t>& permission_ids) {
  repository_.replace_permissions(role_id, permission_ids);
}

// Gives the permissions as text keys in the set type that sessions carry, where get_permissions
// gives ids.
PermissionSet RolePermissionService::get_permission_keys(std::int64_t role_id) {
  return repository_.get_permission_keys(role_id);
}

}  // namespace kd::core::roles
