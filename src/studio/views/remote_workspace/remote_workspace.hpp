#pragma once

// Base of the pages that show one workspace of the remote control server: each operation runs on
// the page's own worker pool with a client of its own, and its outcome comes back to the GUI
// thread through one queued signal, with one common error display.

#include <QString>
#include <QThreadPool>
#include <QWidget>

#include <any>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "link/remote_client.hpp"

namespace kd::studio::views {

// Receives the operation's result (an empty value for an operation without one).
using RemoteCallback = std::function<void(const std::any&)>;
// The success text, or nothing to mark a failure.
using RemoteSuccess = std::optional<QString>;
using RemoteOperation = std::function<std::any(link::RemoteControlClient&)>;

class RemoteWorkspace : public QWidget {
  Q_OBJECT
 public:
  explicit RemoteWorkspace(QWidget* parent = nullptr);
  // Waits for the operations still running, so none outlives the page.
  ~RemoteWorkspace() override;

  // Runs `operation(client)` in the background and returns at once. On success the callback gets
  // the result (typed as the operation returns it) and a non-empty success text is shown after it;
  // on failure a warning box "KavoDrell VPS" shows the error and the callback is not called.
  template <class Operation, class Callback = std::nullptr_t>
  void run_remote(Operation operation, Callback callback = nullptr, const QString& success = {});

  // The type-erased form behind run_remote.
  void run_remote_erased(RemoteOperation operation, RemoteCallback callback,
                         const QString& success);

  // Blocks until every started operation has ended (tests, shutdown); outcomes still arrive by
  // the queued signal.
  void wait_for_remote();

 Q_SIGNALS:
  void remote_completed(kd::studio::views::RemoteCallback callback, std::any value,
                        kd::studio::views::RemoteSuccess success);

 private:
  void on_remote_completed(const RemoteCallback& callback, const std::any& value,
                           const RemoteSuccess& success);

  QThreadPool pool_;
};

template <class Operation, class Callback>
void RemoteWorkspace::run_remote(Operation operation, Callback callback, const QString& success) {
  using Result = std::invoke_result_t<Operation&, link::RemoteControlClient&>;
  RemoteOperation erased = [op = std::move(operation)](link::RemoteControlClient& client) mutable {
    if constexpr (std::is_void_v<Result>) {
      op(client);
      return std::any();
    } else {
      return std::any(op(client));
    }
  };
  RemoteCallback typed;
  if constexpr (!std::is_same_v<Callback, std::nullptr_t>) {
    typed = [cb = std::move(callback)](const std::any& value) mutable {
      if constexpr (std::is_void_v<Result>) {
        cb();
      } else {
        cb(std::any_cast<const Result&>(value));
      }
    };
  }
  run_remote_erased(std::move(erased), std::move(typed), success);
}

}  // namespace kd::studio::views
