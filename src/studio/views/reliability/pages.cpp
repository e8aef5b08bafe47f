/*
 * Offers the reliability page under the key "reliability", as a factory that builds the dashboard
 * when called.
 */
#include "studio/views/reliability/pages.hpp"

#include "studio/views/reliability/reliability_dashboard.hpp"

namespace kd::studio::views::reliability {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("reliability"),
           [] { return RemoteWorkspace::create<ReliabilityDashboard>(); }}};
}

}  // namespace kd::studio::views::reliability
