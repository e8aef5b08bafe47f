/*
 * Builds all four kinds of embed through one helper, so the public factories differ only in the
 * colour they pass. Texts come in by value and are moved on into the embed. The clock is a
 * parameter, so a caller can fix the time an embed shows.
 */
#include "bot/ui/embed.hpp"

#include <cstdint>

#include "bot/ui/colors.hpp"

namespace kd::bot::ui {

namespace {

discord::Embed make(std::uint32_t color, std::string title, std::string description,
                    std::optional<std::string> footer, const kit::Clock& clock) {
  discord::Embed embed;
  embed.title = std::move(title);
  // Discord treats an empty description as none.
  if (!description.empty()) embed.description = std::move(description);
  embed.color = color;
  // The time is that of building, not of sending: an embed kept and sent later still shows the
  // earlier moment.
  embed.timestamp = kit::iso_utc(clock.now());
  // An empty footer counts like a missing one, so every embed leaves here with a footer. A later
  // set_footer replaces it, as SocialFeedView does with its page number.
  embed.set_footer(footer && !footer->empty() ? std::move(*footer)
                                              : std::string(KavoDrellEmbed::FOOTER));
  return embed;
}

}  // namespace

discord::Embed KavoDrellEmbed::info(std::string title, std::string description,
                                    std::optional<std::string> footer, const kit::Clock& clock) {
  return make(colors::INFO, std::move(title), std::move(description), std::move(footer), clock);
}

discord::Embed KavoDrellEmbed::success(std::string title, std::string description,
                                       std::optional<std::string> footer, const kit::Clock& clock) {
  return make(colors::SUCCESS, std::move(title), std::move(description), std::move(footer), clock);
}

discord::Embed KavoDrellEmbed::warning(std::string title, std::string description,
                                       std::optional<std::string> footer, const kit::Clock& clock) {
  return make(colors::WARNING, std::move(title), std::move(description), std::move(footer), clock);
}

discord::Embed KavoDrellEmbed::error(std::string title, std::string description,
                                     std::optional<std::string> footer, const kit::Clock& clock) {
  return make(colors::ERROR, std::move(title), std::move(description), std::move(footer), clock);
}

}  // namespace kd::bot::ui
