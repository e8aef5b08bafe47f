#pragma once

// Shows a role panel privately to the administrator who asked for it. Its buttons are the real
// ones: a press toggles the role of whoever presses it, as on a published panel.
//
// The preview's view times out like the editor's pages: Discord never tells the bot that an
// ephemeral message was dismissed, so a view without time-out would stay bound for the life of the
// process. Its buttons keep working afterwards, since the interaction dispatcher answers them.

#include "bot/panels/models.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::publish {

class PanelPreview final {
 public:
  PanelPreview() = delete;

  // The panel's embed and buttons, with the stored pictures as attachments, as an ephemeral
  // message: the answer to the interaction, or a follow-up when it was answered already. Pictures
  // that cannot be shown are named in a warning that follows.
  static void show(discord::Interaction& interaction, const panels::Panel& panel);
};

}  // namespace kd::bot::publish
