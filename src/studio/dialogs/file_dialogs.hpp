#pragma once

// The one way the shell asks the user for a file to open, a path to save to or a folder, so that
// tests can answer instead of a real dialog. GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kd::studio::dialogs {

class FileDialogs final {
 public:
  using OpenFileHandler =
      std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
  using OpenFilesHandler =
      std::function<QStringList(QWidget* parent, const QString& caption, const QString& filter)>;
  using SaveFileHandler = std::function<QString(QWidget* parent, const QString& caption,
                                                const QString& proposed, const QString& filter)>;
  using FolderHandler =
      std::function<QString(QWidget* parent, const QString& caption, const QString& start)>;

  FileDialogs() = delete;

  // The chosen file, or an empty text when the user cancels.
  static QString get_open_file_name(QWidget* parent, const QString& caption, const QString& filter);

  // The chosen files in the chooser's order, or none when the user cancels.
  static QStringList get_open_file_names(QWidget* parent, const QString& caption,
                                         const QString& filter);

  // The path to save to, or an empty text when the user cancels.
  static QString get_save_file_name(QWidget* parent, const QString& caption,
                                    const QString& proposed, const QString& filter);

  // The chosen folder, or an empty text when the user cancels.
  static QString get_existing_directory(QWidget* parent, const QString& caption,
                                        const QString& start = {});

  // Answer from the handlers instead; an empty handler restores the dialog.
  static void set_open_file_handler(OpenFileHandler handler);
  static void set_open_files_handler(OpenFilesHandler handler);
  static void set_save_file_handler(SaveFileHandler handler);
  static void set_folder_handler(FolderHandler handler);
};

}  // namespace kd::studio::dialogs
