#include "bot/cogs/lexicon_views/range_map.hpp"

namespace kd::bot::cogs::lexicon_views {

discord::Embed AnimalRangeMapPage::render(const encyclopedia::AnimalData& animal) const {
  discord::Embed embed = create_embed(animal);
  *embed.description +=
      "🗺️ **Verbreitung**\n\nFür dieses Tier steht künftig eine interaktive Verbreitungskarte "
      "zur "
      "Verfügung.";
  embed.add_field("🌍 Verbreitungsgebiet", value(animal.habitat.distribution), false);
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
