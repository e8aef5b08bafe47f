/*
 * Offers the release centre's page under the key "release_center", as a factory that builds the
 * dashboard when called.
 */
#include "studio/views/release_center/pages.hpp"

#include "studio/views/release_center/release_center_dashboard.hpp"

namespace kd::studio::views::release_center {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("release_center"),
           [] { return RemoteWorkspace::create<ReleaseCenterDashboard>(); }}};
}

}  // namespace kd::studio::views::release_center
