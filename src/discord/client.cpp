/*
 * Stands between a Backend and the bot's own code. Calls to Discord first check that the client is
 * open, then go to the backend and bind the view of the message that comes back. Gateway events
 * arrive through the handle_ methods, which run the registered handlers, route interactions to
 * views, modals or the command tree, and end in hooks that Bot uses for extensions and prefix
 * commands. Log-in has to come before connect, and a closed client cannot be opened again. The
 * mutex guards the user and the connection failure; views, modals and handlers are kept without it
 * and rely on a single thread.
 */
#include "discord/client.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>

#include "discord/errors.hpp"
#include "kit/errors.hpp"

namespace kd::discord {

namespace {

// A function-local static exists from its first use, so a module can be registered even from
// another file's static initialiser.
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, ExtensionSetup>& registry() {
  static std::map<std::string, ExtensionSetup> modules;
  return modules;
}

}  // namespace

Client::Client(std::shared_ptr<Backend> backend, Intents intents, std::shared_ptr<EventLoop> loop)
    : backend_(std::move(backend)), intents_(intents), loop_(std::move(loop)), tree_(*this) {
  // Refused here because the later methods use both pointers without testing them.
  if (!backend_ || !loop_) throw kit::ValueError("Ein Discord-Client braucht Backend und Loop.");
}

Client::~Client() = default;

void Client::login(const std::string& token) {
  if (closed_) throw ClientClosed();
  User user = backend_->login(token);
  {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
  }
  // Set last, so a log-in that throws leaves the client logged out, and user_ is filled before the
  // other calls are let through.
  logged_in_ = true;
}

void Client::connect() {
  if (closed_) throw ClientClosed();
  if (!logged_in_) throw LoginFailure("Der Client ist nicht angemeldet.");
  // The backend gets a plain reference to this client for its events, so the client has to outlive
  // the connection.
  backend_->connect(*this, loop_, intents_);
}

void Client::close() {
  // The timer belongs to the loop's thread; a close from elsewhere leaves it to its own check.
  if (prune_timer_ && loop_->in_loop_thread()) prune_timer_->stop();
  // Only the first close gets past this line. The flag is up before the backend closes, so ready,
  // message and interaction events that arrive meanwhile are dropped.
  if (closed_.exchange(true)) return;
  ready_ = false;
  // A backend that fails to close must not keep the loop from being stopped, so its error is only
  // printed.
  try {
    backend_->close();
  } catch (...) {
    std::cerr << "Ignoring exception while closing: " << describe_failure(std::current_exception())
              << std::endl;
  }
  loop_->stop();
}

double Client::latency() const {
  // NaN stands for unknown here as well. It is unequal even to itself, so callers have to test
  // with std::isnan.
  if (!logged_in_) return std::numeric_limits<double>::quiet_NaN();
  return backend_->latency();
}

std::optional<User> Client::user() const {
  std::lock_guard lock(mutex_);
  return user_;
}

std::exception_ptr Client::connection_failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::vector<Guild> Client::guilds() const {
  // Before log-in the answer is empty instead of an error. closed_ is not tested, so the backend
  // is still asked after a close.
  if (!logged_in_) return {};
  return backend_->guilds();
}

std::optional<Guild> Client::get_guild(Snowflake guild_id) const {
  if (!logged_in_) return std::nullopt;
  return backend_->guild(guild_id);
}

std::optional<Channel> Client::get_channel(Snowflake channel_id) const {
  if (!logged_in_) return std::nullopt;
  return backend_->channel(channel_id);
}

// Handlers add up and run in the order they were added. The list has no lock, so add them before
// connecting or on the loop's thread.
void Client::on_ready(std::function<void()> handler) {
  ready_handlers_.push_back(std::move(handler));
}
void Client::on_resumed(std::function<void()> handler) {
  resumed_handlers_.push_back(std::move(handler));
}
void Client::on_disconnect(std::function<void()> handler) {
  disconnect_handlers_.push_back(std::move(handler));
}
void Client::on_interaction(std::function<void(Interaction&)> handler) {
  interaction_handlers_.push_back(std::move(handler));
}
void Client::on_member_join(std::function<void(Snowflake, const Member&)> handler) {
  member_join_handlers_.push_back(std::move(handler));
}
void Client::on_message(std::function<void(const Message&)> handler) {
  message_handlers_.push_back(std::move(handler));
}
// Unlike the event handlers there is just one: a later call replaces it, and an empty function
// brings back the output on stderr.
void Client::set_event_error_handler(
    std::function<void(const std::string&, std::exception_ptr)> handler) {
  event_error_handler_ = std::move(handler);
}

void Client::report_event_error(const std::string& event, std::exception_ptr error) {
  if (event_error_handler_) {
    event_error_handler_(event, error);
    return;
  }
  std::cerr << "Ignoring exception in " << event << ": " << describe_failure(error) << std::endl;
}

// Each handler has its own try block, so one that throws does not keep the rest from running. The
// arguments go by reference, so what one handler changes in an Interaction is seen by the next.
// The copied list also keeps the iteration valid when a handler registers another.
template <typename Handler, typename... Args>
void Client::fire(const std::string& event, const std::vector<Handler>& handlers, Args&... args) {
  // A handler added while the event runs waits for the next one.
  const auto snapshot = handlers;
  for (const auto& handler : snapshot) {
    try {
      handler(args...);
    } catch (...) {
      report_event_error(event, std::current_exception());
    }
  }
}

void Client::add_view(std::shared_ptr<View> view, std::optional<Snowflake> message_id) {
  if (!view) return;
  if (message_id) {
    Message message;
    // A click is matched by message id, so only that is filled in; the other fields keep their
    // defaults.
    message.id = *message_id;
    bind_view(view, message);
    return;
  }
  // Without a message id the custom_id alone leads a click to the view, so it has to stay the same
  // between runs.
  if (!view->is_persistent()) {
    throw kit::ValueError(
        "Eine dauerhafte View braucht eigene custom_ids und darf nicht ablaufen.");
  }
  persistent_.push_back(std::move(view));
}

std::vector<std::shared_ptr<View>> Client::persistent_views() const { return persistent_; }

std::vector<Snowflake> Client::bound_messages() const {
  std::vector<Snowflake> ids;
  ids.reserve(bound_.size());
  for (const auto& [message_id, bound] : bound_) ids.push_back(message_id);
  return ids;
}

// A view that is replaced is dropped without stop() or on_timeout(), because an edit may bind the
// same view to its own message again and must not end it. A view without children has nothing to
// click and is not kept.
void Client::bind_view(const std::shared_ptr<View>& view, const Message& message) {
  // One view per message: a new one replaces what answered there before, none unbinds it.
  bound_.erase(message.id);
  if (!view || view->children().empty()) return;
  // Binding counts as activity, so the time-out starts anew from this moment.
  view->refresh_deadline(backend_->now());
  // 0 means that no guild is known, as with a direct message.
  BoundView bound{view, message.channel_id, message.guild_id.value_or(0)};
  if (bound.guild_id == 0 && bound.channel_id != 0) {
    // REST answers may leave the guild out; the cache knows the channel's. It is read now, since
    // a guild that is removed later is gone from the cache by then.
    if (const std::optional<Channel> channel = backend_->channel(bound.channel_id)) {
      bound.guild_id = channel->guild_id;
    }
  }
  bound_.insert_or_assign(message.id, std::move(bound));
  start_pruning();
}

// The views are collected first and stopped after the walk, so nothing that stop() sets off can
// disturb the iteration over bound_.
template <typename Predicate>
void Client::unbind_where(Predicate gone) {
  std::vector<std::shared_ptr<View>> dropped;
  for (auto it = bound_.begin(); it != bound_.end();) {
    if (gone(it->first, it->second)) {
      dropped.push_back(std::move(it->second.view));
      it = bound_.erase(it);
    } else {
      ++it;
    }
  }
  // The message is gone, so there is nothing a time-out handler could still show.
  for (const auto& view : dropped) view->stop();
}

void Client::set_view_prune_interval(std::chrono::milliseconds interval) {
  prune_interval_ = interval;
  if (!prune_timer_) return;
  // Dropped first, since start_pruning() returns at once while a timer exists. Without a running
  // timer the new interval simply waits for the next one.
  prune_timer_.reset();
  start_pruning();
}

// bind_view() calls this every time, so an existing timer is left running. The timer can only be
// made on the loop's thread; a view bound elsewhere goes without one until a later bind on the
// loop, though a late click is still caught in dispatch_component().
void Client::start_pruning() {
  if (prune_timer_ || closed_ || !loop_->in_loop_thread() || loop_->is_closed()) return;
  prune_timer_ = std::make_unique<LoopTimer>(*loop_, prune_interval_, true, [this] {
    if (!closed_) prune_views();
  });
}

// The clock is read once, so all views are judged against the same moment. The copied pointers
// keep the ended views alive after their entries are erased.
void Client::prune_views() {
  const auto now = backend_->now();
  std::vector<std::shared_ptr<View>> ended;
  for (auto it = bound_.begin(); it != bound_.end();) {
    if (it->second.view->is_finished() || it->second.view->expired(now)) {
      ended.push_back(it->second.view);
      it = bound_.erase(it);
    } else {
      ++it;
    }
  }
  // Only now: a time-out handler may edit its message and so bind views again.
  for (const auto& view : ended) retire_view(view);
}

// Both callers take the view out of bound_ first, so on_timeout() may bind its message again
// without that being undone here. A view that had already finished gets no time-out call, and one
// whose handler throws is stopped all the same.
void Client::retire_view(const std::shared_ptr<View>& view) {
  if (!view->is_finished()) {
    try {
      view->on_timeout();
    } catch (...) {
      report_event_error("on_timeout", std::current_exception());
    }
  }
  view->stop();
}

// dispatch_modal() finds the modal again by its custom_id. A second one under the same custom_id
// takes the place of the first, and null is ignored.
void Client::remember_modal(std::shared_ptr<Modal> modal) {
  if (modal) modals_[modal->custom_id()] = std::move(modal);
}

// A client that has not logged in yet is reported as closed too.
void Client::require_open() const {
  if (closed_ || !logged_in_) throw ClientClosed();
}

Message Client::send_message(Snowflake channel_id, MessagePayload payload) {
  require_open();
  // Only answers to interactions can be ephemeral. The payload is a copy, so the caller's flag
  // stays as it was.
  payload.ephemeral = false;
  Message message = backend_->send_message(channel_id, payload);
  // The message id is known only from the backend's answer, so a send that throws leaves nothing
  // bound.
  if (payload.view) bind_view(payload.view, message);
  return message;
}

Message Client::send_direct_message(Snowflake user_id, MessagePayload payload) {
  require_open();
  payload.ephemeral = false;
  Message message = backend_->send_direct_message(user_id, payload);
  if (payload.view) bind_view(payload.view, message);
  return message;
}

Message Client::edit_message(Snowflake channel_id, Snowflake message_id, MessageEdit edit) {
  require_open();
  Message message = backend_->edit_message(channel_id, message_id, edit);
  // Two levels: no value leaves the current binding alone, a null view inside the value unbinds
  // the message, and a real view replaces what was bound.
  if (edit.view) bind_view(*edit.view, message);
  return message;
}

void Client::delete_message(Snowflake channel_id, Snowflake message_id, const Reason& reason) {
  require_open();
  backend_->delete_message(channel_id, message_id, reason);
  // Unbinds at once instead of waiting for the gateway. When the event for the same message
  // follows, it finds nothing and does no harm.
  handle_messages_deleted(channel_id, {message_id});
}

Channel Client::fetch_channel(Snowflake channel_id) {
  require_open();
  return backend_->fetch_channel(channel_id);
}

Message Client::fetch_message(Snowflake channel_id, Snowflake message_id) {
  require_open();
  return backend_->fetch_message(channel_id, message_id);
}

std::vector<Message> Client::history(Snowflake channel_id, std::size_t limit, bool oldest_first) {
  require_open();
  return backend_->history(channel_id, limit, oldest_first);
}

// Stops at the first page that is not full. With pages of 100, 250 messages take three calls (100,
// 100, 50); 200 also take three, because only the empty third page shows that the second was the
// last.
std::vector<Message> Client::full_history(Snowflake channel_id) {
  require_open();
  std::vector<Message> all;
  Snowflake after = 0;
  for (;;) {
    std::vector<Message> page = backend_->history_after(channel_id, after, limits::kHistoryPage);
    if (page.empty()) break;
    // Pages come oldest first, so the last id is the highest so far and the next page begins right
    // above it.
    after = page.back().id;
    const bool last = page.size() < limits::kHistoryPage;
    all.insert(all.end(), std::make_move_iterator(page.begin()),
               std::make_move_iterator(page.end()));
    if (last) break;
  }
  return all;
}

Member Client::fetch_member(Snowflake guild_id, Snowflake user_id) {
  require_open();
  return backend_->fetch_member(guild_id, user_id);
}

void Client::add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                      const Reason& reason) {
  require_open();
  backend_->add_role(guild_id, user_id, role_id, reason);
}

void Client::remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                         const Reason& reason) {
  require_open();
  backend_->remove_role(guild_id, user_id, role_id, reason);
}

Role Client::create_role(Snowflake guild_id, const RoleCreate& role, const Reason& reason) {
  require_open();
  return backend_->create_role(guild_id, role, reason);
}

Channel Client::create_channel(Snowflake guild_id, const ChannelCreate& channel,
                               const Reason& reason) {
  require_open();
  return backend_->create_channel(guild_id, channel, reason);
}

Channel Client::edit_channel(Snowflake channel_id, const ChannelEdit& edit, const Reason& reason) {
  require_open();
  return backend_->edit_channel(channel_id, edit, reason);
}

void Client::delete_channel(Snowflake channel_id, const Reason& reason) {
  require_open();
  backend_->delete_channel(channel_id, reason);
  // The views of the channel's messages are dropped now; the gateway's own event then finds none
  // left.
  handle_channel_deleted(channel_id);
}

void Client::respond(Interaction& interaction, const InteractionCallback& answer,
                     std::shared_ptr<View> view, std::shared_ptr<Modal> modal) {
  require_open();
  auto& state = *interaction.state();
  if (state.responded) throw InteractionResponded();
  std::optional<Message> message = backend_->create_interaction_response(interaction, answer);
  // Set only after the backend has accepted the answer, so one that throws can be tried again.
  // From here on another respond() throws InteractionResponded.
  state.responded = true;
  state.kind = answer.kind;
  // Has to come before the message test, since showing a modal brings back no message.
  if (modal) remember_modal(std::move(modal));
  if (!message) return;
  // An update rebinds only when its edit names a view. Otherwise the buttons on the message are
  // unchanged and the view bound to them goes on answering; a null view in the edit unbinds it.
  if (answer.kind == ResponseKind::update_message) {
    if (answer.edit != nullptr && answer.edit->view) bind_view(view, *message);
  } else if (view) {
    bind_view(view, *message);
  }
}

// The ephemeral flag is passed on as it is, unlike in send_message(), because a follow-up belongs
// to an interaction.
Message Client::followup(Interaction& interaction, const MessagePayload& payload) {
  require_open();
  Message message = backend_->create_followup(interaction, payload);
  if (payload.view) bind_view(payload.view, message);
  return message;
}

Message Client::edit_original(Interaction& interaction, const MessageEdit& edit) {
  require_open();
  Message message = backend_->edit_original_response(interaction, edit);
  if (edit.view) bind_view(*edit.view, message);
  return message;
}

// ready_ is up before the handlers run, so they already see a ready client. Discord reports ready
// again for each new session, so handlers and extensions must bear a repeated call.
void Client::handle_ready() {
  if (closed_) return;
  ready_ = true;
  fire("on_ready", ready_handlers_);
  after_ready();
}

// after_ready() is left out, so the extensions' on_ready() does not run again for a session that
// merely continues.
void Client::handle_resumed() {
  if (closed_) return;
  ready_ = true;
  fire("on_resumed", resumed_handlers_);
}

// closed_ is not tested, so the handlers also hear of a disconnect that arrives during or after
// close().
void Client::handle_disconnect() {
  ready_ = false;
  fire("on_disconnect", disconnect_handlers_);
}

void Client::handle_interaction(Interaction interaction) {
  if (closed_) return;
  // Bound before anything else, so that the handlers can already answer through this client.
  interaction.bind(*this);
  // The handlers run before the routing and on the same object. If one of them answers, a view or
  // command that calls respond() afterwards gets InteractionResponded.
  fire("on_interaction", interaction_handlers_, interaction);
  try {
    switch (interaction.type) {
      case InteractionType::component:
        dispatch_component(interaction);
        break;
      case InteractionType::modal_submit:
        dispatch_modal(interaction);
        break;
      case InteractionType::application_command:
        tree_.invoke(interaction);
        break;
      default:
        break;
    }
  } catch (...) {
    report_event_error("on_interaction", std::current_exception());
  }
}

void Client::dispatch_component(Interaction& interaction) {
  const std::string& custom_id = interaction.data.custom_id;
  if (custom_id.empty()) return;
  const auto now = backend_->now();
  if (interaction.message) {
    if (auto it = bound_.find(interaction.message->id); it != bound_.end()) {
      // A copy of the pointer, because the handler may edit its message and so replace the entry
      // while the view is still running.
      std::shared_ptr<View> view = it->second.view;
      // The prune timer may not have come round yet. With a prune every 60 seconds and a deadline
      // at second 100, a click at second 110 still finds the view bound; it is retired here, and
      // the click goes on to the persistent views.
      if (view->expired(now) || view->is_finished()) {
        bound_.erase(it);
        retire_view(view);
      } else if (Item* item = view->find(custom_id)) {
        // Moved before the dispatch, so a click extends the view's time even if its handler
        // throws.
        view->refresh_deadline(now);
        view->dispatch(interaction, *item);
        return;
      }
    }
  }
  // Persistent views answer on every message, also on those sent before this run.
  const auto views = persistent_;
  // The copied list stays valid when a handler adds a view. The first view that knows the
  // custom_id takes the click, so the order of add_view() decides between two with the same one.
  for (const auto& view : views) {
    if (view->is_finished()) continue;
    if (Item* item = view->find(custom_id)) {
      view->dispatch(interaction, *item);
      return;
    }
  }
}

void Client::dispatch_modal(Interaction& interaction) {
  auto it = modals_.find(interaction.data.custom_id);
  // A modal that is not remembered, for instance one shown before a restart, is passed over in
  // silence.
  if (it == modals_.end()) return;
  std::shared_ptr<Modal> modal = it->second;
  // Taken out before on_submit(), so each showing is submitted once and a handler can show a new
  // modal under the same custom_id without losing it.
  modals_.erase(it);
  for (auto& input : modal->inputs()) {
    auto field = interaction.data.fields.find(input.custom_id);
    // A field that the submit lacks is set to empty text, so no earlier value of the input
    // remains.
    input.value = field == interaction.data.fields.end() ? std::string() : field->second;
  }
  // The modal handles standard exceptions itself; anything else thrown goes up to
  // handle_interaction() and is reported there.
  try {
    modal->on_submit(interaction);
  } catch (const std::exception& error) {
    modal->on_error(interaction, error);
  }
}

void Client::handle_member_join(Snowflake guild_id, const Member& member) {
  if (closed_) return;
  fire("on_member_join", member_join_handlers_, guild_id, member);
  after_member_join(guild_id, member);
}

void Client::handle_message(const Message& message) {
  if (closed_) return;
  fire("on_message", message_handlers_, message);
  after_message(message);
}

// Message ids are unique across channels, so the channel is not needed to find them.
void Client::handle_messages_deleted(Snowflake /*channel_id*/,
                                     const std::vector<Snowflake>& message_ids) {
  // Each id is looked up directly instead of walking all of bound_, and ids without a view are
  // skipped.
  std::vector<std::shared_ptr<View>> dropped;
  for (const Snowflake id : message_ids) {
    auto it = bound_.find(id);
    if (it == bound_.end()) continue;
    dropped.push_back(std::move(it->second.view));
    bound_.erase(it);
  }
  for (const auto& view : dropped) view->stop();
}

void Client::handle_channel_deleted(Snowflake channel_id) {
  unbind_where(
      [channel_id](Snowflake, const BoundView& bound) { return bound.channel_id == channel_id; });
}

// Bindings with guild id 0, such as those of direct messages, match no real guild and stay.
void Client::handle_guild_removed(Snowflake guild_id) {
  unbind_where(
      [guild_id](Snowflake, const BoundView& bound) { return bound.guild_id == guild_id; });
}

void Client::handle_connection_failure(std::exception_ptr error) {
  {
    // Stored before close() stops the loop, so whoever was waiting for the loop to end can already
    // read the reason.
    std::lock_guard lock(mutex_);
    failure_ = error;
  }
  close();
}

Bot::Bot(std::shared_ptr<Backend> backend, std::string prefix, Intents intents,
         std::shared_ptr<EventLoop> loop)
    : Client(std::move(backend), intents, std::move(loop)), prefix_(std::move(prefix)) {}

Bot::~Bot() = default;

void Bot::add_prefix_command(PrefixCommand command) {
  // Names are unique because the lookup returns the first match. An empty one is refused as well,
  // since no word of a message could call it.
  if (command.name.empty() || get_prefix_command(command.name) != nullptr) {
    throw kit::ValueError("Der Befehl " + command.name + " ist bereits registriert.");
  }
  prefix_commands_.push_back(std::move(command));
}

const PrefixCommand* Bot::get_prefix_command(const std::string& name) const {
  for (const auto& command : prefix_commands_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

void Bot::set_command_error_handler(std::function<void(Context&, const CommandError&)> handler) {
  command_error_handler_ = std::move(handler);
}

// With the prefix "!", the text "!give a b" runs the command "give" with the words "a" and "b".
// Messages by bots are passed over, which keeps two bots from answering each other endlessly. An
// empty prefix switches prefix commands off, as it would otherwise match every message.
void Bot::process_commands(const Message& message) {
  if (message.author.bot || prefix_.empty()) return;
  // A text shorter than the prefix compares unequal, so it needs no length test of its own.
  if (message.content.compare(0, prefix_.size(), prefix_) != 0) return;
  auto words = split_words(message.content.substr(prefix_.size()));
  if (words.empty()) return;
  const PrefixCommand* command = get_prefix_command(words.front());
  if (command == nullptr) return;  // unknown commands stay silent
  // The command's own name is removed, so the context holds just the arguments.
  words.erase(words.begin());
  Context context(*this, message, std::move(words));
  auto report = [&](const CommandError& error) {
    if (command_error_handler_) {
      command_error_handler_(context, error);
    } else {
      std::cerr << "Ignoring exception in command " << command->name << ": "
                << describe_failure(error) << std::endl;
    }
  };
  // The tests go from guild to permissions to the command's own checks, and the first failure ends
  // them. A check can therefore rely on the guild and permission rules being met.
  try {
    if (command->guild_only && !message.guild_id) throw NoPrivateMessage();
    if (command->required_permissions) {
      const auto guild = context.guild();
      const auto member = context.author_member();
      // A guild or member that cannot be found counts as lacking the permission.
      if (!guild || !member ||
          !guild->permissions_of(*member).has(command->required_permissions->value)) {
        throw MissingPermissions();
      }
    }
    for (const auto& check : command->checks) {
      if (!check(context)) {
        throw CheckFailure("The check functions for command " + command->name + " failed.");
      }
    }
  } catch (const CommandError& error) {
    report(error);
    return;
  }
  // A CommandError from the callback is reported as it is; anything else is wrapped in
  // CommandInvokeError, so the error handler deals with one family of types.
  try {
    command->callback(context);
  } catch (const CommandError& error) {
    report(error);
  } catch (...) {
    report(CommandInvokeError(std::current_exception()));
  }
}

void register_extension_module(const std::string& module, ExtensionSetup setup) {
  std::lock_guard lock(registry_mutex());
  // A second registration under the same name replaces the setup; bots that have already run the
  // old one keep what it did.
  registry()[module] = std::move(setup);
}

bool has_extension_module(const std::string& module) {
  std::lock_guard lock(registry_mutex());
  return registry().count(module) != 0;
}

void Bot::load_extension(const std::string& module) {
  if (is_loaded(module)) {
    throw ExtensionError("ExtensionAlreadyLoaded", "Extension '" + module + "' is already loaded.");
  }
  ExtensionSetup setup;
  {
    std::lock_guard lock(registry_mutex());
    auto it = registry().find(module);
    if (it == registry().end()) {
      throw ExtensionError("ExtensionNotFound", "Extension '" + module + "' could not be loaded.");
    }
    // Copied so that it can run without the lock, because a setup may load or register further
    // modules, which takes the same mutex.
    setup = it->second;
  }
  try {
    setup(*this);
  } catch (...) {
    throw ExtensionError("ExtensionFailed", "Extension '" + module + "' raised an error: " +
                                                describe_failure(std::current_exception()));
  }
  // Noted only after the setup has succeeded, so a module that failed does not count as loaded.
  loaded_modules_.push_back(module);
}

bool Bot::is_loaded(const std::string& module) const {
  return std::find(loaded_modules_.begin(), loaded_modules_.end(), module) != loaded_modules_.end();
}

// Takes ownership of the extension, which must not be null. One whose name is taken is refused and
// destroyed along with the argument.
void Bot::add_extension(std::unique_ptr<Extension> extension) {
  if (get_extension(extension->name()) != nullptr) {
    throw kit::ValueError("Die Erweiterung " + extension->name() + " ist bereits geladen.");
  }
  extensions_.push_back(std::move(extension));
}

Extension* Bot::get_extension(const std::string& name) const {
  for (const auto& extension : extensions_) {
    if (extension->name() == name) return extension.get();
  }
  return nullptr;
}

// The pointers stay owned by the bot. The hooks below walk this separate list, so an extension
// added during an event does not disturb them and first hears the next event.
std::vector<Extension*> Bot::extensions() const {
  std::vector<Extension*> out;
  for (const auto& extension : extensions_) out.push_back(extension.get());
  return out;
}

void Bot::after_ready() {
  for (auto* extension : extensions()) {
    // Caught for each extension, so one that fails does not keep the others from starting.
    try {
      extension->on_ready(*this);
    } catch (...) {
      report_event_error("on_ready", std::current_exception());
    }
  }
}

void Bot::after_member_join(Snowflake guild_id, const Member& member) {
  for (auto* extension : extensions()) {
    try {
      extension->on_member_join(*this, guild_id, member);
    } catch (...) {
      report_event_error("on_member_join", std::current_exception());
    }
  }
}

// Extensions see every message, also those by bots, and see it before a prefix command runs; the
// bot filter applies only in process_commands().
void Bot::after_message(const Message& message) {
  for (auto* extension : extensions()) {
    try {
      extension->on_message(*this, message);
    } catch (...) {
      report_event_error("on_message", std::current_exception());
    }
  }
  process_commands(message);
}

}  // namespace kd::discord
