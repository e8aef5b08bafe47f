#pragma once

// Discord's objects as plain values. Ids are 64-bit snowflakes; a guild's @everyone role carries
// the guild's own id, as on Discord.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discord/embed.hpp"
#include "kit/json.hpp"

namespace kd::discord {

using Snowflake = std::uint64_t;

// The creation time a snowflake carries: its top 42 bits count milliseconds since 2015-01-01 UTC.
std::chrono::system_clock::time_point snowflake_time(Snowflake id);

// Permission bits as Discord numbers them.
struct Permissions {
  std::uint64_t value = 0;

  static constexpr std::uint64_t kCreateInstantInvite = 1ULL << 0;
  static constexpr std::uint64_t kKickMembers = 1ULL << 1;
  static constexpr std::uint64_t kBanMembers = 1ULL << 2;
  static constexpr std::uint64_t kAdministrator = 1ULL << 3;
  static constexpr std::uint64_t kManageChannels = 1ULL << 4;
  static constexpr std::uint64_t kManageGuild = 1ULL << 5;
  static constexpr std::uint64_t kViewChannel = 1ULL << 10;
  static constexpr std::uint64_t kSendMessages = 1ULL << 11;
  static constexpr std::uint64_t kManageMessages = 1ULL << 13;
  static constexpr std::uint64_t kEmbedLinks = 1ULL << 14;
  static constexpr std::uint64_t kAttachFiles = 1ULL << 15;
  static constexpr std::uint64_t kReadMessageHistory = 1ULL << 16;
  static constexpr std::uint64_t kMentionEveryone = 1ULL << 17;
  static constexpr std::uint64_t kManageRoles = 1ULL << 28;
  static constexpr std::uint64_t kAll = (1ULL << 47) - 1;

  static Permissions none() { return {0}; }
  static Permissions all() { return {kAll}; }
  // What a fresh guild lets @everyone do in text channels.
  static Permissions default_member() {
    return {kViewChannel | kSendMessages | kEmbedLinks | kAttachFiles | kReadMessageHistory |
            kCreateInstantInvite};
  }

  bool has(std::uint64_t bits) const {
    return (value & kAdministrator) != 0 || (value & bits) == bits;
  }
  bool operator==(const Permissions&) const = default;
};

struct User {
  Snowflake id = 0;
  std::string name;         // the unique user name
  std::string global_name;  // the display name, empty when unset
  bool bot = false;
  std::optional<std::string> avatar;  // the avatar's hash key; none shows Discord's default

  std::string display_name() const { return global_name.empty() ? name : global_name; }
  std::string mention() const { return "<@" + std::to_string(id) + ">"; }
  // Discord's CDN addresses: the account's own avatar, else the default one of the id.
  std::string default_avatar_url() const;
  std::string display_avatar_url() const;
  bool operator==(const User&) const = default;
};

struct Role {
  Snowflake id = 0;
  std::string name;
  std::uint32_t color = 0;
  int position = 0;
  bool managed = false;
  bool mentionable = false;
  bool hoist = false;
  Permissions permissions;

  std::string mention() const { return "<@&" + std::to_string(id) + ">"; }
  bool operator==(const Role&) const = default;
};

enum class ChannelType {
  text = 0,
  dm = 1,
  voice = 2,
  category = 4,
  news = 5,
  news_thread = 10,
  public_thread = 11,
  private_thread = 12,
  stage_voice = 13,
  forum = 15,
};

// Allow and deny bits for one role (or member) in one channel.
struct PermissionOverwrite {
  enum class Target { role = 0, member = 1 };
  Snowflake id = 0;
  Target target = Target::role;
  Permissions allow;
  Permissions deny;
  bool operator==(const PermissionOverwrite&) const = default;
};

struct Channel {
  Snowflake id = 0;
  Snowflake guild_id = 0;
  std::string name;
  ChannelType type = ChannelType::text;
  int position = 0;
  std::optional<Snowflake> category_id;
  std::optional<std::string> topic;
  std::optional<int> bitrate;  // voice and stage channels only
  std::vector<PermissionOverwrite> overwrites;

  // Text, news and forum channels carry a topic; voice channels and categories do not.
  bool has_topic() const;
  bool is_text() const { return type == ChannelType::text || type == ChannelType::news; }
  std::string mention() const { return "<#" + std::to_string(id) + ">"; }
  bool operator==(const Channel&) const = default;
};

struct Member {
  User user;
  std::optional<std::string> nick;
  std::vector<Snowflake> role_ids;  // without the @everyone role
  std::optional<std::string> joined_at;
  std::optional<std::string> avatar;  // the guild avatar's hash key, none when unset

  Snowflake id() const { return user.id; }
  std::string display_name() const { return nick ? *nick : user.display_name(); }
  // The guild avatar where the member has one, else the account's.
  std::string display_avatar_url(Snowflake guild_id) const;
  bool has_role(Snowflake role_id) const;
  bool operator==(const Member&) const = default;
};

struct Guild {
  Snowflake id = 0;
  std::string name;
  std::optional<std::string> icon;  // the icon's hash key
  Snowflake owner_id = 0;
  std::optional<int> member_count;  // unknown until the gateway reports it
  std::vector<Role> roles;
  std::vector<Channel> channels;
  std::vector<Member> members;

  const Role* get_role(Snowflake role_id) const;
  const Channel* get_channel(Snowflake channel_id) const;
  const Member* get_member(Snowflake user_id) const;
  const Role* default_role() const { return get_role(id); }
  // Roles highest position first (ties: higher id first), @everyone last.
  std::vector<Role> roles_by_position_desc() const;
  std::vector<Channel> channels_by_position() const;
  std::vector<Channel> text_channels() const;
  std::vector<Channel> categories() const;
  // Channels that carry a bitrate: voice and stage channels.
  std::vector<Channel> voice_channels() const;

  // What the member may do guild-wide (roles only) and in a channel (with its overwrites).
  Permissions permissions_of(const Member& member) const;
  Permissions permissions_in(const Channel& channel, const Member& member) const;
  // Position of the member's highest role; the owner outranks everyone.
  int top_role_position(const Member& member) const;
};

// A file to upload with a message; embeds reach it as "attachment://{filename}".
struct File {
  std::string filename;
  std::string data;
  std::optional<std::string> description;
  bool spoiler = false;
};

// A file as a sent message carries it.
struct Attachment {
  Snowflake id = 0;
  std::string filename;
  std::size_t size = 0;
  std::string url;
  std::optional<std::string> description;
  std::optional<std::string> content_type;  // the media type Discord detected, if any
  bool operator==(const Attachment&) const = default;
};

struct Message {
  Snowflake id = 0;
  Snowflake channel_id = 0;
  std::optional<Snowflake> guild_id;
  User author;
  std::string content;
  std::vector<Embed> embeds;
  kit::Json components = kit::Json::array();  // the action rows as Discord stores them
  std::vector<Attachment> attachments;
  bool ephemeral = false;
  bool pinned = false;

  std::string jump_url() const;
  std::chrono::system_clock::time_point created_at() const { return snowflake_time(id); }
};

}  // namespace kd::discord
