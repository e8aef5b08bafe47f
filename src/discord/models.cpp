/*
 * Works out what the plain Discord models imply: avatar and message addresses, lookups, ordered
 * lists and a member's effective permissions. It reads just the data held in the objects, so an
 * answer is as current as the Guild it is asked of. Lookups return pointers into that Guild, while
 * the lists are sorted copies. For permissions, the roles are merged first and a channel's
 * overwrites are then applied to the result.
 */
#include "discord/models.hpp"

#include <algorithm>

namespace kd::discord {

namespace {

constexpr std::int64_t kDiscordEpochMs = 1420070400000;
constexpr const char* kCdn = "https://cdn.discordapp.com";

// Animated avatars carry hash keys beginning with "a_" and are served as GIF.
std::string avatar_file(const std::string& hash) {
  return hash + (hash.rfind("a_", 0) == 0 ? ".gif" : ".png");
}

}  // namespace

std::chrono::system_clock::time_point snowflake_time(Snowflake id) {
  // The low 22 bits hold no time and are shifted out; the rest counts milliseconds from Discord's
  // epoch. Id 4194304 (1 << 22) thus lies 1 ms after it.
  const auto ms = static_cast<std::int64_t>(id >> 22) + kDiscordEpochMs;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

std::string User::default_avatar_url() const {
  // Accounts on unique user names pick one of six defaults by their id.
  return std::string(kCdn) + "/embed/avatars/" + std::to_string((id >> 22) % 6) + ".png";
}

std::string User::display_avatar_url() const {
  if (!avatar || avatar->empty()) return default_avatar_url();
  return std::string(kCdn) + "/avatars/" + std::to_string(id) + "/" + avatar_file(*avatar);
}

// Falls back in steps: the avatar for this guild, then the account's own, then a default one. An
// empty hash counts as none.
std::string Member::display_avatar_url(Snowflake guild_id) const {
  if (!avatar || avatar->empty()) return user.display_avatar_url();
  return std::string(kCdn) + "/guilds/" + std::to_string(guild_id) + "/users/" +
         std::to_string(user.id) + "/avatars/" + avatar_file(*avatar);
}

bool Channel::has_topic() const {
  return type == ChannelType::text || type == ChannelType::news || type == ChannelType::forum;
}

bool Member::has_role(Snowflake role_id) const {
  return std::find(role_ids.begin(), role_ids.end(), role_id) != role_ids.end();
}

// The pointer leads into `roles`: it dangles once the Guild is gone or the vector reallocates. An
// unknown id gives nullptr.
const Role* Guild::get_role(Snowflake role_id) const {
  for (const auto& role : roles) {
    if (role.id == role_id) return &role;
  }
  return nullptr;
}

const Channel* Guild::get_channel(Snowflake channel_id) const {
  for (const auto& channel : channels) {
    if (channel.id == channel_id) return &channel;
  }
  return nullptr;
}

const Member* Guild::get_member(Snowflake user_id) const {
  for (const auto& member : members) {
    if (member.user.id == user_id) return &member;
  }
  return nullptr;
}

std::vector<Role> Guild::roles_by_position_desc() const {
  std::vector<Role> sorted = roles;
  // The @everyone role shares the guild's id and goes last whatever its position. Others run from
  // high to low, with the larger id first on a tie: in guild 1, roles 5 and 7 at position 3 give
  // 7, 5, 1.
  std::stable_sort(sorted.begin(), sorted.end(), [this](const Role& a, const Role& b) {
    const bool a_default = a.id == id;
    const bool b_default = b.id == id;
    if (a_default != b_default) return b_default;
    if (a.position != b.position) return a.position > b.position;
    return a.id > b.id;
  });
  return sorted;
}

std::vector<Channel> Guild::channels_by_position() const {
  std::vector<Channel> sorted = channels;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Channel& a, const Channel& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.id < b.id;
  });
  return sorted;
}

namespace {
// Keeps the order of its input, which is why the callers pass a list already sorted by position.
template <typename Pred>
std::vector<Channel> filtered(const std::vector<Channel>& channels, Pred pred) {
  std::vector<Channel> out;
  for (const auto& channel : channels) {
    if (pred(channel)) out.push_back(channel);
  }
  return out;
}
}  // namespace

std::vector<Channel> Guild::text_channels() const {
  return filtered(channels_by_position(), [](const Channel& c) { return c.is_text(); });
}

std::vector<Channel> Guild::categories() const {
  return filtered(channels_by_position(),
                  [](const Channel& c) { return c.type == ChannelType::category; });
}

std::vector<Channel> Guild::voice_channels() const {
  // Goes by the presence of a bitrate, not by the channel type, so a channel whose bitrate is
  // unset is left out.
  return filtered(channels_by_position(), [](const Channel& c) { return c.bitrate.has_value(); });
}

// Roles can only add bits here, so their order is irrelevant. Role ids the guild doesn't know are
// skipped, and the administrator bit widens the result to every permission.
Permissions Guild::permissions_of(const Member& member) const {
  if (member.user.id == owner_id) return Permissions::all();
  std::uint64_t bits = 0;
  if (const Role* everyone = default_role()) bits |= everyone->permissions.value;
  for (Snowflake role_id : member.role_ids) {
    if (const Role* role = get_role(role_id)) bits |= role->permissions.value;
  }
  if ((bits & Permissions::kAdministrator) != 0) return Permissions::all();
  return {bits};
}

Permissions Guild::permissions_in(const Channel& channel, const Member& member) const {
  Permissions base = permissions_of(member);
  // Owners and administrators leave here, before an overwrite could take anything from them.
  if (base.value == Permissions::kAll) return base;
  std::uint64_t bits = base.value;
  // Discord's order: @everyone overwrite, then all role overwrites together, then the member's.
  for (const auto& ow : channel.overwrites) {
    if (ow.target == PermissionOverwrite::Target::role && ow.id == id) {
      bits = (bits & ~ow.deny.value) | ow.allow.value;
    }
  }
  // Gathered before being applied, so an allow from one role beats a deny from another in whatever
  // order they are listed. With bits 0b011, one role denying 0b001 and another allowing it, the
  // result stays 0b011; applied one by one, a later deny would win.
  std::uint64_t allow = 0;
  std::uint64_t deny = 0;
  for (const auto& ow : channel.overwrites) {
    if (ow.target == PermissionOverwrite::Target::role && ow.id != id && member.has_role(ow.id)) {
      allow |= ow.allow.value;
      deny |= ow.deny.value;
    }
  }
  bits = (bits & ~deny) | allow;
  // Comes last so that a member's own overwrite outranks those of the roles.
  for (const auto& ow : channel.overwrites) {
    if (ow.target == PermissionOverwrite::Target::member && ow.id == member.user.id) {
      bits = (bits & ~ow.deny.value) | ow.allow.value;
    }
  }
  return {bits};
}

// The owner gets a value meant to exceed any real position. A member without known roles gets 0.
int Guild::top_role_position(const Member& member) const {
  if (member.user.id == owner_id) return 1 << 30;
  int top = 0;
  for (Snowflake role_id : member.role_ids) {
    if (const Role* role = get_role(role_id)) top = std::max(top, role->position);
  }
  return top;
}

std::string Message::jump_url() const {
  // A message without a guild id is addressed under "@me", the path Discord uses for direct
  // messages.
  const std::string guild = guild_id ? std::to_string(*guild_id) : "@me";
  return "https://discord.com/channels/" + guild + "/" + std::to_string(channel_id) + "/" +
         std::to_string(id);
}

}  // namespace kd::discord
