/*
 * Gives the workspace pages their flow, its shutdown and their success box.
 */
#include "studio/views/remote_workspace/remote_workspace.hpp"

#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::views {

RemoteWorkspace::RemoteWorkspace(Key, QWidget* parent)
    : main_window::StudioPage(parent), flow_(this, QStringLiteral("KavoDrell VPS")) {}

// For a page from create() this is the second shutdown() of the same flow.
RemoteWorkspace::~RemoteWorkspace() { flow_.shutdown(); }

void RemoteWorkspace::show_success(const QString& text) {
  dialogs::MessageBoxes::information(this, QStringLiteral("KavoDrell"), text);
}

}  // namespace kd::studio::views
