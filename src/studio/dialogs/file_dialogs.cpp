#include "studio/dialogs/file_dialogs.hpp"

#include <QFileDialog>

namespace kd::studio::dialogs {

namespace {
FileDialogs::OpenFileHandler& open_file_handler() {
  static FileDialogs::OpenFileHandler handler;
  return handler;
}
FileDialogs::OpenFilesHandler& open_files_handler() {
  static FileDialogs::OpenFilesHandler handler;
  return handler;
}
FileDialogs::SaveFileHandler& save_file_handler() {
  static FileDialogs::SaveFileHandler handler;
  return handler;
}
FileDialogs::FolderHandler& folder_handler() {
  static FileDialogs::FolderHandler handler;
  return handler;
}
}  // namespace

QString FileDialogs::get_open_file_name(QWidget* parent, const QString& caption,
                                        const QString& filter) {
  if (const auto& handler = open_file_handler()) return handler(parent, caption, filter);
  return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QStringList FileDialogs::get_open_file_names(QWidget* parent, const QString& caption,
                                             const QString& filter) {
  if (const auto& handler = open_files_handler()) return handler(parent, caption, filter);
  return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
}

QString FileDialogs::get_save_file_name(QWidget* parent, const QString& caption,
                                        const QString& proposed, const QString& filter) {
  if (const auto& handler = save_file_handler()) return handler(parent, caption, proposed, filter);
  return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

QString FileDialogs::get_existing_directory(QWidget* parent, const QString& caption,
                                            const QString& start) {
  if (const auto& handler = folder_handler()) return handler(parent, caption, start);
  return QFileDialog::getExistingDirectory(parent, caption, start);
}

void FileDialogs::set_open_file_handler(OpenFileHandler handler) {
  open_file_handler() = std::move(handler);
}

void FileDialogs::set_open_files_handler(OpenFilesHandler handler) {
  open_files_handler() = std::move(handler);
}

void FileDialogs::set_save_file_handler(SaveFileHandler handler) {
  save_file_handler() = std::move(handler);
}

void FileDialogs::set_folder_handler(FolderHandler handler) {
  folder_handler() = std::move(handler);
}

}  // namespace kd::studio::dialogs
