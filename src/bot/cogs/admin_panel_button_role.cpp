/*
 * Assigns a Discord role to one button of a panel. The page consists of a role select whose
 * callback stores the first chosen role through the panel manager and then opens the button's
 * editor with a notice. The button is looked up anew for drawing and for storing, as it may be
 * deleted while the page is open.
 */
#include "bot/cogs/admin_panel_button_role.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "bot/cogs/admin_panel_button_editor.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "bot/ui/selects.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

AdminPanelButtonRoleView::AdminPanelButtonRoleView(std::string panel_id, std::string button_id)
    : panel_id_(std::move(panel_id)), button_id_(std::move(button_id)) {
  add_item(std::make_shared<ui::RoleSelect>(
      [this](discord::Interaction& interaction, const std::vector<discord::Role>& roles) {
        // Checked first because front() on an empty vector is undefined.
        if (roles.empty()) return ui::notify.warning(interaction, "Bitte wähle eine Rolle aus.");
        const discord::Role& role = roles.front();
        // Names only the role id, leaving text and emoji out of the update. A false result is
        // taken to mean that the button is gone, and the page stays open.
        if (!panels::panel_manager().update_button(panel_id_, button_id_, {.role_id = role.id})) {
          return ui::notify.error(interaction, "Der Button existiert nicht mehr.");
        }
        router.open(interaction,
                    std::make_shared<AdminPanelButtonEditorView>(panel_id_, button_id_),
                    Notification::success("Rolle **" + role.name + "** wurde zugewiesen."));
      },
      "🎭 Discord-Rolle auswählen..."));
}

discord::Embed AdminPanelButtonRoleView::build_embed(const std::optional<discord::Guild>&) {
  const std::optional<panels::PanelButton> button =
      panels::panel_manager().get_button(panel_id_, button_id_);
  // Without the button there is no label to show, so only the title is drawn. The select remains,
  // and a choice made there is answered by the error in its callback.
  if (!button) return ui::KavoDrellEmbed::info("🎭 Rolle auswählen");
  return ui::KavoDrellEmbed::info(
      "🎭 Rolle auswählen",
      "Button: **" + button->label +
          "**\n\nWähle nun die Discord-Rolle aus, die diesem Button zugewiesen werden soll.");
}

}  // namespace kd::bot::cogs
