/*
 * Renders the audio section as a fixed notice that no recordings exist yet.
 */
#include "bot/cogs/lexicon_views/audio.hpp"

namespace kd::bot::cogs::lexicon_views {

discord::Embed AnimalAudioPage::render(const encyclopedia::AnimalData& animal) const {
  // create_embed must leave a description set, since the text is appended to it.
  discord::Embed embed = create_embed(animal);
  *embed.description +=
      "🎵 **Audio**\n\nHier werden künftig Tierstimmen, Walgesänge oder andere Aufnahmen "
      "bereitgestellt.";
  embed.add_field("🎧 Status", "Noch keine Audiodateien vorhanden.", false);
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
