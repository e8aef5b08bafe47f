/*
 * Decides whether the member behind an interaction holds a permission level. The public functions
 * differ just in the PermissionManager test they hand, as a member function pointer, to one shared
 * routine; the require variants add an ephemeral refusal.
 */
#include "bot/permissions/checks.hpp"

#include <optional>
#include <string>

#include "bot/permissions/manager.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/message.hpp"

namespace kd::bot::permissions {

namespace {

using Test = bool (PermissionManager::*)(const discord::Guild&, const discord::Member&) const;

// Member and guild are checked first, because the test takes both by reference. The manager is a
// temporary built for this call, so no state is kept here between checks.
bool passes(discord::Interaction& interaction, Test test) {
  if (!interaction.member) return false;
  const std::optional<discord::Guild> guild = interaction.guild();
  if (!guild) return false;
  return (PermissionManager().*test)(*guild, *interaction.member);
}

// On false the interaction has been answered already, so the caller should return without sending
// a first response.
bool guard(discord::Interaction& interaction, Test test) {
  if (passes(interaction, test)) return true;
  ui::send_ephemeral(interaction, discord::MessagePayload(std::string(kGuardRefusal)));
  return false;
}

}  // namespace

bool is_admin(discord::Interaction& interaction) {
  return passes(interaction, &PermissionManager::is_admin);
}
bool is_moderator(discord::Interaction& interaction) {
  return passes(interaction, &PermissionManager::is_moderator);
}
bool is_team(discord::Interaction& interaction) {
  return passes(interaction, &PermissionManager::is_team);
}

bool require_admin(discord::Interaction& interaction) {
  return guard(interaction, &PermissionManager::is_admin);
}
bool require_moderator(discord::Interaction& interaction) {
  return guard(interaction, &PermissionManager::is_moderator);
}
bool require_team(discord::Interaction& interaction) {
  return guard(interaction, &PermissionManager::is_team);
}

// Hands out the plain test, not the require variant, so no refusal message is sent from here.
discord::Check admin_check() { return &is_admin; }
discord::Check moderator_check() { return &is_moderator; }
discord::Check team_check() { return &is_team; }

}  // namespace kd::bot::permissions
