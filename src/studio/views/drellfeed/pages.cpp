/*
 * Maps the page key "drellfeed" to a factory that builds a new dashboard each time it is called.
 */
#include "studio/views/drellfeed/pages.hpp"

#include <memory>

#include "studio/views/drellfeed/drellfeed_dashboard.hpp"

namespace kd::studio::views::drellfeed {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("drellfeed"), [] { return std::make_unique<DrellFeedDashboard>(); }}};
}

}  // namespace kd::studio::views::drellfeed
