/*
 * Edits a panel's name and description through a form filled from the stored panel. A submission
 * passes through a fixed order: the admin check, the check of the name, the save, the update of
 * the published message, and the refresh of the editor page. The update is given just the panel's
 * id, so the new texts must be saved before it runs.
 */
#include "bot/cogs/admin_panel_general_modal.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bot/bot.hpp"
#include "bot/cogs/admin_page.hpp"
#include "bot/cogs/admin_panel_editor.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/permissions/checks.hpp"
#include "bot/publish/renderer.hpp"
#include "bot/publish/updater.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/errors.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

namespace {

// The constructor labels the inputs with these ids and on_submit reads them back by the same ids,
// so both sides must share the constants.
constexpr const char* kName = "name";
constexpr const char* kDescription = "description";
constexpr int kNameLength = 100;
constexpr int kDescriptionLength = 2000;

}  // namespace

PanelGeneralModal::PanelGeneralModal(std::string panel_id)
    : discord::Modal("📝 Panel bearbeiten"), panel_id_(std::move(panel_id)) {
  const std::optional<panels::Panel> panel = panels::panel_manager().get_panel(panel_id_);
  discord::TextInput name = discord::text_input(kName, "Panelname");
  name.required = true;
  name.max_length = kNameLength;
  // The prefill gets the same limit as the input, since Discord refuses a form whose preset text
  // is longer than its field allows.
  if (panel) name.default_value = prefilled(panel->name, kNameLength);
  add_input(std::move(name));
  discord::TextInput description =
      discord::text_input(kDescription, "Beschreibung", discord::TextInputStyle::paragraph);
  description.required = true;
  description.max_length = kDescriptionLength;
  if (panel) description.default_value = prefilled(panel->description, kDescriptionLength);
  add_input(std::move(description));
}

void PanelGeneralModal::on_submit(discord::Interaction& interaction) {
  // Rights are tested at submission, as a form can stay open long after it was sent.
  if (!permissions::require_admin(interaction)) return;
  print_frame("GENERAL MODAL");
  try {
    const std::string name = entered_text(*this, kName);
    const std::string description = entered_text(*this, kDescription);
    if (name.empty()) return ui::notify.warning(interaction, "Bitte gib einen Panelnamen an.");
    panels::PanelManager& manager = panels::panel_manager();
    const std::string wanted = kit::unicode_lower(name);
    for (const panels::Panel& other : manager.get_panels()) {
      // Case is ignored on both sides and outer spaces of the stored name as well, so "Spiele"
      // collides with a stored " spiele ". The panel itself is skipped by id; otherwise saving
      // with an unchanged name would be refused.
      if (other.id != panel_id_ && kit::unicode_lower(kit::strip(other.name)) == wanted) {
        return ui::notify.warning(interaction, "Ein Panel mit diesem Namen existiert bereits.");
      }
    }
    print_line("✓ Eingaben geprüft");
    if (!manager.update_general(panel_id_, name, description)) {
      return ui::notify.error(interaction, "Das Panel existiert nicht mehr.");
    }
    print_line("✓ Panel gespeichert");
    print_line("→ Starte Live Sync...");
    std::vector<LeftOutPicture> left_out;
    // The panel is already saved at this point, so the result goes to the console and does not
    // decide which page or notice follows.
    const bool result = publish::PanelUpdater::update(*interaction.client(), panel_id_, &left_out);
    print_line(std::string("✓ PanelUpdater beendet (result=") + (result ? "True" : "False") + ")");
    auto editor = std::make_shared<AdminPanelEditorView>(panel_id_);
    print_line("✓ Editor importiert");
    router.refresh(interaction, std::move(editor),
                   Notification::success("Panel erfolgreich aktualisiert."));
    if (const std::optional<std::string> notice = publish::left_out_notice(left_out)) {
      ui::notify.warning(interaction, *notice);
    }
    print_line("✓ Router Refresh abgeschlossen");
  } catch (const std::exception& error) {
    print_frame("GENERAL MODAL FEHLER");
    // An exception from the update or the refresh does not undo the save, so the new texts may be
    // stored although an error is shown.
    print_line(discord::describe_failure(error));
    answer_if_unanswered(interaction, "Fehler. Siehe Konsole.");
  }
}

}  // namespace kd::bot::cogs
