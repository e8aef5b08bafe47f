/*
 * Registers the member portal under the key "portal" with a factory that builds a new page per
 * call.
 */
#include "studio/views/portal/pages.hpp"

#include <memory>

#include "studio/views/portal/member_portal_dashboard.hpp"

namespace kd::studio::views::portal {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("portal"), [] { return std::make_unique<MemberPortalDashboard>(); }}};
}

}  // namespace kd::studio::views::portal
