/*
 * Lists the buttons of one panel and leads to the form for a new one, to the editor of a listed
 * one, or back to the panel's editor. The constructor copies the panel and makes the components
 * from that copy; build_embed reads the same copy, so the list and the components agree even if
 * the stored panel changes meanwhile. A later change shows up once a new page is made.
 */
#include "bot/cogs/admin_panel_buttons.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "bot/cogs/admin_panel_button_editor.hpp"
#include "bot/cogs/admin_panel_button_modal.hpp"
#include "bot/cogs/admin_panel_editor.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "discord/components.hpp"

namespace kd::bot::cogs {

using navigation::router;

// The lookup uses the member panel_id_, because the parameter has already been moved from;
// panel_id_ must therefore stay declared before panel_.
AdminPanelButtonsView::AdminPanelButtonsView(std::string panel_id)
    : panel_id_(std::move(panel_id)), panel_(panels::panel_manager().get_panel(panel_id_)) {
  add_item(ui::KavoButton::make(
      {.label = "➕ Neuer Button", .callback = [this](discord::Interaction& interaction) {
         interaction.response().send_modal(std::make_shared<PanelButtonModal>(panel_id_));
       }}));
  if (panel_) {
    const std::vector<panels::PanelButton> shown = in_display_order(panel_->buttons);
    // Discord takes at most 25 buttons in a message: 20 entries with the new and back buttons make
    // 22.
    for (std::size_t i = 0; i < shown.size() && i < kListedPanelButtonEntries; ++i) {
      // The button's id is its custom id: the click names the button to edit.
      add_item(ui::KavoButton::make(
          {.label = shortened(button_emoji(shown[i]) + " " + shown[i].label,
                              discord::limits::kButtonLabel),
           .custom_id = shown[i].id,
           .callback = [this](discord::Interaction& interaction, ui::KavoButton& button) {
             router.open(interaction,
                         std::make_shared<AdminPanelButtonEditorView>(panel_id_, button.custom_id));
           }}));
    }
  }
  add_item(ui::KavoButton::make(
      {.label = "⬅ Zurück", .callback = [this](discord::Interaction& interaction) {
         router.open(interaction, std::make_shared<AdminPanelEditorView>(panel_id_));
       }}));
}

discord::Embed AdminPanelButtonsView::build_embed(const std::optional<discord::Guild>&) {
  if (!panel_) {
    return ui::KavoDrellEmbed::error("Panel nicht gefunden", "Dieses Panel existiert nicht mehr.");
  }
  // The prefix and a long name could together pass Discord's title limit, so the joined text is
  // shortened.
  const std::string title = shortened("🔘 Buttons · " + panel_->name, discord::limits::kEmbedTitle);
  if (panel_->buttons.empty()) {
    return ui::KavoDrellEmbed::info(title,
                                    "Dieses Panel besitzt noch keine Buttons.\n\n"
                                    "Erstelle den ersten Button über **➕ Neuer Button**.");
  }
  std::vector<std::string> lines;
  for (const panels::PanelButton& button : in_display_order(panel_->buttons)) {
    lines.push_back(button_emoji(button) + " **" + button.label + "** → " + role_text(button));
  }
  // The count covers the whole stored list, however many lines fit into the description.
  return ui::KavoDrellEmbed::info(title, fitted_lines(lines, discord::limits::kEmbedDescription),
                                  std::to_string(panel_->buttons.size()) + " Button(s)");
}

}  // namespace kd::bot::cogs
