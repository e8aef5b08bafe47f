#pragma once

// The gallery of one species: one picture at a time, previous and next wrapping around, and the
// way home to the section page shown before.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "bot/ui/views.hpp"
#include "discord/interaction.hpp"
#include "discord/message.hpp"
#include "kit/json.hpp"

namespace kd::bot::cogs {

class LexiconAnimalView;

class LexiconGalleryView final : public ui::KavoDrellView {
 public:
  // `entries` are gallery entries with their files (EncyclopediaMessageBuilder::get_gallery).
  LexiconGalleryView(encyclopedia::AnimalData animal, std::vector<kit::Json> entries,
                     std::shared_ptr<LexiconAnimalView> species,
                     std::shared_ptr<encyclopedia::EncyclopediaService> service);

  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
  // The embed and view, with the current picture as its one attachment when there is one.
  discord::MessageEdit message_arguments();

  void previous(discord::Interaction& interaction);
  void next(discord::Interaction& interaction);
  // The species view again, on the page it showed before.
  void home(discord::Interaction& interaction);

  std::size_t index() const { return index_; }
  const std::vector<kit::Json>& entries() const { return entries_; }

 private:
  void show(discord::Interaction& interaction);

  encyclopedia::AnimalData animal_;
  std::vector<kit::Json> entries_;
  std::shared_ptr<LexiconAnimalView> species_;
  std::shared_ptr<encyclopedia::EncyclopediaService> service_;
  std::size_t index_ = 0;
};

}  // namespace kd::bot::cogs
