/*
 * Registers the settings page under its key, with a factory that builds a new dashboard per call.
 */
#include "studio/views/settings/pages.hpp"

#include <memory>

#include "studio/views/settings/settings_dashboard.hpp"

namespace kd::studio::views::settings {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("settings"), [] { return std::make_unique<SettingsDashboard>(); }}};
}

}  // namespace kd::studio::views::settings
