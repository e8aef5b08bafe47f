/*
 * Supplies the main window with a factory that builds a new notifications page on each call, under
 * the key "notifications".
 */
#include "studio/views/notifications/pages.hpp"

#include <memory>

#include "studio/views/notifications/notifications_dashboard.hpp"

namespace kd::studio::views::notifications {

main_window::PageFactories page_factories() {
  return {
      {QStringLiteral("notifications"), [] { return std::make_unique<NotificationsDashboard>(); }}};
}

}  // namespace kd::studio::views::notifications
