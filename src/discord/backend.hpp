#pragma once

// What the client needs of Discord: the gateway (log-in, connection, events, caches) and the REST
// calls. The network backend (discord/net) speaks to Discord; the in-memory backend answers from
// a simulated guild for the tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discord/interaction.hpp"
#include "discord/message.hpp"
#include "discord/models.hpp"
#include "kit/json.hpp"

namespace kd::discord {

class EventLoop;

struct Intents {
  std::uint64_t value = 0;
  static constexpr std::uint64_t kGuildMembers = 1ULL << 1;
  static constexpr std::uint64_t kGuildPresences = 1ULL << 8;
  static constexpr std::uint64_t kMessageContent = 1ULL << 15;
  static Intents all() { return {(1ULL << 26) - 1}; }
  static Intents none() { return {0}; }
  bool has(std::uint64_t bits) const { return (value & bits) == bits; }
};

// Receives gateway events, on the loop given to connect().
class GatewayHandler {
 public:
  virtual ~GatewayHandler() = default;
  virtual void handle_ready() = 0;
  virtual void handle_resumed() = 0;
  virtual void handle_disconnect() = 0;
  virtual void handle_interaction(Interaction interaction) = 0;
  virtual void handle_member_join(Snowflake guild_id, const Member& member) = 0;
  virtual void handle_message(const Message& message) = 0;
  // Messages, a channel or the whole guild are gone (deleted, or the bot left or was removed;
  // not a guild that is only unavailable for a while).
  virtual void handle_messages_deleted(Snowflake channel_id,
                                       const std::vector<Snowflake>& message_ids) = 0;
  virtual void handle_channel_deleted(Snowflake channel_id) = 0;
  virtual void handle_guild_removed(Snowflake guild_id) = 0;
  // The connection ended for good (not a reconnect).
  virtual void handle_connection_failure(std::exception_ptr error) = 0;
};

struct ChannelCreate {
  std::string name;
  ChannelType type = ChannelType::text;
  std::optional<Snowflake> category_id;
  std::optional<std::string> topic;
  std::vector<PermissionOverwrite> overwrites;
  std::optional<int> position;
};

struct ChannelEdit {
  std::optional<std::string> name;
  std::optional<std::string> topic;
  std::optional<std::optional<Snowflake>> category_id;
  std::optional<std::vector<PermissionOverwrite>> overwrites;
  std::optional<int> position;

  bool empty() const { return !name && !topic && !category_id && !overwrites && !position; }
};

struct RoleCreate {
  std::string name;
  std::uint32_t color = 0;
  Permissions permissions;
  bool mentionable = false;
  bool hoist = false;
};

using Reason = std::optional<std::string>;  // the audit-log reason

class Backend {
 public:
  virtual ~Backend() = default;

  // Gateway. The network backend keeps the token in memory for its Authorization header and the
  // gateway's identify; no backend logs, reports or stores it.
  virtual User login(const std::string& token) = 0;
  virtual void connect(GatewayHandler& handler, std::shared_ptr<EventLoop> loop,
                       Intents intents) = 0;
  virtual void close() = 0;
  // Seconds of the gateway heartbeat; NaN until the first one is measured.
  virtual double latency() const = 0;
  // The clock of the three-second rule and of view time-outs.
  virtual std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::now();
  }

  // Caches, safe to read from any thread.
  virtual std::vector<Guild> guilds() const = 0;
  virtual std::optional<Guild> guild(Snowflake guild_id) const = 0;
  virtual std::optional<Channel> channel(Snowflake channel_id) const = 0;
  // Asks Discord for a channel that the caches lack; NotFound when there is none, Forbidden when
  // the bot may not see it.
  virtual Channel fetch_channel(Snowflake channel_id) = 0;

  virtual Message send_message(Snowflake channel_id, const MessagePayload& payload) = 0;
  virtual Message send_direct_message(Snowflake user_id, const MessagePayload& payload) = 0;
  virtual Message edit_message(Snowflake channel_id, Snowflake message_id,
                               const MessageEdit& edit) = 0;
  virtual void delete_message(Snowflake channel_id, Snowflake message_id, const Reason& reason) = 0;
  virtual Message fetch_message(Snowflake channel_id, Snowflake message_id) = 0;
  // The newest `limit` messages, newest first unless `oldest_first`.
  virtual std::vector<Message> history(Snowflake channel_id, std::size_t limit,
                                       bool oldest_first) = 0;
  // One page of the history as Discord hands it out: up to `limit` (1 to 100) messages whose id
  // is above `after` (0: from the first message on), oldest first.
  virtual std::vector<Message> history_after(Snowflake channel_id, Snowflake after,
                                             std::size_t limit) = 0;

  virtual Member fetch_member(Snowflake guild_id, Snowflake user_id) = 0;
  virtual void add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                        const Reason& reason) = 0;
  virtual void remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                           const Reason& reason) = 0;
  virtual Role create_role(Snowflake guild_id, const RoleCreate& role, const Reason& reason) = 0;

  virtual Channel create_channel(Snowflake guild_id, const ChannelCreate& channel,
                                 const Reason& reason) = 0;
  virtual Channel edit_channel(Snowflake channel_id, const ChannelEdit& edit,
                               const Reason& reason) = 0;
  virtual void delete_channel(Snowflake channel_id, const Reason& reason) = 0;

  // Replaces the application's commands (global, or of one guild); returns what Discord kept.
  virtual kit::Json bulk_overwrite_commands(std::optional<Snowflake> guild_id,
                                            const kit::Json& commands) = 0;

  // The answer message for message and update answers.
  virtual std::optional<Message> create_interaction_response(const Interaction& interaction,
                                                             const InteractionCallback& answer) = 0;
  virtual Message create_followup(const Interaction& interaction,
                                  const MessagePayload& payload) = 0;
  virtual Message edit_original_response(const Interaction& interaction,
                                         const MessageEdit& edit) = 0;
  virtual Message original_response(const Interaction& interaction) = 0;
};

// The backend that new bots get: the network backend unless a factory is set (tests install the
// in-memory backend here).
using BackendFactory = std::function<std::shared_ptr<Backend>()>;
void set_backend_factory(BackendFactory factory);
std::shared_ptr<Backend> make_backend();

}  // namespace kd::discord
