/*
 * Shows the welcome embed with a single button that opens the species list. The view itself reads
 * no species data; it only keeps the store factory and passes it on when the button is pressed.
 */
#include "bot/cogs/lexicon_dashboard.hpp"

#include <memory>
#include <string>

#include "bot/cogs/lexicon_animals.hpp"
#include "bot/navigation/router.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/icons.hpp"

namespace kd::bot::cogs {

LexiconDashboardView::LexiconDashboardView(encyclopedia::StoreFactory stores)
    : stores_(std::move(stores)) {
  add_item(
      ui::KavoButton::make({.label = "🐋 Tiere",
                            .emoji = std::string(ui::Icons::WHALE),
                            .callback = [this](discord::Interaction& i) { open_animals(i); }}));
}

discord::Embed LexiconDashboardView::build_embed(const std::optional<discord::Guild>&) {
  return ui::KavoDrellEmbed::info(
      std::string(ui::Icons::INFO) + " KavoDrell Encyclopedia",
      "📚 Willkommen in der KavoDrell Encyclopedia.\n\nWissen schützt Leben.", "KavoDrell Core");
}

void LexiconDashboardView::open_animals(discord::Interaction& interaction) {
  // stores_ is copied into the new view, so this panel can open the list again.
  navigation::router.open(interaction, std::make_shared<LexiconAnimalsView>(stores_));
}

}  // namespace kd::bot::cogs
