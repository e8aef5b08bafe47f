#pragma once

// The administration dashboard: the areas of the administration and one button per area. Every
// page of the area goes back here by opening a new dashboard in the same message.

#include <functional>
#include <memory>
#include <optional>

#include "bot/cogs/admin_page.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class AdminDashboardView final : public AdminPage {
 public:
  using PageFactory = std::function<std::shared_ptr<ui::KavoDrellView>()>;

  AdminDashboardView();

  // The role-panel hub registers its page here; until one is registered the dashboard shows no
  // "Rollenpanels" button. None unregisters it.
  static void set_role_panels_page(PageFactory factory);

  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
};

// Opens a new dashboard in the message of the interaction (every page's way back).
void back_to_dashboard(discord::Interaction& interaction);

}  // namespace kd::bot::cogs
