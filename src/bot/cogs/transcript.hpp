#pragma once

// A ticket channel's whole history as one self-contained HTML document in a dark style: what
// remains of a ticket once its channel is deleted. Built in memory; nothing is written to disk.

#include "discord/client.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

// Reads the channel's history oldest first, without a limit, and returns the document as the
// attachment "{channel name}.html". Every text of a user (names, message texts, file names) is
// escaped, so markup in a message shows as written. A failed read propagates.
discord::File build_transcript(discord::Client& client, const discord::Channel& channel);

}  // namespace kd::bot::cogs
