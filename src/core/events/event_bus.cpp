/*
 * Passes studio-wide events on as Qt signals through one shared object. Only emit_developer also
 * writes to the Logger; log() merely emits logger_event and leaves the writing to whoever is
 * connected.
 */
#include "core/events/event_bus.hpp"

#include "core/logging/logger.hpp"

namespace kd::core {

void EventBus::emit_developer(const QString& event_name, const QVariantMap& data) {
  Logger::debug(("Event: " + event_name).toStdString());
  Q_EMIT developer_event(event_name, data);
}

void EventBus::play_sound(const QString& sound_name) { Q_EMIT sound_event(sound_name); }

void EventBus::log(const QString& level, const QString& message) {
  Q_EMIT logger_event(level, message);
}

EventBus& event_bus() {
  static EventBus instance;  // lives until the process ends
  return instance;
}

}  // namespace kd::core
