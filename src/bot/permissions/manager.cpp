/*
 * Works out a member's level by comparing the roles held with the lists of the permission file.
 * The level tests and the level name all go through rank_of; they differ in the weakest rank they
 * ask for and in how they read the result. The comparisons rely on a smaller Rank value meaning a
 * stronger level.
 */
#include "bot/permissions/manager.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace kd::bot::permissions {

PermissionManager::PermissionManager() : file_(PermissionFile::standard()) {}

bool PermissionManager::has_role(std::string_view category, discord::Snowflake role_id) const {
  const auto ids = listed_role_ids(get_roles(category));
  return std::find(ids.begin(), ids.end(), role_id) != ids.end();
}

PermissionManager::Rank PermissionManager::rank_of(const discord::Guild& guild,
                                                   const discord::Member& member,
                                                   Rank weakest) const {
  // Tested before the file is loaded, so Discord's administrators keep their rank even when the
  // file cannot be read.
  if (guild.permissions_of(member).has(discord::Permissions::kAdministrator)) return Rank::admin;
  // The positions must match the values of Rank, because the index of the matching list is cast to
  // it.
  static constexpr std::array<std::string_view, 3> kLists = {ADMIN_ROLES, MODERATOR_ROLES,
                                                             TEAM_ROLES};
  const std::unordered_set<discord::Snowflake> held(member.role_ids.begin(), member.role_ids.end());
  const kit::Json permissions = file_.load_permissions();
  // With weakest set to moderator (1), lists 0 and 1 are searched. Someone listed only as team
  // then comes back as member (3), and is_moderator finds 3 <= 1 false.
  for (std::size_t rank = 0; rank < kLists.size() && rank <= static_cast<std::size_t>(weakest);
       ++rank) {
    for (const discord::Snowflake id : listed_role_ids(roles_in(permissions, kLists[rank]))) {
      if (held.count(id) != 0) return static_cast<Rank>(rank);
    }
  }
  return Rank::member;
}

bool PermissionManager::is_admin(const discord::Guild& guild, const discord::Member& member) const {
  return rank_of(guild, member, Rank::admin) == Rank::admin;
}

bool PermissionManager::is_moderator(const discord::Guild& guild,
                                     const discord::Member& member) const {
  return rank_of(guild, member, Rank::moderator) <= Rank::moderator;
}

bool PermissionManager::is_team(const discord::Guild& guild, const discord::Member& member) const {
  return rank_of(guild, member, Rank::team) <= Rank::team;
}

std::string PermissionManager::level(const discord::Guild& guild,
                                     const discord::Member& member) const {
  switch (rank_of(guild, member, Rank::member)) {
    case Rank::admin:
      return "admin";
    case Rank::moderator:
      return "moderator";
    case Rank::team:
      return "team";
    case Rank::member:
      break;
  }
  return "member";
}

}  // namespace kd::bot::permissions
