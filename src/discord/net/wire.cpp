/*
 * Translates between Discord's JSON and the model types. The *_from_json readers are lenient: a
 * missing field or one of the wrong type becomes an empty, zero or unset value through the small
 * helpers at the top, and nested objects go to the reader of their own type. The writers build
 * request bodies and leave out what the caller did not set. In edits, absent, empty and null mean
 * different things. No state is kept between calls.
 */
#include "discord/net/wire.hpp"

#include <charconv>
#include <string>

namespace kd::discord::net {

namespace {

// For fields where absent and empty mean the same; a JSON null such as an unset "global_name" also
// gives an empty string.
std::string text_of(const kit::Json& json, const char* key) {
  const auto it = json.find(key);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps "not there" apart from an empty string: null or absent gives nullopt, "" gives a set but
// empty value.
std::optional<std::string> optional_text(const kit::Json& json, const char* key) {
  const auto it = json.find(key);
  if (it != json.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

template <class T>
T number_of(const kit::Json& json, const char* key, T fallback) {
  // The type check comes before get, so a number sent as a string yields the fallback instead of
  // an exception.
  const auto it = json.find(key);
  return it != json.end() && it->is_number() ? it->get<T>() : fallback;
}

bool flag_of(const kit::Json& json, const char* key) {
  const auto it = json.find(key);
  return it != json.end() && it->is_boolean() && it->get<bool>();
}

// 0 stands for "no id", whether the field is absent, null or unreadable.
Snowflake field_id(const kit::Json& json, const char* key) {
  const auto it = json.find(key);
  return it == json.end() ? 0 : snowflake_of(*it);
}

// Permission sets travel as decimal strings of a 64-bit number, the same form as ids, so the id
// reader serves both: "3072" becomes 3072. An unreadable value grants nothing.
Permissions permissions_of(const kit::Json& json, const char* key) { return {field_id(json, key)}; }

kit::Json embeds_json(const std::vector<Embed>& embeds) {
  kit::Json list = kit::Json::array();
  for (const auto& embed : embeds) list.push_back(embed.to_json());
  return list;
}

kit::Json attachments_json(const std::vector<File>& files) {
  kit::Json list = kit::Json::array();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The id is the file's index and has to match the files[n] part of the multipart body;
    // reordering one list alone would attach descriptions to the wrong file.
    kit::Json item = {{"id", i}, {"filename", files[i].filename}};
    if (files[i].description) item["description"] = *files[i].description;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

// Accepts ids as JSON strings or integers and returns 0 for everything else, including negative
// numbers and fractions.
Snowflake snowflake_of(const kit::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n < 0 ? 0 : static_cast<Snowflake>(n);
  }
  if (!value.is_string()) return 0;
  const auto& text = value.get_ref<const std::string&>();
  Snowflake id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be digits that fit 64 bits. "42" gives 42; "42x" stops early, "" holds no
  // digits and a number beyond 18446744073709551615 overflows, so these three give 0.
  return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

// Ids are written as strings because many JSON readers hold numbers as doubles, which lose digits
// above 2^53.
std::string snowflake_text(Snowflake id) { return std::to_string(id); }

User user_from_json(const kit::Json& json) {
  User user;
  user.id = field_id(json, "id");
  user.name = text_of(json, "username");
  user.global_name = text_of(json, "global_name");
  user.bot = flag_of(json, "bot");
  user.avatar = optional_text(json, "avatar");
  return user;
}

Role role_from_json(const kit::Json& json) {
  Role role;
  role.id = field_id(json, "id");
  role.name = text_of(json, "name");
  role.color = number_of<std::uint32_t>(json, "color", 0);
  role.position = number_of<int>(json, "position", 0);
  role.managed = flag_of(json, "managed");
  role.mentionable = flag_of(json, "mentionable");
  role.hoist = flag_of(json, "hoist");
  role.permissions = permissions_of(json, "permissions");
  return role;
}

// The guild_id argument is for channels nested in a guild object, which may not repeat it. A
// "guild_id" in the JSON itself wins.
Channel channel_from_json(const kit::Json& json, Snowflake guild_id) {
  Channel channel;
  channel.id = field_id(json, "id");
  channel.guild_id = json.contains("guild_id") ? field_id(json, "guild_id") : guild_id;
  channel.name = text_of(json, "name");
  channel.type = static_cast<ChannelType>(number_of<int>(json, "type", 0));
  channel.position = number_of<int>(json, "position", 0);
  // A null or missing parent means the channel is in no category, so category_id stays unset and
  // does not become 0.
  if (const Snowflake parent = field_id(json, "parent_id"); parent != 0) {
    channel.category_id = parent;
  }
  channel.topic = optional_text(json, "topic");
  if (const auto it = json.find("bitrate"); it != json.end() && it->is_number()) {
    channel.bitrate = it->get<int>();
  }
  if (const auto it = json.find("permission_overwrites"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) {
      PermissionOverwrite overwrite;
      overwrite.id = field_id(item, "id");
      // Type 1 is a member; every other value, a missing one included, is read as a role.
      overwrite.target = number_of<int>(item, "type", 0) == 1 ? PermissionOverwrite::Target::member
                                                              : PermissionOverwrite::Target::role;
      overwrite.allow = permissions_of(item, "allow");
      overwrite.deny = permissions_of(item, "deny");
      channel.overwrites.push_back(overwrite);
    }
  }
  return channel;
}

Member member_from_json(const kit::Json& json) {
  Member member;
  // Without a user object the member keeps a default-constructed user.
  if (const auto it = json.find("user"); it != json.end() && it->is_object()) {
    member.user = user_from_json(*it);
  }
  member.nick = optional_text(json, "nick");
  if (const auto it = json.find("roles"); it != json.end() && it->is_array()) {
    for (const auto& id : *it) member.role_ids.push_back(snowflake_of(id));
  }
  member.joined_at = optional_text(json, "joined_at");
  member.avatar = optional_text(json, "avatar");
  return member;
}

Guild guild_from_json(const kit::Json& json) {
  Guild guild;
  // Read before the channels, which are given this id further down.
  guild.id = field_id(json, "id");
  guild.name = text_of(json, "name");
  guild.icon = optional_text(json, "icon");
  guild.owner_id = field_id(json, "owner_id");
  // The exact count wins; the approximate one is used only when "member_count" is absent or not a
  // number.
  if (const auto it = json.find("member_count"); it != json.end() && it->is_number()) {
    guild.member_count = it->get<int>();
  } else if (const auto approx = json.find("approximate_member_count");
             approx != json.end() && approx->is_number()) {
    guild.member_count = approx->get<int>();
  }
  if (const auto it = json.find("roles"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) guild.roles.push_back(role_from_json(item));
  }
  if (const auto it = json.find("channels"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) guild.channels.push_back(channel_from_json(item, guild.id));
  }
  if (const auto it = json.find("members"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) guild.members.push_back(member_from_json(item));
  }
  return guild;
}

Message message_from_json(const kit::Json& json) {
  Message message;
  message.id = field_id(json, "id");
  message.channel_id = field_id(json, "channel_id");
  // Stays unset when the message names no guild.
  if (const Snowflake guild = field_id(json, "guild_id"); guild != 0) message.guild_id = guild;
  if (const auto it = json.find("author"); it != json.end() && it->is_object()) {
    message.author = user_from_json(*it);
  }
  message.content = text_of(json, "content");
  if (const auto it = json.find("embeds"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) message.embeds.push_back(Embed::from_json(item));
  }
  if (const auto it = json.find("components"); it != json.end() && it->is_array()) {
    // Stored as raw JSON, unlike the embeds, which are parsed into their own type.
    message.components = *it;
  }
  if (const auto it = json.find("attachments"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) {
      Attachment attachment;
      attachment.id = field_id(item, "id");
      attachment.filename = text_of(item, "filename");
      attachment.size = number_of<std::size_t>(item, "size", 0);
      attachment.url = text_of(item, "url");
      attachment.description = optional_text(item, "description");
      attachment.content_type = optional_text(item, "content_type");
      message.attachments.push_back(std::move(attachment));
    }
  }
  // Tests one bit, so other flags set on the same message make no difference.
  message.ephemeral = (number_of<int>(json, "flags", 0) & kEphemeralFlag) != 0;
  message.pinned = flag_of(json, "pinned");
  return message;
}

// Both permission sets are written as decimal strings, the form permissions_of reads back.
kit::Json overwrites_json(const std::vector<PermissionOverwrite>& overwrites) {
  kit::Json list = kit::Json::array();
  for (const auto& overwrite : overwrites) {
    list.push_back({{"id", snowflake_text(overwrite.id)},
                    {"type", static_cast<int>(overwrite.target)},
                    {"allow", std::to_string(overwrite.allow.value)},
                    {"deny", std::to_string(overwrite.deny.value)}});
  }
  return list;
}

// Optional settings are left out when unset. Position 0 is a real value and is sent, since the
// check asks whether the optional is set and not whether it is zero.
kit::Json channel_create_json(const ChannelCreate& channel) {
  kit::Json out = {{"name", channel.name}, {"type", static_cast<int>(channel.type)}};
  if (channel.category_id) out["parent_id"] = snowflake_text(*channel.category_id);
  if (channel.topic) out["topic"] = *channel.topic;
  if (!channel.overwrites.empty())
    out["permission_overwrites"] = overwrites_json(channel.overwrites);
  if (channel.position) out["position"] = *channel.position;
  return out;
}

kit::Json channel_edit_json(const ChannelEdit& edit) {
  // Starts as an object because a default Json is null: an edit without changes is then sent as
  // {}.
  kit::Json out = kit::Json::object();
  if (edit.name) out["name"] = *edit.name;
  if (edit.topic) out["topic"] = *edit.topic;
  // Two optionals, three cases: outer unset leaves the category alone, inner unset sends null to
  // take the channel out of it, and an inner id moves the channel there.
  if (edit.category_id) {
    out["parent_id"] =
        *edit.category_id ? kit::Json(snowflake_text(**edit.category_id)) : kit::Json(nullptr);
  }
  // Unlike on creation, an empty list is sent as [], which differs from leaving the overwrites
  // untouched.
  if (edit.overwrites) out["permission_overwrites"] = overwrites_json(*edit.overwrites);
  if (edit.position) out["position"] = *edit.position;
  return out;
}

kit::Json role_create_json(const RoleCreate& role) {
  // The inner pairs make this an object, not an array. All five fields are written, defaults
  // included.
  return {{"name", role.name},
          {"color", role.color},
          {"permissions", std::to_string(role.permissions.value)},
          {"mentionable", role.mentionable},
          {"hoist", role.hoist}};
}

// Empty parts are left out, so a payload with nothing set gives {}. The files' bytes are not in
// here, only their names and descriptions.
kit::Json payload_json(const MessagePayload& payload) {
  kit::Json out = kit::Json::object();
  if (!payload.content.empty()) out["content"] = payload.content;
  if (!payload.embeds.empty()) out["embeds"] = embeds_json(payload.embeds);
  if (payload.view) out["components"] = payload.view->to_components();
  if (!payload.files.empty()) out["attachments"] = attachments_json(payload.files);
  if (payload.ephemeral) out["flags"] = kEphemeralFlag;
  return out;
}

kit::Json edit_json(const MessageEdit& edit) {
  kit::Json out = kit::Json::object();
  // An empty string is sent as well: it clears the text, while an unset content keeps it.
  if (edit.content) out["content"] = *edit.content;
  if (edit.embeds) out["embeds"] = embeds_json(*edit.embeds);
  if (edit.view) {
    // A set but empty view sends [], which removes the buttons and menus; an unset view leaves
    // them as they are.
    out["components"] = *edit.view ? (*edit.view)->to_components() : kit::Json::array();
  }
  // In v10 the attachments list is what the message keeps; new files replace the old ones.
  if (edit.files) out["attachments"] = attachments_json(*edit.files);
  return out;
}

// Discord tells the kinds apart by "type", written straight from the enumerator's value, so those
// values are part of the wire format. "data" is added only where the kind has something to carry.
kit::Json callback_json(const InteractionCallback& answer) {
  kit::Json out = {{"type", static_cast<int>(answer.kind)}};
  switch (answer.kind) {
    case ResponseKind::message:
      if (answer.message) {
        out["data"] = payload_json(*answer.message);
        // Either switch is enough: the payload's own ephemeral setting has already written the
        // flag, and the answer's setting writes the same value.
        if (answer.ephemeral) out["data"]["flags"] = kEphemeralFlag;
      }
      break;
    case ResponseKind::deferred_message:
      // The message text follows later; the flag is all that can be said at this point.
      if (answer.ephemeral) out["data"] = {{"flags", kEphemeralFlag}};
      break;
    case ResponseKind::update_message:
      if (answer.edit) out["data"] = edit_json(*answer.edit);
      break;
    case ResponseKind::modal:
      if (answer.modal) out["data"] = answer.modal->to_json();
      break;
    // Needs nothing beyond the type.
    case ResponseKind::deferred_update:
      break;
  }
  return out;
}

}  // namespace kd::discord::net
