/*
 * Renders the gallery section as one sentence about the number of pictures.
 */
#include "bot/cogs/lexicon_views/gallery.hpp"

#include <string>

namespace kd::bot::cogs::lexicon_views {

// A count of 0 gives the sentence for no pictures; a count of 4 gives "Es stehen **4 Bilder** zur
// Verfügung."
discord::Embed AnimalGalleryPage::render(const encyclopedia::AnimalData& animal) const {
  discord::Embed embed = create_embed(animal);
  *embed.description += image_count_ == 0 ? std::string(
                                                "Für dieses Tier sind derzeit keine "
                                                "Bilder verfügbar.")
                                          : "Es stehen **" + std::to_string(image_count_) +
                                                " Bilder** zur Verfügung.";
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
