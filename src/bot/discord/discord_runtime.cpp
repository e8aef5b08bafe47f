/*
 * Reads guilds, roles and channels from the running bot's client, sends channel edits through it
 * and copies guilds and roles into the local database. Each access fetches the client anew from
 * DiscordRuntime and holds it by shared pointer while using it. Without a bot the reads give empty
 * lists or none, whereas an edit that has something to change throws ClientClosed. The channel
 * lists and RoleService::current go through ChannelService::guild, which follows the selection in
 * DiscordContext.
 */
#include "bot/discord/discord_runtime.hpp"

#include "bot/discord/discord_selection.hpp"
#include "core/database/discord_repository.hpp"

namespace kd::bot {

namespace {

// The values are matched by position, so their order has to follow the fields of
// DiscordGuildRecord; the same holds for role_record.
core::database::DiscordGuildRecord guild_record(const discord::Guild& guild) {
  return {guild.id, guild.name, guild.icon, guild.owner_id};
}

core::database::DiscordRoleRecord role_record(const discord::Role& role) {
  return {role.id,       role.name,    static_cast<std::int64_t>(role.color),
          role.position, role.managed, role.mentionable};
}

// `channel` must hold a value, which both callers check first.
std::optional<discord::Channel> edit(const std::optional<discord::Channel>& channel,
                                     discord::ChannelEdit changes) {
  // Tested before the client is fetched, so a call with nothing to change returns none even when
  // no bot is running.
  if (changes.empty()) return std::nullopt;
  auto client = DiscordRuntime::bot();
  if (!client) throw discord::ClientClosed();
  return client->edit_channel(channel->id, changes, ChannelService::kAuditReason);
}

}  // namespace

bool DiscordRuntime::connected() {
  auto client = bot();
  return client && client->is_ready();
}

std::vector<discord::Guild> GuildService::all() {
  auto client = DiscordRuntime::bot();
  return client ? client->guilds() : std::vector<discord::Guild>{};
}

std::optional<discord::Guild> GuildService::get(discord::Snowflake guild_id) {
  auto client = DiscordRuntime::bot();
  return client ? client->get_guild(guild_id) : std::nullopt;
}

// The old rows go first, so guilds the bot has left disappear. Without a running bot all() is
// empty and the table stays empty.
void GuildService::synchronize() {
  const core::database::DiscordRepository repository;
  repository.clear_servers();
  for (const auto& guild : all()) repository.insert_server(guild_record(guild));
}

std::vector<discord::Role> RoleService::all(const discord::Guild& guild) {
  return guild.roles_by_position_desc();
}

std::vector<discord::Role> RoleService::current() {
  const auto guild = ChannelService::guild();
  return guild ? all(*guild) : std::vector<discord::Role>{};
}

void RoleService::synchronize() {
  const core::database::DiscordRepository repository;
  repository.clear_roles();
  // Each role row is written together with its guild's record, which is built once per guild.
  for (const auto& guild : GuildService::all()) {
    const auto record = guild_record(guild);
    for (const auto& role : all(guild)) repository.insert_role(record, role_record(role));
  }
}

// Both steps ask the bot for its guilds themselves, so the two tables can differ if the list
// changes in between.
void DiscordSyncService::synchronize() {
  GuildService::synchronize();
  RoleService::synchronize();
}

// None means either that no guild is selected or that the running bot does not supply the selected
// one; callers cannot tell these apart.
std::optional<discord::Guild> ChannelService::guild() {
  const auto id = DiscordContext::instance().guild_id();
  if (!id) return std::nullopt;
  return GuildService::get(*id);
}

std::vector<discord::Channel> ChannelService::all() {
  const auto g = guild();
  return g ? g->channels_by_position() : std::vector<discord::Channel>{};
}

std::vector<discord::Channel> ChannelService::text() {
  const auto g = guild();
  return g ? g->text_channels() : std::vector<discord::Channel>{};
}

std::vector<discord::Channel> ChannelService::categories() {
  const auto g = guild();
  return g ? g->categories() : std::vector<discord::Channel>{};
}

std::vector<discord::Channel> ChannelService::voice() {
  const auto g = guild();
  return g ? g->voice_channels() : std::vector<discord::Channel>{};
}

std::optional<discord::Channel> ChannelService::update(
    const std::optional<discord::Channel>& channel, std::optional<std::string> name,
    std::optional<std::string> topic) {
  if (!channel) return std::nullopt;
  discord::ChannelEdit changes;
  // Only differing fields enter `changes`. For a channel named "news", passing the name "news" and
  // no topic leaves it empty, and edit() then returns none without a request.
  if (name && *name != channel->name) changes.name = std::move(name);
  if (topic && channel->has_topic() && topic != channel->topic) changes.topic = std::move(topic);
  return edit(channel, std::move(changes));
}

std::optional<discord::Channel> ChannelUpdateService::update_channel(
    const std::optional<discord::Channel>& channel, std::optional<std::string> name,
    std::optional<std::string> topic) {
  if (!channel) return std::nullopt;
  discord::ChannelEdit changes;
  // A given name is sent even if the channel already bears it. None therefore comes back only
  // without a channel, or without both a name and a topic the channel can take.
  if (name) changes.name = std::move(name);
  if (topic && channel->has_topic()) changes.topic = std::move(topic);
  return edit(channel, std::move(changes));
}

}  // namespace kd::bot
