#pragma once

// The role-dependent base of the home dashboard, used when no server answer is at hand.

#include "kit/json.hpp"

namespace kd::core::remote {

// Optional counts from the server; a null or missing member counts as 0.
struct DashboardSummaries {
  kit::Json bot_status;
  kit::Json approval_summary;
  kit::Json ticket_summary;
  kit::Json workflow_summary;
  kit::Json operation_summary;
  kit::Json partnership_summary;
};

// `user` may carry `roles` (role keys) and `approval_status`. Returns `role`, `headline`, `hero`
// and the `cards` that the user's capabilities allow.
kit::Json dashboard_for(const kit::Json& user, const DashboardSummaries& summaries = {});

}  // namespace kd::core::remote
