#pragma once

// The records the bot shares with its host: the client and loop of the run in progress, the
// host's stop request, and the status the host reports. Any thread may read and write them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kd::discord {
class Bot;
class EventLoop;
}  // namespace kd::discord

namespace kd::bot {

class BotRuntime final {
 public:
  std::shared_ptr<discord::Bot> bot() const;
  std::shared_ptr<discord::EventLoop> loop() const;
  // Published together before the extensions load, cleared together after the run.
  void publish(std::shared_ptr<discord::Bot> bot, std::shared_ptr<discord::EventLoop> loop);
  void clear();

  // A host's request to stop a run whose client it cannot reach yet.
  std::atomic<bool> stop_requested{false};

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<discord::Bot> bot_;
  std::shared_ptr<discord::EventLoop> loop_;
};

BotRuntime& bot_runtime();

struct BotStatusSnapshot {
  bool online = false;
  std::string guild = "-";
  double latency = 0.0;  // seconds
  std::int64_t members = 0;
  std::optional<std::chrono::system_clock::time_point> started_at;  // shown in local time
};

class BotStatus final {
 public:
  BotStatusSnapshot snapshot() const;
  bool online() const;
  void reset();
  void set_online(bool online);
  void set_latency(double seconds);
  // The update of every ready event.
  void set_ready(std::string guild, std::int64_t members, double latency,
                 std::chrono::system_clock::time_point started_at);

 private:
  mutable std::mutex mutex_;
  BotStatusSnapshot data_;
};

// The process-wide status record.
BotStatus& status();

}  // namespace kd::bot
