/*
 * Toggles a panel button's role for the member who clicked it. handle() cuts the button id out of
 * the custom id, looks up its role and then checks guild, role and member in turn; the first one
 * missing ends the click with its own message. The role change is sent before the success answer,
 * so an exception from it skips that answer.
 */
#include "bot/interactions/role_panel.hpp"

#include <string>

#include "discord/client.hpp"
#include "discord/message.hpp"

namespace kd::bot::interactions {

namespace {

void answer(discord::Interaction& interaction, std::string text) {
  discord::MessagePayload payload(std::move(text));
  payload.ephemeral = true;
  interaction.response().send_message(std::move(payload));
}

}  // namespace

void RolePanelInteraction::handle(discord::Interaction& interaction) const {
  const std::string& custom_id = interaction.data.custom_id;
  if (custom_id.size() < PREFIX.size() || custom_id.compare(0, PREFIX.size(), PREFIX) != 0) {
    return;
  }
  // "rolepanel:abc" leaves "abc". The view points into the interaction's custom_id, which must
  // stay unchanged while it is used.
  const std::string_view button_id = std::string_view(custom_id).substr(PREFIX.size());

  const std::optional<discord::Snowflake> role_id =
      buttons_ ? buttons_->role_of(button_id) : std::nullopt;
  if (!role_id) return answer(interaction, "❌ Der Button existiert nicht mehr.");
  if (*role_id == 0) {
    return answer(interaction, "❌ Diesem Button wurde noch keine Rolle zugewiesen.");
  }
  const std::optional<discord::Guild> guild = interaction.guild();
  if (!guild) return answer(interaction, "❌ Keine Guild gefunden.");
  const discord::Role* role = guild->get_role(*role_id);
  if (role == nullptr) return answer(interaction, "❌ Die Discord-Rolle existiert nicht mehr.");
  if (!interaction.member) return answer(interaction, "❌ Mitglied konnte nicht gefunden werden.");

  discord::Client& client = *interaction.client();
  const discord::Reason reason{std::string(REASON)};
  // The member's roles as carried by the interaction decide the direction: held means remove,
  // otherwise add.
  if (interaction.member->has_role(role->id)) {
    client.remove_role(guild->id, interaction.user.id, role->id, reason);
    answer(interaction, "➖ Rolle **" + role->name + "** entfernt.");
  } else {
    client.add_role(guild->id, interaction.user.id, role->id, reason);
    answer(interaction, "✅ Rolle **" + role->name + "** erhalten.");
  }
}

}  // namespace kd::bot::interactions
