/*
 * Renders the threats section: an opening sentence with the species' name, the stored threats as a
 * list in one field, and the IUCN status as an inline field after it.
 */
#include "bot/cogs/lexicon_views/threats.hpp"

namespace kd::bot::cogs::lexicon_views {

discord::Embed AnimalThreatsPage::render(const encyclopedia::AnimalData& animal) const {
  discord::Embed embed = create_embed(animal);
  *embed.description +=
      "⚠ **Bedrohungen**\n\nDie größten Gefahren für den **" + animal.common_name() + "** sind:";
  embed.add_field("⚠ Aktuelle Bedrohungen", entries(animal.conservation.threats), false);
  embed.add_field("🟢 IUCN", value(animal.conservation.iucn), true);
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
