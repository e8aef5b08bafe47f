#pragma once

// The bot's look at every interaction: it answers only the buttons of published role panels and
// leaves every other component to the view that owns it.

#include <memory>

#include "bot/interactions/role_panel.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::interactions {

class InteractionDispatcher final {
 public:
  explicit InteractionDispatcher(std::shared_ptr<const RolePanelButtons> buttons)
      : role_panel_(std::move(buttons)) {}

  // Components with a custom id that begins with RolePanelInteraction::PREFIX go to the role
  // panel; everything else (other components, commands, modals) is left alone, unanswered.
  void dispatch(discord::Interaction& interaction) const;

 private:
  RolePanelInteraction role_panel_;
};

}  // namespace kd::bot::interactions
