#pragma once

// The one way the design system asks the user for a file, so that tests can answer instead of a
// real dialog. GUI thread only.

#include <QString>

#include <functional>

class QWidget;

namespace kd::studio::dialogs {

class FileDialogs final {
 public:
  using OpenFileHandler =
      std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;

  FileDialogs() = delete;

  // The chosen file, or an empty text when the user cancels.
  static QString get_open_file_name(QWidget* parent, const QString& caption, const QString& filter);

  // Answers get_open_file_name from the handler instead; an empty handler restores the dialog.
  static void set_open_file_handler(OpenFileHandler handler);
};

}  // namespace kd::studio::dialogs
