#include "studio/views/remote_workspace/remote_workspace.hpp"

#include <exception>
#include <utility>

#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::views {

using link::error_text;

RemoteWorkspace::RemoteWorkspace(Key, QWidget* parent) : main_window::StudioPage(parent) {
  connect(this, &RemoteWorkspace::remote_completed, this, &RemoteWorkspace::on_remote_completed,
          Qt::QueuedConnection);
}

RemoteWorkspace::~RemoteWorkspace() { pool_.shutdown(); }

void RemoteWorkspace::wait_for_remote() { pool_.wait(); }

void RemoteWorkspace::run_remote_erased(RemoteOperation operation, RemoteCallback callback,
                                        const QString& success) {
  // The page outlives every worker (its pool is shut down before it goes), and Qt drops the
  // queued outcome of a page that is gone, so a callback never reaches a destroyed page.
  pool_.start([this, operation = std::move(operation), callback = std::move(callback), success] {
    try {
      link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
      std::any value = operation(client);
      Q_EMIT remote_completed(callback, std::move(value), RemoteSuccess(success));
    } catch (...) {
      Q_EMIT remote_completed(callback, std::any(error_text()), std::nullopt);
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
    dialogs::MessageBoxes::warning(this, QStringLiteral("KavoDrell VPS"), error_text());
  }
}

}  // namespace kd::studio::views
