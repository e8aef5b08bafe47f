#pragma once

// Publishing a panel: the way to the choice of its channel, and a private preview.

#include <optional>
#include <string>

#include "bot/cogs/admin_page.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

class AdminPanelPublishView final : public AdminPage {
 public:
  explicit AdminPanelPublishView(std::string panel_id);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

 private:
  std::string panel_id_;
};

}  // namespace kd::bot::cogs
