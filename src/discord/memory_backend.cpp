/*
 * Simulates Discord in memory: guilds, channels, messages, commands and interactions live in
 * containers guarded by mutex_, and the clock moves only through advance(). Requests record
 * themselves, raise a planned fault if there is one, then check existence, permissions and limits
 * before they change the world. Events travel the other way: the emit and interaction methods
 * update the state, then post() hands the event to the connected handler on its loop. Methods
 * ending in _locked expect the caller to hold mutex_, and references they return are meant for use
 * under that same lock.
 */
#include "discord/memory_backend.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "discord/errors.hpp"
#include "discord/event_loop.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::discord {

namespace {

std::string id_text(Snowflake id) { return std::to_string(id); }

// A missing reason becomes JSON null, so the "reason" key is present in the record either way.
kit::Json reason_json(const Reason& reason) { return reason ? kit::Json(*reason) : kit::Json(); }

// Covers each bit that the permission checks below ask for, so a fresh guild refuses nothing for
// lack of a bit until set_bot_permissions or a channel overwrite narrows it.
constexpr std::uint64_t kBotRolePermissions =
    Permissions::kManageRoles | Permissions::kManageChannels | Permissions::kManageMessages |
    Permissions::kViewChannel | Permissions::kSendMessages | Permissions::kEmbedLinks |
    Permissions::kAttachFiles | Permissions::kReadMessageHistory;

[[noreturn]] void missing_permissions() {
  throw Forbidden(codes::kMissingPermissions, "Missing Permissions");
}

// Length is counted in code points, not bytes, so "ä" counts once although UTF-8 needs two bytes
// for it. An empty name is refused as well.
void check_channel_name(const std::string& name) {
  if (name.empty() || kit::code_point_length(name) > limits::kChannelName) {
    invalid_form_body("name");
  }
}

// Unlike a name, a topic may be empty; only its upper length is limited.
void check_channel_topic(const std::string& topic) {
  if (kit::code_point_length(topic) > limits::kChannelTopic) {
    invalid_form_body("topic");
  }
}

// The component with `custom_id` among a message's action rows, or null.
const kit::Json* find_component(const kit::Json& rows, const std::string& custom_id) {
  // Looks exactly one level below each row and skips rows without "components". The returned
  // pointer points into `rows`, so it lasts only as long as that JSON stays unchanged.
  for (const auto& row : rows) {
    if (!row.contains("components")) continue;
    for (const auto& component : row["components"]) {
      if (component.value("custom_id", "") == custom_id) return &component;
    }
  }
  return nullptr;
}

std::optional<Snowflake> parse_id(const std::string& text) {
  Snowflake id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars stops at the first character that is no digit, so the end must be compared too:
  // "12a" parses 12 but stops before the "a" and is refused. Empty text and numbers too large for
  // a Snowflake also give nullopt.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return id;
}

[[noreturn]] void impossible_choice(const std::string& what) {
  invalid_form_body("data.values: " + what);
}

// The media type Discord reports for an upload, by the file name's suffix.
std::optional<std::string> detected_content_type(const std::string& filename) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".mp4", "video/mp4"},
      {".pdf", "application/pdf"},
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Only the part from the last dot counts, in lower case: "photo.PNG" gives "image/png", while
  // "backup.tar.gz" is looked up as ".gz" and gives nullopt, as does a name without a dot.
  const auto dot = filename.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string suffix = kit::ascii_lower(filename.substr(dot));
  for (const auto& [ending, type] : kTypes) {
    if (suffix == ending) return std::string(type);
  }
  return std::nullopt;
}

}  // namespace

// The epoch is read from the real clock once; from then on simulated time is epoch_ plus offset_.
// The default connect script reports ready at once, so a plain connect behaves like a successful
// login to the gateway.
MemoryBackend::MemoryBackend() : epoch_(std::chrono::steady_clock::now()) {
  bot_user_.id = 900000000000000001ULL;
  bot_user_.name = "KavoDrell Core";
  bot_user_.bot = true;
  connect_script_ = [](MemoryBackend& backend) { backend.emit_ready(); };
}

// Increments before returning, so a counter at 100 hands out 101. Messages, roles, channels,
// attachments and interactions draw from this one counter, which keeps later ids greater than
// earlier ones.
Snowflake MemoryBackend::next_id_locked() { return ++next_id_; }

// Requests call this before maybe_fail_locked and before their checks, so a call that ends in an
// exception is in the record too.
void MemoryBackend::record_locked(const std::string& op, kit::Json detail) {
  calls_.push_back({op, std::move(detail)});
}

void MemoryBackend::maybe_fail_locked(const std::string& op) {
  auto it = faults_.find(op);
  if (it == faults_.end()) return;
  // The pointer is copied out before the entry is erased, since erasing destroys the stored one.
  // Erasing first and throwing afterwards makes a fault strike once: the next call of the same
  // operation goes through.
  std::exception_ptr error = it->second;
  faults_.erase(it);
  std::rethrow_exception(error);
}

// --- gateway ---

User MemoryBackend::login(const std::string& token) {
  std::lock_guard lock(mutex_);
  record_locked("login", kit::Json::object());  // the token itself is never recorded
  maybe_fail_locked("login");
  // A refusal set by refuse_login stays in force for each later login until it is cleared with
  // nullopt. An empty token is refused even without one, with the default text.
  if (login_refusal_ || token.empty()) {
    throw LoginFailure(login_refusal_.value_or("Improper token has been passed."));
  }
  return bot_user_;
}

void MemoryBackend::connect(GatewayHandler& handler, std::shared_ptr<EventLoop> loop,
                            Intents intents) {
  std::function<void(MemoryBackend&)> script;
  {
    std::lock_guard lock(mutex_);
    record_locked("connect", {{"intents", intents.value}});
    maybe_fail_locked("connect");
    handler_ = &handler;
    loop_ = loop;
    connected_ = true;
    // The script is copied under the lock and run later without it, because it calls back into
    // methods that take the lock themselves, such as emit_ready through post().
    script = connect_script_;
  }
  // The script is queued rather than called, so the events it emits come after connect() has
  // handed the work to the loop. Without a loop nothing is run and no ready event follows.
  if (script && loop) {
    loop->call_soon_threadsafe([this, script] { script(*this); });
  }
}

void MemoryBackend::close() {
  std::lock_guard lock(mutex_);
  record_locked("close", kit::Json::object());
  // Clearing the flag and the handler also stops events that are already queued: the delivery step
  // in post() reads both again before it calls anything.
  connected_ = false;
  handler_ = nullptr;
  loop_.reset();
  // The fault is raised last, after the state is cleared, so a failing close still leaves the
  // backend disconnected.
  maybe_fail_locked("close");  // closed all the same
}

bool MemoryBackend::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

double MemoryBackend::latency() const {
  std::lock_guard lock(mutex_);
  return latency_;
}

std::chrono::steady_clock::time_point MemoryBackend::now() const {
  std::lock_guard lock(mutex_);
  // Simulated time does not pass by itself. Response windows and token lifetimes are measured on
  // this clock, so a test reaches them with advance() and without waiting.
  return epoch_ + offset_;
}

void MemoryBackend::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  offset_ += by;
}

// Every event to the handler goes through here. Without a connection or a loop the event is
// dropped, not kept for a later connect.
void MemoryBackend::post(std::function<void(GatewayHandler&)> event) {
  std::shared_ptr<EventLoop> loop;
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return;
    loop = loop_;
  }
  if (!loop) return;
  auto deliver = [this, event] {
    GatewayHandler* handler = nullptr;
    {
      std::lock_guard lock(mutex_);
      // Checked a second time because close() may run between queueing and delivery; the handler
      // pointer must then no longer be used.
      if (!connected_) return;
      handler = handler_;
    }
    // The handler runs with the lock released, so it can send messages or answer interactions
    // through this backend from inside the event.
    if (handler != nullptr) event(*handler);
  };
  // On the loop's own thread the handler runs before post() returns; from another thread the event
  // is queued. Callers must therefore finish their state changes before they post.
  if (loop->in_loop_thread()) {
    deliver();
  } else {
    loop->call_soon_threadsafe(deliver);
  }
}

void MemoryBackend::set_connect_script(std::function<void(MemoryBackend&)> script) {
  std::lock_guard lock(mutex_);
  connect_script_ = std::move(script);
}

void MemoryBackend::emit_ready() {
  post([](GatewayHandler& h) { h.handle_ready(); });
}

void MemoryBackend::emit_resumed() {
  post([](GatewayHandler& h) { h.handle_resumed(); });
}

void MemoryBackend::emit_disconnect() {
  post([](GatewayHandler& h) { h.handle_disconnect(); });
}

void MemoryBackend::emit_connection_failure(std::exception_ptr error) {
  post([error](GatewayHandler& h) { h.handle_connection_failure(error); });
}

void MemoryBackend::emit_member_join(Snowflake guild_id, Member member) {
  // The member is stored before the event goes out, so a handler that fetches the member finds it.
  add_member(guild_id, member);
  {
    std::lock_guard lock(mutex_);
    auto& state = guild_locked(guild_id);
    // An unset count means the total is unknown and stays unset; a count of 7 becomes 8.
    if (state.guild.member_count) ++*state.guild.member_count;
  }
  post([guild_id, member](GatewayHandler& h) { h.handle_member_join(guild_id, member); });
}

Message MemoryBackend::emit_message(Snowflake channel_id, const User& author, std::string content) {
  Message message;
  message.author = author;
  message.content = std::move(content);
  // Takes back the stored copy, because seed_message fills in the id, the channel and the guild
  // that the event must carry.
  message = seed_message(channel_id, message);
  post([message](GatewayHandler& h) { h.handle_message(message); });
  return message;
}

void MemoryBackend::emit_message_delete(Snowflake channel_id,
                                        const std::vector<Snowflake>& message_ids) {
  {
    std::lock_guard lock(mutex_);
    // The ids go into a set so that each stored message needs one lookup, however many ids are
    // deleted at once.
    const std::set<Snowflake> gone(message_ids.begin(), message_ids.end());
    std::erase_if(messages_[channel_id], [&](const Message& m) { return gone.count(m.id) != 0; });
    // Ephemeral messages are kept apart by message id, so the channel has to be compared here as
    // well. Ids that match nothing are ignored, yet the event below still carries the full list.
    std::erase_if(ephemeral_, [&](const auto& entry) {
      return entry.second.channel_id == channel_id && gone.count(entry.first) != 0;
    });
  }
  post([channel_id, message_ids](GatewayHandler& h) {
    h.handle_messages_deleted(channel_id, message_ids);
  });
}

void MemoryBackend::emit_channel_delete(Snowflake channel_id) {
  {
    std::lock_guard lock(mutex_);
    // The channel id alone does not say which guild owns it, so all of them are searched. The
    // event is posted even if no guild had the channel.
    for (auto& state : guilds_) {
      std::erase_if(state.guild.channels, [&](const Channel& c) { return c.id == channel_id; });
    }
    messages_.erase(channel_id);
    std::erase_if(ephemeral_,
                  [&](const auto& entry) { return entry.second.channel_id == channel_id; });
  }
  post([channel_id](GatewayHandler& h) { h.handle_channel_deleted(channel_id); });
}

void MemoryBackend::emit_guild_remove(Snowflake guild_id) {
  {
    std::lock_guard lock(mutex_);
    auto state = std::find_if(guilds_.begin(), guilds_.end(),
                              [&](const GuildState& g) { return g.guild.id == guild_id; });
    if (state != guilds_.end()) {
      // The messages must go first: the loop reads the channel list out of the guild entry, which
      // is destroyed by the erase after it.
      for (const Channel& channel : state->guild.channels) {
        messages_.erase(channel.id);
        std::erase_if(ephemeral_,
                      [&](const auto& entry) { return entry.second.channel_id == channel.id; });
      }
      guilds_.erase(state);
    }
  }
  post([guild_id](GatewayHandler& h) { h.handle_guild_removed(guild_id); });
}

// --- the simulated world ---

void MemoryBackend::set_bot_user(User user) {
  // Set the bot user before adding guilds. add_guild copies it into the member list, and
  // bot_member_locked later looks it up by id, so a new id would not be found in older guilds and
  // permission checks there would answer "Missing Permissions".
  std::lock_guard lock(mutex_);
  user.bot = true;
  bot_user_ = std::move(user);
}

Snowflake MemoryBackend::add_guild(Guild guild) {
  std::lock_guard lock(mutex_);
  // An id of 0 asks for a fresh one. It must be settled before the next step, because the
  // @everyone role shares its id with the guild.
  if (guild.id == 0) guild.id = next_id_locked();
  if (guild.get_role(guild.id) == nullptr) {
    Role everyone;
    everyone.id = guild.id;
    everyone.name = "@everyone";
    everyone.position = 0;
    everyone.permissions = Permissions::default_member();
    guild.roles.insert(guild.roles.begin(), everyone);
  }
  GuildState state;
  Role bot_role;
  // The bot's role is created for each guild and remembered in bot_role, so that
  // set_bot_permissions can find it. Its position of 50 leaves room below: roles from 1 to 49 can
  // be managed by a bot that has no higher role.
  bot_role.id = next_id_locked();
  bot_role.name = "KavoDrell Core";
  bot_role.position = 50;
  bot_role.managed = true;
  bot_role.permissions = {kBotRolePermissions};
  guild.roles.push_back(bot_role);
  state.bot_role = bot_role.id;
  // A guild that already lists the bot keeps that entry with the roles the caller gave it;
  // otherwise the bot joins with its own role.
  if (guild.get_member(bot_user_.id) == nullptr) {
    Member bot;
    bot.user = bot_user_;
    bot.role_ids = {bot_role.id};
    guild.members.push_back(bot);
  }
  for (auto& channel : guild.channels) {
    if (channel.id == 0) channel.id = next_id_locked();
    channel.guild_id = guild.id;
  }
  // Read before the move below, after which `guild` must not be used for its contents.
  const Snowflake id = guild.id;
  state.guild = std::move(guild);
  guilds_.push_back(std::move(state));
  return id;
}

// Puts a role into the guild as part of the setup: no permission check, no recorded call and no
// shifting of positions. The overload with a user id is the request that gives a role to a member.
Snowflake MemoryBackend::add_role(Snowflake guild_id, Role role) {
  std::lock_guard lock(mutex_);
  auto& state = guild_locked(guild_id);
  if (role.id == 0) role.id = next_id_locked();
  const Snowflake id = role.id;
  state.guild.roles.push_back(std::move(role));
  return id;
}

void MemoryBackend::delete_role(Snowflake guild_id, Snowflake role_id) {
  std::lock_guard lock(mutex_);
  auto& guild = guild_locked(guild_id).guild;
  std::erase_if(guild.roles, [role_id](const Role& role) { return role.id == role_id; });
  // The id is also taken from each member, so that no member keeps a role the guild no longer has.
  for (Member& member : guild.members) std::erase(member.role_ids, role_id);
}

Snowflake MemoryBackend::add_channel(Snowflake guild_id, Channel channel) {
  std::lock_guard lock(mutex_);
  auto& state = guild_locked(guild_id);
  if (channel.id == 0) channel.id = next_id_locked();
  channel.guild_id = guild_id;
  // Voice and stage channels get 64000 when the caller names no bitrate, the same value
  // create_channel sets; a bitrate given by the caller is kept.
  if ((channel.type == ChannelType::voice || channel.type == ChannelType::stage_voice) &&
      !channel.bitrate) {
    channel.bitrate = 64000;
  }
  const Snowflake id = channel.id;
  state.guild.channels.push_back(std::move(channel));
  return id;
}

void MemoryBackend::add_member(Snowflake guild_id, Member member) {
  std::lock_guard lock(mutex_);
  auto& state = guild_locked(guild_id);
  auto& members = state.guild.members;
  auto it = std::find_if(members.begin(), members.end(),
                         [&](const Member& m) { return m.user.id == member.user.id; });
  // An entry with the same user id is replaced, so adding a user again updates the member instead
  // of listing it twice.
  if (it != members.end()) {
    *it = std::move(member);
  } else {
    members.push_back(std::move(member));
  }
}

Member MemoryBackend::make_member(Snowflake guild_id, std::string name,
                                  std::vector<Snowflake> roles) {
  Member member;
  {
    std::lock_guard lock(mutex_);
    // The id is drawn in a scope of its own because add_member takes the lock itself. Role ids are
    // stored as given, without a check that the guild has them.
    member.user.id = next_id_locked();
  }
  member.user.name = std::move(name);
  member.role_ids = std::move(roles);
  add_member(guild_id, member);
  return member;
}

void MemoryBackend::set_member_count(Snowflake guild_id, std::optional<int> count) {
  std::lock_guard lock(mutex_);
  guild_locked(guild_id).guild.member_count = count;
}

void MemoryBackend::set_role_permissions(Snowflake guild_id, Snowflake role_id,
                                         Permissions permissions) {
  std::lock_guard lock(mutex_);
  auto& guild = guild_locked(guild_id).guild;
  // An unknown role id changes nothing and raises nothing, whereas an unknown guild throws
  // NotFound.
  for (auto& role : guild.roles) {
    if (role.id == role_id) role.permissions = permissions;
  }
}

void MemoryBackend::set_bot_permissions(Snowflake guild_id, Permissions permissions) {
  // bot_role_id takes and releases the lock before set_role_permissions takes it again, so this
  // method must not hold it.
  set_role_permissions(guild_id, bot_role_id(guild_id), permissions);
}

Snowflake MemoryBackend::bot_role_id(Snowflake guild_id) const {
  std::lock_guard lock(mutex_);
  return guild_locked(guild_id).bot_role;
}

void MemoryBackend::close_direct_messages(Snowflake user_id) {
  std::lock_guard lock(mutex_);
  // From now on send_direct_message to this user answers 403 with kCannotSendToUser, before the
  // payload is validated.
  dm_closed_.insert(user_id);
}

void MemoryBackend::drop_channel_from_cache(Snowflake channel_id) {
  std::lock_guard lock(mutex_);
  // The channel still exists: guilds(), guild() and channel() leave it out, while fetch_channel
  // finds it. This lets a test exercise the path from a cache miss to a fetch.
  uncached_channels_.insert(channel_id);
}

// Places a message without permission checks, validation or a recorded call. The channel must
// belong to a guild, otherwise channel_locked throws NotFound.
Message MemoryBackend::seed_message(Snowflake channel_id, Message message) {
  std::lock_guard lock(mutex_);
  Snowflake guild_id = 0;
  channel_locked(channel_id, &guild_id);
  if (message.id == 0) message.id = next_id_locked();
  // Lifts the counter to a seeded id so that later messages still get greater ones: with the
  // counter at 100, seeding id 500 makes the next drawn id 501. A smaller seeded id leaves the
  // counter alone.
  next_id_ = std::max(next_id_, message.id);
  message.channel_id = channel_id;
  message.guild_id = guild_id;
  // An author id of 0 means none was given, and the bot becomes the author, which also makes the
  // message editable by edit_message.
  if (message.author.id == 0) message.author = bot_user_;
  messages_[channel_id].push_back(message);
  return message;
}

std::vector<Message> MemoryBackend::messages(Snowflake channel_id) const {
  std::lock_guard lock(mutex_);
  auto it = messages_.find(channel_id);
  return it == messages_.end() ? std::vector<Message>{} : it->second;
}

std::optional<Message> MemoryBackend::message(Snowflake message_id) const {
  std::lock_guard lock(mutex_);
  // The id comes without a channel, so each channel's list is searched, and the ephemeral messages
  // after them.
  for (const auto& [channel, list] : messages_) {
    for (const auto& m : list) {
      if (m.id == message_id) return m;
    }
  }
  auto it = ephemeral_.find(message_id);
  if (it != ephemeral_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> MemoryBackend::attachment_data(Snowflake attachment_id) const {
  std::lock_guard lock(mutex_);
  auto it = attachment_data_.find(attachment_id);
  if (it == attachment_data_.end()) return std::nullopt;
  return it->second;
}

kit::Json MemoryBackend::commands(std::optional<Snowflake> guild_id) const {
  std::lock_guard lock(mutex_);
  // Global commands and those of one guild are separate lists; they are not merged here. A guild
  // without a stored list gives an empty array, even if the guild itself is unknown.
  if (!guild_id) return global_commands_;
  auto it = guild_commands_.find(*guild_id);
  return it == guild_commands_.end() ? kit::Json::array() : it->second;
}

void MemoryBackend::refuse_login(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  login_refusal_ = std::move(text);
}

void MemoryBackend::fail_next(const std::string& op, std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  // `op` must be the exact name the request records, such as "send_message", "followup" or
  // "interaction_response"; another spelling is stored but not hit. A second fault for the same
  // name replaces the first, so faults do not queue up.
  faults_[op] = std::move(error);
}

void MemoryBackend::set_latency(double seconds) {
  std::lock_guard lock(mutex_);
  latency_ = seconds;
}

// --- lookups ---

MemoryBackend::GuildState& MemoryBackend::guild_locked(Snowflake guild_id) {
  for (auto& state : guilds_) {
    if (state.guild.id == guild_id) return state;
  }
  // Throwing instead of returning null lets requests use the result at once and gives the caller
  // Discord's own 404 for an unknown guild.
  throw NotFound(codes::kUnknownGuild, "Unknown Guild");
}

const MemoryBackend::GuildState& MemoryBackend::guild_locked(Snowflake guild_id) const {
  for (const auto& state : guilds_) {
    if (state.guild.id == guild_id) return state;
  }
  throw NotFound(codes::kUnknownGuild, "Unknown Guild");
}

// Null is a normal result here: direct message channels belong to no guild, and callers use this
// to tell them from guild channels.
MemoryBackend::GuildState* MemoryBackend::guild_of_channel_locked(Snowflake channel_id) {
  for (auto& state : guilds_) {
    if (state.guild.get_channel(channel_id) != nullptr) return &state;
  }
  return nullptr;
}

Channel& MemoryBackend::channel_locked(Snowflake channel_id, Snowflake* guild_id) {
  for (auto& state : guilds_) {
    for (auto& channel : state.guild.channels) {
      if (channel.id == channel_id) {
        // Written only when the channel is found. Only guild channels are searched, so the id of a
        // direct message channel ends in NotFound.
        if (guild_id != nullptr) *guild_id = state.guild.id;
        return channel;
      }
    }
  }
  throw NotFound(codes::kUnknownChannel, "Unknown Channel");
}

Member& MemoryBackend::member_locked(GuildState& state, Snowflake user_id) {
  for (auto& member : state.guild.members) {
    if (member.user.id == user_id) return member;
  }
  throw NotFound(codes::kUnknownMember, "Unknown Member");
}

const Member& MemoryBackend::bot_member_locked(const GuildState& state) const {
  const Member* bot = state.guild.get_member(bot_user_.id);
  // A bot that is not in the guild's member list has no permissions there, so this answers 403
  // rather than an unknown member.
  if (bot == nullptr) missing_permissions();
  return *bot;
}

void MemoryBackend::require_channel_permission_locked(Snowflake channel_id, std::uint64_t bits) {
  GuildState* state = guild_of_channel_locked(channel_id);
  if (state == nullptr) return;  // direct messages need no guild permission
  const Channel* channel = state->guild.get_channel(channel_id);
  // Uses the permissions as they apply in this channel, whereas require_guild_permission_locked
  // below asks for those of the guild as a whole.
  if (!state->guild.permissions_in(*channel, bot_member_locked(*state)).has(bits)) {
    missing_permissions();
  }
}

void MemoryBackend::require_guild_permission_locked(GuildState& state, std::uint64_t bits) {
  if (!state.guild.permissions_of(bot_member_locked(state)).has(bits)) missing_permissions();
}

void MemoryBackend::require_role_below_bot_locked(GuildState& state, const Role& role) {
  // Discord lets a bot manage only roles below its own highest role, never managed ones.
  if (role.managed || role.id == state.guild.id ||
      role.position >= state.guild.top_role_position(bot_member_locked(state))) {
    missing_permissions();
  }
}

void MemoryBackend::require_grantable_overwrites_locked(
    GuildState& state, const std::vector<PermissionOverwrite>& overwrites) {
  const Permissions own = state.guild.permissions_of(bot_member_locked(state));
  for (const auto& ow : overwrites) {
    // Both allowed and denied bits must be ones the bot holds itself. With own = 0110, allow =
    // 0010 and deny = 1000 the union is 1010; masking out own leaves 1000, which is not zero, so
    // the request is refused.
    if (((ow.allow.value | ow.deny.value) & ~own.value) != 0) missing_permissions();
  }
}

// Returns the stored message itself, so edits through the reference change the world. Ephemeral
// messages are found too, but only when their channel matches.
Message& MemoryBackend::find_message_locked(Snowflake channel_id, Snowflake message_id) {
  auto& list = messages_[channel_id];
  for (auto& m : list) {
    if (m.id == message_id) return m;
  }
  auto it = ephemeral_.find(message_id);
  if (it != ephemeral_.end() && it->second.channel_id == channel_id) return it->second;
  throw NotFound(codes::kUnknownMessage, "Unknown Message");
}

Message MemoryBackend::build_message_locked(Snowflake channel_id, std::optional<Snowflake> guild_id,
                                            const MessagePayload& payload) {
  Message message;
  // The message draws its id before its files do: with the counter at 200 the message gets 201 and
  // its attachments 202 and 203.
  message.id = next_id_locked();
  message.channel_id = channel_id;
  message.guild_id = guild_id;
  message.author = bot_user_;
  message.content = payload.content;
  message.embeds = payload.embeds;
  // A payload without a view gives an empty array, not null, so code that walks the rows needs no
  // special case.
  message.components = payload.view ? payload.view->to_components() : kit::Json::array();
  message.ephemeral = payload.ephemeral;
  for (const auto& file : payload.files) {
    Attachment attachment;
    attachment.id = next_id_locked();
    attachment.filename = file.filename;
    attachment.size = file.data.size();
    attachment.description = file.description;
    attachment.content_type = detected_content_type(file.filename);
    attachment.url = "https://cdn.discordapp.com/attachments/" + id_text(channel_id) + "/" +
                     id_text(attachment.id) + "/" + file.filename;
    // The bytes are kept apart from the message, which carries only the metadata;
    // attachment_data() returns them by attachment id. This happens while the message is built,
    // even though storing the message is left to the caller.
    attachment_data_[attachment.id] = file.data;
    message.attachments.push_back(std::move(attachment));
  }
  return message;
}

void MemoryBackend::store_message_locked(const Message& message) {
  // The split is by visibility: history and fetch_message read only messages_, so an ephemeral
  // answer does not appear there but can still be edited through find_message_locked.
  if (message.ephemeral) {
    ephemeral_[message.id] = message;
  } else {
    messages_[message.channel_id].push_back(message);
  }
}

void MemoryBackend::apply_edit_locked(Message& message, const MessageEdit& edit) {
  // An unset optional means "leave as it is", so an empty content that is set does clear the text.
  if (edit.content) message.content = *edit.content;
  if (edit.embeds) message.embeds = *edit.embeds;
  if (edit.view) {
    // Two levels: the outer optional says whether the view changes, the inner pointer which view
    // it becomes. A set but null pointer removes the components.
    message.components = *edit.view ? (*edit.view)->to_components() : kit::Json::array();
  }
  if (edit.files) {
    // The new files replace the old attachments. A throwaway message is built just to turn the
    // files into attachments; it is not stored but uses up an id, so with the counter at 200 a
    // single file becomes attachment 202.
    MessagePayload files;
    files.files = *edit.files;
    message.attachments =
        build_message_locked(message.channel_id, message.guild_id, files).attachments;
  }
}

// --- REST ---

Guild MemoryBackend::cached_locked(const Guild& guild) const {
  Guild cached = guild;
  // Works on a copy, so hiding channels that were dropped from the cache leaves the guild itself
  // untouched.
  if (uncached_channels_.empty()) return cached;
  auto& channels = cached.channels;
  channels.erase(
      std::remove_if(channels.begin(), channels.end(),
                     [this](const Channel& c) { return uncached_channels_.count(c.id) != 0; }),
      channels.end());
  return cached;
}

std::vector<Guild> MemoryBackend::guilds() const {
  std::lock_guard lock(mutex_);
  std::vector<Guild> out;
  for (const auto& state : guilds_) out.push_back(cached_locked(state.guild));
  return out;
}

std::optional<Guild> MemoryBackend::guild(Snowflake guild_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& state : guilds_) {
    if (state.guild.id == guild_id) return cached_locked(state.guild);
  }
  return std::nullopt;
}

std::optional<Channel> MemoryBackend::channel(Snowflake channel_id) const {
  std::lock_guard lock(mutex_);
  // Hidden before the search, so a dropped channel looks the same to the caller as one that does
  // not exist.
  if (uncached_channels_.count(channel_id) != 0) return std::nullopt;
  for (const auto& state : guilds_) {
    if (const Channel* c = state.guild.get_channel(channel_id)) return *c;
  }
  return std::nullopt;
}

Channel MemoryBackend::fetch_channel(Snowflake channel_id) {
  std::lock_guard lock(mutex_);
  record_locked("fetch_channel", {{"channel_id", channel_id}});
  maybe_fail_locked("fetch_channel");
  // Existence comes before permission: an unknown channel answers 404, and one the bot may not
  // view answers 403. Channels dropped from the cache are found here.
  const Channel found = channel_locked(channel_id);
  require_channel_permission_locked(channel_id, Permissions::kViewChannel);
  return found;
}

Message MemoryBackend::send_message(Snowflake channel_id, const MessagePayload& payload) {
  std::lock_guard lock(mutex_);
  kit::Json detail = describe_payload(payload);
  detail["channel_id"] = channel_id;
  record_locked("send_message", detail);
  maybe_fail_locked("send_message");
  Snowflake guild_id = 0;
  const Channel& channel = channel_locked(channel_id, &guild_id);
  // Categories and forums cannot take a plain message, so they are refused before permissions are
  // considered.
  if (channel.type == ChannelType::category || channel.type == ChannelType::forum) {
    throw HTTPException(400, 50008, "Cannot send messages in a non-text channel");
  }
  // The needed bits grow with the payload: text alone needs viewing and sending, an embed adds
  // kEmbedLinks, and a file adds kAttachFiles. A bot may thus be able to send text but be refused
  // the same text with a file.
  std::uint64_t needed = Permissions::kViewChannel | Permissions::kSendMessages;
  if (!payload.embeds.empty()) needed |= Permissions::kEmbedLinks;
  if (!payload.files.empty()) needed |= Permissions::kAttachFiles;
  require_channel_permission_locked(channel_id, needed);
  validate_payload(payload);
  MessagePayload plain = payload;
  // Only answers to interactions can be ephemeral, so the flag is cleared on a copy. Left set, the
  // returned message would call itself ephemeral although it sits in the public list.
  plain.ephemeral = false;
  Message message = build_message_locked(channel_id, guild_id, plain);
  messages_[channel_id].push_back(message);
  return message;
}

Message MemoryBackend::send_direct_message(Snowflake user_id, const MessagePayload& payload) {
  std::lock_guard lock(mutex_);
  kit::Json detail = describe_payload(payload);
  detail["user_id"] = user_id;
  record_locked("send_direct_message", detail);
  maybe_fail_locked("send_direct_message");
  if (dm_closed_.count(user_id) != 0) {
    throw Forbidden(codes::kCannotSendToUser, "Cannot send messages to this user");
  }
  // Validated before the channel is looked up, so a refused payload does not create a direct
  // message channel.
  validate_payload(payload);
  auto it = dm_channels_.find(user_id);
  // The first message to a user creates the channel and later ones reuse it. It exists only as an
  // id in dm_channels_ and as a list in messages_, not in any guild.
  if (it == dm_channels_.end()) it = dm_channels_.emplace(user_id, next_id_locked()).first;
  MessagePayload plain = payload;
  plain.ephemeral = false;
  Message message = build_message_locked(it->second, std::nullopt, plain);
  messages_[it->second].push_back(message);
  return message;
}

Message MemoryBackend::edit_message(Snowflake channel_id, Snowflake message_id,
                                    const MessageEdit& edit) {
  std::lock_guard lock(mutex_);
  kit::Json detail = describe_edit(edit);
  detail["channel_id"] = channel_id;
  detail["message_id"] = message_id;
  record_locked("edit_message", detail);
  maybe_fail_locked("edit_message");
  Message& message = find_message_locked(channel_id, message_id);
  // No permission lifts this rule: unlike deletion, editing is limited to the bot's own messages.
  if (message.author.id != bot_user_.id) {
    throw Forbidden(codes::kCannotEditOthersMessage,
                    "Cannot edit a message authored by another user");
  }
  // Checked in full before anything is applied, so a refused edit leaves the message as it was.
  validate_edit(edit);
  apply_edit_locked(message, edit);
  return message;
}

void MemoryBackend::delete_message(Snowflake channel_id, Snowflake message_id,
                                   const Reason& reason) {
  std::lock_guard lock(mutex_);
  record_locked(
      "delete_message",
      {{"channel_id", channel_id}, {"message_id", message_id}, {"reason", reason_json(reason)}});
  maybe_fail_locked("delete_message");
  Message& message = find_message_locked(channel_id, message_id);
  // The bot may delete its own messages without a permission; those of others need kManageMessages
  // in this channel.
  if (message.author.id != bot_user_.id) {
    require_channel_permission_locked(channel_id, Permissions::kManageMessages);
  }
  auto& list = messages_[channel_id];
  // Compares with the `message_id` parameter and not through `message`, because that reference
  // points into this very list and its element is overwritten as later ones move down.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Message& m) { return m.id == message_id; }),
             list.end());
  // find_message_locked may have found the message in either store, so both are cleared; erasing
  // an id that is absent does nothing.
  ephemeral_.erase(message_id);
}

Message MemoryBackend::fetch_message(Snowflake channel_id, Snowflake message_id) {
  std::lock_guard lock(mutex_);
  record_locked("fetch_message", {{"channel_id", channel_id}, {"message_id", message_id}});
  maybe_fail_locked("fetch_message");
  // A direct message channel is in no guild and is known only by its entry in messages_, so both
  // must be missing before the channel counts as unknown.
  if (guild_of_channel_locked(channel_id) == nullptr && messages_.count(channel_id) == 0) {
    throw NotFound(codes::kUnknownChannel, "Unknown Channel");
  }
  require_channel_permission_locked(channel_id,
                                    Permissions::kViewChannel | Permissions::kReadMessageHistory);
  // Only the public list is searched, so fetching an ephemeral message by its id ends in NotFound.
  for (const auto& m : messages_[channel_id]) {
    if (m.id == message_id) return m;
  }
  throw NotFound(codes::kUnknownMessage, "Unknown Message");
}

std::vector<Message> MemoryBackend::history(Snowflake channel_id, std::size_t limit,
                                            bool oldest_first) {
  std::lock_guard lock(mutex_);
  record_locked("history",
                {{"channel_id", channel_id}, {"limit", limit}, {"oldest_first", oldest_first}});
  maybe_fail_locked("history");
  channel_locked(channel_id);
  require_channel_permission_locked(channel_id,
                                    Permissions::kViewChannel | Permissions::kReadMessageHistory);
  const auto& list = messages_[channel_id];
  // Capped at the list's size, or the start iterator below would lie before the beginning.
  const std::size_t count = std::min(limit, list.size());
  // Takes the newest end first and orders it afterwards. With messages 1 to 5 and a limit of 2
  // this copies 4 and 5; newest first then gives 5, 4. `oldest_first` changes the order only, not
  // which messages are chosen.
  std::vector<Message> out(list.end() - static_cast<std::ptrdiff_t>(count), list.end());
  if (!oldest_first) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<Message> MemoryBackend::history_after(Snowflake channel_id, Snowflake after,
                                                  std::size_t limit) {
  std::lock_guard lock(mutex_);
  record_locked("history_after", {{"channel_id", channel_id}, {"after", after}, {"limit", limit}});
  maybe_fail_locked("history_after");
  channel_locked(channel_id);
  require_channel_permission_locked(channel_id,
                                    Permissions::kViewChannel | Permissions::kReadMessageHistory);
  // Unlike history(), which takes any limit, a page is bounded: 0 and anything above kHistoryPage
  // are refused.
  if (limit < 1 || limit > limits::kHistoryPage) {
    invalid_form_body("limit: int value should be less than or equal to 100.");
  }
  std::vector<Message> out;
  for (const auto& m : messages_[channel_id]) {
    // `after` itself is excluded, so a caller can page by passing the last id it received.
    if (m.id > after) out.push_back(m);
  }
  // Lists are kept in the order of insertion, and seeded messages may have any id. Sorting before
  // the cut keeps the oldest ones: ids 30, 10, 20 with after = 10 and a limit of 1 give 20, not
  // 30.
  std::sort(out.begin(), out.end(), [](const Message& a, const Message& b) { return a.id < b.id; });
  if (out.size() > limit) out.resize(limit);
  return out;
}

Member MemoryBackend::fetch_member(Snowflake guild_id, Snowflake user_id) {
  std::lock_guard lock(mutex_);
  record_locked("fetch_member", {{"guild_id", guild_id}, {"user_id", user_id}});
  maybe_fail_locked("fetch_member");
  return member_locked(guild_locked(guild_id), user_id);
}

// The shared front of add_role and remove_role: records under the caller's operation name, then
// checks everything. The returned member is the stored one, so the caller changes its role list in
// place while still holding the lock.
Member& MemoryBackend::role_change_locked(const std::string& op, Snowflake guild_id,
                                          Snowflake user_id, Snowflake role_id,
                                          const Reason& reason) {
  record_locked(op, {{"guild_id", guild_id},
                     {"user_id", user_id},
                     {"role_id", role_id},
                     {"reason", reason_json(reason)}});
  maybe_fail_locked(op);
  auto& state = guild_locked(guild_id);
  const Role* role = state.guild.get_role(role_id);
  // An unknown role or member answers 404 before permissions are looked at; only then do the
  // checks for kManageRoles and for the role's height follow.
  if (role == nullptr) throw NotFound(codes::kUnknownRole, "Unknown Role");
  Member& member = member_locked(state, user_id);
  require_guild_permission_locked(state, Permissions::kManageRoles);
  require_role_below_bot_locked(state, *role);
  return member;
}

void MemoryBackend::add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                             const Reason& reason) {
  std::lock_guard lock(mutex_);
  Member& member = role_change_locked("add_role", guild_id, user_id, role_id, reason);
  // Giving a role the member already has succeeds without adding it twice.
  if (!member.has_role(role_id)) member.role_ids.push_back(role_id);
}

void MemoryBackend::remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                                const Reason& reason) {
  std::lock_guard lock(mutex_);
  auto& ids = role_change_locked("remove_role", guild_id, user_id, role_id, reason).role_ids;
  // Taking away a role the member does not have leaves the list as it is and raises nothing.
  ids.erase(std::remove(ids.begin(), ids.end(), role_id), ids.end());
}

Role MemoryBackend::create_role(Snowflake guild_id, const RoleCreate& spec, const Reason& reason) {
  std::lock_guard lock(mutex_);
  record_locked("create_role",
                {{"guild_id", guild_id}, {"name", spec.name}, {"reason", reason_json(reason)}});
  maybe_fail_locked("create_role");
  auto& state = guild_locked(guild_id);
  require_guild_permission_locked(state, Permissions::kManageRoles);
  if (spec.name.empty() || kit::code_point_length(spec.name) > limits::kRoleName) {
    invalid_form_body("name");
  }
  Role role;
  role.id = next_id_locked();
  role.name = spec.name;
  role.color = spec.color;
  role.permissions = spec.permissions;
  role.mentionable = spec.mentionable;
  role.hoist = spec.hoist;
  role.position = 1;  // new roles start just above @everyone
  // Makes room at position 1 by moving the others up. With a role at 1 and the bot's at 50, they
  // become 2 and 51 and the new one takes 1, so the bot stays above it and can hand it out. The
  // @everyone role keeps its place at the bottom.
  for (auto& other : state.guild.roles) {
    if (other.id != state.guild.id) ++other.position;
  }
  state.guild.roles.push_back(role);
  return role;
}

Channel MemoryBackend::create_channel(Snowflake guild_id, const ChannelCreate& spec,
                                      const Reason& reason) {
  std::lock_guard lock(mutex_);
  // The overwrites are recorded in full, so a test can check each allow and deny value;
  // edit_channel records only how many there were.
  kit::Json overwrites = kit::Json::array();
  for (const auto& ow : spec.overwrites) {
    overwrites.push_back({{"id", ow.id},
                          {"type", static_cast<int>(ow.target)},
                          {"allow", ow.allow.value},
                          {"deny", ow.deny.value}});
  }
  record_locked("create_channel",
                {{"guild_id", guild_id},
                 {"name", spec.name},
                 {"type", static_cast<int>(spec.type)},
                 {"category_id", spec.category_id ? kit::Json(*spec.category_id) : kit::Json()},
                 {"overwrites", overwrites},
                 {"reason", reason_json(reason)}});
  maybe_fail_locked("create_channel");
  auto& state = guild_locked(guild_id);
  require_guild_permission_locked(state, Permissions::kManageChannels);
  // Runs before the names and the category are checked, so a request that breaks both kinds of
  // rule answers 403 and not 400.
  require_grantable_overwrites_locked(state, spec.overwrites);
  check_channel_name(spec.name);
  if (spec.topic) check_channel_topic(*spec.topic);
  if (spec.category_id) {
    // The lookup stays within this guild, so a category of another guild is refused just like a
    // channel that is no category.
    const Channel* category = state.guild.get_channel(*spec.category_id);
    if (category == nullptr || category->type != ChannelType::category) {
      invalid_form_body("parent_id");
    }
  }
  Channel channel;
  channel.id = next_id_locked();
  channel.guild_id = guild_id;
  channel.name = spec.name;
  channel.type = spec.type;
  channel.category_id = spec.category_id;
  // A topic given for a type that has none is dropped silently, although its length has already
  // been checked above.
  if (channel.has_topic()) channel.topic = spec.topic;
  channel.overwrites = spec.overwrites;
  // Without a position the channel goes to the end: a guild with 3 channels gives the new one
  // position 3. Channels already at a given position are not moved.
  channel.position = spec.position.value_or(static_cast<int>(state.guild.channels.size()));
  if (channel.type == ChannelType::voice || channel.type == ChannelType::stage_voice) {
    channel.bitrate = 64000;
  }
  state.guild.channels.push_back(channel);
  return channel;
}

Channel MemoryBackend::edit_channel(Snowflake channel_id, const ChannelEdit& edit,
                                    const Reason& reason) {
  std::lock_guard lock(mutex_);
  kit::Json detail = {{"channel_id", channel_id}, {"reason", reason_json(reason)}};
  if (edit.name) detail["name"] = *edit.name;
  if (edit.topic) detail["topic"] = *edit.topic;
  // Two levels again: an unset outer optional leaves the category alone, and a set one with
  // nothing inside takes the channel out of its category, recorded as null.
  if (edit.category_id)
    detail["category_id"] = *edit.category_id ? kit::Json(**edit.category_id) : kit::Json();
  if (edit.position) detail["position"] = *edit.position;
  if (edit.overwrites) detail["overwrites"] = edit.overwrites->size();
  record_locked("edit_channel", detail);
  maybe_fail_locked("edit_channel");
  Snowflake guild_id = 0;
  Channel& channel = channel_locked(channel_id, &guild_id);
  require_guild_permission_locked(guild_locked(guild_id), Permissions::kManageChannels);
  if (edit.overwrites)
    require_grantable_overwrites_locked(guild_locked(guild_id), *edit.overwrites);
  // The remaining checks stand before the first assignment, so a bad topic cannot leave a channel
  // that is already renamed.
  if (edit.name) check_channel_name(*edit.name);
  if (edit.topic) check_channel_topic(*edit.topic);
  if (edit.name) channel.name = *edit.name;
  // For a type without a topic the new text is ignored rather than refused.
  if (edit.topic && channel.has_topic()) channel.topic = *edit.topic;
  if (edit.category_id) channel.category_id = *edit.category_id;
  if (edit.overwrites) channel.overwrites = *edit.overwrites;
  if (edit.position) channel.position = *edit.position;
  return channel;
}

void MemoryBackend::delete_channel(Snowflake channel_id, const Reason& reason) {
  std::lock_guard lock(mutex_);
  record_locked("delete_channel", {{"channel_id", channel_id}, {"reason", reason_json(reason)}});
  maybe_fail_locked("delete_channel");
  Snowflake guild_id = 0;
  channel_locked(channel_id, &guild_id);
  // Cannot fail here, since channel_locked has just found the channel in this guild and the lock
  // is still held.
  auto& state = guild_locked(guild_id);
  require_guild_permission_locked(state, Permissions::kManageChannels);
  auto& channels = state.guild.channels;
  channels.erase(std::remove_if(channels.begin(), channels.end(),
                                [&](const Channel& c) { return c.id == channel_id; }),
                 channels.end());
  // The messages go with the channel, so a later fetch_message there answers "Unknown Channel".
  messages_.erase(channel_id);
}

kit::Json MemoryBackend::bulk_overwrite_commands(std::optional<Snowflake> guild_id,
                                                 const kit::Json& commands) {
  std::lock_guard lock(mutex_);
  record_locked(
      "bulk_overwrite_commands",
      {{"guild_id", guild_id ? kit::Json(*guild_id) : kit::Json()}, {"count", commands.size()}});
  maybe_fail_locked("bulk_overwrite_commands");
  // Called only for its exception: an unknown guild ends in NotFound before anything is stored.
  if (guild_id) guild_locked(*guild_id);
  // Exactly 100 commands pass and 101 are refused, with the previous list still in place.
  if (commands.size() > 100) {
    invalid_form_body("too many commands");
  }
  kit::Json confirmed = kit::Json::array();
  for (const auto& command : commands) {
    kit::Json stored = command;
    // Each overwrite gives every command a new id, even one sent again unchanged, so ids from an
    // earlier call must not be kept. They are written as text, the way Discord's JSON carries
    // them.
    stored["id"] = id_text(next_id_locked());
    stored["application_id"] = id_text(bot_user_.id);
    if (guild_id) stored["guild_id"] = id_text(*guild_id);
    confirmed.push_back(std::move(stored));
  }
  if (guild_id) {
    // Replaces the whole list: commands left out of the call are gone, and an empty array removes
    // them all. The other scope is not touched.
    guild_commands_[*guild_id] = confirmed;
  } else {
    global_commands_ = confirmed;
  }
  return confirmed;
}

// --- interactions ---

Interaction MemoryBackend::click(Snowflake channel_id, Snowflake message_id, const User& user,
                                 std::string custom_id, ComponentType type,
                                 std::vector<std::string> values) {
  Interaction interaction;
  {
    std::lock_guard lock(mutex_);
    Snowflake guild_id = 0;
    // In a direct message guild_id stays 0, and the interaction then carries neither a guild nor a
    // member.
    if (guild_of_channel_locked(channel_id) != nullptr) channel_locked(channel_id, &guild_id);
    // The message must exist, so a click on a deleted one throws NotFound before any event goes
    // out. The interaction keeps a copy, taken at the time of the click.
    interaction.message = find_message_locked(channel_id, message_id);
    if (guild_id != 0) {
      interaction.guild_id = guild_id;
      // A user the guild does not list can still click; `member` then stays unset.
      if (const Member* m = guild_locked(guild_id).guild.get_member(user.id)) {
        interaction.member = *m;
      }
    }
  }
  interaction.type = InteractionType::component;
  interaction.channel_id = channel_id;
  interaction.user = user;
  interaction.data.custom_id = std::move(custom_id);
  interaction.data.component_type = type;
  interaction.data.values = std::move(values);
  // Buttons carry no values and skip this check, which also means that a button's custom id is not
  // compared with the message. The lock is taken again because the first scope has released it.
  if (type != ComponentType::button) {
    std::lock_guard lock(mutex_);
    resolve_choice_locked(interaction, interaction.guild_id.value_or(0));
  }
  return deliver(interaction);
}

void MemoryBackend::resolve_choice_locked(Interaction& interaction, Snowflake guild_id) const {
  const auto& data = interaction.data;
  // A custom id that is not on the message gives null, and the checks against the select are then
  // skipped; roles and channels must still exist in the guild.
  const kit::Json* component = interaction.message
                                   ? find_component(interaction.message->components, data.custom_id)
                                   : nullptr;
  if (component != nullptr) {
    if (component->value("type", 0) != static_cast<int>(data.component_type)) {
      impossible_choice("the component is of another type");
    }
    const auto count = static_cast<int>(data.values.size());
    // Bounds missing from the component count as 1, so such a select takes exactly one value. With
    // bounds of 0 and 3, an empty choice passes and four values are refused.
    if (count < component->value("min_values", 1) || count > component->value("max_values", 1)) {
      impossible_choice("the number of choices lies outside the select's bounds");
    }
    if (data.component_type == ComponentType::string_select) {
      const kit::Json options = component->value("options", kit::Json::array());
      for (const auto& value : data.values) {
        // Each chosen value must be one of the options offered, which catches a test that selects
        // something the user could not have seen.
        const bool offered = std::any_of(options.begin(), options.end(), [&](const auto& option) {
          return option.value("value", "") == value;
        });
        if (!offered) impossible_choice("the select offers no value " + value);
      }
    }
  }
  // Only roles and channels are looked up in the guild, so the other kinds finish here with
  // `resolved` untouched.
  if (data.component_type != ComponentType::role_select &&
      data.component_type != ComponentType::channel_select) {
    return;
  }
  // Stays null for a direct message, where guild_id is 0; any chosen role or channel is then
  // refused as one the guild lacks.
  const Guild* guild = nullptr;
  for (const auto& state : guilds_) {
    if (state.guild.id == guild_id) guild = &state.guild;
  }
  std::vector<int> channel_types;
  if (component != nullptr && component->contains("channel_types")) {
    channel_types = (*component)["channel_types"].get<std::vector<int>>();
  }
  ResolvedData resolved;
  for (const auto& value : data.values) {
    const std::optional<Snowflake> id = parse_id(value);
    if (data.component_type == ComponentType::role_select) {
      const Role* role = id && guild ? guild->get_role(*id) : nullptr;
      if (role == nullptr) impossible_choice("the guild has no role " + value);
      resolved.roles[role->id] = *role;
      continue;
    }
    const Channel* channel = id && guild ? guild->get_channel(*id) : nullptr;
    if (channel == nullptr) impossible_choice("the guild has no channel " + value);
    // An empty list means that the select accepts channels of every type.
    if (!channel_types.empty() &&
        std::find(channel_types.begin(), channel_types.end(), static_cast<int>(channel->type)) ==
            channel_types.end()) {
      impossible_choice("the select offers no channel of this type");
    }
    // Only the fields of a resolved channel are copied; a handler that needs the topic or the
    // overwrites must fetch the channel.
    Channel partial;
    partial.id = channel->id;
    partial.guild_id = channel->guild_id;
    partial.name = channel->name;
    partial.type = channel->type;
    partial.category_id = channel->category_id;
    resolved.channels[partial.id] = std::move(partial);
  }
  // Assigned only after each value has been accepted, so no half-filled result is left when a
  // choice is refused.
  interaction.data.resolved = std::move(resolved);
}

Interaction MemoryBackend::invoke_command(std::optional<Snowflake> guild_id, Snowflake channel_id,
                                          const User& user, std::string name, kit::Json options) {
  Interaction interaction;
  interaction.type = InteractionType::application_command;
  interaction.guild_id = guild_id;
  interaction.channel_id = channel_id;
  interaction.user = user;
  interaction.data.command_name = std::move(name);
  interaction.data.options = std::move(options);
  // An unknown guild throws here, before delivery. The command name is not compared with the
  // registered commands, so a handler can be tried without a sync.
  if (guild_id) {
    std::lock_guard lock(mutex_);
    if (const Member* m = guild_locked(*guild_id).guild.get_member(user.id)) {
      interaction.member = *m;
    }
  }
  return deliver(interaction);
}

Interaction MemoryBackend::submit_modal(std::optional<Snowflake> guild_id, Snowflake channel_id,
                                        const User& user, std::string custom_id,
                                        std::map<std::string, std::string> fields,
                                        std::optional<Snowflake> message_id) {
  Interaction interaction;
  interaction.type = InteractionType::modal_submit;
  interaction.guild_id = guild_id;
  interaction.channel_id = channel_id;
  interaction.user = user;
  interaction.data.custom_id = std::move(custom_id);
  interaction.data.fields = std::move(fields);
  {
    std::lock_guard lock(mutex_);
    auto origin = modal_origins_.find(interaction.data.custom_id);
    // A message named by the caller wins over the one remembered when the modal was opened. With
    // neither, the interaction carries no message, and an answer that updates one is refused.
    if (message_id) {
      interaction.message = find_message_locked(channel_id, *message_id);
    } else if (origin != modal_origins_.end()) {
      interaction.message = find_message_locked(origin->second.first, origin->second.second);
    }
    // The remembered origin serves one submission, whichever message was used; opening the modal
    // again records a new one.
    if (origin != modal_origins_.end()) modal_origins_.erase(origin);
    if (guild_id) {
      if (const Member* m = guild_locked(*guild_id).guild.get_member(user.id)) {
        interaction.member = *m;
      }
    }
  }
  return deliver(interaction);
}

Interaction MemoryBackend::deliver(Interaction interaction) {
  {
    std::lock_guard lock(mutex_);
    if (interaction.id == 0) interaction.id = next_id_locked();
    interaction.application_id = bot_user_.id;
    if (interaction.token.empty()) interaction.token = kit::token_urlsafe(24);
    // Stamped from the simulated clock, because the response window and the token lifetime are
    // later measured against that clock.
    interaction.created_at = epoch_ + offset_;
    InteractionState state;
    state.interaction = interaction;
    // Registered before the event is posted: on the loop's thread the handler runs inside post()
    // and may answer at once, which would otherwise end in "Unknown interaction".
    interactions_[interaction.id] = std::move(state);
  }
  post([interaction](GatewayHandler& h) { h.handle_interaction(interaction); });
  // The returned copy shares its State with the one the handler received, so the caller can see
  // through is_answered() whether it was marked as answered.
  return interaction;
}

MemoryBackend::InteractionState& MemoryBackend::interaction_locked(const Interaction& interaction) {
  // Found by id alone. The entry holds the backend's own view of the answer, separate from the
  // State that the copies of the interaction share.
  auto it = interactions_.find(interaction.id);
  if (it == interactions_.end()) {
    throw NotFound(codes::kUnknownInteraction, "Unknown interaction");
  }
  return it->second;
}

void MemoryBackend::check_token_lifetime_locked(const InteractionState& state) const {
  // The limit itself is still valid: at exactly 15 minutes the token works, and a millisecond
  // later the call ends in NotFound.
  if (epoch_ + offset_ - state.interaction.created_at > kInteractionTokenLifetime) {
    throw NotFound(10015, "Unknown Webhook");
  }
}

std::optional<Message> MemoryBackend::create_interaction_response(
    const Interaction& interaction, const InteractionCallback& answer) {
  std::lock_guard lock(mutex_);
  kit::Json detail = {{"interaction", interaction.id},
                      {"kind", static_cast<int>(answer.kind)},
                      {"ephemeral", answer.ephemeral}};
  // The fields of the payload are merged into the same record as the interaction id, so answers()
  // can find the call and a test can read what was sent.
  if (answer.message != nullptr) detail.update(describe_payload(*answer.message));
  if (answer.edit != nullptr) detail.update(describe_edit(*answer.edit));
  if (answer.modal != nullptr) detail["modal"] = answer.modal->to_json();
  record_locked("interaction_response", detail);
  maybe_fail_locked("interaction_response");
  InteractionState& state = interaction_locked(interaction);
  // Checked before the time window, so a second answer gets kInteractionAlreadyAcknowledged even
  // when it also comes too late.
  if (state.responded) {
    throw HTTPException(400, codes::kInteractionAlreadyAcknowledged,
                        "Interaction has already been acknowledged.");
  }
  // At exactly 3 seconds the answer is still accepted; at 3001 milliseconds it is refused as
  // unknown.
  if (epoch_ + offset_ - state.interaction.created_at > kInteractionResponseWindow) {
    throw NotFound(codes::kUnknownInteraction, "Unknown interaction");
  }
  // Reads the interaction as it was delivered, so changes a handler makes to its own copy do not
  // redirect the answer.
  const Interaction& origin = state.interaction;
  const Snowflake channel_id = origin.channel_id.value_or(0);
  std::optional<Message> result;
  switch (answer.kind) {
    case ResponseKind::message: {
      validate_payload(*answer.message);
      MessagePayload payload = *answer.message;
      // The flag of the callback decides, not the one in the payload.
      payload.ephemeral = answer.ephemeral;
      Message message = build_message_locked(channel_id, origin.guild_id, payload);
      store_message_locked(message);
      state.original = message;
      result = message;
      break;
    }
    case ResponseKind::deferred_message: {
      // A deferred answer stores an empty message, so that edit_original_response has something to
      // fill in later. `result` stays empty because nothing has been said yet. The placeholder's
      // visibility is fixed here, since an edit does not change it.
      MessagePayload placeholder;
      placeholder.ephemeral = answer.ephemeral;
      Message message = build_message_locked(channel_id, origin.guild_id, placeholder);
      store_message_locked(message);
      state.original = message;
      break;
    }
    case ResponseKind::deferred_update:
    case ResponseKind::update_message: {
      if (!origin.message || (origin.type != InteractionType::component &&
                              origin.type != InteractionType::modal_submit)) {
        throw HTTPException(400, 40004, "Interaction has no message to update");
      }
      // Searched for again by id, because the copy in the interaction may be out of date and the
      // message may have been deleted since the click.
      Message& target = find_message_locked(origin.message->channel_id, origin.message->id);
      // A deferred update changes nothing visible, yet the clicked message still becomes the
      // original, so a later edit_original_response edits that message.
      if (answer.kind == ResponseKind::update_message) {
        validate_edit(*answer.edit);
        apply_edit_locked(target, *answer.edit);
        result = target;
      }
      state.original = target;
      break;
    }
    case ResponseKind::modal:
      // A modal leaves state.original unset, so edit_original_response and original_response find
      // nothing to work on after it.
      if (origin.type == InteractionType::modal_submit) {
        invalid_form_body("a modal cannot answer a modal");
      }
      answer.modal->validate();
      // Its submission comes from the message of the clicked component.
      if (origin.type == InteractionType::component && origin.message) {
        // Keyed by the modal's custom id, so opening another modal with the same id replaces the
        // remembered message.
        modal_origins_[answer.modal->custom_id()] = {origin.message->channel_id,
                                                     origin.message->id};
      }
      break;
  }
  // Set only after the switch has finished: an answer that was refused leaves the interaction
  // open, and the handler may try again within the window.
  state.responded = true;
  state.kind = answer.kind;
  return result;
}

Message MemoryBackend::create_followup(const Interaction& interaction,
                                       const MessagePayload& payload) {
  std::lock_guard lock(mutex_);
  kit::Json detail = describe_payload(payload);
  detail["interaction"] = interaction.id;
  record_locked("followup", detail);
  maybe_fail_locked("followup");
  InteractionState& state = interaction_locked(interaction);
  // A follow-up needs an initial answer first; a deferred one or a modal counts as well.
  if (!state.responded) throw NotFound(10015, "Unknown Webhook");
  check_token_lifetime_locked(state);
  validate_payload(payload);
  const Snowflake channel_id = state.interaction.channel_id.value_or(0);
  // Follow-ups take their visibility from their own payload and do not replace state.original, so
  // any number can be sent while edits still reach the first answer.
  Message message = build_message_locked(channel_id, state.interaction.guild_id, payload);
  store_message_locked(message);
  return message;
}

Message MemoryBackend::edit_original_response(const Interaction& interaction,
                                              const MessageEdit& edit) {
  std::lock_guard lock(mutex_);
  kit::Json detail = describe_edit(edit);
  detail["interaction"] = interaction.id;
  record_locked("edit_original_response", detail);
  maybe_fail_locked("edit_original_response");
  InteractionState& state = interaction_locked(interaction);
  // Both an interaction without an answer and one answered with a modal end here as "Unknown
  // Message".
  if (!state.responded || !state.original)
    throw NotFound(codes::kUnknownMessage, "Unknown Message");
  check_token_lifetime_locked(state);
  validate_edit(edit);
  Message& target = find_message_locked(state.original->channel_id, state.original->id);
  apply_edit_locked(target, edit);
  // The saved copy is refreshed so that it matches the stored message; lookups use only its ids.
  state.original = target;
  return target;
}

Message MemoryBackend::original_response(const Interaction& interaction) {
  std::lock_guard lock(mutex_);
  // This lookup is neither recorded nor open to a planned fault, unlike the other requests on an
  // interaction.
  InteractionState& state = interaction_locked(interaction);
  if (!state.original) throw NotFound(codes::kUnknownMessage, "Unknown Message");
  check_token_lifetime_locked(state);
  // Returns the message as it is now and not the saved copy, so edits made through edit_message
  // show up; if it was deleted, this throws NotFound.
  return find_message_locked(state.original->channel_id, state.original->id);
}

// --- the record ---

std::vector<RecordedCall> MemoryBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<RecordedCall> MemoryBackend::calls(const std::string& op) const {
  std::lock_guard lock(mutex_);
  // Keeps the order of the calls, and includes those that failed, since recording comes before the
  // checks.
  std::vector<RecordedCall> out;
  for (const auto& call : calls_) {
    if (call.op == op) out.push_back(call);
  }
  return out;
}

void MemoryBackend::clear_calls() {
  std::lock_guard lock(mutex_);
  // Clears the record only; messages, guilds and planned faults remain, so a test can set up its
  // world first and then count calls from zero.
  calls_.clear();
}

std::vector<RecordedCall> MemoryBackend::answers(Snowflake interaction_id) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedCall> out;
  for (const auto& call : calls_) {
    // Selects by the "interaction" key rather than by operation name, so initial answers,
    // follow-ups and edits of the original come back together in the order they were made.
    if (call.detail.is_object() && call.detail.contains("interaction") &&
        call.detail["interaction"] == interaction_id) {
      out.push_back(call);
    }
  }
  return out;
}

}  // namespace kd::discord
