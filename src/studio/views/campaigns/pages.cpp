/*
 * Maps the page key "campaigns" to a factory that builds a new CampaignsDashboard on each call.
 */
#include "studio/views/campaigns/pages.hpp"

#include <memory>

#include "studio/views/campaigns/campaigns_dashboard.hpp"

namespace kd::studio::views::campaigns {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("campaigns"), [] { return std::make_unique<CampaignsDashboard>(); }}};
}

}  // namespace kd::studio::views::campaigns
