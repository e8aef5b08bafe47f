#pragma once

// Which local roles a member holds. GUI thread only.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/database/member_role_repository.hpp"

namespace kd::core::roles {

class MemberRoleService final {
 public:
  MemberRoleService() = delete;

  static database::IdSet get_roles(std::int64_t member_id);
  static void assign(std::int64_t member_id, std::int64_t role_id);
  static void revoke(std::int64_t member_id, std::int64_t role_id);
  // The member's links become exactly these roles, in one transaction.
  static void replace_roles(std::int64_t member_id, const std::vector<std::int64_t>& role_ids);
  // The member's role rows, ascending by name.
  static database::Rows get_role_objects(std::int64_t member_id);
  static std::int64_t count_members_with_role(std::string_view role_name);

 private:
  static const database::MemberRoleRepository repository_;
};

}  // namespace kd::core::roles
