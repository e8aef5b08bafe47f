#pragma once

// Brief outcome notices: the kind's event sound, then the message with a coloured marker in the
// status bar of the registered main window. GUI thread only.

#include <QString>

class QMainWindow;

namespace kd::studio::services {

class NotificationService final {
 public:
  NotificationService() = delete;

  // Registers the window whose status bar shows the notices; a later window replaces it.
  static void initialize(QMainWindow* window);

  // Plays the kind's sound, then shows the marked message for the time-out (0 keeps it until the
  // next message). Without a registered window only the sound plays.
  static void success(const QString& message, int timeout = 5000);
  static void warning(const QString& message, int timeout = 5000);
  static void error(const QString& message, int timeout = 5000);

 private:
  static void notify(const QString& sound_event, const QString& marker, const QString& message,
                     int timeout);
};

}  // namespace kd::studio::services
