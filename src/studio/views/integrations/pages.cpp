/*
 * Registers the integrations page; creation goes through RemoteWorkspace::create because the
 * page's constructor demands a Key.
 */
#include "studio/views/integrations/pages.hpp"

#include "studio/views/integrations/integrations_dashboard.hpp"

namespace kd::studio::views::integrations {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("integrations"),
           [] { return RemoteWorkspace::create<IntegrationsDashboard>(); }}};
}

}  // namespace kd::studio::views::integrations
