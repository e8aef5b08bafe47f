#pragma once

// The panel list: every panel with its state and count of buttons, and a button for each of the
// first twenty. The list is taken once, when the page is made.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bot/cogs/admin_page.hpp"
#include "bot/panels/models.hpp"
#include "bot/ui/buttons.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

// Panels beyond these have a line in the list but no button of their own.
inline constexpr std::size_t kListedPanelButtons = 20;

// Opens the editor of the panel it was made for.
class PanelOpenButton final : public ui::KavoButton {
 public:
  explicit PanelOpenButton(const panels::Panel& panel);
  const std::string& panel_id() const { return panel_id_; }

 private:
  std::string panel_id_;
};

class AdminPanelManagerView final : public AdminPage {
 public:
  // The panels by name without regard to case.
  AdminPanelManagerView();
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

 private:
  std::vector<panels::Panel> panels_;
};

}  // namespace kd::bot::cogs
