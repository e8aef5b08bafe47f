#include "studio/views/common/worker_service.hpp"

#include <QThread>

namespace kd::studio::views::common {

WorkerService::WorkerService(QString thread_name, int threads, QObject* parent)
    : QObject(parent), thread_name_(std::move(thread_name)) {
  pool_.setMaxThreadCount(threads);
  // Idle threads would end after 30 s, and their kept-alive connections with them.
  pool_.setExpiryTimeout(-1);
}

WorkerService::~WorkerService() {
  shutdown();
  // Requests under way end within a fraction of a second.
  stop_.request_stop();
  pool_.waitForDone();
}

void WorkerService::shutdown() {
  closed_->store(true);
  pool_.clear();
}

void WorkerService::wait_for_done() { pool_.waitForDone(); }

void WorkerService::start(std::function<void()> job) {
  pool_.start([name = thread_name_, token = stop_.get_token(), job = std::move(job)] {
    QThread::currentThread()->setObjectName(name + QStringLiteral("-worker"));
    const kit::CancelScope scope(token);
    try {
      job();
    } catch (...) {
      // Nothing may end the program from a worker; the job reports its own failures.
    }
  });
}

}  // namespace kd::studio::views::common
