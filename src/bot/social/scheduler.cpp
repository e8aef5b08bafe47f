/*
 * Runs the Instagram check on a repeating timer. Each run reads the entries on the loop, fetches
 * the newest post on the worker and returns to the loop to send and record it. The run_active_
 * flag spans all three stages and is cleared through `done`, so every way out of social_loop has
 * to call it.
 */
#include "bot/social/scheduler.hpp"

#include <exception>
#include <utility>

namespace kd::bot::social {

namespace {

void report(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    print_line(std::string("[SocialScheduler] ") + e.what());
  } catch (...) {
    print_line("[SocialScheduler] Unbekannter Fehler");
  }
}

}  // namespace

SocialScheduler::SocialScheduler(discord::Bot& client)
    : SocialScheduler(client, SocialService::standard()) {}

SocialScheduler::SocialScheduler(discord::Bot& client, SocialService social_service,
                                 std::chrono::milliseconds interval)
    : bot(client),
      service(std::move(social_service)),
      interval_(interval),
      worker_(client.loop_ptr()) {}

SocialScheduler::~SocialScheduler() = default;

void SocialScheduler::start() {
  if (timer_) return;
  timer_ = std::make_unique<discord::LoopTimer>(bot.loop(), interval_, true, [this] { tick(); });
  // The timer first fires after a full interval, so the first check is started by hand.
  tick();
}

// Stops further ticks only; a run already under way still finishes and clears run_active_.
void SocialScheduler::cancel() { timer_.reset(); }

void SocialScheduler::tick() {
  // A tick that falls into a running check is dropped, not queued.
  if (run_active_) return;
  run_active_ = true;
  social_loop([this] { run_active_ = false; });
}

void SocialScheduler::social_loop(std::function<void()> done) {
  kit::Json entries;
  try {
    entries = service.instagram_entries();
  } catch (...) {
    report(std::current_exception());
    if (done) done();
    return;
  }
  if (entries.empty()) {  // no Graph call, no thread
    if (done) done();
    return;
  }
  worker_.run([this, entries, done]() -> LoopWorker::Continuation {
    std::optional<models::SocialPost> newest;
    std::exception_ptr failure;
    try {
      newest = service.newest_post();
    } catch (...) {
      // The error is carried to the loop, where the continuation reports it and still calls
      // `done`.
      failure = std::current_exception();
    }
    return [this, entries, newest, failure, done] {
      try {
        if (failure) std::rethrow_exception(failure);
        if (newest) service.post_newest(bot, entries, *newest);
      } catch (...) {
        report(std::current_exception());
      }
      if (done) done();
    };
  });
}

std::shared_ptr<SchedulerLoop> make_social_scheduler(discord::Bot& bot) {
  return std::make_shared<SocialScheduler>(bot);
}

}  // namespace kd::bot::social
