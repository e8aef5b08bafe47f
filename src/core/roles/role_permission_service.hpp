#pragma once

// Which permissions a local role grants. GUI thread only.

#include <cstdint>
#include <vector>

#include "core/database/role_permission_repository.hpp"

namespace kd::core::roles {

class RolePermissionService final {
 public:
  RolePermissionService() = delete;

  static database::IdSet get_permissions(std::int64_t role_id);
  static void assign(std::int64_t role_id, std::int64_t permission_id);
  static void revoke(std::int64_t role_id, std::int64_t permission_id);
  // The role's links become exactly these permissions, in one transaction.
  static void replace_permissions(std::int64_t role_id,
                                  const std::vector<std::int64_t>& permission_ids);
  static PermissionSet get_permission_keys(std::int64_t role_id);

 private:
  static const database::RolePermissionRepository repository_;
};

}  // namespace kd::core::roles
