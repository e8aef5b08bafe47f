#pragma once

// The embed of the ticket panel, from the configuration's panel fields.

#include "bot/tickets/config_store.hpp"
#include "discord/embed.hpp"

namespace kd::bot::tickets {

// Title, description and colour as configured; the footer only when it is not empty; image and
// thumbnail only when they are web addresses (media references become attachments later, through
// apply_embed_media).
discord::Embed build_ticket_panel_embed(const TicketConfiguration& config);

}  // namespace kd::bot::tickets
