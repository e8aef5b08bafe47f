/*
 * Ties the key "automation" to a callable that builds the AutomationDashboard only when it is
 * invoked.
 */
#include "studio/views/automation/pages.hpp"

#include "studio/views/automation/automation_dashboard.hpp"

namespace kd::studio::views::automation {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("automation"),
           [] { return RemoteWorkspace::create<AutomationDashboard>(); }}};
}

}  // namespace kd::studio::views::automation
