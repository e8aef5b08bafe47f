/*
 * Maps the key "mobile" to a factory that builds a new, parentless MobileDashboard per call.
 */
#include "studio/views/mobile/pages.hpp"

#include <memory>

#include "studio/views/mobile/mobile_dashboard.hpp"

namespace kd::studio::views::mobile {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("mobile"), [] { return std::make_unique<MobileDashboard>(); }}};
}

}  // namespace kd::studio::views::mobile
