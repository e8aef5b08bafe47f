#pragma once

// The embed of a feed entry and its send to the social media channel.

#include "bot/social/post.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::discord {
class Client;
}

namespace kd::bot::social {

// Texts are cut to Discord's embed limits (ending in "..."), and an empty title, author or link
// shows "-", so Discord never refuses an entry that the feed cache already counts as posted.
discord::Embed build_embed(const SocialPost& post);
// Sends to `channel_id` when the client's cache has that channel; otherwise does nothing.
void send_embed(discord::Client& client, const SocialPost& post, discord::Snowflake channel_id);

}  // namespace kd::bot::social
