#pragma once

// The welcome of a new member: a post in the welcome channel and a direct message.

#include <string>

#include "discord/client.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

discord::Embed build_welcome_embed(const discord::Member& member);
std::string welcome_direct_message();

// The extension of cogs.welcome. The channel is WELCOME_CHANNEL (0: no post). Each of the two
// messages goes out whether or not the other one failed.
class Welcome final : public discord::Extension {
 public:
  explicit Welcome(discord::Snowflake channel_id) : channel_id_(channel_id) {}
  std::string name() const override { return "Welcome"; }
  void on_member_join(discord::Bot& bot, discord::Snowflake guild_id,
                      const discord::Member& member) override;

 private:
  discord::Snowflake channel_id_;
};

void setup_welcome(discord::Bot& bot);

}  // namespace kd::bot::cogs
