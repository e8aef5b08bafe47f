#include "studio/dialogs/file_dialogs.hpp"

#include <QFileDialog>

namespace kd::studio::dialogs {

namespace {
FileDialogs::OpenFileHandler& open_file_handler() {
  static FileDialogs::OpenFileHandler handler;
  return handler;
}
}  // namespace

QString FileDialogs::get_open_file_name(QWidget* parent, const QString& caption,
                                        const QString& filter) {
  if (const auto& handler = open_file_handler()) return handler(parent, caption, filter);
  return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

void FileDialogs::set_open_file_handler(OpenFileHandler handler) {
  open_file_handler() = std::move(handler);
}

}  // namespace kd::studio::dialogs
