/*
 * A placeholder page: a notice that the module is under construction and one button that leads
 * back to the dashboard.
 */
#include "bot/cogs/admin_colors.hpp"

#include "bot/cogs/admin_dashboard.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"

namespace kd::bot::cogs {

AdminColorsView::AdminColorsView() {
  add_item(
      ui::KavoButton::make({.label = "Zurück", .emoji = "⬅️", .callback = &back_to_dashboard}));
}

discord::Embed AdminColorsView::build_embed(const std::optional<discord::Guild>&) {
  // The guild parameter stays unnamed because the text is the same for every guild.
  return ui::KavoDrellEmbed::info(
      "🎨 Namensfarben",
      "Hier können künftig Namensfarben verwaltet und Farbpanels veröffentlicht werden.\n\n"
      "🚧 Dieses Modul befindet sich aktuell im Aufbau.");
}

}  // namespace kd::bot::cogs
