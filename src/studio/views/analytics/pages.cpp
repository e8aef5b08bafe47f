/*
 * Registers the analytics page under its key; the page is built only when the factory is called.
 */
#include "studio/views/analytics/pages.hpp"

#include "studio/views/analytics/analytics_dashboard.hpp"

namespace kd::studio::views::analytics {

main_window::PageFactories page_factories() {
  return {
      {QStringLiteral("analytics"), [] { return RemoteWorkspace::create<AnalyticsDashboard>(); }}};
}

}  // namespace kd::studio::views::analytics
