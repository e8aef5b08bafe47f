#include "bot/remote/supervisor.hpp"

#include <pthread.h>

#include <QString>
#include <QThread>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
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

// The end of one run: marked by its worker thread under the supervisor's lock, awaited by stop().
class RunEnd final {
 public:
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    ended_.notify_all();
  }
  bool alive() const {
    std::lock_guard lock(mutex_);
    return !finished_;
  }
  // True when the run ended within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, timeout, [this] { return finished_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool finished_ = false;
};

void name_current_thread() {
  // The system keeps 15 characters of a thread's name; Qt's own diagnostics show all of it.
  const std::string name = std::string(BotSupervisor::kThreadName).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), name.c_str());
  QThread::currentThread()->setObjectName(QString::fromLatin1(BotSupervisor::kThreadName));
}

}  // namespace

// Everything the worker thread touches. The supervisor and each of its running threads hold it.
struct BotSupervisor::Core {
  Core(std::size_t log_capacity, Runner bot_runner, SupervisorTiming run_timing,
       const kit::Clock& time)
      : logs(std::make_shared<LogBuffer>(log_capacity, time)),
        capture(BotOutputCapture::process()),
        handler(logs),
        runner(std::move(bot_runner)),
        timing(run_timing),
        clock(time) {}

  const std::shared_ptr<LogBuffer> logs;
  const std::shared_ptr<BotOutputCapture> capture;  // the process's, installed
  BufferLogHandler handler;
  const Runner runner;
  const SupervisorTiming timing;
  const kit::Clock& clock;

  std::recursive_mutex mutex;  // guards what follows
  std::shared_ptr<Run> run;    // the latest run, until it is known to have ended
  std::string state = "stopped";
  std::optional<std::string> last_error;
  std::optional<kit::TimePoint> started_at;
};

// One worker thread. Only the supervisor's callers hold it, never its own thread, so it is always
// joined (or let go) from another thread.
class BotSupervisor::Run final {
 public:
  explicit Run(const std::shared_ptr<Core>& core) : end_(std::make_shared<RunEnd>()) {
    thread_ = std::thread([core, end = end_] { body(core, *end); });
    id_ = thread_.get_id();
  }
  ~Run() {
    if (!thread_.joinable()) return;
    // A thread that ignored the stop is let go: it holds the core it works on and ends by itself.
    if (end_->alive()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  bool alive() const { return end_->alive(); }
  bool wait_for(std::chrono::milliseconds timeout) { return end_->wait_for(timeout); }
  std::thread::id id() const { return id_; }

 private:
  static void body(const std::shared_ptr<Core>& core, RunEnd& end) noexcept;

  std::shared_ptr<RunEnd> end_;
  std::thread thread_;
  std::thread::id id_;
};

void BotSupervisor::Run::body(const std::shared_ptr<Core>& core, RunEnd& end) noexcept {
  BotOutputCapture& capture = *core->capture;
  std::exception_ptr failure;
  try {
    name_current_thread();
    capture.target_current_thread(core->logs);
    core->runner();
  } catch (...) {
    failure = std::current_exception();
  }
  // The run's end and its judgement happen under one lock, so start() and stop() see either a
  // live run or an ended one with its state.
  std::lock_guard lock(core->mutex);
  try {
    if (failure) {
      core->last_error = discord::describe_failure(failure);
      core->state = "error";
      core->logs->append("Discord Bot wurde unerwartet beendet: " + *core->last_error, "ERROR");
    } else {
      core->state = "stopped";
      core->logs->append("KavoDrell Discord Bot wurde beendet.", "INFO");
    }
  } catch (...) {
    // Nothing leaves the thread; the state is as far as it got.
  }
  // A stop request made for this run ends with it (stop() makes one only while the run lives).
  bot_runtime().stop_requested = false;
  try {
    capture.clear_target();
  } catch (...) {
    // An unfinished last line that cannot be stored is lost.
  }
  end.finish();
}

BotSupervisor::BotSupervisor(std::size_t log_capacity, Runner runner, SupervisorTiming timing,
                             const kit::Clock& clock)
    : core_(std::make_shared<Core>(log_capacity, runner ? std::move(runner) : Runner([] { run(); }),
                                   timing, clock)) {
  core_->handler.set_formatter(&BufferLogHandler::line_format);
  core_->handler.attach_to_logger();
}

BotSupervisor::~BotSupervisor() {
  bool alive = false;
  {
    std::lock_guard lock(core_->mutex);
    alive = core_->run && core_->run->alive();
  }
  if (alive) {
    try {
      stop(core_->timing.destroy_stop_timeout);
    } catch (...) {
      // The run is let go below either way.
    }
  }
  // Records of a run that is let go are no one's to read.
  core_->handler.detach();
  std::shared_ptr<Run> last;
  {
    std::lock_guard lock(core_->mutex);
    last = std::move(core_->run);
  }
  // `last` joins an ended thread, or lets go of one that ignored the stop.
}

LogBuffer& BotSupervisor::logs() { return *core_->logs; }

SupervisorStatus BotSupervisor::start() {
  Core& core = *core_;
  std::lock_guard lock(core.mutex);
  if (core.run && core.run->alive()) return status();
  core.run.reset();  // joins the ended thread before it is replaced
  core.last_error.reset();
  core.state = "starting";
  core.started_at = core.clock.now();
  core.logs->append("KavoDrell Discord Bot wird gestartet.", "INFO");
  try {
    core.run = std::make_shared<Run>(core_);
  } catch (...) {
    core.last_error = discord::describe_failure(std::current_exception());
    core.state = "error";
    throw;
  }
  return status();
}

SupervisorStatus BotSupervisor::stop(double timeout_seconds) {
  Core& core = *core_;
  std::shared_ptr<Run> run;  // the run this call stops, whatever other callers do meanwhile
  {
    std::lock_guard lock(core.mutex);
    if (!core.run || !core.run->alive()) {
      core.run.reset();
      core.state = "stopped";
      return status();
    }
    run = core.run;
    core.state = "stopping";
    core.logs->append("Stopp des Discord Bots wurde angefordert.", "INFO");
  }

  const auto timeout = to_ms(timeout_seconds);
  auto bot = bot_runtime().bot();
  auto loop = bot_runtime().loop();
  // Only a client whose loop runs in this run's thread is this run's to close.
  if (bot && loop && loop->is_running() && loop->thread_id() == run->id()) {
    try {
      auto closed = loop->submit([bot] { bot->close(); });
      discord::wait_for(closed, std::min(timeout, core.timing.close_wait_cap));
    } catch (...) {
      core.logs->append("Discord-Verbindung konnte nicht sofort beendet werden: " +
                            discord::failure_text(std::current_exception()),
                        "WARNING");
    }
  } else {
    std::lock_guard lock(core.mutex);
    // Only for a run still alive: its end takes the request back, so no later run inherits it.
    if (run->alive()) bot_runtime().stop_requested = true;
  }

  run->wait_for(timeout);

  std::lock_guard lock(core.mutex);
  if (run->alive()) {
    core.last_error = "Bot-Thread reagiert nicht auf die Stoppanforderung.";
    core.state = "error";
  } else if (core.run == run || !core.run) {
    core.run.reset();  // `run` still holds the thread: it is joined when this call returns
    core.state = "stopped";
  }
  // Otherwise another caller has started a new run since; its state stands.
  return status();
}

SupervisorStatus BotSupervisor::restart() {
  stop(core_->timing.restart_stop_timeout);
  {
    std::lock_guard lock(core_->mutex);
    if (core_->state == "error" && core_->run && core_->run->alive()) {
      throw std::runtime_error(core_->last_error.value_or("Bot konnte nicht beendet werden."));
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
  core_->logs->append(std::to_string(count) + " Slash Commands synchronisiert.", "INFO");
  return count;
}

SupervisorStatus BotSupervisor::status() {
  Core& core = *core_;
  auto bot = bot_runtime().bot();
  const bool online = kd::bot::status().online() && bot && bot->is_ready() && !bot->is_closed();

  std::string state;
  std::optional<kit::TimePoint> started;
  std::optional<std::string> last_error;
  {
    std::lock_guard lock(core.mutex);
    if (online) {
      core.state = "online";
    } else if (core.state == "online" && core.run && core.run->alive()) {
      core.state = "reconnecting";
    }
    state = core.state;
    started = core.started_at;
    last_error = core.last_error;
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
  const kit::TimePoint now = core.clock.now();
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
        std::min(core_->timing.poll_interval, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now()) +
                                                  std::chrono::milliseconds(1)));
  }
  return status();
}

}  // namespace kd::bot
