#pragma once

// The Backend that talks to Discord: REST for the calls, the gateway for events, and caches of
// the guilds filled from READY, GUILD_CREATE and the guild, role, channel and member events.
// The caches are guarded by one mutex, so any thread may read them; events are posted to the
// bot's loop. The token stays in memory, for the Authorization header and identify only.
//
// Ready is reported once every guild READY lists has arrived or been reported unavailable, or
// ready_grace after the last one arrived, so a guild in an outage never holds the bot back; a
// guild that comes later joins the caches as it comes.
//
// A REST call made on a running bot loop goes to a worker, and the loop goes on with its other
// events (interactions above all, which Discord drops unless answered within 3 s) until the
// answer is there, so waiting out a rate limit on one route holds up nothing else. Calls from
// other threads run where they are made. close() cancels every wait and request in flight: their
// callers get ClientClosed at once. A 401 on any call ends the run as a refused log-in.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "discord/backend.hpp"
#include "discord/net/gateway.hpp"
#include "discord/net/rest_api.hpp"
#include "discord/net/rest_client.hpp"

class QThreadPool;

namespace kd::discord::net {

// KAVODRELL_DISCORD_GATEWAY_URL; empty means: ask GET /gateway/bot.
std::string gateway_url_setting();

Interaction interaction_from_json(const kit::Json& json);

struct NetworkBackendOptions {
  RestOptions rest;
  std::string gateway_url;  // empty: GET /gateway/bot
  // How long after READY or the last guild that arrived ready waits for guilds still missing.
  std::chrono::milliseconds ready_grace{2000};
  // For tests: the gateway's waits.
  std::function<void(GatewayOptions&)> tune_gateway;
};

class NetworkBackend final : public Backend {
 public:
  explicit NetworkBackend(NetworkBackendOptions options);
  // Settings from the environment (KAVODRELL_DISCORD_API_URL, KAVODRELL_DISCORD_GATEWAY_URL).
  NetworkBackend();
  ~NetworkBackend() override;

  User login(const std::string& token) override;
  void connect(GatewayHandler& handler, std::shared_ptr<EventLoop> loop, Intents intents) override;
  void close() override;
  double latency() const override;

  std::vector<Guild> guilds() const override;
  std::optional<Guild> guild(Snowflake guild_id) const override;
  std::optional<Channel> channel(Snowflake channel_id) const override;
  Channel fetch_channel(Snowflake channel_id) override;

  Message send_message(Snowflake channel_id, const MessagePayload& payload) override;
  Message send_direct_message(Snowflake user_id, const MessagePayload& payload) override;
  Message edit_message(Snowflake channel_id, Snowflake message_id,
                       const MessageEdit& edit) override;
  void delete_message(Snowflake channel_id, Snowflake message_id, const Reason& reason) override;
  Message fetch_message(Snowflake channel_id, Snowflake message_id) override;
  std::vector<Message> history(Snowflake channel_id, std::size_t limit, bool oldest_first) override;
  std::vector<Message> history_after(Snowflake channel_id, Snowflake after,
                                     std::size_t limit) override;
  Member fetch_member(Snowflake guild_id, Snowflake user_id) override;
  void add_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                const Reason& reason) override;
  void remove_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                   const Reason& reason) override;
  Role create_role(Snowflake guild_id, const RoleCreate& role, const Reason& reason) override;
  Channel create_channel(Snowflake guild_id, const ChannelCreate& channel,
                         const Reason& reason) override;
  Channel edit_channel(Snowflake channel_id, const ChannelEdit& edit,
                       const Reason& reason) override;
  void delete_channel(Snowflake channel_id, const Reason& reason) override;
  kit::Json bulk_overwrite_commands(std::optional<Snowflake> guild_id,
                                    const kit::Json& commands) override;
  std::optional<Message> create_interaction_response(const Interaction& interaction,
                                                     const InteractionCallback& answer) override;
  Message create_followup(const Interaction& interaction, const MessagePayload& payload) override;
  Message edit_original_response(const Interaction& interaction, const MessageEdit& edit) override;
  Message original_response(const Interaction& interaction) override;

 private:
  struct Target;     // the handler and loop events go to
  struct Readiness;  // the guilds READY waits for

  static void post_to(const std::shared_ptr<Target>& target,
                      std::function<void(GatewayHandler&)> event);
  static void post_ready(const std::shared_ptr<Target>& target);
  void on_event(GatewayEvent event);
  void apply_dispatch(const std::string& type, const kit::Json& data);
  // A guild READY listed has arrived (or is unavailable): ready once none is missing, else
  // ready_grace later unless another one comes first.
  void guild_arrived(std::optional<Snowflake> guild_id);

  // Runs a REST call as the class comment says; kit::Cancelled from a stop becomes ClientClosed.
  template <class F>
  auto call(F work) -> decltype(work());
  void run_call(const std::function<void()>& work);
  void run_on_worker(const std::function<void()>& work, std::stop_token token);
  RestOptions rest_options();

  NetworkBackendOptions options_;
  std::shared_ptr<Target> target_;
  std::shared_ptr<Readiness> readiness_;
  // The heartbeat's round trip, read by status polls on any thread while the gateway may close.
  std::shared_ptr<std::atomic<double>> latency_;
  RestClient client_;
  RestApi api_;
  std::string token_;
  std::unique_ptr<Gateway> gateway_;
  std::unique_ptr<QThreadPool> workers_;

  mutable std::mutex mutex_;
  std::vector<Guild> guilds_;
  std::stop_source stop_;  // guarded by mutex_; a new one for each log-in after a close
};

}  // namespace kd::discord::net
