/*
 * Hands member-to-role calls straight to one shared repository object and returns its results
 * unchanged. Nothing is checked, cached or locked at this level, so what a call does with an
 * unknown id is the repository's decision.
 */
#include "core/roles/member_role_service.hpp"

namespace kd::core::roles {

const database::MemberRoleRepository MemberRoleService::repository_{};

database::IdSet MemberRoleService::get_roles(std::int64_t member_id) {
  return repository_.get_roles(member_id);
}

void MemberRoleService::assign(std::int64_t member_id, std::int64_t role_id) {
  repository_.assign(member_id, role_id);
}

void MemberRoleService::revoke(std::int64_t member_id, std::int64_t role_id) {
  repository_.revoke(member_id, role_id);
}

// The list is the full target state, so an empty one leaves the member without roles.
void MemberRoleService::replace_roles(std::int64_t member_id,
                                      const std::vector<std::int64_t>& role_ids) {
  repository_.replace_roles(member_id, role_ids);
}

database::Rows MemberRoleService::get_role_objects(std::int64_t member_id) {
  return repository_.get_roles_for_member(member_id);
}

std::int64_t MemberRoleService::count_members_with_role(std::string_view role_name) {
  return repository_.count_members_with_role(role_name);
}

}  // namespace kd::core::roles
