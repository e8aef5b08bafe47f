#include "bot/publish/renderer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "bot/interactions/role_panel.hpp"
#include "kit/errors.hpp"

namespace kd::bot::publish {

discord::ButtonStyle button_style(std::string_view style) {
  if (style == "secondary") return discord::ButtonStyle::secondary;
  if (style == "success") return discord::ButtonStyle::success;
  if (style == "danger") return discord::ButtonStyle::danger;
  return discord::ButtonStyle::primary;
}

PanelRoleButton::PanelRoleButton(const panels::PanelButton& button)
    : discord::Button(button.label,
                      std::string(interactions::RolePanelInteraction::PREFIX) + button.id,
                      button_style(button.style)) {
  if (button.emoji && !button.emoji->empty()) emoji = *button.emoji;
}

discord::Embed PanelRenderer::build_embed(const panels::Panel& panel) {
  discord::Embed embed;
  embed.title = panel.name;
  embed.description = panel.description;
  embed.color = panel.color;
  if (panel.thumbnail && !panel.thumbnail->empty()) embed.set_thumbnail(*panel.thumbnail);
  if (panel.image && !panel.image->empty()) embed.set_image(*panel.image);
  if (!panel.footer.empty()) embed.set_footer(panel.footer);
  return embed;
}

std::shared_ptr<discord::View> PanelRenderer::build_view(const panels::Panel& panel) {
  std::vector<const panels::PanelButton*> shown;
  for (const panels::PanelButton& button : panel.buttons) {
    if (button.enabled) shown.push_back(&button);
  }
  if (shown.size() > discord::limits::kViewItems) {
    throw kit::ValueError("Das Panel „" + panel.name + "“ hat " + std::to_string(shown.size()) +
                          " aktive Buttons; eine Nachricht fasst höchstens 25.");
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const auto* a, const auto* b) { return a->order < b->order; });
  auto view = std::make_shared<discord::View>(std::nullopt);
  for (const panels::PanelButton* button : shown) {
    view->add_item(std::make_shared<PanelRoleButton>(*button));
  }
  return view;
}

}  // namespace kd::bot::publish
