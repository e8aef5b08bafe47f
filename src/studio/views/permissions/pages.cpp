/*
 * Maps the key "permissions" to a factory that makes a new permission view on each call.
 */
#include "studio/views/permissions/pages.hpp"

#include <memory>

#include "studio/views/permissions/permission_view.hpp"

namespace kd::studio::views::permissions {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("permissions"), [] { return std::make_unique<PermissionView>(); }}};
}

}  // namespace kd::studio::views::permissions
