/*
 * Shows one species as an embed with section buttons and changes pages inside the same message.
 * The constructor reads the record once and derives the animal from it; a section press stores its
 * page name and rebuilds the message from that state. The gallery press hands over to a
 * LexiconGalleryView, which holds this view for the way back. Message building calls
 * shared_from_this, so the view must already be owned by a shared_ptr.
 */
#include "bot/cogs/lexicon_animal.hpp"

#include <utility>

#include "bot/cogs/lexicon_gallery.hpp"
#include "bot/encyclopedia/message_builder.hpp"
#include "bot/encyclopedia/pages.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"

namespace kd::bot::cogs {

namespace {

using encyclopedia::EncyclopediaPages;

struct SectionButton {
  const char* label;
  std::string_view page;  // empty: the gallery
  int row;
};

constexpr SectionButton kButtons[] = {
    {"📖 Übersicht", EncyclopediaPages::OVERVIEW, 0},
    {"🌍 Habitat", EncyclopediaPages::HABITAT, 0},
    {"🍽 Nahrung", EncyclopediaPages::DIET, 0},
    {"⚠ Bedrohungen", EncyclopediaPages::THREATS, 0},
    {"🛡 Schutz", EncyclopediaPages::PROTECTION, 0},
    {"📸 Galerie", {}, 1},
    {"🗺️ Verbreitung", EncyclopediaPages::RANGE_MAP, 1},
    {"🎵 Audio", EncyclopediaPages::AUDIO, 1},
    {"📚 Quellen", EncyclopediaPages::SOURCES, 1},
};

}  // namespace

// service_ is declared before renderer_, so make_service reads `stores` before the move empties
// it.
LexiconAnimalView::LexiconAnimalView(std::string animal_id, encyclopedia::StoreFactory stores)
    : service_(encyclopedia::make_service(stores)),
      renderer_(std::move(stores)),
      page_(EncyclopediaPages::OVERVIEW) {
  // One read: the animal comes from the record just read.
  record_ = service_->get_record(animal_id);
  // animal_ is set only here, so a set animal_ means record_ is set too; open_gallery relies on
  // that when it dereferences record_.
  if (record_) animal_ = encyclopedia::EncyclopediaService::animal_of(*record_, animal_id);
  for (const SectionButton& button : kButtons) {
    // Captured by value; the text behind it has static storage because kButtons is constexpr.
    const std::string_view page = button.page;
    add_item(ui::KavoButton::make({.label = button.label,
                                   .row = button.row,
                                   .callback = [this, page](discord::Interaction& i) {
                                     if (page.empty()) {
                                       open_gallery(i);
                                     } else {
                                       show_page(i, page);
                                     }
                                   }}));
  }
}

discord::Embed LexiconAnimalView::build_embed(const std::optional<discord::Guild>&) {
  if (!animal_) {
    return ui::KavoDrellEmbed::error("Tier nicht gefunden", "Dieses Tier existiert nicht.");
  }
  return renderer_.render(animal_, page_);
}

discord::MessageEdit LexiconAnimalView::message_arguments() {
  // A species that was not found passes a null JSON record, so its error embed takes the same
  // path.
  const encyclopedia::EncyclopediaMessageBuilder builder(
      animal_, record_.value_or(kit::Json()), build_embed(), shared_from_this(), service_);
  return builder.build();
}

void LexiconAnimalView::show_page(discord::Interaction& interaction, std::string_view page) {
  // Stored first, because build_embed renders whatever page_ holds.
  page_ = std::string(page);
  interaction.response().edit_message(message_arguments());
}

void LexiconAnimalView::open_gallery(discord::Interaction& interaction) {
  if (!animal_) {
    interaction.response().edit_message(message_arguments());
    return;
  }
  // No view is passed, as this builder only collects the gallery entries and builds no message.
  const encyclopedia::EncyclopediaMessageBuilder builder(animal_, *record_, build_embed(), nullptr,
                                                         service_);
  auto gallery = std::make_shared<LexiconGalleryView>(
      *animal_, builder.get_gallery(),
      std::static_pointer_cast<LexiconAnimalView>(shared_from_this()), service_);
  interaction.response().edit_message(gallery->message_arguments());
}

}  // namespace kd::bot::cogs
