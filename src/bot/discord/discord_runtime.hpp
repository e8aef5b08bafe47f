#pragma once

// Small services around the bot that runs in this process: its client, work handed to its loop
// from other threads, read access to guilds, roles and channels, channel edits, the mirror into
// the local database and the studio's shared Discord selection.

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bot/bot_runtime.hpp"
#include "discord/client.hpp"
#include "discord/event_loop.hpp"
#include "discord/models.hpp"

namespace kd::bot {

class DiscordRuntime final {
 public:
  DiscordRuntime() = delete;

  static std::shared_ptr<discord::Bot> bot() { return bot_runtime().bot(); }
  static std::shared_ptr<discord::EventLoop> loop() { return bot_runtime().loop(); }
  static bool connected();

  // Hands `work` to the bot's loop. Without a bot, or before it is ready, the work is dropped
  // unrun and the answer is none; otherwise the future of its result.
  template <typename F>
  static auto submit(F work) -> std::optional<std::future<std::invoke_result_t<F>>> {
    auto client = bot();
    auto event_loop = loop();
    if (!client || !event_loop || !client->is_ready() || client->is_closed()) return std::nullopt;
    return event_loop->submit(std::move(work));
  }
};

class GuildService final {
 public:
  GuildService() = delete;
  static std::vector<discord::Guild> all();
  static std::optional<discord::Guild> get(discord::Snowflake guild_id);
  // Empties discord_servers, then writes one row per guild of the running bot.
  static void synchronize();
};

class RoleService final {
 public:
  RoleService() = delete;
  // Highest position first.
  static std::vector<discord::Role> all(const discord::Guild& guild);
  static std::vector<discord::Role> current();
  // Empties discord_roles, then writes every role of every guild of the running bot.
  static void synchronize();
};

class DiscordSyncService final {
 public:
  DiscordSyncService() = delete;
  static void synchronize();
};

class ChannelService final {
 public:
  inline static const std::string kAuditReason = "KavoDrell Studio";

  ChannelService() = delete;
  // The guild that DiscordContext selects, from the running bot.
  static std::optional<discord::Guild> guild();
  static std::vector<discord::Channel> all();
  static std::vector<discord::Channel> text();
  static std::vector<discord::Channel> categories();
  static std::vector<discord::Channel> voice();
  // Edits only what differs from the channel's current name and topic; a topic is dropped for
  // channels without one. Runs on the bot's loop; returns the edited channel, or none when no
  // edit was needed.
  static std::optional<discord::Channel> update(const std::optional<discord::Channel>& channel,
                                                std::optional<std::string> name = std::nullopt,
                                                std::optional<std::string> topic = std::nullopt);
};

class ChannelUpdateService final {
 public:
  ChannelUpdateService() = delete;
  // Like ChannelService::update, without comparing with the current values.
  static std::optional<discord::Channel> update_channel(
      const std::optional<discord::Channel>& channel,
      std::optional<std::string> name = std::nullopt,
      std::optional<std::string> topic = std::nullopt);
};

}  // namespace kd::bot
