#pragma once

// A simulated Discord for tests: guilds, members, roles, channels and messages in memory. It
// enforces Discord's limits and permissions, raises Discord's errors, records every call and
// delivers gateway events that the test drives. Its clock only moves when the test moves it.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discord/backend.hpp"
#include "kit/json.hpp"

namespace kd::discord {

struct RecordedCall {
  std::string op;
  kit::Json detail;
};

class MemoryBackend final : public Backend {
 public:
  MemoryBackend();

  // --- Backend ---
  User login(const std::string& token) override;
  void connect(GatewayHandler& handler, std::shared_ptr<EventLoop> loop, Intents intents) override;
  void close() override;
  double latency() const override;
  std::chrono::steady_clock::time_point now() const override;
  std::vector<Guild> guilds() const override;
  std::optional<Guild> guild(Snowflake guild_id) const override;
  std::optional<Channel> channel(Snowflake channel_id) const override;
  Channel fetch_channel(Snowflake channel_id) override;
  Message send_message(Snowflake channel_id, const MessagePayload& payload) override;
  Message send_direct_message(Snowflake user_id, const MessagePayload& payload) override;
  Message edit_message(Snowflake channel_id, Snowflake message_id,
                       const MessageEdit& edit) override;
  void delete_message(Snowflake channel_id, Snowflake message_id, const Reason& reason) override;
  Message fetch_message(Snowflake channel_id, Snowflake message_id) override;
  std::vector<Message> history(Snowflake channel_id, std::size_t limit, bool oldest_first) override;
  std::vector<Message> history_after(Snowflake channel_id, Snowflake after,
                                     std::size_t limit) override;
  Member fetch_member(Snowflake guild_id, Snowflake user_id) override;
  void add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                const Reason& reason) override;
  void remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                   const Reason& reason) override;
  Role create_role(Snowflake guild_id, const RoleCreate& role, const Reason& reason) override;
  Channel create_channel(Snowflake guild_id, const ChannelCreate& channel,
                         const Reason& reason) override;
  Channel edit_channel(Snowflake channel_id, const ChannelEdit& edit,
                       const Reason& reason) override;
  void delete_channel(Snowflake channel_id, const Reason& reason) override;
  kit::Json bulk_overwrite_commands(std::optional<Snowflake> guild_id,
                                    const kit::Json& commands) override;
  std::optional<Message> create_interaction_response(const Interaction& interaction,
                                                     const InteractionCallback& answer) override;
  Message create_followup(const Interaction& interaction, const MessagePayload& payload) override;
  Message edit_original_response(const Interaction& interaction, const MessageEdit& edit) override;
  Message original_response(const Interaction& interaction) override;

  // --- the simulated world ---
  // The bot's own account; it joins every guild added afterwards with the role "KavoDrell Core"
  // (manage roles, channels and messages; position 50).
  void set_bot_user(User user);
  const User& bot_user() const { return bot_user_; }
  // Adds the guild with its @everyone role; returns its id. Ids are given when 0.
  Snowflake add_guild(Guild guild);
  Snowflake add_role(Snowflake guild_id, Role role);
  // The role is deleted, as by a guild's administrator: gone from the guild and from its members.
  void delete_role(Snowflake guild_id, Snowflake role_id);
  Snowflake add_channel(Snowflake guild_id, Channel channel);
  void add_member(Snowflake guild_id, Member member);
  Member make_member(Snowflake guild_id, std::string name, std::vector<Snowflake> roles = {});
  void set_member_count(Snowflake guild_id, std::optional<int> count);
  void set_role_permissions(Snowflake guild_id, Snowflake role_id, Permissions permissions);
  void set_bot_permissions(Snowflake guild_id, Permissions permissions);
  Snowflake bot_role_id(Snowflake guild_id) const;
  void close_direct_messages(Snowflake user_id);
  // The caches lose the channel, as when the gateway missed an event: channel(), guild() and
  // guilds() lack it, while fetch_channel and every other call still find it.
  void drop_channel_from_cache(Snowflake channel_id);
  // A message already in the channel, e.g. one sent before this run. An id given here (say one
  // made for a certain time) also moves the ids given later past it, so they keep rising.
  Message seed_message(Snowflake channel_id, Message message);
  std::vector<Message> messages(Snowflake channel_id) const;
  std::optional<Message> message(Snowflake message_id) const;
  kit::Json commands(std::optional<Snowflake> guild_id = std::nullopt) const;
  // The bytes of an uploaded file, as the attachment's address would serve them.
  std::optional<std::string> attachment_data(Snowflake attachment_id) const;

  // --- faults ---
  // Refuses every log-in with this text (Discord's "Improper token has been passed.").
  void refuse_login(
      std::optional<std::string> text = std::string("Improper token has been passed."));
  // The next call of `op` (as recorded) fails with `error`.
  void fail_next(const std::string& op, std::exception_ptr error);
  void set_latency(double seconds);

  // --- the gateway, driven by the test (delivered on the client's loop) ---
  // Runs after every connect, on the client's loop; by default it emits the ready event.
  void set_connect_script(std::function<void(MemoryBackend&)> script);
  void emit_ready();
  void emit_resumed();
  void emit_disconnect();
  void emit_member_join(Snowflake guild_id, Member member);
  Message emit_message(Snowflake channel_id, const User& author, std::string content);
  // Gone as a member, a moderator or Discord's client removes them, with the gateway event that
  // tells the bot (MESSAGE_DELETE, or MESSAGE_DELETE_BULK for several; CHANNEL_DELETE;
  // GUILD_DELETE without "unavailable", as when the bot is removed). Ephemeral messages count as
  // messages of their channel here.
  void emit_message_delete(Snowflake channel_id, const std::vector<Snowflake>& message_ids);
  void emit_channel_delete(Snowflake channel_id);
  void emit_guild_remove(Snowflake guild_id);
  void emit_connection_failure(std::exception_ptr error);
  bool connected() const;

  // Interactions; each is delivered and returned so the test can look at its answers. A choice
  // in a select is refused (400) when Discord's client could not have made it: a count outside
  // the select's bounds, a value it does not offer, an id that is not in the guild or a channel of
  // another type; the roles and channels chosen arrive resolved.
  // A modal opened by a click is submitted from the message of that click unless one is given.
  Interaction click(Snowflake channel_id, Snowflake message_id, const User& user,
                    std::string custom_id, ComponentType type = ComponentType::button,
                    std::vector<std::string> values = {});
  Interaction invoke_command(std::optional<Snowflake> guild_id, Snowflake channel_id,
                             const User& user, std::string name,
                             kit::Json options = kit::Json::object());
  Interaction submit_modal(std::optional<Snowflake> guild_id, Snowflake channel_id,
                           const User& user, std::string custom_id,
                           std::map<std::string, std::string> fields,
                           std::optional<Snowflake> message_id = std::nullopt);
  // Stamps id, token and time, delivers it and returns the delivered interaction.
  Interaction deliver(Interaction interaction);

  // The three-second rule and view time-outs follow this clock.
  void advance(std::chrono::milliseconds by);

  // --- the record ---
  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls(const std::string& op) const;
  void clear_calls();
  // The answers (initial, follow-ups, edits) given to one interaction, in order.
  std::vector<RecordedCall> answers(Snowflake interaction_id) const;

 private:
  struct GuildState {
    Guild guild;
    Snowflake bot_role = 0;
  };
  struct InteractionState {
    Interaction interaction;
    bool responded = false;
    ResponseKind kind = ResponseKind::message;
    std::optional<Message> original;
  };

  Snowflake next_id_locked();
  void record_locked(const std::string& op, kit::Json detail);
  void maybe_fail_locked(const std::string& op);
  GuildState& guild_locked(Snowflake guild_id);
  const GuildState& guild_locked(Snowflake guild_id) const;
  Channel& channel_locked(Snowflake channel_id, Snowflake* guild_id = nullptr);
  GuildState* guild_of_channel_locked(Snowflake channel_id);
  // The guild as the caches show it.
  Guild cached_locked(const Guild& guild) const;
  Member& member_locked(GuildState& state, Snowflake user_id);
  const Member& bot_member_locked(const GuildState& state) const;
  void require_channel_permission_locked(Snowflake channel_id, std::uint64_t bits);
  void require_guild_permission_locked(GuildState& state, std::uint64_t bits);
  void require_role_below_bot_locked(GuildState& state, const Role& role);
  // Discord lets a bot allow or deny in overwrites only what it may do itself.
  void require_grantable_overwrites_locked(GuildState& state,
                                           const std::vector<PermissionOverwrite>& overwrites);
  // Records and checks a role change of `op`; returns the member whose roles change.
  Member& role_change_locked(const std::string& op, Snowflake guild_id, Snowflake user_id,
                             Snowflake role_id, const Reason& reason);
  Message build_message_locked(Snowflake channel_id, std::optional<Snowflake> guild_id,
                               const MessagePayload& payload);
  // Into the channel's history, or beside it when only the interaction's user sees it.
  void store_message_locked(const Message& message);
  void apply_edit_locked(Message& message, const MessageEdit& edit);
  Message& find_message_locked(Snowflake channel_id, Snowflake message_id);
  InteractionState& interaction_locked(const Interaction& interaction);
  // Checks the choice of a select click against its component and resolves the chosen ids.
  void resolve_choice_locked(Interaction& interaction, Snowflake guild_id) const;
  void check_token_lifetime_locked(const InteractionState& state) const;
  void post(std::function<void(GatewayHandler&)> event);

  mutable std::mutex mutex_;
  Snowflake next_id_ = 100000000000000000ULL;
  User bot_user_;
  std::vector<GuildState> guilds_;
  std::map<Snowflake, std::vector<Message>> messages_;  // by channel
  std::map<Snowflake, Message> ephemeral_;              // by message id
  std::map<Snowflake, std::string> attachment_data_;    // by attachment id
  std::map<Snowflake, Snowflake> dm_channels_;          // user -> channel
  std::set<Snowflake> dm_closed_;
  std::set<Snowflake> uncached_channels_;
  std::map<Snowflake, InteractionState> interactions_;
  std::map<std::string, std::pair<Snowflake, Snowflake>> modal_origins_;  // channel and message
  kit::Json global_commands_ = kit::Json::array();
  std::map<Snowflake, kit::Json> guild_commands_;
  std::vector<RecordedCall> calls_;
  std::map<std::string, std::exception_ptr> faults_;
  std::optional<std::string> login_refusal_;
  double latency_ = 0.042;
  std::chrono::steady_clock::time_point epoch_;
  std::chrono::milliseconds offset_{0};

  GatewayHandler* handler_ = nullptr;
  std::shared_ptr<EventLoop> loop_;
  bool connected_ = false;
  std::function<void(MemoryBackend&)> connect_script_;
};

}  // namespace kd::discord
