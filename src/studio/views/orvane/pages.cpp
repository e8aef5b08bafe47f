/*
 * Maps the key "orvane" to a factory that makes a new parentless dashboard on each call.
 */
#include "studio/views/orvane/pages.hpp"

#include <memory>

#include "studio/views/orvane/orvane_dashboard.hpp"

namespace kd::studio::views::orvane {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("orvane"), [] { return std::make_unique<OrvaneDashboard>(); }}};
}

}  // namespace kd::studio::views::orvane
