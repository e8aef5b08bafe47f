#pragma once

// The role-panel hub: how many panels exist, a new panel and the way into the panel list. It is
// the dashboard's "Rollenpanels" page.

#include <optional>

#include "bot/cogs/admin_page.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

class AdminRolePanelsView final : public AdminPage {
 public:
  AdminRolePanelsView();
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
};

// Makes the hub the dashboard's "Rollenpanels" page.
void register_role_panels_page();

}  // namespace kd::bot::cogs
