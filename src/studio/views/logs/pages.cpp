/*
 * Registers the log page under "logs"; each factory call builds a new LogsDashboard without a
 * parent.
 */
#include "studio/views/logs/pages.hpp"

#include <memory>

#include "studio/views/logs/logs_dashboard.hpp"

namespace kd::studio::views::logs {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("logs"), [] { return std::make_unique<LogsDashboard>(); }}};
}

}  // namespace kd::studio::views::logs
