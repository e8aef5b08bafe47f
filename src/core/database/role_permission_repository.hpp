#pragma once

// The role_permissions links: which permissions a role grants.

#include <cstdint>
#include <vector>

#include "core/database/base_repository.hpp"
#include "core/session/session_manager.hpp"

namespace kd::core::database {

class RolePermissionRepository final : public BaseRepository {
 public:
  IdSet get_permissions(std::int64_t role_id) const;
  // Adds the link unless it exists; created_at now (local time).
  void assign(std::int64_t role_id, std::int64_t permission_id) const;
  void revoke(std::int64_t role_id, std::int64_t permission_id) const;
  // The role's links become exactly `permission_ids`, in one transaction; a duplicate id fails
  // the whole replacement and keeps the previous links.
  void replace_permissions(std::int64_t role_id,
                           const std::vector<std::int64_t>& permission_ids) const;
  PermissionSet get_permission_keys(std::int64_t role_id) const;
};

}  // namespace kd::core::database
