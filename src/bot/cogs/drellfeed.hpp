#pragma once

// Extension DrellFeed (module cogs.drellfeed): posts the new entries of the RSS and Atom feeds into
// the social media channel, every interval from the first ready event on, and on demand from the
// feed dashboard. Downloads run on a worker; back on the bot's loop each feed's new entries are
// sent, oldest first, and each is recorded in the feed cache once it was sent. A feed that fails
// (a refused message, say) is reported and tried again next run; the feeds after it go on.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "bot/social/manager.hpp"
#include "bot/social/worker.hpp"
#include "discord/client.hpp"
#include "discord/event_loop.hpp"

namespace kd::bot::cogs {

struct DrellFeedOptions {
  std::chrono::milliseconds interval{std::chrono::seconds(300)};
  discord::Snowflake channel_id = 0;  // SOCIAL_MEDIA_CHANNEL_ID
  // From SOCIAL_CHECK_INTERVAL and SOCIAL_MEDIA_CHANNEL_ID.
  static DrellFeedOptions from_config();
};

class DrellFeed final : public discord::Extension {
 public:
  static constexpr const char* NAME = "DrellFeed";
  static constexpr const char* MODULE = "cogs.drellfeed";

  // Loads the provider list once (a feed file that does not load fails the extension's load).
  DrellFeed(discord::Bot& bot, social::DrellFeedManager manager, DrellFeedOptions options);
  ~DrellFeed() override;

  std::string name() const override { return NAME; }
  // Starts the loop at the first ready event; its first run follows at once.
  void on_ready(discord::Bot& bot) override;

  // One run: reload, download on the worker, then on the loop send and record. `done` runs on the
  // loop at the end with the run's failure (the first feed's that failed), or none. Failures are
  // also written to the console.
  void refresh(std::function<void(std::exception_ptr)> done = {});
  // Stops the loop.
  void cog_unload();

  bool loop_running() const { return timer_ != nullptr; }
  social::DrellFeedManager& manager() { return manager_; }
  // Read at every run (a test may point the channel elsewhere).
  DrellFeedOptions& options() { return options_; }
  const social::LoopWorker& worker() const { return worker_; }

 private:
  void loop_tick();
  // Sends and records the new entries of one feed; throws what stopped it.
  void post_new(const social::ProviderPosts& provider);

  discord::Bot& bot_;
  social::DrellFeedManager manager_;
  DrellFeedOptions options_;
  bool loop_run_active_ = false;
  std::unique_ptr<discord::LoopTimer> timer_;
  social::LoopWorker worker_;  // last: joined before the rest goes
};

// The module's setup: adds DrellFeed over the standard files.
void setup_drellfeed(discord::Bot& bot);

}  // namespace kd::bot::cogs
