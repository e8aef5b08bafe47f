#pragma once

// The local permission catalogue and a member's local permission checks. Keys compare exactly:
// wildcards exist only in the seeding map, which writes them out as concrete grants.
// GUI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/member_role_repository.hpp"
#include "core/database/permission_repository.hpp"

namespace kd::core::permissions {

class PermissionService final {
 public:
  PermissionService() = delete;

  // Ascending by category, then display name.
  static database::Rows get_all();
  static bool has_permission(std::int64_t member_id, std::string_view key);
  // False for an empty list.
  static bool has_any_permission(std::int64_t member_id, const std::vector<std::string>& keys);
  // True for an empty list.
  static bool has_all_permissions(std::int64_t member_id, const std::vector<std::string>& keys);

 private:
  static const database::PermissionRepository repository_;
  static const database::MemberRoleRepository member_roles_;
};

}  // namespace kd::core::permissions
