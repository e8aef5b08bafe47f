#pragma once

// The Instagram check every five minutes while the bot runs, the first at the first ready event.
// The Graph API call runs on a worker; the sends and records follow on the bot's loop. Runs never
// overlap.

#include <chrono>
#include <memory>

#include "bot/bot.hpp"
#include "bot/social/service.hpp"
#include "bot/social/worker.hpp"
#include "discord/client.hpp"
#include "discord/event_loop.hpp"

namespace kd::bot::social {

class SocialScheduler final : public SchedulerLoop {
 public:
  static constexpr std::chrono::minutes INTERVAL{5};

  // Builds its service (which creates social_storage.json while it is missing).
  explicit SocialScheduler(discord::Bot& bot);
  SocialScheduler(discord::Bot& bot, SocialService service,
                  std::chrono::milliseconds interval = INTERVAL);
  ~SocialScheduler() override;

  // On the bot's loop.
  bool is_running() const override { return timer_ != nullptr; }
  void start() override;
  void cancel() override;

  // One run; `done` runs on the loop at its end.
  void social_loop(std::function<void()> done = {});

  discord::Bot& bot;
  SocialService service;

 private:
  void tick();

  std::chrono::milliseconds interval_;
  bool run_active_ = false;
  std::unique_ptr<discord::LoopTimer> timer_;
  LoopWorker worker_;  // last: joined before the rest goes
};

// For bot_wiring().social_scheduler.
std::shared_ptr<SchedulerLoop> make_social_scheduler(discord::Bot& bot);

}  // namespace kd::bot::social
