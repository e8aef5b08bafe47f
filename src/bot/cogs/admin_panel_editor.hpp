#pragma once

// One panel: its texts and state, and the ways to its form, its buttons, its publication and its
// deletion.

#include <optional>
#include <string>

#include "bot/cogs/admin_page.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

class AdminPanelEditorView final : public AdminPage {
 public:
  explicit AdminPanelEditorView(std::string panel_id);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

 private:
  std::string panel_id_;
};

}  // namespace kd::bot::cogs
