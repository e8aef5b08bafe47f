/*
 * Picks the section page object for a page id, lets it render the animal's embed and trims the
 * result to Discord's limits. Rendering by id first fetches the animal through a newly made
 * service and then joins the same path, so a missing animal and an unknown page raise the same
 * errors in both forms.
 */
#include "bot/encyclopedia/renderer.hpp"

#include <memory>
#include <string>

#include "bot/cogs/lexicon_views/audio.hpp"
#include "bot/cogs/lexicon_views/diet.hpp"
#include "bot/cogs/lexicon_views/gallery.hpp"
#include "bot/cogs/lexicon_views/habitat.hpp"
#include "bot/cogs/lexicon_views/overview.hpp"
#include "bot/cogs/lexicon_views/protection.hpp"
#include "bot/cogs/lexicon_views/range_map.hpp"
#include "bot/cogs/lexicon_views/sources.hpp"
#include "bot/cogs/lexicon_views/threats.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::bot::encyclopedia {

namespace {

namespace views = cogs::lexicon_views;

// Matches the id exactly and returns null for an unknown one, which render() turns into its
// ValueError. A new page needs a branch here as well as its id in EncyclopediaPages.
std::unique_ptr<EncyclopediaPage> page_for(std::string_view page) {
  using P = EncyclopediaPages;
  if (page == P::OVERVIEW) return std::make_unique<views::AnimalOverviewPage>();
  if (page == P::HABITAT) return std::make_unique<views::AnimalHabitatPage>();
  if (page == P::DIET) return std::make_unique<views::AnimalDietPage>();
  if (page == P::THREATS) return std::make_unique<views::AnimalThreatsPage>();
  if (page == P::PROTECTION) return std::make_unique<views::AnimalProtectionPage>();
  if (page == P::GALLERY) return std::make_unique<views::AnimalGalleryPage>(0);
  if (page == P::RANGE_MAP) return std::make_unique<views::AnimalRangeMapPage>();
  if (page == P::AUDIO) return std::make_unique<views::AnimalAudioPage>();
  if (page == P::SOURCES) return std::make_unique<views::AnimalSourcesPage>();
  return nullptr;
}

// Counts code points rather than bytes, so an umlaut counts once; an unset text stays unset.
void cut(std::optional<std::string>& text, std::size_t limit) {
  if (text && kit::code_point_length(*text) > limit) {
    *text = std::string(kit::truncate_code_points(*text, limit));
  }
}

}  // namespace

void fit_to_limits(discord::Embed& embed) {
  namespace limits = discord::limits;
  cut(embed.title, limits::kEmbedTitle);
  cut(embed.description, limits::kEmbedDescription);
  for (auto& field : embed.fields) {
    if (kit::code_point_length(field.value) > limits::kEmbedFieldValue) {
      field.value = std::string(kit::truncate_code_points(field.value, limits::kEmbedFieldValue));
    }
  }
  // Measured after the single cuts above, so the excess is not overstated by text that is already
  // gone.
  const std::size_t total = embed.total_length();
  if (total > limits::kEmbedTotal && embed.description) {
    // Only the description gives way. With a total of 6500 against 6000 and a description of 2000,
    // over is 500 and 1500 remain; a description no longer than the excess becomes empty, and the
    // comparison keeps the unsigned subtraction from wrapping.
    const std::size_t over = total - limits::kEmbedTotal;
    const std::size_t length = kit::code_point_length(*embed.description);
    cut(embed.description, length > over ? length - over : 0);
  }
}

discord::Embed EncyclopediaRenderer::render(const std::optional<AnimalData>& animal,
                                            std::string_view page) const {
  if (!animal) throw kit::ValueError("Tierprofil wurde nicht gefunden.");
  const std::unique_ptr<EncyclopediaPage> section = page_for(page);
  if (!section) throw kit::ValueError("Unknown page: " + std::string(page));
  discord::Embed embed = section->render(*animal);
  fit_to_limits(embed);
  return embed;
}

discord::Embed EncyclopediaRenderer::render(std::string_view animal_id,
                                            std::string_view page) const {
  return render(make_service(stores_)->get_animal(animal_id), page);
}

}  // namespace kd::bot::encyclopedia
