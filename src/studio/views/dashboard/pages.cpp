/*
 * Maps the page key to a factory, so a Dashboard is built only when that is called.
 */
#include "studio/views/dashboard/pages.hpp"

#include <memory>

#include "studio/views/dashboard/dashboard.hpp"

namespace kd::studio::views::dashboard {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("dashboard"), [] { return std::make_unique<Dashboard>(); }}};
}

}  // namespace kd::studio::views::dashboard
