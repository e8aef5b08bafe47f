/*
 * Holds two process-wide records, each behind its own mutex, through which the bot's thread and
 * its host exchange state. BotRuntime carries the client and loop of the current run, BotStatus
 * the values the host displays. Readers get copies, so no lock is held while they use them.
 */
#include "bot/bot_runtime.hpp"

#include "discord/client.hpp"
#include "discord/event_loop.hpp"

namespace kd::bot {

std::shared_ptr<discord::Bot> BotRuntime::bot() const {
  std::lock_guard lock(mutex_);
  return bot_;
}

std::shared_ptr<discord::EventLoop> BotRuntime::loop() const {
  std::lock_guard lock(mutex_);
  return loop_;
}

// Leaves stop_requested alone, so a stop asked for before this point still reaches the watcher.
void BotRuntime::publish(std::shared_ptr<discord::Bot> bot,
                         std::shared_ptr<discord::EventLoop> loop) {
  std::lock_guard lock(mutex_);
  bot_ = std::move(bot);
  loop_ = std::move(loop);
}

void BotRuntime::clear() {
  // The references move into these locals and are released after the lock is gone; a destructor
  // that called bot() under the lock would deadlock.
  std::shared_ptr<discord::Bot> bot;
  std::shared_ptr<discord::EventLoop> loop;
  {
    std::lock_guard lock(mutex_);
    bot = std::move(bot_);
    loop = std::move(loop_);
    stop_requested = false;
  }
}

BotRuntime& bot_runtime() {
  static BotRuntime runtime;
  return runtime;
}

BotStatusSnapshot BotStatus::snapshot() const {
  std::lock_guard lock(mutex_);
  return data_;
}

bool BotStatus::online() const {
  std::lock_guard lock(mutex_);
  return data_.online;
}

void BotStatus::reset() {
  std::lock_guard lock(mutex_);
  data_ = BotStatusSnapshot{};
}

void BotStatus::set_online(bool online) {
  std::lock_guard lock(mutex_);
  data_.online = online;
}

void BotStatus::set_latency(double seconds) {
  std::lock_guard lock(mutex_);
  data_.latency = seconds;
}

void BotStatus::set_ready(std::string guild, std::int64_t members, double latency,
                          std::chrono::system_clock::time_point started_at) {
  std::lock_guard lock(mutex_);
  data_.online = true;
  data_.guild = std::move(guild);
  data_.members = members;
  data_.latency = latency;
  data_.started_at = started_at;
}

BotStatus& status() {
  static BotStatus instance;
  return instance;
}

}  // namespace kd::bot
