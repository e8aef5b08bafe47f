#pragma once

// The choice of the text channel into which a panel is published. Every choice sends a new
// message; an earlier one of the panel stays where it is.

#include <optional>
#include <string>

#include "bot/cogs/admin_page.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

class AdminPanelChannelSelectView final : public AdminPage {
 public:
  explicit AdminPanelChannelSelectView(std::string panel_id);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

 private:
  std::string panel_id_;
};

}  // namespace kd::bot::cogs
