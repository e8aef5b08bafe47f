#pragma once

// One place from which studio code reaches the core platform's process-wide services. Part of
// kd_core_gui, since the theme hook needs the widgets' application.

#include "core/application/app_info.hpp"
#include "core/events/event_bus.hpp"
#include "core/logging/logger.hpp"
#include "core/session/session_manager.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/sound/sound_service.hpp"
#include "core/system/paths.hpp"
#include "core/theme/theme_service.hpp"

namespace kd::core {

struct Kernel final {
  using app = AppInfo;
  using logger = Logger;
  using paths = KDPaths;
  using session = SessionManager;
  using sound = SoundService;
  using theme = ThemeService;

  static EventBus& events() { return event_bus(); }
  // First use creates the registry, which writes settings.json with the defaults when missing.
  static SettingsRegistry& settings() { return settings_registry(); }
};

}  // namespace kd::core
