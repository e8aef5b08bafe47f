/*
 * Typed Discord calls that take and return model types, all sent over one borrowed RestClient. The
 * object's own state is a single application id that starts at 0; the rate limits and the token
 * live in the client, so several RestApi objects on one client share them.
 */
#pragma once

// The REST side of every Backend operation: each call builds its route and body, sends it over
// the RestClient and turns the answer into our models.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "discord/backend.hpp"
#include "discord/net/gateway.hpp"
#include "discord/net/rest_client.hpp"

namespace kd::discord::net {

class RestApi final {
 public:
  // Keeps a reference, not a copy: the client must outlive this object.
  explicit RestApi(RestClient& client) : client_(client) {}

  // GET /users/@me and /applications/@me; a refused token throws LoginFailure.
  User login();
  // 0 stands for an id that is not known yet.
  Snowflake application_id() const { return application_id_; }
  // GET /gateway/bot: the gateway address and the session-start budget.
  struct GatewayInfo {
    std::string url;
    // Stays empty when no session-start budget is at hand, so check it before use.
    std::optional<SessionStartLimit> session_start_limit;
  };
  GatewayInfo gateway_bot();

  Guild fetch_guild(Snowflake guild_id);
  Channel fetch_channel(Snowflake channel_id);
  Message send_message(Snowflake channel_id, const MessagePayload& payload);
  // Takes a user id where send_message takes a channel id; both are Snowflakes, so the compiler
  // does not notice a mix-up.
  Message send_direct_message(Snowflake user_id, const MessagePayload& payload);
  Message edit_message(Snowflake channel_id, Snowflake message_id, const MessageEdit& edit);
  void delete_message(Snowflake channel_id, Snowflake message_id, const Reason& reason);
  Message fetch_message(Snowflake channel_id, Snowflake message_id);
  std::vector<Message> history(Snowflake channel_id, std::size_t limit, bool oldest_first);
  std::vector<Message> history_after(Snowflake channel_id, Snowflake after, std::size_t limit);
  Member fetch_member(Snowflake guild_id, Snowflake user_id);
  // The order is guild, user, role. The three ids have one integer type, and swapped arguments
  // compile without a warning.
  void add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id, const Reason& reason);
  void remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id, const Reason& reason);
  Role create_role(Snowflake guild_id, const RoleCreate& role, const Reason& reason);
  Channel create_channel(Snowflake guild_id, const ChannelCreate& channel, const Reason& reason);
  Channel edit_channel(Snowflake channel_id, const ChannelEdit& edit, const Reason& reason);
  void delete_channel(Snowflake channel_id, const Reason& reason);
  kit::Json bulk_overwrite_commands(std::optional<Snowflake> guild_id, const kit::Json& commands);
  // The result is optional because an interaction can be answered without a Message to hand back.
  std::optional<Message> create_interaction_response(const Interaction& interaction,
                                                     const InteractionCallback& answer);
  Message create_followup(const Interaction& interaction, const MessagePayload& payload);
  Message edit_original_response(const Interaction& interaction, const MessageEdit& edit);
  Message original_response(const Interaction& interaction);

 private:
  Snowflake require_application() const;

  RestClient& client_;
  // The default lets code tell an id that was never stored from a real one.
  Snowflake application_id_ = 0;
};

}  // namespace kd::discord::net
