/*
 * Gives each job a thread of its own and queues what it returns on the event loop, counting the
 * job as pending until its continuation is taken up or found not to exist.
 */
#include "bot/social/worker.hpp"

#include <exception>
#include <utility>

#include "discord/event_loop.hpp"
#include "kit/cancel.hpp"

namespace kd::bot::social {

LoopWorker::LoopWorker(std::shared_ptr<discord::EventLoop> loop) : loop_(std::move(loop)) {}

LoopWorker::~LoopWorker() {
  // Cleared before the join, so a continuation already queued on the loop skips its call. The
  // flags are shared pointers because such a continuation can outlive the worker.
  alive_->store(false);
  stop_.request_stop();
  threads_.clear();  // joins
}

void LoopWorker::run(Job job) {
  // Joins only threads that have set their flag, so the caller barely waits.
  threads_.remove_if([](const Thread& thread) { return thread.finished->load(); });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  pending_->fetch_add(1);
  std::jthread thread([job = std::move(job), loop = loop_, alive = alive_, pending = pending_,
                       finished, token = stop_.get_token()] {
    Continuation next;
    {
      kit::CancelScope scope(token);
      try {
        next = job();
      } catch (...) {
        // A cancelled job (or a broken promise of its own) has no one left to tell.
      }
    }
    const bool queued = next && loop->call_soon_threadsafe([alive, pending, next] {
      pending->fetch_sub(1);
      if (alive->load()) next();
    });
    if (!queued) pending->fetch_sub(1);
    finished->store(true);
  });
  threads_.push_back(Thread{std::move(thread), std::move(finished)});
}

}  // namespace kd::bot::social
