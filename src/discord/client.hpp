#pragma once

// The Discord client and the command bot. Everything runs on the client's event loop; only the
// cache reads, is_ready(), is_closed() and latency() may be called from other threads.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discord/backend.hpp"
#include "discord/commands.hpp"
#include "discord/components.hpp"
#include "discord/event_loop.hpp"
#include "discord/interaction.hpp"
#include "discord/message.hpp"
#include "discord/models.hpp"

namespace kd::discord {

// How often message-bound views are checked for their time-out.
inline constexpr std::chrono::milliseconds kViewPruneInterval{1000};

class Client : public GatewayHandler {
 public:
  Client(std::shared_ptr<Backend> backend, Intents intents, std::shared_ptr<EventLoop> loop);
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Lifecycle.
  void login(const std::string& token);
  void connect();
  // Closes the connection and stops the loop; safe to call more than once.
  void close();
  bool is_closed() const { return closed_.load(); }
  bool is_ready() const { return ready_.load(); }
  double latency() const;
  std::optional<User> user() const;
  // Why the connection ended for good, when it did not end by close().
  std::exception_ptr connection_failure() const;
  EventLoop& loop() const { return *loop_; }
  const std::shared_ptr<EventLoop>& loop_ptr() const { return loop_; }
  Backend& backend() const { return *backend_; }
  Intents intents() const { return intents_; }

  // Caches.
  std::vector<Guild> guilds() const;
  std::optional<Guild> get_guild(Snowflake guild_id) const;
  std::optional<Channel> get_channel(Snowflake channel_id) const;
  // From Discord, for a channel the cache lacks.
  Channel fetch_channel(Snowflake channel_id);

  // Event handlers, called in the order they were added.
  void on_ready(std::function<void()> handler);
  void on_resumed(std::function<void()> handler);
  void on_disconnect(std::function<void()> handler);
  void on_interaction(std::function<void(Interaction&)> handler);
  void on_member_join(std::function<void(Snowflake, const Member&)> handler);
  void on_message(std::function<void(const Message&)> handler);
  // A failed event handler; the default writes "Ignoring exception in {event}" to the error stream.
  void set_event_error_handler(std::function<void(const std::string&, std::exception_ptr)> handler);

  // Views. Without a message id the view must be persistent and answers its custom ids on every
  // message; with one it answers only on that message, until it times out: expired views are
  // dropped (and told so) on a click and at every prune interval, on the backend's clock. A view
  // is also dropped (stopped, without a time-out notice) when its message goes: deleted by us or
  // as the gateway reports it, with its channel, or with its guild. Persistent views stay.
  void add_view(std::shared_ptr<View> view, std::optional<Snowflake> message_id = std::nullopt);
  void set_view_prune_interval(std::chrono::milliseconds interval);
  std::vector<std::shared_ptr<View>> persistent_views() const;
  // The messages that have a view bound to them, in ascending id order.
  std::vector<Snowflake> bound_messages() const;
  void remember_modal(std::shared_ptr<Modal> modal);

  CommandTree& tree() { return tree_; }

  // REST, with audit-log reasons where Discord records them.
  Message send_message(Snowflake channel_id, MessagePayload payload);
  Message send_direct_message(Snowflake user_id, MessagePayload payload);
  Message edit_message(Snowflake channel_id, Snowflake message_id, MessageEdit edit);
  void delete_message(Snowflake channel_id, Snowflake message_id, const Reason& reason = {});
  Message fetch_message(Snowflake channel_id, Snowflake message_id);
  std::vector<Message> history(Snowflake channel_id, std::size_t limit = 100,
                               bool oldest_first = false);
  // The whole history, oldest first, fetched page by page.
  std::vector<Message> full_history(Snowflake channel_id);
  Member fetch_member(Snowflake guild_id, Snowflake user_id);
  void add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                const Reason& reason = {});
  void remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                   const Reason& reason = {});
  Role create_role(Snowflake guild_id, const RoleCreate& role, const Reason& reason = {});
  Channel create_channel(Snowflake guild_id, const ChannelCreate& channel,
                         const Reason& reason = {});
  Channel edit_channel(Snowflake channel_id, const ChannelEdit& edit, const Reason& reason = {});
  void delete_channel(Snowflake channel_id, const Reason& reason = {});

  // Used by InteractionResponse and Interaction.
  void respond(Interaction& interaction, const InteractionCallback& answer,
               std::shared_ptr<View> view, std::shared_ptr<Modal> modal);
  Message followup(Interaction& interaction, const MessagePayload& payload);
  Message edit_original(Interaction& interaction, const MessageEdit& edit);

  // GatewayHandler.
  void handle_ready() override;
  void handle_resumed() override;
  void handle_disconnect() override;
  void handle_interaction(Interaction interaction) override;
  void handle_member_join(Snowflake guild_id, const Member& member) override;
  void handle_message(const Message& message) override;
  void handle_messages_deleted(Snowflake channel_id,
                               const std::vector<Snowflake>& message_ids) override;
  void handle_channel_deleted(Snowflake channel_id) override;
  void handle_guild_removed(Snowflake guild_id) override;
  void handle_connection_failure(std::exception_ptr error) override;

 protected:
  void require_open() const;
  void report_event_error(const std::string& event, std::exception_ptr error);
  template <typename Handler, typename... Args>
  void fire(const std::string& event, const std::vector<Handler>& handlers, Args&... args);
  // Lets `view` answer on the message alone; a null view leaves the message without one.
  void bind_view(const std::shared_ptr<View>& view, const Message& message);
  // Drops the message-bound views that timed out or stopped.
  void prune_views();
  virtual void after_ready() {}
  virtual void after_member_join(Snowflake, const Member&) {}
  virtual void after_message(const Message&) {}

 private:
  void dispatch_component(Interaction& interaction);
  void dispatch_modal(Interaction& interaction);
  // A view no longer bound: told of its time-out unless it stopped by itself.
  void retire_view(const std::shared_ptr<View>& view);
  // Drops the views bound to messages that `gone` picks; they are stopped, not told of a time-out.
  template <typename Predicate>
  void unbind_where(Predicate gone);
  void start_pruning();

  std::shared_ptr<Backend> backend_;
  Intents intents_;
  std::shared_ptr<EventLoop> loop_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> logged_in_{false};
  mutable std::mutex mutex_;  // user and failure, read by other threads
  std::optional<User> user_;
  std::exception_ptr failure_;

  std::vector<std::function<void()>> ready_handlers_;
  std::vector<std::function<void()>> resumed_handlers_;
  std::vector<std::function<void()>> disconnect_handlers_;
  std::vector<std::function<void(Interaction&)>> interaction_handlers_;
  std::vector<std::function<void(Snowflake, const Member&)>> member_join_handlers_;
  std::vector<std::function<void(const Message&)>> message_handlers_;
  std::function<void(const std::string&, std::exception_ptr)> event_error_handler_;

  // A view and where its message lies, so the message's channel or guild can take it along.
  struct BoundView {
    std::shared_ptr<View> view;
    Snowflake channel_id = 0;
    Snowflake guild_id = 0;  // 0: outside a guild, or not known
  };

  std::vector<std::shared_ptr<View>> persistent_;
  std::map<Snowflake, BoundView> bound_;  // by message id
  std::chrono::milliseconds prune_interval_ = kViewPruneInterval;
  std::unique_ptr<LoopTimer> prune_timer_;  // on the loop's thread, from the first bound view on
  std::map<std::string, std::shared_ptr<Modal>> modals_;
  CommandTree tree_;
};

class Extension;

// A client with prefix commands and extension modules loaded by name.
class Bot : public Client {
 public:
  Bot(std::shared_ptr<Backend> backend, std::string prefix, Intents intents,
      std::shared_ptr<EventLoop> loop);
  ~Bot() override;

  const std::string& prefix() const { return prefix_; }
  void add_prefix_command(PrefixCommand command);
  const PrefixCommand* get_prefix_command(const std::string& name) const;
  // Runs the prefix command a message names; refusals go to the command error handler.
  void process_commands(const Message& message);
  void set_command_error_handler(std::function<void(Context&, const CommandError&)> handler);

  // Loads a module registered with register_extension_module(); throws ExtensionError.
  void load_extension(const std::string& module);
  bool is_loaded(const std::string& module) const;
  void add_extension(std::unique_ptr<Extension> extension);
  Extension* get_extension(const std::string& name) const;
  std::vector<Extension*> extensions() const;

 protected:
  void after_ready() override;
  void after_member_join(Snowflake guild_id, const Member& member) override;
  void after_message(const Message& message) override;

 private:
  std::string prefix_;
  std::vector<PrefixCommand> prefix_commands_;
  std::function<void(Context&, const CommandError&)> command_error_handler_;
  std::vector<std::string> loaded_modules_;
  std::vector<std::unique_ptr<Extension>> extensions_;
};

// An extension class ("cog"): commands and listeners that a module adds to the bot.
class Extension {
 public:
  virtual ~Extension() = default;
  virtual std::string name() const = 0;
  virtual void on_ready(Bot&) {}
  virtual void on_member_join(Bot&, Snowflake /*guild_id*/, const Member&) {}
  virtual void on_message(Bot&, const Message&) {}
};

// Extension modules by name; the setup adds the module's extension classes to the bot.
using ExtensionSetup = std::function<void(Bot&)>;
void register_extension_module(const std::string& module, ExtensionSetup setup);
bool has_extension_module(const std::string& module);

}  // namespace kd::discord
