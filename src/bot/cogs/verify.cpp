/*
 * Lets a member accept the rules by a button and receive the configured member role. An
 * administrator's "verifysetup" posts the embed with the button, and each press runs
 * VerifyView::accept, which reads the role setting anew and sends one ephemeral answer on every
 * path.
 */
#include "bot/cogs/verify.hpp"

#include <optional>
#include <utility>

#include "bot/cogs/roles.hpp"
#include "bot/cogs/settings_values.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/errors.hpp"
#include "discord/message.hpp"

namespace kd::bot::cogs {

namespace {

void answer(discord::Interaction& interaction, std::string text) {
  ui::send_ephemeral(interaction, discord::MessagePayload(std::move(text)));
}

}  // namespace

// The view has no timeout, and BUTTON_ID is stored in the posted message, so changing it cuts off
// messages already sent.
VerifyView::VerifyView() : discord::View(std::nullopt) {
  add_item(ui::KavoButton::make({.label = "Regeln akzeptieren",
                                 .emoji = "✅",
                                 .style = discord::ButtonStyle::success,
                                 .custom_id = std::string(BUTTON_ID),
                                 .callback = &VerifyView::accept}));
}

discord::Embed VerifyView::build_embed() {
  discord::Embed embed;
  embed.title = "📜 KavoDrell Regeln";
  embed.color = 0x00AAFF;
  embed.description =
      "Bitte lies unsere Regeln sorgfältig.\n\n"
      "Wenn du die Regeln akzeptierst, klicke auf den Button unten.";
  return embed;
}

// The checks run from setting to role to member, each with its own answer. The guild needs no
// separate test later, because a role is found only when there is one.
void VerifyView::accept(discord::Interaction& interaction) {
  const std::optional<discord::Snowflake> role_id = setting_id("member_role");
  if (!role_id) return answer(interaction, "❌ Es wurde noch keine Mitgliederrolle eingerichtet.");
  const std::optional<discord::Guild> guild = interaction.guild();
  const discord::Role* role = guild ? guild->get_role(*role_id) : nullptr;
  if (role == nullptr || !interaction.member) {
    return answer(interaction, "❌ Mitglied-Rolle nicht gefunden.");
  }
  // Spares a request to Discord that would change nothing.
  if (interaction.member->has_role(role->id)) {
    return answer(interaction, "✅ Du bist bereits verifiziert.");
  }
  // Discord refuses when the bot lacks the right to manage roles or the role stands above its own.
  // Other exception types pass on.
  try {
    interaction.client()->add_role(guild->id, interaction.user.id, role->id);
  } catch (const discord::HTTPException&) {
    return answer(interaction, std::string(kRoleChangeRefused));
  }
  answer(interaction,
         "🌊 Willkommen bei KavoDrell! Du wurdest erfolgreich verifiziert.\n\n"
         "🎭 Du kannst jetzt deine Rollen auswählen.");
}

Verify::Verify(discord::Bot& bot) {
  discord::PrefixCommand command;
  command.name = "verifysetup";
  command.guild_only = true;
  command.required_permissions = discord::Permissions{discord::Permissions::kAdministrator};
  // Captures nothing, so the command does not depend on the Verify object.
  command.callback = [](discord::Context& context) {
    context.send(discord::MessagePayload::of(VerifyView::build_embed(), VerifyView::make()));
  };
  bot.add_prefix_command(std::move(command));
}

// Constructing Verify already registers the command, so adding the extension is all that is left
// to do.
void setup_verify(discord::Bot& bot) { bot.add_extension(std::make_unique<Verify>(bot)); }

}  // namespace kd::bot::cogs
