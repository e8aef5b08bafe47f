#pragma once

// One button of a panel: its emoji, role, style, position and state, and the ways to its form,
// its role, its style and its deletion. Also the texts the button pages share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/cogs/admin_page.hpp"
#include "bot/panels/models.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

// The inputs of the two button forms.
inline constexpr const char* kButtonLabelInput = "label";
inline constexpr const char* kButtonEmojiInput = "emoji";
inline constexpr int kButtonLabelLength = 80;
inline constexpr int kButtonEmojiLength = 10;

// The button's emoji, or "🔘" when it has none.
std::string button_emoji(const panels::PanelButton& button);
// The mention of the button's role, or "Keine Rolle" while it has none.
std::string role_text(const panels::PanelButton& button);
// The style's name with a capital first letter ("Primary").
std::string style_title(std::string_view style);
// Ascending by `order`; equal numbers keep the order of the list.
std::vector<panels::PanelButton> in_display_order(std::vector<panels::PanelButton> buttons);

class AdminPanelButtonEditorView final : public AdminPage {
 public:
  AdminPanelButtonEditorView(std::string panel_id, std::string button_id);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

 private:
  std::string panel_id_;
  std::string button_id_;
};

}  // namespace kd::bot::cogs
