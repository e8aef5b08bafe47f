#pragma once

// Shows a role panel privately to the administrator who asked for it. Its buttons are the real
// ones: a press toggles the role of whoever presses it, as on a published panel.

#include "bot/panels/models.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::publish {

class PanelPreview final {
 public:
  PanelPreview() = delete;

  // The panel's embed and buttons as an ephemeral message: the answer to the interaction, or a
  // follow-up when it was answered already.
  static void show(discord::Interaction& interaction, const panels::Panel& panel);
};

}  // namespace kd::bot::publish
