/*
 * Renders the habitat section from the free distribution text or, failing that, from the stored
 * region lists, with depth and temperature added when known.
 */
#include "bot/cogs/lexicon_views/habitat.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include "kit/text.hpp"

namespace kd::bot::cogs::lexicon_views {

namespace {

// List items are shown as stored: the option keys, not their labels.
std::string joined(std::initializer_list<const std::vector<std::string>*> lists) {
  // Empty lists leave no stray commas: {"a"}, {} and {"b", "c"} give "a, b, c".
  std::string out;
  for (const auto* list : lists) {
    for (const std::string& item : *list) {
      if (!out.empty()) out += ", ";
      out += item;
    }
  }
  return out;
}

}  // namespace

discord::Embed AnimalHabitatPage::render(const encyclopedia::AnimalData& animal) const {
  const auto& habitat = animal.habitat;
  // A distribution of whitespace alone counts as missing; then oceans, continents and countries
  // are joined in that order.
  const std::string regions =
      kit::strip(habitat.distribution).empty()
          ? joined({&habitat.oceans, &habitat.continents, &habitat.countries})
          : habitat.distribution;
  discord::Embed embed = create_embed(animal);
  *embed.description += "🌍 **Habitat & Verbreitung**\n\nDer **" + animal.common_name() +
                        "** lebt hauptsächlich in:\n\n**" + value(regions) + "**";
  embed.add_field("🌍 Lebensraum", value(joined({&habitat.biomes, &habitat.climates})), false);
  embed.add_field("🗺️ Verbreitung", value(regions), false);
  // One known value is enough to show the field; both lines are then written, each through
  // value().
  if (!kit::strip(habitat.depth).empty() || !kit::strip(habitat.temperature).empty()) {
    embed.add_field(
        "🌊 Bedingungen",
        "Tiefe: " + value(habitat.depth) + "\nTemperatur: " + value(habitat.temperature), false);
  }
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
