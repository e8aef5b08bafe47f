#pragma once

// The base of every page of the bot's dashboards. A page keeps no state between clicks: each step
// builds a new view for the target page, and the router draws it into the same message.

#include <chrono>
#include <optional>

#include "discord/components.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::ui {

// How long a page answers its components after the last click.
inline constexpr std::chrono::seconds kPageTimeout{300};

class KavoDrellView : public discord::View {
 public:
  // None: the page never times out. On time-out it only stops answering; the message stays.
  explicit KavoDrellView(std::optional<std::chrono::milliseconds> timeout = kPageTimeout)
      : discord::View(timeout) {}

  // The embed that shows the page. The router hands it the guild of the interaction (none outside
  // a guild); pages that need no guild ignore it.
  virtual discord::Embed build_embed(const std::optional<discord::Guild>& guild) = 0;
};

}  // namespace kd::bot::ui
