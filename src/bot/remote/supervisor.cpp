#include "bot/remote/supervisor.hpp"

#include <QDeadlineTimer>
#include <QThread>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "bot/bot.hpp"
#include "bot/bot_runtime.hpp"
#include "discord/client.hpp"
#include "discord/errors.hpp"
#include "discord/event_loop.hpp"

namespace kd::bot {

namespace {

std::chrono::milliseconds to_ms(double seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1000.0));
}

}  // namespace

class BotSupervisor::Worker final : public QThread {
 public:
  explicit Worker(BotSupervisor& owner) : owner_(owner) {
    setObjectName(QString::fromLatin1(kThreadName));
  }

 protected:
  void run() override { owner_.worker_body(); }

 private:
  BotSupervisor& owner_;
};

BotSupervisor::BotSupervisor(std::size_t log_capacity, Runner runner, SupervisorTiming timing,
                             const kit::Clock& clock)
    : logs_(log_capacity, clock),
      capture_(logs_),
      handler_(logs_),
      runner_(runner ? std::move(runner) : Runner([] { run(); })),
      timing_(timing),
      clock_(clock) {
  handler_.set_formatter(&BufferLogHandler::line_format);
  handler_.attach_to_logger();
  capture_.install();
}

BotSupervisor::~BotSupervisor() {
  bool alive = false;
  {
    std::lock_guard lock(mutex_);
    alive = thread_alive_locked();
  }
  if (alive) stop();
  std::lock_guard lock(mutex_);
  if (thread_ && thread_->isRunning()) {
    // The bot thread does not keep the process alive: a thread that ignored the stop is left to
    // end with the process rather than destroyed while it runs.
    (void)thread_.release();
  }
}

bool BotSupervisor::thread_alive_locked() const { return thread_ && thread_->isRunning(); }

void BotSupervisor::worker_body() {
  capture_.target_current_thread();
  try {
    runner_();
    std::lock_guard lock(mutex_);
    state_ = "stopped";
    logs_.append("KavoDrell Discord Bot wurde beendet.", "INFO");
  } catch (...) {
    std::lock_guard lock(mutex_);
    last_error_ = discord::describe_failure(std::current_exception());
    state_ = "error";
    logs_.append("Discord Bot wurde unerwartet beendet: " + *last_error_, "ERROR");
  }
  capture_.clear_target();
}

SupervisorStatus BotSupervisor::start() {
  std::lock_guard lock(mutex_);
  if (thread_alive_locked()) return status();
  if (thread_) {
    thread_->wait();  // ended already; join before it is replaced
    thread_.reset();
  }
  last_error_.reset();
  state_ = "starting";
  started_at_ = clock_.now();
  logs_.append("KavoDrell Discord Bot wird gestartet.", "INFO");
  thread_ = std::make_unique<Worker>(*this);
  thread_->start();
  return status();
}

SupervisorStatus BotSupervisor::stop(double timeout_seconds) {
  QThread* thread = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!thread_alive_locked()) {
      if (thread_) thread_->wait();
      thread_.reset();
      state_ = "stopped";
      return status();
    }
    state_ = "stopping";
    logs_.append("Stopp des Discord Bots wurde angefordert.", "INFO");
    thread = thread_.get();
  }

  const auto timeout = to_ms(timeout_seconds);
  auto bot = bot_runtime().bot();
  auto loop = bot_runtime().loop();
  if (bot && loop && loop->is_running()) {
    try {
      auto closed = loop->submit([bot] { bot->close(); });
      discord::wait_for(closed, std::min(timeout, timing_.close_wait_cap));
    } catch (const std::exception& error) {
      logs_.append(
          std::string("Discord-Verbindung konnte nicht sofort beendet werden: ") + error.what(),
          "WARNING");
    }
  } else {
    bot_runtime().stop_requested = true;
  }

  // The thread is only ever replaced under the lock by start(), which refuses while it runs.
  thread->wait(QDeadlineTimer(timeout.count()));

  std::lock_guard lock(mutex_);
  if (thread_alive_locked()) {
    last_error_ = "Bot-Thread reagiert nicht auf die Stoppanforderung.";
    state_ = "error";
  } else {
    if (thread_) thread_->wait();
    thread_.reset();
    state_ = "stopped";
  }
  return status();
}

SupervisorStatus BotSupervisor::restart() {
  stop(timing_.restart_stop_timeout);
  {
    std::lock_guard lock(mutex_);
    if (state_ == "error" && thread_) {
      throw std::runtime_error(last_error_.value_or("Bot konnte nicht beendet werden."));
    }
  }
  return start();
}

std::size_t BotSupervisor::sync_commands(double timeout_seconds) {
  auto bot = bot_runtime().bot();
  auto loop = bot_runtime().loop();
  if (!bot || !loop || !loop->is_running()) {
    throw std::runtime_error("Der Discord Bot ist nicht online.");
  }
  auto synced = loop->submit([bot] { return bot->tree().sync().size(); });
  const std::size_t count = discord::wait_for(synced, to_ms(timeout_seconds));
  logs_.append(std::to_string(count) + " Slash Commands synchronisiert.", "INFO");
  return count;
}

SupervisorStatus BotSupervisor::status() {
  auto bot = bot_runtime().bot();
  const bool online = kd::bot::status().online() && bot && bot->is_ready() && !bot->is_closed();

  std::string state;
  std::optional<kit::TimePoint> started;
  std::optional<std::string> last_error;
  {
    std::lock_guard lock(mutex_);
    if (online) {
      state_ = "online";
    } else if (state_ == "online" && thread_alive_locked()) {
      state_ = "reconnecting";
    }
    state = state_;
    started = started_at_;
    last_error = last_error_;
  }

  kit::Json guilds = kit::Json::array();
  if (bot) {
    for (const auto& guild : bot->guilds()) {
      guilds.push_back({{"id", guild.id},
                        {"name", guild.name},
                        {"member_count", guild.member_count.value_or(0)},
                        {"channel_count", guild.channels.size()},
                        {"role_count", guild.roles.size()}});
    }
  }
  const kit::TimePoint now = clock_.now();
  kit::Json uptime;
  if (started && (state == "online" || state == "starting" || state == "stopping")) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *started).count();
    uptime = std::max<std::int64_t>(0, seconds);
  }
  kit::Json latency;
  if (online) {
    // Before the first heartbeat there is no measurement; the report says none.
    const double seconds = bot->latency();
    if (std::isfinite(seconds)) latency = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
  }
  return {{"state", state},
          {"online", online},
          {"latency_ms", latency},
          {"started_at", started ? kit::Json(kit::iso_utc_trimmed(*started)) : kit::Json()},
          {"uptime_seconds", uptime},
          {"guilds", std::move(guilds)},
          {"last_error", last_error ? kit::Json(*last_error) : kit::Json()},
          {"server_time", kit::iso_utc_trimmed(now)}};
}

SupervisorStatus BotSupervisor::wait_until_ready(double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + to_ms(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    SupervisorStatus current = status();
    const std::string state = current["state"].get<std::string>();
    if (state == "error" || state == "online" || state == "stopped") return current;
    std::this_thread::sleep_for(
        std::min(timing_.poll_interval, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now()) +
                                            std::chrono::milliseconds(1)));
  }
  return status();
}

}  // namespace kd::bot
