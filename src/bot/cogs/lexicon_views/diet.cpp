/*
 * Renders the diet section: a sentence naming the food, then fields for food, family and IUCN
 * status.
 */
#include "bot/cogs/lexicon_views/diet.hpp"

#include <string>

namespace kd::bot::cogs::lexicon_views {

discord::Embed AnimalDietPage::render(const encyclopedia::AnimalData& animal) const {
  // Computed once, so the sentence and the food field show the same text.
  const std::string diet = value(animal.diet());
  discord::Embed embed = create_embed(animal);
  *embed.description += "🍽 **Ernährung**\n\nDer **" + animal.common_name() +
                        "** ernährt sich hauptsächlich von:\n\n**" + diet + "**";
  embed.add_field("🍽 Nahrung", diet, false);
  embed.add_field("🧬 Familie", value(animal.classification.family), true);
  embed.add_field("🟢 IUCN", value(animal.conservation.iucn), true);
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
