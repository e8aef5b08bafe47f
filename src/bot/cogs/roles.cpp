/*
 * Posts a button panel and toggles a role on the member who clicks. The ids travel from the config
 * through InterestRoles into the button callbacks, which hand them to RollenView::toggle. Two
 * routes build the same view: make() reads the config itself, while the command registered by
 * Roles uses the ids it was constructed with.
 */
#include "bot/cogs/roles.hpp"

#include <optional>
#include <utility>

#include "bot/config.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/errors.hpp"
#include "discord/message.hpp"

namespace kd::bot::cogs {

namespace {

void answer(discord::Interaction& interaction, std::string text) {
  ui::send_ephemeral(interaction, discord::MessagePayload(std::move(text)));
}

std::shared_ptr<ui::KavoButton> role_button(const char* custom_id, const char* label,
                                            const char* emoji, discord::ButtonStyle style,
                                            discord::Snowflake role_id) {
  // The callback copies the id, so the click acts on the role configured when this view was built;
  // nothing is read from the posted message.
  return ui::KavoButton::make(
      {.label = label,
       .emoji = emoji,
       .style = style,
       .row = 0,
       .custom_id = custom_id,
       .callback = [role_id](discord::Interaction& i) { RollenView::toggle(i, role_id); }});
}

}  // namespace

InterestRoles InterestRoles::from_config() {
  const BotConfig& c = config();
  return {static_cast<discord::Snowflake>(c.TIERSCHUTZ_ROLE),
          static_cast<discord::Snowflake>(c.NATURSCHUTZ_ROLE),
          static_cast<discord::Snowflake>(c.OZEANE_ROLE),
          static_cast<discord::Snowflake>(c.VEGAN_ROLE)};
}

// nullopt gives the view no timeout. The custom ids below tie posted buttons to this view, so
// renaming one cuts off the panels already in a channel.
RollenView::RollenView(InterestRoles roles) : discord::View(std::nullopt) {
  using discord::ButtonStyle;
  add_item(
      role_button("role_tierschutz", "Tierschutz", "🐋", ButtonStyle::primary, roles.tierschutz));
  add_item(
      role_button("role_naturschutz", "Naturschutz", "🌳", ButtonStyle::success, roles.naturschutz));
  add_item(role_button("role_ozeane", "Unsere Ozeane", "🌊", ButtonStyle::primary, roles.ozeane));
  add_item(role_button("role_vegan", "Vegan Life", "🌱", ButtonStyle::secondary, roles.vegan));
}

std::shared_ptr<discord::View> RollenView::make() {
  return std::make_shared<RollenView>(InterestRoles::from_config());
}

discord::Embed RollenView::build_embed() {
  discord::Embed embed;
  embed.title = "🌊 KavoDrell Rollenvergabe";
  embed.color = 0x0099FF;
  embed.description =
      "Wähle deine Interessengebiete aus.\n\n"
      "🐋 **Tierschutz**\n"
      "🌳 **Naturschutz**\n"
      "🌊 **Unsere Ozeane**\n"
      "🌱 **Vegan Life**\n\n"
      "Klicke auf die Buttons, um Rollen zu erhalten oder wieder zu entfernen.";
  return embed;
}

void RollenView::toggle(discord::Interaction& interaction, discord::Snowflake role_id) {
  const std::optional<discord::Guild> guild = interaction.guild();
  const discord::Role* role = guild ? guild->get_role(role_id) : nullptr;
  // Covers three cases with one answer: a click outside a guild, a role that is unset (0) or
  // unknown to the guild, and an interaction without member data. Below this check guild, role and
  // member can be dereferenced.
  if (role == nullptr || role_id == 0 || !interaction.member) {
    return answer(interaction, "❌ Rolle nicht gefunden.");
  }
  discord::Client& client = *interaction.client();
  // Read once before the change, because the same flag picks both the request and the wording of
  // the answer.
  const bool has = interaction.member->has_role(role->id);
  try {
    if (has) {
      client.remove_role(guild->id, interaction.user.id, role->id);
    } else {
      client.add_role(guild->id, interaction.user.id, role->id);
    }
  } catch (const discord::HTTPException&) {
    return answer(interaction, std::string(kRoleChangeRefused));
  }
  answer(interaction, has ? "❌ Rolle **" + role->name + "** entfernt."
                          : "✅ Rolle **" + role->name + "** hinzugefügt.");
}

Roles::Roles(discord::Bot& bot, InterestRoles roles) : roles_(roles) {
  discord::PrefixCommand command;
  command.name = "rollensetup";
  command.guild_only = true;
  command.required_permissions = discord::Permissions{discord::Permissions::kAdministrator};
  // The callback keeps a raw pointer to this extension, so the object must live as long as the
  // command; setup_roles hands it to the bot for that.
  command.callback = [this](discord::Context& context) {
    context.send(discord::MessagePayload::of(RollenView::build_embed(),
                                             std::make_shared<RollenView>(roles_)));
  };
  bot.add_prefix_command(std::move(command));
}

void setup_roles(discord::Bot& bot) {
  bot.add_extension(std::make_unique<Roles>(bot, InterestRoles::from_config()));
}

}  // namespace kd::bot::cogs
