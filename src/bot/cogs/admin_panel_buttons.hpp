#pragma once

// The buttons of one panel in their order of display, each with its role, and a button for each
// of the first twenty. The panel is taken once, when the page is made.

#include <cstddef>
#include <optional>
#include <string>

#include "bot/cogs/admin_page.hpp"
#include "bot/panels/models.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

// Buttons beyond these have a line in the list but no button of their own.
inline constexpr std::size_t kListedPanelButtonEntries = 20;

class AdminPanelButtonsView final : public AdminPage {
 public:
  explicit AdminPanelButtonsView(std::string panel_id);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

 private:
  std::string panel_id_;
  std::optional<panels::Panel> panel_;
};

}  // namespace kd::bot::cogs
