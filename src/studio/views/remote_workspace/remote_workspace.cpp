#include "studio/views/remote_workspace/remote_workspace.hpp"

#include <exception>
#include <utility>

#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::views {

namespace {

QString error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  } catch (...) {
    return QStringLiteral("Unbekannter Fehler.");
  }
}

}  // namespace

RemoteWorkspace::RemoteWorkspace(QWidget* parent) : QWidget(parent) {
  // Calls of one page may overlap; each gets a thread of the page's own pool.
  pool_.setMaxThreadCount(4);
  connect(this, &RemoteWorkspace::remote_completed, this, &RemoteWorkspace::on_remote_completed,
          Qt::QueuedConnection);
}

RemoteWorkspace::~RemoteWorkspace() { pool_.waitForDone(); }

void RemoteWorkspace::wait_for_remote() { pool_.waitForDone(); }

void RemoteWorkspace::run_remote_erased(RemoteOperation operation, RemoteCallback callback,
                                        const QString& success) {
  // The page outlives every worker (the destructor drains the pool), and Qt drops the queued
  // outcome of a page that is gone, so a callback never reaches a destroyed page.
  pool_.start([this, operation = std::move(operation), callback = std::move(callback), success] {
    try {
      link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
      std::any value = operation(client);
      Q_EMIT remote_completed(callback, std::move(value), RemoteSuccess(success));
    } catch (...) {
      Q_EMIT remote_completed(callback, std::any(error_text(std::current_exception())),
                              std::nullopt);
    }
  });
}

void RemoteWorkspace::on_remote_completed(const RemoteCallback& callback, const std::any& value,
                                          const RemoteSuccess& success) {
  // No exception may leave this slot: a failing callback is shown like a failed call.
  try {
    if (!success) {
      const auto* message = std::any_cast<QString>(&value);
      dialogs::MessageBoxes::warning(this, QStringLiteral("KavoDrell VPS"),
                                     message ? *message : QString());
      return;
    }
    if (callback) callback(value);
    if (!success->isEmpty()) {
      dialogs::MessageBoxes::information(this, QStringLiteral("KavoDrell"), *success);
    }
  } catch (...) {
    dialogs::MessageBoxes::warning(this, QStringLiteral("KavoDrell VPS"),
                                   error_text(std::current_exception()));
  }
}

}  // namespace kd::studio::views
