#pragma once

// The levels as the bot's commands and views ask for them. A user who is no member of the
// interaction's guild (a direct message, say) holds no level.

#include <string_view>

#include "discord/commands.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::permissions {

// Whether the interaction's member passes the level test of PermissionManager.
bool is_admin(discord::Interaction& interaction);
bool is_moderator(discord::Interaction& interaction);
bool is_team(discord::Interaction& interaction);

inline constexpr std::string_view kGuardRefusal =
    "⛔ Dafür fehlen dir die erforderlichen Berechtigungen.";

// True when the test passes; otherwise answers ephemerally with kGuardRefusal and returns false.
bool require_admin(discord::Interaction& interaction);
bool require_moderator(discord::Interaction& interaction);
bool require_team(discord::Interaction& interaction);

// Slash-command checks: the command runs only when the test passes; a refusal reaches the command
// tree's error handler. A permission file that cannot be read refuses the command too.
discord::Check admin_check();
discord::Check moderator_check();
discord::Check team_check();

}  // namespace kd::bot::permissions
