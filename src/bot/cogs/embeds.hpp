/*
 * Declares static builders that turn ticket data into embeds, which the caller then sends. The
 * class only groups them and cannot be instantiated.
 */
#pragma once

// The embeds of the ticket system. None carries a footer; every field stands on its own line.

#include <cstdint>
#include <string_view>

#include "discord/embed.hpp"
#include "discord/models.hpp"
#include "kit/clock.hpp"

namespace kd::bot::cogs {

// These two are the default arguments of ticket_information: called with the type alone, it shows
// an open ticket that nobody handles yet.
inline constexpr std::string_view DEFAULT_STATUS_TEXT = "🟢 Offen";
inline constexpr std::string_view NO_HANDLER = "Niemand";

class EmbedBuilder final {
 public:
  EmbedBuilder() = delete;

  // The text views are only read during the call; the embed keeps its own string copies, so
  // temporaries may be passed.
  static discord::Embed ticket_created(std::string_view ticket_type);
  static discord::Embed ticket_information(std::string_view ticket_type,
                                           std::string_view status = DEFAULT_STATUS_TEXT,
                                           std::string_view handler = NO_HANDLER);
  static discord::Embed log_created(const discord::User& member, std::string_view ticket_type,
                                    const discord::Channel& channel);
  static discord::Embed ticket_claimed(const discord::User& member);
  static discord::Embed status_changed(std::string_view status);
  // Stamped with the current time.
  static discord::Embed log_closed(const discord::User& moderator, std::int64_t creator,
                                   std::string_view ticket_type, std::string_view status,
                                   const kit::Clock& clock = kit::system_clock());
};

}  // namespace kd::bot::cogs
