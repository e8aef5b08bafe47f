/*
 * Registers the security centre under its page key, with a factory that creates the page through
 * RemoteWorkspace.
 */
#include "studio/views/security_center/pages.hpp"

#include "studio/views/security_center/security_center_dashboard.hpp"

namespace kd::studio::views::security_center {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("security_center"),
           [] { return RemoteWorkspace::create<SecurityCenterDashboard>(); }}};
}

}  // namespace kd::studio::views::security_center
