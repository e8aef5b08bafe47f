#pragma once

// Studio events for the server's audit log: fire and forget, server sessions only. Nothing is
// retried, queued or shown when the server does not take an event.

#include <string>
#include <string_view>

namespace kd::link {

class StudioAudit final {
 public:
  static constexpr const char* NAVIGATION_OPEN = "studio.navigation.open";
  static constexpr const char* LOCK = "studio.lock";
  static constexpr const char* PREFERENCES_UPDATE = "studio.preferences.update";
  static constexpr const char* AVATAR_UPDATE = "studio.avatar.update";
  static constexpr const char* AVATAR_REMOVE = "studio.avatar.remove";

  StudioAudit() = delete;

  // Returns at once and never fails; the event goes out on the audit's worker pool, with the token
  // of the session it was recorded in, or not at all once that session has ended.
  static void record(std::string_view action, std::string_view detail = {});

  // "theme=...; language=...; sounds=True|False; auto_lock=<minutes>".
  static std::string preferences_detail(std::string_view theme, std::string_view language,
                                        bool sounds, int auto_lock_minutes);

  // Waits until every recorded event has been sent or has failed (tests).
  static void drain();
  // At the studio's end: breaks off the events still under way and records nothing afterwards.
  static void shutdown();
};

}  // namespace kd::link
