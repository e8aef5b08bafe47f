/*
 * Offers a single page under the key "workflows"; each call of its factory builds a new
 * WorkflowDashboard owned by the caller.
 */
#include "studio/views/workflows/pages.hpp"

#include <memory>

#include "studio/views/workflows/workflow_dashboard.hpp"

namespace kd::studio::views::workflows {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("workflows"), [] { return std::make_unique<WorkflowDashboard>(); }}};
}

}  // namespace kd::studio::views::workflows
