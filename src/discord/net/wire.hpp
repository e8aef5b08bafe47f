#pragma once

// Discord's JSON objects to our models and back. Ids and permission sets travel as decimal
// strings; fields that Discord leaves out keep the models' defaults, so a partial object (a
// member without its user, a channel of an interaction's resolved data) still converts.

#include <optional>

#include "discord/backend.hpp"
#include "discord/interaction.hpp"
#include "discord/message.hpp"
#include "discord/models.hpp"
#include "kit/json.hpp"

namespace kd::discord::net {

inline constexpr int kEphemeralFlag = 1 << 6;

// A snowflake given as a decimal string or a number; 0 when absent or unreadable.
Snowflake snowflake_of(const kit::Json& value);
std::string snowflake_text(Snowflake id);

User user_from_json(const kit::Json& json);
Role role_from_json(const kit::Json& json);
Channel channel_from_json(const kit::Json& json, Snowflake guild_id = 0);
Member member_from_json(const kit::Json& json);
// The guild object of GET /guilds/{id} or GUILD_CREATE (with its channels and members, if sent).
Guild guild_from_json(const kit::Json& json);
Message message_from_json(const kit::Json& json);

kit::Json overwrites_json(const std::vector<PermissionOverwrite>& overwrites);
kit::Json channel_create_json(const ChannelCreate& channel);
kit::Json channel_edit_json(const ChannelEdit& edit);
kit::Json role_create_json(const RoleCreate& role);

// The JSON body of a message, without its files; `attachments` names the files by index.
kit::Json payload_json(const MessagePayload& payload);
kit::Json edit_json(const MessageEdit& edit);
kit::Json callback_json(const InteractionCallback& answer);

}  // namespace kd::discord::net
