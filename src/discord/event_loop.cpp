#include "discord/event_loop.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <iostream>

#include "discord/errors.hpp"

namespace kd::discord {

namespace {

thread_local EventLoop* t_current = nullptr;

// Whatever a callback throws stays on the loop: an exception through Qt's event handling would
// end the run, or the program.
std::function<void()> guarded(std::function<void()> work, const char* what) {
  return [work = std::move(work), what] {
    try {
      work();
    } catch (...) {
      std::cerr << "Ignoring exception in " << what << ": "
                << describe_failure(std::current_exception()) << std::endl;
    }
  };
}

}  // namespace

LoopTimer::LoopTimer(EventLoop& loop, std::chrono::milliseconds interval, bool repeat,
                     std::function<void()> callback)
    : timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(static_cast<int>(interval.count()));
  timer_->setSingleShot(!repeat);
  QObject::connect(timer_.get(), &QTimer::timeout, loop.context(),
                   guarded(std::move(callback), "timer callback"));
  timer_->start();
}

LoopTimer::~LoopTimer() = default;

void LoopTimer::stop() { timer_->stop(); }
bool LoopTimer::active() const { return timer_->isActive(); }

EventLoop::EventLoop()
    : thread_(std::this_thread::get_id()), context_(std::make_unique<QObject>()) {
  // A thread that Qt did not start gets its event dispatcher with its first QEventLoop; timers
  // made before run() need it already.
  QEventLoop dispatcher_for_this_thread;
}

EventLoop::~EventLoop() { close(); }

void EventLoop::run() {
  QEventLoop loop;
  EventLoop* previous = t_current;
  {
    std::lock_guard lock(mutex_);
    if (stop_requested_ || closed_) {
      stop_requested_ = false;
      return;
    }
    active_ = &loop;
    running_ = true;
  }
  t_current = this;
  loop.exec();
  t_current = previous;
  std::lock_guard lock(mutex_);
  active_ = nullptr;
  running_ = false;
  stop_requested_ = false;
}

void EventLoop::stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  if (context_) {
    // Quits from inside the loop, so work queued before this call still runs.
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
          std::lock_guard inner(mutex_);
          if (active_ != nullptr) active_->quit();
        },
        Qt::QueuedConnection);
  }
}

void EventLoop::close() {
  std::unique_ptr<QObject> context;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    context = std::move(context_);
  }
  if (!context) return;
  if (in_loop_thread()) {
    context.reset();  // deleting the object drops the work still queued for it
  } else {
    context.release()->deleteLater();
  }
}

bool EventLoop::is_running() const {
  std::lock_guard lock(mutex_);
  return running_ && !closed_;
}

bool EventLoop::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool EventLoop::call_soon_threadsafe(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_ || !context_) return false;
  return QMetaObject::invokeMethod(context_.get(), guarded(std::move(work), "loop callback"),
                                   Qt::QueuedConnection);
}

void EventLoop::process_pending() {
  QObject* target = nullptr;
  {
    std::lock_guard lock(mutex_);
    target = context_.get();
  }
  if (target != nullptr) QCoreApplication::sendPostedEvents(target);
}

EventLoop* EventLoop::current() { return t_current; }

}  // namespace kd::discord
