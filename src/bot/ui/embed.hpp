#pragma once

// The bot's embeds: one factory per kind, each with its colour, the current time and the bot's
// footer unless the caller names one. Callers add fields, images and their own footer afterwards.

#include <optional>
#include <string>
#include <string_view>

#include "discord/embed.hpp"
#include "kit/clock.hpp"

namespace kd::bot::ui {

class KavoDrellEmbed final {
 public:
  static constexpr std::string_view FOOTER = "KavoDrell Core \u2022 Kindness Carries Far";

  KavoDrellEmbed() = delete;

  // A footer that is none or empty gives FOOTER.
  static discord::Embed info(std::string title, std::string description = {},
                             std::optional<std::string> footer = std::nullopt,
                             const kit::Clock& clock = kit::system_clock());
  static discord::Embed success(std::string title, std::string description = {},
                                std::optional<std::string> footer = std::nullopt,
                                const kit::Clock& clock = kit::system_clock());
  static discord::Embed warning(std::string title, std::string description = {},
                                std::optional<std::string> footer = std::nullopt,
                                const kit::Clock& clock = kit::system_clock());
  static discord::Embed error(std::string title, std::string description = {},
                              std::optional<std::string> footer = std::nullopt,
                              const kit::Clock& clock = kit::system_clock());
};

}  // namespace kd::bot::ui
