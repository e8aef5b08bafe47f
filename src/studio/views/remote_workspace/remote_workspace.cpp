#include "studio/views/remote_workspace/remote_workspace.hpp"

#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::views {

RemoteWorkspace::RemoteWorkspace(Key, QWidget* parent) : main_window::StudioPage(parent) {}

RemoteWorkspace::~RemoteWorkspace() { tasks_.shutdown(); }

void RemoteWorkspace::show_failure(const QString& error) {
  dialogs::MessageBoxes::warning(this, QStringLiteral("KavoDrell VPS"), error);
}

void RemoteWorkspace::show_success(const QString& text) {
  dialogs::MessageBoxes::information(this, QStringLiteral("KavoDrell"), text);
}

}  // namespace kd::studio::views
