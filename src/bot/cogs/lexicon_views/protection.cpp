/*
 * Renders the protection section: the measures as a list, the IUCN status and, when known, the
 * international agreements.
 */
#include "bot/cogs/lexicon_views/protection.hpp"

#include "kit/text.hpp"

namespace kd::bot::cogs::lexicon_views {

discord::Embed AnimalProtectionPage::render(const encyclopedia::AnimalData& animal) const {
  const auto& conservation = animal.conservation;
  discord::Embed embed = create_embed(animal);
  *embed.description += "🛡 **Schutzmaßnahmen**\n\nZum Schutz des **" + animal.common_name() +
                        "** werden folgende Maßnahmen eingesetzt:";
  embed.add_field("🛡 Schutzmaßnahmen", entries(conservation.protection), false);
  embed.add_field("🟢 IUCN", value(conservation.iucn), true);
  // Either agreement alone brings up the field. Whitespace counts as unset, and both lines are
  // written once the field appears.
  if (!kit::strip(conservation.cites).empty() || !kit::strip(conservation.cms).empty()) {
    embed.add_field("📜 Abkommen",
                    "CITES: " + value(conservation.cites) + "\nCMS: " + value(conservation.cms),
                    false);
  }
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
