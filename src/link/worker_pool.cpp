/*
 * Queues jobs on a QThreadPool and ties them to one stop source: each job takes a copy of the
 * token when it is started, so a single stop request reaches them all.
 */
#include "link/worker_pool.hpp"

#include <exception>

#include "kit/cancel.hpp"

namespace kd::link {

WorkerPool::WorkerPool(int max_threads) { pool_.setMaxThreadCount(max_threads); }

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::start(std::function<void()> job) {
  if (stopped()) return;
  pool_.start([token = stop_.get_token(), job = std::move(job)] {
    const kit::CancelScope scope(token);
    try {
      job();
    } catch (...) {
      // Nothing may end the program from a worker.
    }
  });
}

void WorkerPool::shutdown() {
  // The stop request comes first, so running jobs can end early and later start() calls return;
  // clear() then empties the queue before the wait.
  stop_.request_stop();
  pool_.clear();
  pool_.waitForDone();
}

void WorkerPool::wait() { pool_.waitForDone(); }

QString error_text(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("Unbekannter Fehler.");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unbekannter Fehler.");
  }
}

}  // namespace kd::link
