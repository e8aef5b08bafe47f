#pragma once

// The embed of an Instagram post and its send to a channel with a link to the post.

#include <string>

#include "bot/social/models/post.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::discord {
class Client;
}

namespace kd::bot::social {

class SocialDispatcher final {
 public:
  SocialDispatcher() = delete;

  static discord::Embed build_embed(const std::string& platform, const models::SocialPost& post);
  // With the link button "🔗 Beitrag ansehen" (left out for a post without address, which Discord
  // would refuse).
  static void dispatch(discord::Client& client, discord::Snowflake channel_id,
                       const std::string& platform, const models::SocialPost& post);
};

}  // namespace kd::bot::social
