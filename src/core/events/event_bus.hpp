#pragma once

// The studio-wide signal hub.

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace kd::core {

class EventBus final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Logs "Event: <name>" at DEBUG, then emits developer_event with the named values.
  void emit_developer(const QString& event_name, const QVariantMap& data = {});
  void play_sound(const QString& sound_name);
  void log(const QString& level, const QString& message);

 Q_SIGNALS:
  void onboarding_completed();
  void login_successful();
  void logout();
  void settings_changed();
  void media_imported();
  void notification(const QString& text);
  void developer_event(const QString& event_name, const QVariantMap& data);
  void logger_event(const QString& level, const QString& message);
  void sound_event(const QString& sound_name);
};

// The one bus of the process, created on first use.
EventBus& event_bus();

}  // namespace kd::core
