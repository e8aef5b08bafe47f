#pragma once

// Interest roles: a panel of four buttons with which members take and drop the association's
// interest roles themselves, and the prefix command that posts it.

#include <memory>
#include <string>

#include "discord/client.hpp"
#include "discord/components.hpp"
#include "discord/embed.hpp"
#include "discord/interaction.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

// The four role ids from the environment, read at the bot's start; 0 for an unset one.
struct InterestRoles {
  discord::Snowflake tierschutz = 0;
  discord::Snowflake naturschutz = 0;
  discord::Snowflake ozeane = 0;
  discord::Snowflake vegan = 0;

  static InterestRoles from_config();
};

// The answer when Discord refuses a role change (the bot lacks the right, or the role ranks above
// the bot's highest role).
inline constexpr std::string_view kRoleChangeRefused =
    "❌ Die Rolle konnte nicht geändert werden. Bitte wende dich an das Team.";

// Persistent: registered once at the first ready event, it answers the buttons of every interest
// role panel ever posted.
class RollenView final : public discord::View {
 public:
  explicit RollenView(InterestRoles roles);
  static std::shared_ptr<discord::View> make();  // with the configured roles

  static discord::Embed build_embed();

  // Gives the role to the clicking member or takes it away, and answers ephemerally.
  static void toggle(discord::Interaction& interaction, discord::Snowflake role_id);
};

// The extension of cogs.roles: the prefix command `rollensetup`, for administrators only (anyone
// else gets no answer and nothing is posted).
class Roles final : public discord::Extension {
 public:
  Roles(discord::Bot& bot, InterestRoles roles);
  std::string name() const override { return "Roles"; }

 private:
  InterestRoles roles_;
};

void setup_roles(discord::Bot& bot);

}  // namespace kd::bot::cogs
