#pragma once

// Blocking work of the bot's feeds (downloads, Graph API calls) off the bot's loop: each job runs
// on a thread of its own and hands a continuation back to the loop, which runs it there unless
// the worker is gone by then. The destructor (on the loop's thread) stops the jobs' cancel scope,
// so HTTP requests under way break off, and joins every thread: nothing is detached.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

namespace kd::discord {
class EventLoop;
}

namespace kd::bot::social {

class LoopWorker final {
 public:
  // What a job gives back to run on the loop.
  using Continuation = std::function<void()>;
  // Must not throw: a job catches its failures and returns a continuation that reports them.
  using Job = std::function<Continuation()>;

  explicit LoopWorker(std::shared_ptr<discord::EventLoop> loop);
  ~LoopWorker();
  LoopWorker(const LoopWorker&) = delete;
  LoopWorker& operator=(const LoopWorker&) = delete;

  void run(Job job);
  // Jobs whose continuation has not run yet (tests wait on it).
  int pending() const { return pending_->load(); }

 private:
  struct Thread {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  std::shared_ptr<discord::EventLoop> loop_;
  std::stop_source stop_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
  std::list<Thread> threads_;
};

}  // namespace kd::bot::social
