/*
 * Offers the role page under the key "roles"; each factory call builds a new RoleView.
 */
#include "studio/views/roles/pages.hpp"

#include <memory>

#include "studio/views/roles/role_view.hpp"

namespace kd::studio::views::roles {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("roles"), [] { return std::make_unique<RoleView>(); }}};
}

}  // namespace kd::studio::views::roles
