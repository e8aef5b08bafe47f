/*
 * Runs feed updates on a timer or on request and posts what is new to one Discord channel. A run
 * starts on the bot's loop with a reload, moves to the worker for the downloads and comes back as
 * a continuation that sends and records feed by feed. The timer's own runs are kept apart by
 * loop_run_active_, which stays set until the run calls its done callback.
 */
#include "bot/cogs/drellfeed.hpp"

#include <utility>

#include "bot/bot.hpp"
#include "bot/config.hpp"
#include "bot/social/sender.hpp"
#include "discord/errors.hpp"

namespace kd::bot::cogs {

DrellFeedOptions DrellFeedOptions::from_config() {
  DrellFeedOptions options;
  // At least one second: a configured 0 or -5 becomes 1, so the timer never gets a zero or
  // negative interval.
  options.interval =
      std::chrono::seconds(std::max<std::int64_t>(1, config().SOCIAL_CHECK_INTERVAL));
  options.channel_id = static_cast<discord::Snowflake>(config().SOCIAL_MEDIA_CHANNEL_ID);
  return options;
}

DrellFeed::DrellFeed(discord::Bot& bot, social::DrellFeedManager manager, DrellFeedOptions options)
    : bot_(bot), manager_(std::move(manager)), options_(options), worker_(bot.loop_ptr()) {}

DrellFeed::~DrellFeed() = default;

void DrellFeed::on_ready(discord::Bot&) {
  // Ready can fire again after a reconnect; the existing timer then prevents a second one and an
  // extra run.
  if (timer_) return;
  timer_ = std::make_unique<discord::LoopTimer>(bot_.loop(), options_.interval, true,
                                                [this] { loop_tick(); });
  loop_tick();
}

// Drops only the timer; a run already handed to the worker is not cancelled here.
void DrellFeed::cog_unload() { timer_.reset(); }

void DrellFeed::loop_tick() {
  // The loop's runs never overlap; a run from the dashboard may.
  if (loop_run_active_) return;
  // Set before refresh, because a failing reload calls done before refresh returns; setting it
  // afterwards would block every later tick.
  loop_run_active_ = true;
  refresh([this](std::exception_ptr) { loop_run_active_ = false; });
}

void DrellFeed::refresh(std::function<void(std::exception_ptr)> done) {
  const auto fail = [done](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      print_line(std::string("[DrellFeed] Fehler beim Abruf: ") + e.what());
    } catch (...) {
      print_line("[DrellFeed] Fehler beim Abruf.");
    }
    if (done) done(error);
  };
  try {
    manager_.reload();
  } catch (...) {
    fail(std::current_exception());
    return;
  }
  // The capture holds its own copy of the provider list and download is static, so the worker does
  // not read manager_.
  worker_.run([this, providers = manager_.providers(), done]() -> social::LoopWorker::Continuation {
    auto listed = std::make_shared<std::vector<social::ProviderPosts>>(
        social::DrellFeedManager::download(providers));
    return [this, listed, done] {
      std::exception_ptr first_failure;
      for (const social::ProviderPosts& provider : *listed) {
        // Also protects the handler below, which reads posts.front().
        if (provider.posts.empty()) continue;
        try {
          post_new(provider);
        } catch (...) {
          // This feed waits for the next run; the others go on.
          print_line("[DrellFeed] Fehler bei " + provider.posts.front().platform + ": " +
                     discord::failure_text(std::current_exception()));
          // If the second and fourth feeds fail, done receives the second one's error.
          if (!first_failure) first_failure = std::current_exception();
        }
      }
      print_line("[DrellFeed] Beiträge verarbeitet.");
      if (done) done(first_failure);
    };
  });
}

void DrellFeed::post_new(const social::ProviderPosts& provider) {
  const std::vector<social::SocialPost> posts = manager_.new_posts(provider);
  // Oldest first, each recorded once Discord has it: the feed cache holds one id per feed, so a
  // refused entry and those above it stay unrecorded and are posted by the next run, and none is
  // posted twice.
  for (auto post = posts.rbegin(); post != posts.rend(); ++post) {
    social::send_embed(bot_, *post, options_.channel_id);
    manager_.record_posted(*post);
  }
}

void setup_drellfeed(discord::Bot& bot) {
  social::DrellFeedManager manager(
      social::ProviderRegistry(social::FeedStore::standard(), social::AccountStore::standard()),
      social::FeedCache::standard());
  bot.add_extension(
      std::make_unique<DrellFeed>(bot, std::move(manager), DrellFeedOptions::from_config()));
}

}  // namespace kd::bot::cogs
