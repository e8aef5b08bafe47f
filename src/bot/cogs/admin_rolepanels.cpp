/*
 * Builds the role-panel hub and gives each of its buttons a callback. Creating a panel and listing
 * the panels both end in the router, which puts another page in place of the hub, while the way
 * back is shared with the other admin pages. The panel manager holds the only state involved, so
 * the hub itself keeps nothing between clicks.
 */
#include "bot/cogs/admin_rolepanels.hpp"

#include <exception>
#include <memory>
#include <string>

#include "bot/bot.hpp"
#include "bot/cogs/admin_dashboard.hpp"
#include "bot/cogs/admin_panel_editor.hpp"
#include "bot/cogs/admin_panel_manager.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "discord/errors.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

namespace {

constexpr const char* kNewName = "Neues Panel";
constexpr const char* kNewDescription = "Beschreibung bearbeiten...";

void create_panel(discord::Interaction& interaction) {
  // The panel has to exist before the page opens, because the editor is given nothing but its id.
  // Every new panel starts with the same name, so the id is what tells two fresh ones apart.
  const panels::Panel panel = panels::panel_manager().create_panel(kNewName, kNewDescription);
  router.open(interaction, std::make_shared<AdminPanelEditorView>(panel.id),
              Notification::success("Panel **" + panel.name + "** wurde erstellt."));
}

// Reports every step on the console: the list is the page that failed most in the field.
void open_panel_list(discord::Interaction& interaction) {
  print_frame("MANAGE PANELS");
  try {
    print_line("Import OK");
    auto page = std::make_shared<AdminPanelManagerView>();
    print_line("View erstellt");
    router.open(interaction, std::move(page));
    print_line("Router OK");
  } catch (const std::exception& error) {
    print_line("");
    print_line("!!! FEHLER PANEL MANAGER !!!");
    print_line("");
    print_line(discord::describe_failure(error));
    // The exception ends here: its details go to the console, while the user gets only this short
    // text.
    answer_if_unanswered(interaction, "Fehler. Siehe Konsole.");
  }
}

}  // namespace

AdminRolePanelsView::AdminRolePanelsView() {
  add_item(ui::KavoButton::make({.label = "➕ Neues Panel", .callback = &create_panel}));
  add_item(ui::KavoButton::make({.label = "📂 Panels verwalten", .callback = &open_panel_list}));
  add_item(ui::KavoButton::make({.label = "⬅ Zurück", .callback = &back_to_dashboard}));
}

discord::Embed AdminRolePanelsView::build_embed(const std::optional<discord::Guild>&) {
  // Counted on each build, so a panel created or removed meanwhile shows up the next time the hub
  // is drawn.
  const std::size_t count = panels::panel_manager().get_panels().size();
  if (count == 0) {
    return ui::KavoDrellEmbed::info("🎭 Rollenpanels",
                                    "Noch wurden keine Rollenpanels erstellt.\n\n"
                                    "Erstelle dein erstes Panel über **➕ Neues Panel**.");
  }
  return ui::KavoDrellEmbed::info(
      "🎭 Rollenpanels", "Es wurden bereits **" + std::to_string(count) +
                            "** Panel(s) erstellt.\n\n"
                            "Nutze **📂 Panels verwalten**, um bestehende Panels zu bearbeiten "
                            "oder ein neues Panel zu erstellen.");
}

void register_role_panels_page() {
  // The dashboard receives a factory, not a finished page, so each call yields a new view.
  AdminDashboardView::set_role_panels_page([] { return std::make_shared<AdminRolePanelsView>(); });
}

}  // namespace kd::bot::cogs
