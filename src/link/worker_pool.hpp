#pragma once

// The worker pool of one owner (a window, a dialog, a page, a service): what the studio runs off
// the GUI thread runs here. Every job runs with the pool's cancel token as its thread's current
// one (kit::CancelScope), so when the owner goes, shutdown() breaks off the requests under way
// within a fraction of a second, instead of waiting out their time-outs, and then waits for the
// jobs to end. Nothing is detached, and no exception leaves a job.
//
//   link::WorkerPool pool_;                      // a member of the owner
//   pool_.start([this] {
//     try { auto answer = RemoteControlClient::from_saved_config().ping(); ... }
//     catch (...) { QString error = link::error_text(); ... }
//     link::deliver(this, [this, ...] { ... });  // on the GUI thread, while the owner exists
//   });
//   Owner::~Owner() { pool_.shutdown(); }        // first thing, before any member goes

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <stop_token>
#include <utility>

namespace kd::link {

class WorkerPool final {
 public:
  explicit WorkerPool(int max_threads = 1);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // shutdown().
  ~WorkerPool();

  // Runs `job` on a worker under the pool's token. After shutdown() nothing is started. An
  // exception that still leaves the job is dropped there: jobs report their own failures.
  void start(std::function<void()> job);

  // Stops the token (requests under way end with kit::Cancelled), drops the jobs not yet begun
  // and waits for the running ones. Once stopped the pool stays stopped; a second call only waits.
  void shutdown();

  // Blocks until the jobs started so far have ended (tests); their outcomes still arrive queued.
  void wait();

  std::stop_token token() const { return stop_.get_token(); }
  bool stopped() const { return stop_.stop_requested(); }

 private:
  std::stop_source stop_;
  QThreadPool pool_;
};

// Runs `call` on the receiver's thread, queued, unless the receiver is gone by then. The receiver
// must outlive the job that calls this (the pool's owner does: it shuts its pool down first).
template <class Receiver, class Call>
void deliver(Receiver* receiver, Call call) {
  QMetaObject::invokeMethod(
      receiver,
      [guard = QPointer<Receiver>(receiver), call = std::move(call)]() mutable {
        if (guard) call();
      },
      Qt::QueuedConnection);
}

// The text of an exception (by default the one being handled) for a job's failure outcome: what()
// of a std::exception, else "Unbekannter Fehler.".
QString error_text(const std::exception_ptr& error = std::current_exception());

}  // namespace kd::link
