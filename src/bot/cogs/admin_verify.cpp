/*
 * Shows how far the verification is set up and publishes its panel. The page and the publication
 * meet only in the stored settings: publishing records a channel and a message, and the embed
 * derives its states from these and the member role. Both publishing buttons run the same
 * function, which decides by itself between editing and posting.
 */
#include "bot/cogs/admin_verify.hpp"

#include <exception>
#include <string>
#include <utility>

#include "bot/cogs/admin_dashboard.hpp"
#include "bot/cogs/settings_values.hpp"
#include "bot/cogs/verify.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/client.hpp"
#include "discord/errors.hpp"
#include "discord/message.hpp"

namespace kd::bot::cogs {

namespace {

constexpr const char* kRefused =
    "❌ Das Verify-Panel konnte nicht veröffentlicht werden: Dem Bot fehlen in diesem Kanal die "
    "nötigen Rechte.";

void answer(discord::Interaction& interaction, std::string text) {
  ui::send_ephemeral(interaction, discord::MessagePayload(std::move(text)));
}

}  // namespace

AdminVerifyView::AdminVerifyView() {
  add_item(ui::KavoButton::make(
      {.label = "📜 Panel veröffentlichen", .emoji = "📜", .callback = &AdminVerifyView::publish}));
  add_item(ui::KavoButton::make(
      {.label = "🔄 Panel aktualisieren", .emoji = "🔄", .callback = &AdminVerifyView::publish}));
  add_item(ui::KavoButton::make(
      {.label = "⬅ Zurück", .emoji = "⬅️", .callback = &back_to_dashboard}));
}

discord::Embed AdminVerifyView::build_embed(const std::optional<discord::Guild>&) {
  // These flags tell only that an id is recorded; whether the role, channel or message still
  // exists in Discord is not asked here.
  const bool role = setting_id("member_role").has_value();
  const bool channel = setting_id("verify_channel").has_value();
  const bool message = setting_id("verify_message").has_value();
  discord::Embed embed = ui::KavoDrellEmbed::info(
      "🛡 Verify",
      "Verwalte das KavoDrell-Verify-System.\n\n"
      "Von hier aus kann das Verify-Panel veröffentlicht und später konfiguriert werden.");
  embed.add_field("🟢 Status", "Aktiv", true);
  embed.add_field("Status",
                  role && channel && message ? "🟢 Bereit"
                  : role                     ? "🟡 Einrichtung erforderlich"
                                             : "🔴 Nicht eingerichtet",
                  true);
  embed.add_field("👥 Mitgliederrolle", role ? "Eingerichtet ✅" : "Nicht eingerichtet", true);
  embed.add_field("📜 Panel", message ? "Vorhanden ✅" : "Nicht veröffentlicht", true);
  embed.add_field("📍 Verify-Kanal", channel ? "Gespeichert ✅" : "Nicht eingerichtet", false);
  return embed;
}

void AdminVerifyView::publish(discord::Interaction& interaction) {
  if (!interaction.channel_id) return answer(interaction, kRefused);
  const discord::Snowflake target = *interaction.channel_id;
  discord::Client& client = *interaction.client();
  try {
    // The recorded message is looked up in the current channel, without reading the recorded one.
    // Used in another channel, this posts a second panel and moves the record to it; the earlier
    // message is not deleted.
    if (const auto stored = setting_id("verify_message")) {
      try {
        // The result is not used: the call only tests whether the message is there. Only NotFound
        // leads on to a new panel; other HTTP errors reach the outer handler and post nothing.
        client.fetch_message(target, *stored);
        discord::MessageEdit edit;
        edit.embeds = std::vector<discord::Embed>{VerifyView::build_embed()};
        edit.view = VerifyView::make();
        client.edit_message(target, *stored, std::move(edit));
        return answer(interaction, "✅ Bestehendes Verify-Panel aktualisiert.");
      } catch (const discord::NotFound&) {
        // Not (or no longer) in this channel: a new panel follows.
      }
    }
    const discord::Message sent = client.send_message(
        target, discord::MessagePayload::of(VerifyView::build_embed(), VerifyView::make()));
    try {
      // The message id is known only after sending, so storing must come second. Channel and
      // message go into one call because they describe the same panel.
      store_settings({{"verify_channel", std::to_string(target)},
                      {"verify_message", std::to_string(sent.id)}});
    } catch (const std::exception&) {
      // The panel is already visible at this point, so the answer must differ from a refused
      // publication.
      return answer(interaction,
                    "❌ Das Verify-Panel wurde veröffentlicht, konnte aber nicht in den "
                    "Einstellungen gespeichert werden.");
    }
  } catch (const discord::HTTPException&) {
    return answer(interaction, kRefused);
  }
  answer(interaction, "✅ Verify-Panel veröffentlicht.");
}

}  // namespace kd::bot::cogs
