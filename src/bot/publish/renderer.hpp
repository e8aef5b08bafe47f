#pragma once

// A role panel as Discord shows it: the panel's embed, and one button per enabled panel button.
// The buttons carry "rolepanel:" and the button's id as custom id and no handler of their own:
// the interaction dispatcher answers them on every message ever published, across restarts.

#include <memory>
#include <string_view>

#include "bot/panels/models.hpp"
#include "discord/components.hpp"
#include "discord/embed.hpp"

namespace kd::bot::publish {

// Discord's style of the name (primary, secondary, success, danger); any other text is primary.
discord::ButtonStyle button_style(std::string_view style);

class PanelRoleButton final : public discord::Button {
 public:
  explicit PanelRoleButton(const panels::PanelButton& button);
};

class PanelRenderer final {
 public:
  PanelRenderer() = delete;

  // Title, description and colour; the thumbnail, the large image and the footer when set. An
  // image holds a web address or a media reference and is handed to Discord as it is.
  static discord::Embed build_embed(const panels::Panel& panel);
  // A view without time-out with the enabled buttons in ascending `order` (ties in list order),
  // five to a row. More than 25 enabled buttons fail with ValueError, before anything is sent.
  static std::shared_ptr<discord::View> build_view(const panels::Panel& panel);
};

}  // namespace kd::bot::publish
