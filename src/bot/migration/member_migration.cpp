#include "bot/migration/member_migration.hpp"

#include <algorithm>
#include <unordered_map>

namespace kd::bot::migration {

std::vector<RoleCensusEntry> MemberMigration::analyze_roles(const discord::Guild& guild) {
  // One pass over the members, so large guilds cost members plus roles, not their product.
  std::unordered_map<discord::Snowflake, std::size_t> held;
  for (const discord::Member& member : guild.members) {
    for (const discord::Snowflake id : member.role_ids) ++held[id];
  }
  std::vector<discord::Role> roles = guild.roles_by_position_desc();
  std::reverse(roles.begin(), roles.end());  // the hierarchy, lowest first

  std::vector<RoleCensusEntry> census;
  census.reserve(roles.size());
  for (const discord::Role& role : roles) {
    if (role.id == guild.id || role.managed) continue;
    const auto count = held.find(role.id);
    census.push_back({role.id, role.name, count == held.end() ? 0 : count->second});
  }
  std::stable_sort(
      census.begin(), census.end(),
      [](const RoleCensusEntry& a, const RoleCensusEntry& b) { return a.members > b.members; });
  return census;
}

}  // namespace kd::bot::migration
