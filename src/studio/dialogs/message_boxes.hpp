#pragma once

// The one way the shell shows a message box, so that tests can record the boxes instead of
// opening real ones. GUI thread only.

#include <QString>

#include <functional>

class QWidget;

namespace kd::studio::dialogs {

class MessageBoxes final {
 public:
  enum class Kind { Information, Warning, Critical };
  using Handler =
      std::function<void(Kind kind, QWidget* parent, const QString& title, const QString& text)>;

  MessageBoxes() = delete;

  static void information(QWidget* parent, const QString& title, const QString& text);
  static void warning(QWidget* parent, const QString& title, const QString& text);
  static void critical(QWidget* parent, const QString& title, const QString& text);

  // Sends every box to the handler instead; an empty handler restores the real boxes.
  static void set_handler(Handler handler);
};

}  // namespace kd::studio::dialogs
