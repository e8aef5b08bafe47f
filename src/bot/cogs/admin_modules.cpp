/*
 * Lists the registered modules with their state and lets an administrator switch one of them on or
 * off. The list page makes one button per module, which opens an editor page for that module's id;
 * the editor flips the flag in the registry both pages share and saves it. An editor keeps the id
 * rather than a pointer and looks the module up whenever it needs it. Button labels are fixed when
 * a page is constructed, so a change of state is shown by opening a new page, not by reusing the
 * old one.
 */
#include "bot/cogs/admin_modules.hpp"

#include <any>
#include <exception>
#include <memory>
#include <utility>

#include "bot/cogs/admin_dashboard.hpp"
#include "bot/modules/registry.hpp"
#include "bot/navigation/router.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/message.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

std::string module_status(bool enabled) { return enabled ? "🟢 Aktiv" : "🔴 Deaktiviert"; }

AdminModulesView::AdminModulesView() {
  for (const modules::Module& module : modules::module_registry().all()) {
    // The callback captures nothing and reads the module id from the clicked button's data. That
    // data has to be exactly a std::string, as std::any_cast throws on any other type.
    add_item(ui::KavoButton::make({.label = module.name,
                                   .callback =
                                       [](discord::Interaction& i, ui::KavoButton& button) {
                                         router.open(i,
                                                     std::make_shared<AdminModuleEditorView>(
                                                         std::any_cast<std::string>(button.data)));
                                       },
                                   .data = module.id}));
  }
  add_item(ui::KavoButton::make({.label = "⬅ Zurück", .callback = &back_to_dashboard}));
}

discord::Embed AdminModulesView::build_embed(const std::optional<discord::Guild>&) {
  // One list feeds both the description and the count, so the two agree: three modules give three
  // paragraphs and "3 Module".
  const auto all = modules::module_registry().all();
  std::string description =
      "Hier können alle KavoDrell Core Module aktiviert, deaktiviert und später konfiguriert "
      "werden.";
  for (const modules::Module& module : all) {
    description +=
        "\n\n**" + module.name + "**\n" + module.description + "\n" + module_status(module.enabled);
  }
  return ui::KavoDrellEmbed::info("🧩 Module", std::move(description),
                                  std::to_string(all.size()) + " Module");
}

AdminModuleEditorView::AdminModuleEditorView(std::string module_id)
    : module_id_(std::move(module_id)) {
  const modules::Module* module = modules::module_registry().get(module_id_);
  // An unknown id counts as disabled, so the page can still be built; build_embed then shows the
  // error and toggle refuses the click.
  const bool enabled = module != nullptr && module->enabled;
  add_item(ui::KavoButton::make(
      {.label = enabled ? "🔴 Modul deaktivieren" : "🟢 Modul aktivieren",
       .callback = [this](discord::Interaction& i, ui::KavoButton&) { toggle(i); }}));
  add_item(ui::KavoButton::make(
      {.label = "⚙ Einstellungen", .callback = [](discord::Interaction& i, ui::KavoButton&) {
         ui::send_ephemeral(i, discord::MessagePayload(
                                   "⚙ Dieses Modul besitzt aktuell noch keine Einstellungen."));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "⬅ Zurück", .callback = [](discord::Interaction& i, ui::KavoButton&) {
         // Builds a new list instead of returning to the earlier one, so a module that was just
         // toggled appears with its new state.
         router.open(i, std::make_shared<AdminModulesView>());
       }}));
}

discord::Embed AdminModuleEditorView::build_embed(const std::optional<discord::Guild>&) {
  const modules::Module* module = modules::module_registry().get(module_id_);
  if (module == nullptr) return ui::KavoDrellEmbed::error("🧩 Module", "Modul nicht gefunden.");
  return ui::KavoDrellEmbed::info(
      module->name, module->description + "\n\n**Status:** " + module_status(module->enabled));
}

// Flips the flag in memory first, because save takes no argument and so can only write what the
// registry holds. If saving throws, a second flip restores the old value: true becomes false, then
// true again, and the page is not redrawn.
void AdminModuleEditorView::toggle(discord::Interaction& interaction) {
  modules::ModuleRegistry& registry = modules::module_registry();
  modules::Module* module = registry.get(module_id_);
  if (module == nullptr) return ui::notify.error(interaction, "Modul nicht gefunden.");
  module->enabled = !module->enabled;
  try {
    registry.save();
  } catch (const std::exception&) {
    module->enabled = !module->enabled;  // memory stays what the file says
    return ui::notify.error(interaction, "Der Modulstatus konnte nicht gespeichert werden.");
  }
  // A new editor is needed for the label: after enabling, the constructor picks "🔴 Modul
  // deaktivieren", while this instance would still offer to enable.
  router.refresh(interaction, std::make_shared<AdminModuleEditorView>(module_id_),
                 Notification::success("Modulstatus geändert."));
}

}  // namespace kd::bot::cogs
