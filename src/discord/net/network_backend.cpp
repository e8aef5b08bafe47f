/*
 * Joins Discord's REST calls and its gateway into one backend and keeps a cache of guilds that the
 * gateway's events update. Requests pass through call(), which works in place on a plain thread
 * but hands the work to a pool when the caller runs an event loop, so that the loop keeps turning.
 * Events arrive on the gateway thread, change the cache under mutex_ and are then posted to the
 * handler on the bot's loop. Ready is held back until the guilds READY listed have come or a grace
 * wait has run out. login() has to succeed before connect(); close() ends waiting calls and
 * detaches the handler, and a later login() opens the backend again.
 */
#include "discord/net/network_backend.hpp"

#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "discord/errors.hpp"
#include "discord/event_loop.hpp"
#include "discord/net/wire.hpp"
#include "kit/cancel.hpp"

namespace kd::discord::net {

namespace {

// Replaces an entry with the same id where it stands and appends a new one otherwise, so a
// repeated event leaves no duplicate.
template <class T, class Id>
void upsert(std::vector<T>& list, T item, Id id_of) {
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const T& existing) { return id_of(existing) == id_of(item); });
  if (it == list.end()) {
    list.push_back(std::move(item));
  } else {
    *it = std::move(item);
  }
}

// An id that is not in the list changes nothing, so a delete event for something never cached is
// harmless.
template <class T, class Id>
void erase_id(std::vector<T>& list, Snowflake id, Id id_of) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const T& e) { return id_of(e) == id; }),
             list.end());
}

// Gives 0 for a missing key, and callers treat 0 as "no id".
Snowflake id_field(const kit::Json& json, const char* key) {
  return json.is_object() && json.contains(key) ? snowflake_of(json[key]) : 0;
}

// Options of a command as a flat object by name; subcommands add their names to the command's.
void flatten_options(const kit::Json& options, std::string& name, kit::Json& out) {
  if (!options.is_array()) return;
  for (const auto& option : options) {
    const int type = option.value("type", 0);
    // Types 1 and 2 are a subcommand and a subcommand group. For the command "role" with
    // subcommand "add" and its option user = "5", name grows to "role add" and out becomes
    // {"user": "5"}.
    if (type == 1 || type == 2) {
      name += ' ' + option.value("name", std::string());
      flatten_options(option.value("options", kit::Json::array()), name, out);
    } else if (option.contains("value")) {
      out[option.value("name", std::string())] = option["value"];
    }
  }
}

}  // namespace

// Empty when the variable is not set; connect() then asks Discord for the address.
std::string gateway_url_setting() {
  const char* value = std::getenv("KAVODRELL_DISCORD_GATEWAY_URL");
  return value != nullptr ? value : "";
}

// Reads Discord's JSON leniently: an absent part leaves its field empty or at a default, so that
// the different kinds of interaction can share one type.
Interaction interaction_from_json(const kit::Json& json) {
  Interaction interaction;
  interaction.id = id_field(json, "id");
  interaction.application_id = id_field(json, "application_id");
  interaction.token = json.value("token", std::string());
  interaction.type = static_cast<InteractionType>(json.value("type", 3));
  if (const Snowflake guild = id_field(json, "guild_id"); guild != 0) interaction.guild_id = guild;
  if (const Snowflake channel = id_field(json, "channel_id"); channel != 0) {
    interaction.channel_id = channel;
  }
  // In a guild Discord sends the user inside "member", in a direct message as "user". Either way
  // interaction.user is filled, so later code need not tell the two apart.
  if (json.contains("member") && json["member"].is_object()) {
    interaction.member = member_from_json(json["member"]);
    interaction.user = interaction.member->user;
  } else if (json.contains("user") && json["user"].is_object()) {
    interaction.user = user_from_json(json["user"]);
  }
  if (json.contains("message") && json["message"].is_object()) {
    interaction.message = message_from_json(json["message"]);
  }
  const kit::Json data = json.value("data", kit::Json::object());
  if (!data.is_object()) return interaction;
  InteractionData& out = interaction.data;
  out.custom_id = data.value("custom_id", std::string());
  out.component_type = static_cast<ComponentType>(data.value("component_type", 2));
  if (data.contains("values") && data["values"].is_array()) {
    for (const auto& value : data["values"]) {
      // A value that is not a string is kept as its JSON text, so 7 becomes "7".
      out.values.push_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
  }
  if (const auto resolved = data.value("resolved", kit::Json::object()); resolved.is_object()) {
    if (resolved.contains("roles") && resolved["roles"].is_object()) {
      // The ids are the keys of the object and arrive as text, so each is wrapped as JSON for
      // snowflake_of.
      for (const auto& [key, role] : resolved["roles"].items()) {
        out.resolved.roles[snowflake_of(kit::Json(key))] = role_from_json(role);
      }
    }
    if (resolved.contains("channels") && resolved["channels"].is_object()) {
      for (const auto& [key, channel] : resolved["channels"].items()) {
        // Resolved channels are given the interaction's guild, or 0 outside a guild.
        out.resolved.channels[snowflake_of(kit::Json(key))] =
            channel_from_json(channel, interaction.guild_id.value_or(0));
      }
    }
  }
  if (interaction.type == InteractionType::application_command ||
      interaction.type == InteractionType::autocomplete) {
    // Has to be set before the options are flattened, because subcommand names are appended to it.
    out.command_name = data.value("name", std::string());
    flatten_options(data.value("options", kit::Json::array()), out.command_name, out.options);
  }
  if (interaction.type == InteractionType::modal_submit && data.contains("components")) {
    for (const auto& row : data["components"]) {
      // A modal's row holds either a list under "components" or a single input under "component".
      // The single one is wrapped in an array so that one loop reads both; a row with neither adds
      // nothing.
      const kit::Json inner = row.contains("components")  ? row["components"]
                              : row.contains("component") ? kit::Json::array({row["component"]})
                                                          : kit::Json::array();
      for (const auto& input : inner) {
        // Keyed by custom_id: an input without a value gives an empty string, and a repeated id
        // keeps the last value.
        out.fields[input.value("custom_id", std::string())] = input.value("value", std::string());
      }
    }
  }
  // The moment of parsing on this machine's monotonic clock, not Discord's creation time.
  interaction.created_at = std::chrono::steady_clock::now();
  return interaction;
}

// Where events go. Posted closures share ownership of it and do not hold the backend, so one that
// runs late still finds valid memory; a null handler tells it to do nothing.
struct NetworkBackend::Target {
  std::mutex mutex;
  GatewayHandler* handler = nullptr;
  std::shared_ptr<EventLoop> loop;
};

// Holds back the ready report after a READY. The gateway thread and the grace timers on the bot's
// loop both use it, hence the mutex.
struct NetworkBackend::Readiness {
  std::mutex mutex;
  std::set<Snowflake> pending;
  bool awaiting = false;
  std::uint64_t generation = 0;  // which grace wait may report

  // Whether ready is to be reported now: when nothing is missing, or for the latest grace wait.
  bool take(std::optional<std::uint64_t> grace) {
    std::lock_guard lock(mutex);
    if (!awaiting) return false;
    // Without a number this asks whether the list is empty. With one it asks whether that wait is
    // still the latest: at generation 3, a wait carrying 2 gets false, while the one carrying 3
    // reports even though guilds are missing.
    if (grace ? *grace != generation : !pending.empty()) return false;
    // Cleared under the same lock as the check, so of two callers racing here only one reports
    // ready.
    awaiting = false;
    pending.clear();
    return true;
  }
};

// client_ is built through rest_options(), which reads options_ and target_, so those two have to
// be declared before it in the class.
NetworkBackend::NetworkBackend(NetworkBackendOptions options)
    : options_(std::move(options)),
      target_(std::make_shared<Target>()),
      readiness_(std::make_shared<Readiness>()),
      latency_(std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN())),
      client_(rest_options()),
      api_(client_),
      workers_(std::make_unique<QThreadPool>()) {
  // One worker per call the loop waits for; nested waits each hold one.
  workers_->setMaxThreadCount(32);
}

NetworkBackend::NetworkBackend()
    : NetworkBackend([] {
        NetworkBackendOptions options;
        options.rest.base_url = api_url_setting();
        options.gateway_url = gateway_url_setting();
        return options;
      }()) {}

// Closing comes first so that running calls are told to stop. Waiting for the pool then keeps api_
// and client_ alive until the last worker is done with them.
NetworkBackend::~NetworkBackend() {
  close();
  workers_->waitForDone();
}

RestOptions NetworkBackend::rest_options() {
  RestOptions rest = options_.rest;
  // Captures the target and the caller's hook, not this. The caller's hook runs first; before
  // connect() has set a handler, post_to drops the failure.
  rest.on_unauthorized = [target = target_, hook = options_.rest.on_unauthorized] {
    if (hook) hook();
    post_to(target, [](GatewayHandler& h) {
      h.handle_connection_failure(std::make_exception_ptr(LoginFailure(kTokenRefusedText)));
    });
  };
  return rest;
}

template <class F>
auto NetworkBackend::call(F work) -> decltype(work()) {
  using R = decltype(work());
  if constexpr (std::is_void_v<R>) {
    run_call(work);
  } else {
    // An optional lets R lack a default constructor. It is filled whenever run_call returns,
    // because failed work leaves by an exception.
    std::optional<R> out;
    run_call([&] { out.emplace(work()); });
    return std::move(*out);
  }
}

void NetworkBackend::run_call(const std::function<void()>& work) {
  std::stop_token stopped;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock because login() may replace stop_. This call stays tied to the source
    // that was current when it began.
    stopped = stop_.get_token();
  }
  if (stopped.stop_requested()) throw ClientClosed();
  // The backend's close and the caller's own cancellation both end the call.
  std::stop_source call;
  // Both callbacks refer to `call`, so they are declared after it and are unregistered before it
  // is destroyed.
  const std::stop_callback on_close(stopped, [&call] { call.request_stop(); });
  const std::stop_callback on_cancel(kit::CancelScope::current(), [&call] { call.request_stop(); });
  try {
    // A thread without an event loop can simply block here. A loop's thread must not, or its
    // events would stall for the length of the request.
    if (EventLoop::current() == nullptr) {
      const kit::CancelScope scope(call.get_token());
      work();
    } else {
      run_on_worker(work, call.get_token());
    }
  } catch (const kit::Cancelled&) {
    // If the backend was closed, the cancellation is reported as ClientClosed; the caller's own
    // cancellation passes through unchanged.
    if (stopped.stop_requested()) throw ClientClosed();
    throw;
  }
}

void NetworkBackend::run_on_worker(const std::function<void()>& work, std::stop_token token) {
  struct Pending {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    QEventLoop* waiting = nullptr;
  };
  // Shared, because the worker may still be releasing the mutex when the caller has already seen
  // done and returned.
  auto pending = std::make_shared<Pending>();
  QEventLoop waiting;
  pending->waiting = &waiting;
  // `work` refers to the caller's arguments: this function returns only after it has run.
  workers_->start([pending, &work, token = std::move(token)] {
    std::exception_ptr error;
    {
      // Opened on the worker around the work, so that the merged token is in force where the
      // request runs.
      const kit::CancelScope scope(token);
      try {
        work();
      } catch (...) {
        // An exception must not leave a pool task, so it is stored and thrown again on the
        // caller's thread.
        error = std::current_exception();
      }
    }
    std::lock_guard lock(pending->mutex);
    pending->error = error;
    pending->done = true;
    pending->finished.notify_all();
    // The quit is queued, not called directly: if the caller has not entered exec() yet, the event
    // waits in its queue and ends the loop once it turns.
    if (pending->waiting != nullptr) {
      QMetaObject::invokeMethod(pending->waiting, &QEventLoop::quit, Qt::QueuedConnection);
    }
  });
  std::unique_lock lock(pending->mutex);
  if (!pending->done) {
    lock.unlock();
    // Other events of this thread are handled meanwhile, so handlers can run, and even start
    // further calls, before this one returns. Callers must not rely on their state standing still
    // across a request.
    waiting.exec();
    lock.lock();
    // Also ended when the application quits every loop: then the call is waited for here.
    pending->finished.wait(lock, [&] { return pending->done; });
  }
  pending->waiting = nullptr;
  if (pending->error) std::rethrow_exception(pending->error);
}

User NetworkBackend::login(const std::string& token) {
  if (token.empty()) throw LoginFailure("Improper token has been passed.");
  {
    std::lock_guard lock(mutex_);
    // Makes a closed backend usable again. A source that has not been stopped is kept, so calls
    // already running can still be ended by close().
    if (stop_.stop_requested()) stop_ = std::stop_source();
  }
  client_.set_token(token);
  try {
    User user = call([&] { return api_.login(); });
    std::lock_guard lock(mutex_);
    // Stored only once Discord has accepted the token; connect() takes it from here.
    token_ = token;
    return user;
  } catch (...) {
    client_.clear_token();
    throw;
  }
}

// Replaces any gateway already running. The address and session budget come from Discord unless a
// fixed address is configured.
void NetworkBackend::connect(GatewayHandler& handler, std::shared_ptr<EventLoop> loop,
                             Intents intents) {
  std::string token;
  {
    std::lock_guard lock(mutex_);
    token = token_;
  }
  if (token.empty()) throw ClientClosed();
  GatewayOptions gateway;
  // The request supplies the session-start limit along with the address. With a configured address
  // no limit is known, and the gateway identifies without a budget.
  if (options_.gateway_url.empty()) {
    auto info = call([&] { return api_.gateway_bot(); });
    gateway.url = std::move(info.url);
    gateway.session_start_limit = info.session_start_limit;
  } else {
    gateway.url = options_.gateway_url;
  }
  gateway.intents = intents.value;
  // The value belongs to the backend, so latency() can be read whether or not a gateway exists.
  gateway.latency = latency_;
  gateway.on_event = [this](GatewayEvent event) { on_event(std::move(event)); };
  // Runs after the other fields are filled, so it can override each of them, on_event included.
  if (options_.tune_gateway) options_.tune_gateway(gateway);
  {
    // Set before the gateway starts, since post_to discards events while there is no handler.
    std::lock_guard lock(target_->mutex);
    target_->handler = &handler;
    target_->loop = std::move(loop);
  }
  if (gateway_) gateway_->stop();
  // Done after the old gateway has stopped, so that it cannot write a late measurement over the
  // NaN.
  latency_->store(std::numeric_limits<double>::quiet_NaN());
  gateway_ = std::make_unique<Gateway>(std::move(gateway));
  gateway_->start(std::move(token));
}

// The order matters: waiting calls are released, the handler is detached, and then the gateway
// thread is ended. A second close() finds nothing left to do.
void NetworkBackend::close() {
  std::stop_source stop;
  {
    std::lock_guard lock(mutex_);
    // Copies of a stop_source share one state, so a request made on the copy reaches the calls
    // that took their token from stop_.
    stop = stop_;
  }
  stop.request_stop();  // its callbacks wake the waits, outside the lock
  {
    // The lock ends with this block. gateway_->stop() waits for the gateway thread, which may
    // itself need this mutex in post_to, so holding it there could deadlock.
    std::lock_guard lock(target_->mutex);
    target_->handler = nullptr;
    target_->loop.reset();
  }
  if (gateway_) {
    gateway_->stop();
    gateway_.reset();
  }
  latency_->store(std::numeric_limits<double>::quiet_NaN());
}

// In seconds; NaN while no gateway has had a heartbeat acknowledged.
double NetworkBackend::latency() const { return latency_->load(); }

// Hands an event from whichever thread it arises on to the bot's loop.
void NetworkBackend::post_to(const std::shared_ptr<Target>& target,
                             std::function<void(GatewayHandler&)> event) {
  std::shared_ptr<EventLoop> loop;
  {
    std::lock_guard lock(target->mutex);
    if (target->handler == nullptr) return;
    loop = target->loop;
  }
  if (!loop) return;
  loop->call_soon_threadsafe([target, event = std::move(event)] {
    GatewayHandler* handler = nullptr;
    {
      std::lock_guard lock(target->mutex);
      // Looked up again when the event runs, because close() may have detached the handler while
      // it was queued. The call is made outside the lock, so that a handler may itself call
      // something that takes this mutex.
      handler = target->handler;
    }
    if (handler != nullptr) event(*handler);
  });
}

void NetworkBackend::post_ready(const std::shared_ptr<Target>& target) {
  post_to(target, [](GatewayHandler& h) { h.handle_ready(); });
}

// Called once without an id after READY and then for each guild that arrives or drops out. Say
// READY lists A and B: a grace wait starts, A's arrival replaces it with a fresh one, and B's
// empties the list and reports ready at once. If B never comes, the wait begun at A's arrival
// reports instead.
void NetworkBackend::guild_arrived(std::optional<Snowflake> guild_id) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(readiness_->mutex);
    // Once ready has been reported, guilds that come later, such as one the bot has just joined,
    // need nothing here.
    if (!readiness_->awaiting) return;
    if (guild_id) readiness_->pending.erase(*guild_id);
    // A new number makes older grace waits fail in take(), so their timers need no cancelling.
    generation = ++readiness_->generation;
  }
  if (readiness_->take(std::nullopt)) {
    post_ready(target_);
    return;
  }
  std::shared_ptr<EventLoop> loop;
  {
    std::lock_guard lock(target_->mutex);
    loop = target_->loop;
  }
  if (!loop) return;
  // The grace wait runs on the bot's loop; a later arrival starts a new one, which voids this.
  loop->call_soon_threadsafe([weak = std::weak_ptr<EventLoop>(loop), grace = options_.ready_grace,
                              readiness = readiness_, target = target_, generation] {
    const auto running = weak.lock();
    if (!running || running->is_closed()) return;
    // With the loop's context object as receiver, the timer fires on the loop's thread and is
    // dropped if that object is destroyed first.
    QTimer::singleShot(grace, running->context(), [readiness, target, generation] {
      if (readiness->take(generation)) post_ready(target);
    });
  });
}

void NetworkBackend::on_event(GatewayEvent event) {
  switch (event.kind) {
    case GatewayEvent::Kind::ready: {
      std::set<Snowflake> listed;
      if (event.data.contains("guilds") && event.data["guilds"].is_array()) {
        std::lock_guard lock(mutex_);
        for (const auto& g : event.data["guilds"]) {
          const Snowflake id = id_field(g, "id");
          // A guild still cached from an earlier session is not waited for; only those the cache
          // lacks hold up ready.
          const bool known = std::any_of(guilds_.begin(), guilds_.end(),
                                         [&](const Guild& guild) { return guild.id == id; });
          if (id != 0 && !known) listed.insert(id);
        }
      }
      {
        std::lock_guard lock(readiness_->mutex);
        readiness_->awaiting = true;
        readiness_->pending = std::move(listed);
      }
      // With nothing missing this reports ready straight away, otherwise it starts the first grace
      // wait. The list is in place before any guild event is handled, because the gateway delivers
      // its events one after another.
      guild_arrived(std::nullopt);
      break;
    }
    case GatewayEvent::Kind::resumed:
      post_to(target_, [](GatewayHandler& h) { h.handle_resumed(); });
      break;
    case GatewayEvent::Kind::disconnect:
      post_to(target_, [](GatewayHandler& h) { h.handle_disconnect(); });
      break;
    case GatewayEvent::Kind::failure:
      post_to(target_,
              [error = event.error](GatewayHandler& h) { h.handle_connection_failure(error); });
      break;
    case GatewayEvent::Kind::dispatch:
      apply_dispatch(event.type, event.data);
      break;
  }
}

// Brings the cache up to date first and posts to the handler afterwards, so a handler that looks
// at the cache finds the change already made. Types without a branch are ignored.
void NetworkBackend::apply_dispatch(const std::string& type, const kit::Json& data) {
  if (!data.is_object()) return;
  const auto guild_id_of = [](const Guild& g) { return g.id; };
  const auto role_id_of = [](const Role& r) { return r.id; };
  const auto channel_id_of = [](const Channel& c) { return c.id; };
  const auto member_id_of = [](const Member& m) { return m.user.id; };
  const Snowflake guild_id = id_field(data, "guild_id");
  // Holds mutex_ while `change` runs, so `change` must not call guilds(), guild() or channel(),
  // which lock it too. For a guild that is not cached nothing happens.
  auto with_guild = [&](Snowflake id, auto&& change) {
    std::lock_guard lock(mutex_);
    for (auto& guild : guilds_) {
      if (guild.id == id) change(guild);
    }
  };
  if (type == "GUILD_CREATE") {
    // A guild in an outage comes as {id, unavailable: true}: it counts as arrived for ready, and
    // joins the caches once it comes again in full.
    const Snowflake id = id_field(data, "id");
    if (!data.value("unavailable", false)) {
      std::lock_guard lock(mutex_);
      // Replaces a cached guild as a whole, with its roles, channels and members.
      upsert(guilds_, guild_from_json(data), guild_id_of);
    }
    // Outside the lock above and for outages too, so that an unavailable guild does not hold up
    // ready.
    if (id != 0) guild_arrived(id);
  } else if (type == "GUILD_UPDATE") {
    const Guild update = guild_from_json(data);
    // Copies single fields and not the whole guild, because an update carries no channel or member
    // lists and would wipe the cached ones. An empty role list leaves the roles as they are.
    with_guild(update.id, [&](Guild& guild) {
      guild.name = update.name;
      guild.icon = update.icon;
      guild.owner_id = update.owner_id;
      if (!update.roles.empty()) guild.roles = update.roles;
    });
  } else if (type == "GUILD_DELETE") {
    // unavailable: an outage, the caches keep the guild; without it the bot has left. Either way
    // ready no longer waits for it.
    const Snowflake id = id_field(data, "id");
    const bool outage = data.value("unavailable", false);
    if (!outage) {
      std::lock_guard lock(mutex_);
      erase_id(guilds_, id, guild_id_of);
    }
    if (id != 0) guild_arrived(id);
    // Only a real departure is reported; in an outage the handler hears nothing.
    if (!outage) post_to(target_, [id](GatewayHandler& h) { h.handle_guild_removed(id); });
  } else if (type == "GUILD_ROLE_CREATE" || type == "GUILD_ROLE_UPDATE") {
    const Role role = role_from_json(data.value("role", kit::Json::object()));
    with_guild(guild_id, [&](Guild& guild) { upsert(guild.roles, role, role_id_of); });
  } else if (type == "GUILD_ROLE_DELETE") {
    const Snowflake role_id = id_field(data, "role_id");
    with_guild(guild_id, [&](Guild& guild) { erase_id(guild.roles, role_id, role_id_of); });
  } else if (type == "CHANNEL_CREATE" || type == "CHANNEL_UPDATE") {
    const Channel channel = channel_from_json(data, guild_id);
    with_guild(guild_id, [&](Guild& guild) { upsert(guild.channels, channel, channel_id_of); });
  } else if (type == "CHANNEL_DELETE") {
    const Snowflake channel_id = id_field(data, "id");
    with_guild(guild_id,
               [&](Guild& guild) { erase_id(guild.channels, channel_id, channel_id_of); });
    post_to(target_, [channel_id](GatewayHandler& h) { h.handle_channel_deleted(channel_id); });
  } else if (type == "GUILD_MEMBER_ADD" || type == "GUILD_MEMBER_UPDATE") {
    const Member member = member_from_json(data);
    with_guild(guild_id, [&](Guild& guild) {
      upsert(guild.members, member, member_id_of);
      // Only a join raises the count, and only where it is known; an update of an existing member
      // leaves it.
      if (type == "GUILD_MEMBER_ADD" && guild.member_count) ++*guild.member_count;
    });
    if (type == "GUILD_MEMBER_ADD") {
      post_to(target_,
              [guild_id, member](GatewayHandler& h) { h.handle_member_join(guild_id, member); });
    }
  } else if (type == "GUILD_MEMBER_REMOVE") {
    const Snowflake user_id = id_field(data.value("user", kit::Json::object()), "id");
    with_guild(guild_id, [&](Guild& guild) {
      erase_id(guild.members, user_id, member_id_of);
      // Stops at zero, so the count cannot turn negative.
      if (guild.member_count && *guild.member_count > 0) --*guild.member_count;
    });
  } else if (type == "MESSAGE_DELETE" || type == "MESSAGE_DELETE_BULK") {
    std::vector<Snowflake> ids;
    // A single deletion has "id" and a bulk one "ids"; both end up in one list, so the handler has
    // one path for them.
    if (type == "MESSAGE_DELETE") ids.push_back(id_field(data, "id"));
    if (const auto list = data.find("ids"); list != data.end() && list->is_array()) {
      for (const auto& id : *list) ids.push_back(snowflake_of(id));
    }
    post_to(target_, [channel_id = id_field(data, "channel_id"), ids](GatewayHandler& h) {
      h.handle_messages_deleted(channel_id, ids);
    });
  } else if (type == "MESSAGE_CREATE") {
    post_to(target_,
            [message = message_from_json(data)](GatewayHandler& h) { h.handle_message(message); });
  } else if (type == "INTERACTION_CREATE") {
    // The lambda is mutable so that it can move its stored interaction into the handler.
    post_to(target_, [interaction = interaction_from_json(data)](GatewayHandler& h) mutable {
      h.handle_interaction(std::move(interaction));
    });
  }
}

// Returns a copy taken under the lock: a snapshot that later events do not change.
std::vector<Guild> NetworkBackend::guilds() const {
  std::lock_guard lock(mutex_);
  return guilds_;
}

std::optional<Guild> NetworkBackend::guild(Snowflake guild_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& guild : guilds_) {
    if (guild.id == guild_id) return guild;
  }
  return std::nullopt;
}

std::optional<Channel> NetworkBackend::channel(Snowflake channel_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& guild : guilds_) {
    // The pointer leads into guilds_, so the channel is copied before the lock is released.
    if (const Channel* found = guild.get_channel(channel_id)) return *found;
  }
  return std::nullopt;
}

// Asks Discord, where channel() only reads the cache, and does not store the answer there. The
// lambdas here and below may capture by reference, since call() returns only after the work has
// ended; after close() they throw ClientClosed.
Channel NetworkBackend::fetch_channel(Snowflake channel_id) {
  return call([&] { return api_.fetch_channel(channel_id); });
}
Message NetworkBackend::send_message(Snowflake channel_id, const MessagePayload& payload) {
  return call([&] { return api_.send_message(channel_id, payload); });
}
Message NetworkBackend::send_direct_message(Snowflake user_id, const MessagePayload& payload) {
  return call([&] { return api_.send_direct_message(user_id, payload); });
}
Message NetworkBackend::edit_message(Snowflake channel_id, Snowflake message_id,
                                     const MessageEdit& edit) {
  return call([&] { return api_.edit_message(channel_id, message_id, edit); });
}
void NetworkBackend::delete_message(Snowflake channel_id, Snowflake message_id,
                                    const Reason& reason) {
  // The lambda returns nothing, which selects the branch of call() without a result.
  call([&] { api_.delete_message(channel_id, message_id, reason); });
}
Message NetworkBackend::fetch_message(Snowflake channel_id, Snowflake message_id) {
  return call([&] { return api_.fetch_message(channel_id, message_id); });
}
std::vector<Message> NetworkBackend::history(Snowflake channel_id, std::size_t limit,
                                             bool oldest_first) {
  return call([&] { return api_.history(channel_id, limit, oldest_first); });
}
std::vector<Message> NetworkBackend::history_after(Snowflake channel_id, Snowflake after,
                                                   std::size_t limit) {
  return call([&] { return api_.history_after(channel_id, after, limit); });
}
Member NetworkBackend::fetch_member(Snowflake guild_id, Snowflake user_id) {
  return call([&] { return api_.fetch_member(guild_id, user_id); });
}
void NetworkBackend::add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                              const Reason& reason) {
  // The cached member is not touched here; its roles change once the gateway reports the member's
  // update.
  call([&] { api_.add_role(guild_id, user_id, role_id, reason); });
}
void NetworkBackend::remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                                 const Reason& reason) {
  call([&] { api_.remove_role(guild_id, user_id, role_id, reason); });
}
Role NetworkBackend::create_role(Snowflake guild_id, const RoleCreate& role, const Reason& reason) {
  return call([&] { return api_.create_role(guild_id, role, reason); });
}
Channel NetworkBackend::create_channel(Snowflake guild_id, const ChannelCreate& channel,
                                       const Reason& reason) {
  // The new channel is returned to the caller but joins the cache only with the gateway's
  // CHANNEL_CREATE, so channel() may not find it right away.
  return call([&] { return api_.create_channel(guild_id, channel, reason); });
}
Channel NetworkBackend::edit_channel(Snowflake channel_id, const ChannelEdit& edit,
                                     const Reason& reason) {
  return call([&] { return api_.edit_channel(channel_id, edit, reason); });
}
void NetworkBackend::delete_channel(Snowflake channel_id, const Reason& reason) {
  call([&] { api_.delete_channel(channel_id, reason); });
}
kit::Json NetworkBackend::bulk_overwrite_commands(std::optional<Snowflake> guild_id,
                                                  const kit::Json& commands) {
  return call([&] { return api_.bulk_overwrite_commands(guild_id, commands); });
}
std::optional<Message> NetworkBackend::create_interaction_response(
    const Interaction& interaction, const InteractionCallback& answer) {
  // The result is itself an optional, which call() wraps in a second one; an empty answer
  // therefore reaches the caller as empty and is not mistaken for work that did not run.
  return call([&] { return api_.create_interaction_response(interaction, answer); });
}
Message NetworkBackend::create_followup(const Interaction& interaction,
                                        const MessagePayload& payload) {
  return call([&] { return api_.create_followup(interaction, payload); });
}
Message NetworkBackend::edit_original_response(const Interaction& interaction,
                                               const MessageEdit& edit) {
  return call([&] { return api_.edit_original_response(interaction, edit); });
}
Message NetworkBackend::original_response(const Interaction& interaction) {
  return call([&] { return api_.original_response(interaction); });
}

}  // namespace kd::discord::net
