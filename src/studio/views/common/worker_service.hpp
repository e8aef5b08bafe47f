#pragma once

// The base of the studio's services with threads of their own (documents, encyclopedia, the
// Discord control centre, the social hub): a Qt object with a private pool of worker threads on
// which each operation runs with a fresh client from the saved connection, its outcome queued back
// to the GUI thread while the service lives and is open.
//
//   class DocumentStudioService final : public common::WorkerService {
//     Q_OBJECT
//    public:
//     DocumentStudioService() : WorkerService(QStringLiteral("KavoDrellDocuments"), 3) {}
//     void list(kit::Json query) {
//       if (closed()) return;
//       Q_EMIT operationStarted(QStringLiteral("Dokumente werden geladen ..."));
//       run([query](link::RemoteControlClient& c) { return c.list_documents(query); },
//           [this](const kit::Json& answer) { Q_EMIT documentsLoaded(answer); ... },
//           [this](const QString& error) { Q_EMIT operationFailed(error); });
//     }
//   };
//
// - shutdown() closes the service and returns at once: queued operations never start, running ones
//   finish their call unseen, and later operations are refused (run() answers false).
// - The destructor also breaks the running calls off through the kit's cancellation and waits only
//   for them to stop, so no operation outlives its service and closing never waits out a time-out.
// - An outcome reaches `done` or `failed` on the GUI thread, never after shutdown or destruction;
//   a cancelled operation reports nothing.
// - A delivery may end its service: a slot of a signal it emits may open a box whose loop closes
//   the page (and the service with it), or shut the service down. Each step after such a signal
//   asks alive() first; report() emits a signal and tells whether the service survived it. Nothing
//   of the service is touched after a step that ended it, and after a shutdown inside a delivery
//   no further signal (a success text above all) goes out.
// - The pool's threads stay as long as the service (each keeps its HTTPS connections open).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "kit/cancel.hpp"
#include "link/remote_client.hpp"
#include "link/worker_pool.hpp"

namespace kd::studio::views::common {

class WorkerService : public QObject {
  Q_OBJECT
 public:
  WorkerService(const WorkerService&) = delete;
  WorkerService& operator=(const WorkerService&) = delete;
  // Cancels the running operations and waits for them to stop.
  ~WorkerService() override;

  // Closes the service without waiting (see above). A second call does nothing.
  void shutdown();
  bool closed() const { return closed_->load(); }
  // Blocks until the operations started so far have ended (tests); their outcomes still arrive
  // queued.
  void wait_for_done();
  // Every operation run so far has delivered its outcome, or the service is closed (tests wait for
  // it; a delivery that starts another operation keeps the service busy).
  bool idle() const { return pending_ == 0 || closed(); }

 protected:
  // `thread_name` begins the names of the pool's threads; `threads` run at most at once.
  WorkerService(QString thread_name, int threads, QObject* parent = nullptr);

  // A delivery's view of its service: true while the service lives and is open.
  class Alive final {
   public:
    explicit operator bool() const { return service_ && !closed_->load(); }

   private:
    friend class WorkerService;
    Alive(WorkerService* service, std::shared_ptr<std::atomic<bool>> closed)
        : service_(service), closed_(std::move(closed)) {}

    QPointer<WorkerService> service_;
    std::shared_ptr<std::atomic<bool>> closed_;
  };
  Alive alive() { return Alive(this, closed_); }

  // Emits `signal` of `service` (this service, as its own class) with `args`, unless the service
  // is closed: true when it still lives and is open afterwards. A delivery that emits several
  // signals chains them with &&, so none follows one whose slot ended the service.
  template <class Service, class... Params, class... Args>
  bool report(Service& service, void (Service::*signal)(Params...), Args&&... args);

  // Runs `work(client)` (or `work()` for work that needs no client) on the pool and hands its
  // result to `done(result)`, or its error's text to `failed(error)`, on the GUI thread. False,
  // and nothing runs, when the service is closed.
  template <class Work, class Done, class Failed>
  bool run(Work work, Done done, Failed failed);

  // The form of the services that report started, succeeded and failed texts (`service` has the
  // signals operationStarted, operationSucceeded and operationFailed): nothing when closed, else
  // `started` at once, then on the GUI thread `result` with the work's result (a signal of the
  // service, or a function) followed by `succeeded` while the service survived the result, or the
  // failure text alone. With `current`, an outcome is reported only while `current()` says so (of
  // overlapping loads only the newest reports). With `failing`, a failure is first told to it (a
  // signal naming the request, so that what waited for it ends before any box shows); the text
  // follows while it answers true (the service survived it).
  template <class Service, class Work, class Result>
  void run_operation(Service& service, const QString& started, const QString& succeeded, Work work,
                     Result result, std::function<bool()> current = {},
                     std::function<bool(const QString& error)> failing = {});

 private:
  // Names the worker thread and runs `job` under the service's cancel token.
  void start(std::function<void()> job);

  QString thread_name_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  // Operations run and not yet delivered (GUI thread only).
  int pending_ = 0;
  std::stop_source stop_;
  QThreadPool pool_;
};

template <class Service, class... Params, class... Args>
bool WorkerService::report(Service& service, void (Service::*signal)(Params...), Args&&... args) {
  const Alive still = alive();
  if (!still) return false;
  Q_EMIT(service.*signal)(std::forward<Args>(args)...);
  return static_cast<bool>(still);
}

template <class Work, class Done, class Failed>
bool WorkerService::run(Work work, Done done, Failed failed) {
  if (closed()) return false;
  constexpr bool kWithClient = !std::is_invocable_v<Work&>;
  using Result = typename decltype([] {
    if constexpr (kWithClient) {
      return std::type_identity<std::invoke_result_t<Work&, link::RemoteControlClient&>>{};
    } else {
      return std::type_identity<std::invoke_result_t<Work&>>{};
    }
  }())::type;
  ++pending_;
  start([receiver = QPointer<WorkerService>(this), closed = closed_, work = std::move(work),
         done = std::move(done), failed = std::move(failed)]() mutable {
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    QString error;
    try {
      if constexpr (kWithClient) {
        link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
        if constexpr (std::is_void_v<Result>) {
          work(client);
          result = true;
        } else {
          result = work(client);
        }
      } else if constexpr (std::is_void_v<Result>) {
        work();
        result = true;
      } else {
        result = work();
      }
    } catch (const kit::Cancelled&) {
      return;
    } catch (...) {
      error = link::error_text();
    }
    // The service outlives this job (its destructor waits for the pool).
    if (closed->load() || !receiver) return;
    link::deliver(receiver.data(),
                  [receiver, closed, done = std::move(done), failed = std::move(failed),
                   result = std::move(result), error]() mutable {
                    if (!receiver || closed->load()) return;
                    // Counted before the handler: the handler may end the service, and an
                    // operation it starts counts anew.
                    --receiver->pending_;
                    try {
                      if (!result) {
                        failed(error);
                      } else if constexpr (std::is_void_v<Result>) {
                        done();
                      } else {
                        done(*result);
                      }
                    } catch (...) {
                      // No exception leaves a slot; the handler reports its own failures.
                    }
                  });
  });
  return true;
}

template <class Service, class Work, class Result>
void WorkerService::run_operation(Service& service, const QString& started,
                                  const QString& succeeded, Work work, Result result,
                                  std::function<bool()> current,
                                  std::function<bool(const QString& error)> failing) {
  if (closed()) return;
  Q_EMIT service.operationStarted(started);
  run(
      std::move(work),
      [this, &service, succeeded, result = std::move(result),
       current](const auto&... answer) mutable {
        if (current && !current()) return;
        const Alive still = alive();
        if constexpr (std::is_member_function_pointer_v<Result>) {
          Q_EMIT(service.*result)(answer...);
        } else {
          result(answer...);
        }
        if (still) Q_EMIT service.operationSucceeded(succeeded);
      },
      [&service, current, failing](const QString& error) {
        if (current && !current()) return;
        if (failing && !failing(error)) return;
        Q_EMIT service.operationFailed(error);
      });
}

}  // namespace kd::studio::views::common
