/*
 * Maps the configured panel fields onto a Discord embed, leaving out an empty footer and pictures
 * that are not web addresses.
 */
#include "bot/tickets/panel.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kd::bot::tickets {

namespace {

// The prefix test is case-sensitive, and an unset value is false.
bool is_web_address(const std::optional<std::string>& value) {
  return value && (value->starts_with("https://") || value->starts_with("http://"));
}

}  // namespace

discord::Embed build_ticket_panel_embed(const TicketConfiguration& config) {
  discord::Embed embed;
  embed.title = config.panel_title;
  embed.description = config.panel_description;
  // The cast loses nothing for records from from_mapping(), which limits the colour to 0 through
  // 0xFFFFFF.
  embed.color = static_cast<std::uint32_t>(config.panel_color);
  if (!config.panel_footer.empty()) embed.set_footer(config.panel_footer);
  if (is_web_address(config.panel_image)) embed.set_image(*config.panel_image);
  if (is_web_address(config.panel_thumbnail)) embed.set_thumbnail(*config.panel_thumbnail);
  return embed;
}

}  // namespace kd::bot::tickets
