/*
 * Renders the start page of a species: its description, six short facts side by side and, when
 * there is one, a closing fact.
 */
#include "bot/cogs/lexicon_views/overview.hpp"

#include <string>

#include "kit/text.hpp"

namespace kd::bot::cogs::lexicon_views {

discord::Embed AnimalOverviewPage::render(const encyclopedia::AnimalData& animal) const {
  // The description has its own fallback sentence, passed to value() as second argument.
  discord::Embed embed = create_embed(animal);
  *embed.description += value(animal.profile.description,
                              "Für dieses Tier folgt noch eine ausführliche Beschreibung.");
  embed.add_field("🌍 Lebensraum", value(animal.habitat.distribution), true);
  embed.add_field("🟢 IUCN", value(animal.conservation.iucn), true);
  embed.add_field("🇬🇧 Englischer Name", value(animal.names.english), true);
  embed.add_field("📏 Größe", value(animal.profile.length), true);
  embed.add_field("⚖ Gewicht", value(animal.profile.weight), true);
  embed.add_field("⏳ Lebenserwartung", value(animal.profile.lifespan), true);
  // The association's own fact wins over the profile's.
  std::string fact(kit::strip(animal.kavodrell.fact));
  // Stripping comes first, so a fact of whitespace alone also gives way to the profile's. If both
  // are empty, the field is left out.
  if (fact.empty()) fact = kit::strip(animal.profile.fact);
  if (!fact.empty()) embed.add_field("💙 KavoDrell Fact", fact, false);
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
