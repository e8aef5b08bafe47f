#pragma once

// The one way a page works off the GUI thread. A page owns one PageTasks; run() hands a piece of
// work to the page's own pool and its outcome (the value, or the error's text) to `done` on the
// GUI thread, as long as the page exists. When the page goes, its running requests are broken
// off (the kit's cancellation) and the pool is drained, so closing or leaving a page never waits
// out a time-out, and no outcome reaches a page that is gone.
//
//   class MembersPage : public StudioPage {
//     void load() {
//       tasks_.remote("load", [](link::RemoteControlClient& client) { return client.members(); },
//                     [this](const TaskOutcome<kit::Json>& outcome) {
//                       if (!outcome.ok()) return show_error(outcome.error());
//                       show(outcome.value());
//                     });
//     }
//     common::PageTasks tasks_;
//   };
//
// The work runs on a worker: it takes what it needs by value (read from the widgets before run()
// is called) and never touches the page or a widget. Each key follows one TaskMode: the mode of
// its first call, as long as calls of it run or wait; a call with another mode meanwhile is
// refused. A key whose calls have all ended is let go (keys made per call cost nothing later).
//
// An outcome's handler may end the page (a box it shows runs a nested event loop, in which the
// window may close): nothing of the tasks is touched after a handler unless they still exist.

#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "link/remote_client.hpp"
#include "link/worker_pool.hpp"

namespace kd::studio::views::common {

// What a piece of work came to: its value (nothing for work without one), or the text of the
// error it raised (shown to the user as it is).
template <class T>
class TaskOutcome final {
 public:
  static TaskOutcome success(T value) { return TaskOutcome(std::move(value)); }
  static TaskOutcome failure(QString error) { return TaskOutcome(std::move(error), 0); }

  bool ok() const { return std::holds_alternative<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  // Empty on success.
  QString error() const {
    const QString* text = std::get_if<QString>(&state_);
    return text ? *text : QString();
  }

 private:
  explicit TaskOutcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  TaskOutcome(QString error, int) : state_(std::in_place_index<1>, std::move(error)) {}

  std::variant<T, QString> state_;
};

template <>
class TaskOutcome<void> final {
 public:
  static TaskOutcome success() { return TaskOutcome(std::nullopt); }
  static TaskOutcome failure(QString error) { return TaskOutcome(std::move(error)); }

  bool ok() const { return !error_; }
  QString error() const { return error_.value_or(QString()); }

 private:
  explicit TaskOutcome(std::optional<QString> error) : error_(std::move(error)) {}

  std::optional<QString> error_;
};

enum class TaskMode {
  // A call while the key's work runs is dropped (refresh buttons, timers, polls).
  SingleFlight,
  // Every call starts at once; only the newest call's outcome is delivered (searches, reloads).
  NewestOnly,
  // Calls wait their turn and run one after another in the order made (changes of one record).
  Queued,
};

class PageTasks final {
 public:
  // `threads`: how many keys may work at once.
  explicit PageTasks(int threads = 4);
  PageTasks(const PageTasks&) = delete;
  PageTasks& operator=(const PageTasks&) = delete;
  // shutdown().
  ~PageTasks();

  // Runs `work()` on the pool under `key`'s mode and calls `done(TaskOutcome<R>)` on the GUI
  // thread, where R is what `work` returns. Returns false when the call was dropped (a busy
  // SingleFlight key, a mode other than the key's, or after shutdown). No exception leaves `work`
  // or `done`: an error of `work` becomes the failure outcome, one of `done` is logged.
  template <class Work, class Done>
  bool run(const QString& key, Work work, Done done, TaskMode mode = TaskMode::SingleFlight);

  // run() with a client built from the saved connection on the worker: `work(client)`.
  template <class Work, class Done>
  bool remote(const QString& key, Work work, Done done, TaskMode mode = TaskMode::SingleFlight);

  // Whether work of the key has started and its outcome is not yet handled (queued calls count).
  bool busy(const QString& key) const;
  // Called on the GUI thread each time a call of a key has ended: its outcome handled, or dropped
  // as overtaken (the handler may have started more calls of the key).
  void set_on_settled(std::function<void(const QString& key)> on_settled) {
    on_settled_ = std::move(on_settled);
  }
  // No work running and no outcome waiting to be handled.
  bool idle() const { return pending_ == 0; }
  // How many keys have calls running or waiting.
  std::size_t key_count() const { return keys_.size(); }

  // Breaks the running requests off, drops what waits and waits for the workers; afterwards
  // nothing runs and nothing is delivered. The page's destruction does this.
  void shutdown();

 private:
  using Job = std::function<std::function<void()>()>;

  struct KeyState {
    TaskMode mode = TaskMode::SingleFlight;
    int running = 0;
    unsigned long long generation = 0;
    std::deque<Job> waiting;
  };

  bool submit(const QString& key, TaskMode mode, Job job);
  void start(const QString& key, bool newest_only, Job job);
  void finish(const QString& key, unsigned long long generation, bool newest_only,
              const std::function<void()>& deliver);

  std::map<QString, KeyState> keys_;
  int pending_ = 0;
  std::function<void(const QString& key)> on_settled_;
  // Expires with the tasks: a delivery whose handler ended them touches nothing afterwards.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Deliveries under way (their handlers may shut the tasks down from inside).
  int delivering_ = 0;
  // Receives the outcomes on the GUI thread; it goes with the tasks, and queued outcomes with it.
  std::unique_ptr<QObject> receiver_;
  link::WorkerPool pool_;
};

namespace detail {
void log_failed_delivery(const QString& key);
}  // namespace detail

template <class Work, class Done>
bool PageTasks::run(const QString& key, Work work, Done done, TaskMode mode) {
  using Result = std::invoke_result_t<Work&>;
  using Outcome = TaskOutcome<Result>;
  // Runs on the worker and answers the delivery that runs on the GUI thread.
  Job job = [key, work = std::move(work), done = std::move(done)]() mutable {
    std::optional<Outcome> outcome;
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
        outcome = Outcome::success();
      } else {
        outcome = Outcome::success(work());
      }
    } catch (...) {
      outcome = Outcome::failure(link::error_text());
    }
    return std::function<void()>(
        [key, done = std::move(done), outcome = std::move(*outcome)]() mutable {
          try {
            done(outcome);
          } catch (...) {
            detail::log_failed_delivery(key);
          }
        });
  };
  return submit(key, mode, std::move(job));
}

template <class Work, class Done>
bool PageTasks::remote(const QString& key, Work work, Done done, TaskMode mode) {
  return run(
      key,
      [work = std::move(work)]() mutable {
        link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
        return work(client);
      },
      std::move(done), mode);
}

}  // namespace kd::studio::views::common
