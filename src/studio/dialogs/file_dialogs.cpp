/*
 * Asks for files, save paths and folders, either through a stored handler or through one shared
 * chooser that differs only in its mode and arguments. Each getter checks its own handler first;
 * without one it calls choose() and reduces the list to the form it returns. A cancelled dialog
 * and an opener that has gone end alike, in an empty text or list.
 */
#include "studio/dialogs/file_dialogs.hpp"

#include <QFileDialog>

#include "studio/dialogs/owned_dialog.hpp"

namespace kd::studio::dialogs {

namespace {
// One function per handler rather than one store keyed by type: OpenFileHandler and FolderHandler
// are the same std::function type, so in such a store setting one would overwrite the other.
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

// The chooser as the static QFileDialog functions open it, but owned so that an opener gone while
// it is open takes it along (nothing chosen then).
QStringList choose(QWidget* parent, const QString& caption, const QString& start,
                   const QString& filter, QFileDialog::FileMode mode,
                   QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen) {
  OwnedDialog<QFileDialog> dialog(parent, caption, start, filter);
  dialog->setFileMode(mode);
  dialog->setAcceptMode(accept);
  // Only folder choosing hides files; in the other modes they are what is being picked.
  if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
  // The dialog may have gone with its opener at this point, so its selection is read only after a
  // yes.
  if (!dialog.accepted()) return {};
  return dialog->selectedFiles();
}
}  // namespace

QString FileDialogs::get_open_file_name(QWidget* parent, const QString& caption,
                                        const QString& filter) {
  if (const auto& handler = open_file_handler()) {
    return unless_opener_gone(
        parent, [&] { return handler(parent, caption, filter); }, QString());
  }
  // ExistingFile yields at most one path, so the first entry is the whole answer.
  const QStringList chosen = choose(parent, caption, QString(), filter, QFileDialog::ExistingFile);
  return chosen.isEmpty() ? QString() : chosen.front();
}

QStringList FileDialogs::get_open_file_names(QWidget* parent, const QString& caption,
                                             const QString& filter) {
  if (const auto& handler = open_files_handler()) {
    return unless_opener_gone(
        parent, [&] { return handler(parent, caption, filter); }, QStringList());
  }
  return choose(parent, caption, QString(), filter, QFileDialog::ExistingFiles);
}

QString FileDialogs::get_save_file_name(QWidget* parent, const QString& caption,
                                        const QString& proposed, const QString& filter) {
  if (const auto& handler = save_file_handler()) {
    return unless_opener_gone(
        parent, [&] { return handler(parent, caption, proposed, filter); }, QString());
  }
  // AnyFile lets the user name a file that does not exist yet; AcceptSave overrides the default of
  // choose(), which opens.
  const QStringList chosen =
      choose(parent, caption, proposed, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave);
  return chosen.isEmpty() ? QString() : chosen.front();
}

QString FileDialogs::get_existing_directory(QWidget* parent, const QString& caption,
                                            const QString& start) {
  if (const auto& handler = folder_handler()) {
    return unless_opener_gone(
        parent, [&] { return handler(parent, caption, start); }, QString());
  }
  const QStringList chosen = choose(parent, caption, start, QString(), QFileDialog::Directory);
  return chosen.isEmpty() ? QString() : chosen.front();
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
