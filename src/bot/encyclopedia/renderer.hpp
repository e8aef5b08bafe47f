#pragma once

// Turns an animal and a page id into that section page's embed.

#include <optional>
#include <string_view>

#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "bot/encyclopedia/pages.hpp"
#include "discord/embed.hpp"

namespace kd::bot::encyclopedia {

class EncyclopediaRenderer final {
 public:
  // `stores` serves rendering by id, which reads through a new service each time.
  explicit EncyclopediaRenderer(StoreFactory stores = {}) : stores_(std::move(stores)) {}

  // No animal raises ValueError "Tierprofil wurde nicht gefunden."; a page id that names no page
  // raises ValueError "Unknown page: {page}". The gallery page shows no pictures here.
  discord::Embed render(const std::optional<AnimalData>& animal,
                        std::string_view page = EncyclopediaPages::OVERVIEW) const;
  discord::Embed render(std::string_view animal_id,
                        std::string_view page = EncyclopediaPages::OVERVIEW) const;

 private:
  StoreFactory stores_;
};

// Cuts title, description and field values to Discord's limits, and the description further
// while the embed is over the 6000 characters of one message, so that a long profile text still
// shows instead of being refused.
void fit_to_limits(discord::Embed& embed);

}  // namespace kd::bot::encyclopedia
