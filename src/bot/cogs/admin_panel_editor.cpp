/*
 * Shows one panel with its description and state, and leads to its form, its buttons, its
 * publication and its deletion. The page stores the panel's id alone: the embed reads the panel
 * each time it is built, and the form and deletion callbacks look it up at the click. A panel
 * deleted elsewhere is thus met as an error message and not as outdated content.
 */
#include "bot/cogs/admin_panel_editor.hpp"

#include <memory>
#include <utility>

#include "bot/cogs/admin_panel_buttons.hpp"
#include "bot/cogs/admin_panel_general_modal.hpp"
#include "bot/cogs/admin_panel_publish.hpp"
#include "bot/cogs/admin_rolepanels.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

AdminPanelEditorView::AdminPanelEditorView(std::string panel_id) : panel_id_(std::move(panel_id)) {
  add_item(ui::KavoButton::make(
      {.label = "📝 Allgemein", .callback = [this](discord::Interaction& interaction) {
         // The form is filled from the panel, so a deleted one has nothing to offer.
         if (!panels::panel_manager().get_panel(panel_id_)) {
           return ui::notify.error(interaction, "Das Panel existiert nicht mehr.");
         }
         interaction.response().send_modal(std::make_shared<PanelGeneralModal>(panel_id_));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "🔘 Buttons", .callback = [this](discord::Interaction& interaction) {
         // No lookup is needed before this step, since the page of buttons shows its own error
         // when the panel is gone.
         router.open(interaction, std::make_shared<AdminPanelButtonsView>(panel_id_));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "📤 Veröffentlichen", .callback = [this](discord::Interaction& interaction) {
         router.open(interaction, std::make_shared<AdminPanelPublishView>(panel_id_));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "🗑 Löschen", .callback = [this](discord::Interaction& interaction) {
         panels::PanelManager& manager = panels::panel_manager();
         // This copy is taken before the deletion, because the notice still needs the name
         // afterwards.
         const std::optional<panels::Panel> panel = manager.get_panel(panel_id_);
         // With two quick clicks the second finds no panel, or delete_panel returns false; both
         // end in the error, so one deletion is not announced twice.
         if (!panel || !manager.delete_panel(panel_id_)) {
           return ui::notify.error(interaction, "Das Panel existiert nicht mehr.");
         }
         router.open(interaction, std::make_shared<AdminRolePanelsView>(),
                     Notification::success("Panel **" + panel->name + "** wurde gelöscht."));
       }}));
  add_item(
      ui::KavoButton::make({.label = "⬅ Zurück", .callback = [](discord::Interaction& interaction) {
                              router.open(interaction, std::make_shared<AdminRolePanelsView>());
                            }}));
}

discord::Embed AdminPanelEditorView::build_embed(const std::optional<discord::Guild>&) {
  const std::optional<panels::Panel> panel = panels::panel_manager().get_panel(panel_id_);
  if (!panel) {
    return ui::KavoDrellEmbed::error("Panel nicht gefunden",
                                     "Das gewünschte Panel existiert nicht mehr.");
  }
  // The second argument stays empty because the description gets a field of its own below; an
  // empty footer is passed as no footer.
  discord::Embed embed = ui::KavoDrellEmbed::info(
      shortened("🎭 " + panel->name, discord::limits::kEmbedTitle), {},
      panel->footer.empty() ? std::nullopt : std::optional<std::string>(panel->footer));
  // Discord refuses a field without a value, hence the dash. A field also holds less than the form
  // accepts: of a 2000-character description only the display is shortened, and the stored text
  // stays whole.
  embed.add_field("📝 Beschreibung",
                  panel->description.empty()
                      ? std::string("—")
                      : shortened(panel->description, discord::limits::kEmbedFieldValue),
                  false);
  embed.add_field("🔘 Buttons", std::to_string(panel->buttons.size()), true);
  // Yes means that a published message is on record; Discord is not asked here whether it still
  // exists.
  embed.add_field("📤 Veröffentlicht", panel->published_message ? "✅ Ja" : "❌ Nein", true);
  embed.add_field("🟢 Status", panel->enabled ? "Aktiv" : "Deaktiviert", true);
  return embed;
}

}  // namespace kd::bot::cogs
