#pragma once

// The member_roles links and what a member holds through them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/database/base_repository.hpp"
#include "core/session/session_manager.hpp"

namespace kd::core::database {

class MemberRoleRepository final : public BaseRepository {
 public:
  // Adds the link unless it exists; created_at now (UTC).
  void assign_role(std::int64_t member_id, std::int64_t role_id,
                   std::optional<std::int64_t> created_by = std::nullopt) const;
  void remove_role(std::int64_t member_id, std::int64_t role_id) const;
  void assign(std::int64_t member_id, std::int64_t role_id) const;
  void revoke(std::int64_t member_id, std::int64_t role_id) const;

  IdSet get_roles(std::int64_t member_id) const;
  // The roles rows linked to the member, ascending by name.
  Rows get_roles_for_member(std::int64_t member_id) const;
  // The distinct permission keys of all the member's roles.
  PermissionSet get_permissions_for_member(std::int64_t member_id) const;
  // The member's links become exactly `role_ids`, in one transaction; a duplicate id fails the
  // whole replacement and keeps the previous links.
  void replace_roles(std::int64_t member_id, const std::vector<std::int64_t>& role_ids) const;
  // Distinct members linked to a role of exactly this name.
  std::int64_t count_members_with_role(std::string_view role_name) const;
};

}  // namespace kd::core::database
