#pragma once

// The choice of a button's role: any role of the guild.

#include <optional>
#include <string>

#include "bot/cogs/admin_page.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

class AdminPanelButtonRoleView final : public AdminPage {
 public:
  AdminPanelButtonRoleView(std::string panel_id, std::string button_id);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

 private:
  std::string panel_id_;
  std::string button_id_;
};

}  // namespace kd::bot::cogs
