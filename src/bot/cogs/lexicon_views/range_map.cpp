/*
 * Renders the range section as a notice that a map will follow, with the known distribution as
 * text.
 */
#include "bot/cogs/lexicon_views/range_map.hpp"

#include <string>

namespace kd::bot::cogs::lexicon_views {

namespace {

// Holds no species data; only the field added in render depends on the animal.
constexpr const char* kText =
    "🗺️ **Verbreitung**\n\n"
    "Für dieses Tier steht künftig eine interaktive Verbreitungskarte zur Verfügung.";

}  // namespace

discord::Embed AnimalRangeMapPage::render(const encyclopedia::AnimalData& animal) const {
  discord::Embed embed = create_embed(animal);
  *embed.description += kText;
  embed.add_field("🌍 Verbreitungsgebiet", value(animal.habitat.distribution), false);
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
