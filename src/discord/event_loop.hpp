#pragma once

// The bot's event loop: a Qt event loop in one thread, with a thread-safe way for other threads to
// hand it work and wait for the result. Work handed to a loop that has ended never runs; its
// future then reports a broken promise.

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

class QObject;
class QEventLoop;
class QTimer;

namespace kd::discord {

class EventLoop;

// A repeating or one-shot timer on a loop; stops when destroyed. Create and destroy it on the
// loop's thread. A failure of the callback is reported on the error stream and the timer goes on.
class LoopTimer final {
 public:
  LoopTimer(EventLoop& loop, std::chrono::milliseconds interval, bool repeat,
            std::function<void()> callback);
  ~LoopTimer();
  LoopTimer(const LoopTimer&) = delete;
  LoopTimer& operator=(const LoopTimer&) = delete;

  void stop();
  bool active() const;

 private:
  std::unique_ptr<QTimer> timer_;
};

class EventLoop final : public std::enable_shared_from_this<EventLoop> {
 public:
  // Bound to the calling thread, which may be one Qt did not start.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs until stop(); returns at once when stop() came first. Call on the loop's thread.
  void run();
  // Thread-safe; the loop returns from run() after the work already queued.
  void stop();
  // Drops queued work (it never runs) and refuses new work. Called at the end of a run.
  void close();

  bool is_running() const;
  bool is_closed() const;
  bool in_loop_thread() const { return std::this_thread::get_id() == thread_; }
  std::thread::id thread_id() const { return thread_; }

  // Queues `work` for the loop's thread; false when the loop is closed. A failure of `work` is
  // reported on the error stream; the loop goes on.
  bool call_soon_threadsafe(std::function<void()> work);

  // Queues `work` and returns its future. Failures of `work` reach the future.
  template <typename F>
  auto submit(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    auto task = std::make_shared<F>(std::move(work));
    const bool queued = call_soon_threadsafe([promise, task] {
      try {
        if constexpr (std::is_void_v<R>) {
          (*task)();
          promise->set_value();
        } else {
          promise->set_value((*task)());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    if (!queued) {
      promise->set_exception(std::make_exception_ptr(std::runtime_error("Event loop is closed")));
    }
    return future;
  }

  // Runs work already queued for this loop (for code that drives a loop without run()).
  void process_pending();

  QObject* context() const { return context_.get(); }
  // The loop whose run() is active in the calling thread, or nullptr.
  static EventLoop* current();

 private:
  std::thread::id thread_;
  mutable std::mutex mutex_;
  std::unique_ptr<QObject> context_;
  QEventLoop* active_ = nullptr;
  bool running_ = false;
  bool stop_requested_ = false;
  bool closed_ = false;
};

// Waits for `future` at most `timeout`; throws TimeoutError when it is not ready by then.
template <typename T>
T wait_for(std::future<T>& future, std::chrono::milliseconds timeout);

}  // namespace kd::discord

#include "discord/errors.hpp"

namespace kd::discord {
template <typename T>
T wait_for(std::future<T>& future, std::chrono::milliseconds timeout) {
  if (future.wait_for(timeout) != std::future_status::ready) throw TimeoutError();
  return future.get();
}
}  // namespace kd::discord
