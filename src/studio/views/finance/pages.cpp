/*
 * Registers the finance page under "finance" with a factory that builds a new FinanceDashboard per
 * call.
 */
#include "studio/views/finance/pages.hpp"

#include <memory>

#include "studio/views/finance/finance_dashboard.hpp"

namespace kd::studio::views::finance {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("finance"), [] { return std::make_unique<FinanceDashboard>(); }}};
}

}  // namespace kd::studio::views::finance
