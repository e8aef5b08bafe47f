#pragma once

// Hosts the bot inside the server process: one worker thread with the bot's event loop, started,
// stopped, restarted and re-synchronised on request, with a status report and the live log.
//
// The worker thread shares ownership of everything it touches (live log, state, lock), so it may
// outlive its supervisor: a thread that ignores the stop when the supervisor goes is let go and
// ends by itself. The clock given to the constructor must outlive such a thread too.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "bot/remote/log_buffer.hpp"
#include "kit/clock.hpp"
#include "kit/json.hpp"

namespace kd::bot {

// The report of every operation but sync_commands: state, online, latency_ms, started_at,
// uptime_seconds, guilds, last_error, server_time.
using SupervisorStatus = kit::Json;

struct SupervisorTiming {
  std::chrono::milliseconds poll_interval{250};      // wait_until_ready
  std::chrono::milliseconds close_wait_cap{10'000};  // longest wait for the client's close
  double restart_stop_timeout = 20.0;                // seconds; the stop inside restart()
  double destroy_stop_timeout = 20.0;                // seconds; the stop when the supervisor goes
};

class BotSupervisor final {
 public:
  // The bot's run in the worker thread; kd::bot::run() unless a test gives its own.
  using Runner = std::function<void()>;

  static constexpr const char* kThreadName = "KavoDrellDiscordBotServer";

  explicit BotSupervisor(std::size_t log_capacity = 2000, Runner runner = {},
                         SupervisorTiming timing = {},
                         const kit::Clock& clock = kit::system_clock());
  ~BotSupervisor();
  BotSupervisor(const BotSupervisor&) = delete;
  BotSupervisor& operator=(const BotSupervisor&) = delete;

  SupervisorStatus start();
  SupervisorStatus stop(double timeout_seconds = 20.0);
  // Throws std::runtime_error when the stop left the old thread running.
  SupervisorStatus restart();
  // The number of commands Discord confirmed; throws "Der Discord Bot ist nicht online." without a
  // running bot, and TimeoutError when the sync takes longer than the timeout.
  std::size_t sync_commands(double timeout_seconds = 30.0);
  SupervisorStatus status();
  SupervisorStatus wait_until_ready(double timeout_seconds = 60.0);

  LogBuffer& logs();

 private:
  struct Core;
  class Run;

  std::shared_ptr<Core> core_;
};

}  // namespace kd::bot
