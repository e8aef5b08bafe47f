/*
 * Stands between a panel's editor and its publication: one component leads to the choice of a
 * channel, one shows a preview, one goes back. Nothing is published from this page itself; the
 * channel page does that. Only the panel's id is kept, so the embed and the preview read the panel
 * when they need it.
 */
#include "bot/cogs/admin_panel_publish.hpp"

#include <memory>
#include <utility>

#include "bot/cogs/admin_panel_channel_select.hpp"
#include "bot/cogs/admin_panel_editor.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/publish/preview.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/message.hpp"

namespace kd::bot::cogs {

using navigation::router;

AdminPanelPublishView::AdminPanelPublishView(std::string panel_id)
    : panel_id_(std::move(panel_id)) {
  add_item(ui::KavoButton::make(
      {.label = "📂 Kanal auswählen", .callback = [this](discord::Interaction& interaction) {
         router.open(interaction, std::make_shared<AdminPanelChannelSelectView>(panel_id_));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "👀 Vorschau", .callback = [this](discord::Interaction& interaction) {
         // Read at the click, so the preview includes changes saved after the page was opened.
         const std::optional<panels::Panel> panel = panels::panel_manager().get_panel(panel_id_);
         if (!panel) {
           // The error goes out as an ephemeral message, and the router is not called, so the page
           // stays as it is.
           return ui::send_ephemeral(interaction,
                                     discord::MessagePayload("❌ Panel nicht gefunden."));
         }
         publish::PanelPreview::show(interaction, *panel);
       }}));
  add_item(ui::KavoButton::make(
      {.label = "⬅ Zurück", .callback = [this](discord::Interaction& interaction) {
         router.open(interaction, std::make_shared<AdminPanelEditorView>(panel_id_));
       }}));
}

discord::Embed AdminPanelPublishView::build_embed(const std::optional<discord::Guild>&) {
  const std::optional<panels::Panel> panel = panels::panel_manager().get_panel(panel_id_);
  // For a deleted panel just the title remains; the way back still works, as the editor reports
  // the missing panel itself.
  if (!panel) return ui::KavoDrellEmbed::info("📤 Rollenpanel veröffentlichen");
  return ui::KavoDrellEmbed::info(
      "📤 Rollenpanel veröffentlichen",
      "Panel: **" + panel->name +
          "**\n\nVon hier aus kannst du dein Rollenpanel veröffentlichen oder zunächst eine "
          "Vorschau ansehen.");
}

}  // namespace kd::bot::cogs
