/*
 * Plays an outcome's sound and writes its marked text to the registered window's status bar. Each
 * public method hands notify the event name and marker of its kind, and initialize must have run
 * for the text to appear.
 */
#include "studio/services/notification_service.hpp"

#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>

#include "studio/services/sound_service.hpp"

namespace kd::studio::services {

namespace {
// The weak pointer turns null when the window is destroyed, so a later notice finds no window
// instead of a dangling one.
QPointer<QMainWindow>& registered_window() {
  static QPointer<QMainWindow> window;
  return window;
}
}  // namespace

void NotificationService::initialize(QMainWindow* window) { registered_window() = window; }

void NotificationService::success(const QString& message, int timeout) {
  notify(QStringLiteral("success"), QStringLiteral("🟢 "), message, timeout);
}

void NotificationService::warning(const QString& message, int timeout) {
  notify(QStringLiteral("warning"), QStringLiteral("🟡 "), message, timeout);
}

void NotificationService::error(const QString& message, int timeout) {
  notify(QStringLiteral("error"), QStringLiteral("🔴 "), message, timeout);
}

void NotificationService::notify(const QString& sound_event, const QString& marker,
                                 const QString& message, int timeout) {
  SoundService::instance().play(sound_event);
  if (QMainWindow* window = registered_window()) {
    window->statusBar()->showMessage(marker + message, timeout);
  }
}

}  // namespace kd::studio::services
