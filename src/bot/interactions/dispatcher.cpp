/*
 * Passes component clicks whose custom id starts with the role panel prefix to the role panel
 * handler and returns from everything else without a response.
 */
#include "bot/interactions/dispatcher.hpp"

namespace kd::bot::interactions {

void InteractionDispatcher::dispatch(discord::Interaction& interaction) const {
  if (interaction.type != discord::InteractionType::component) return;
  const std::string& custom_id = interaction.data.custom_id;
  if (custom_id.empty()) return;
  if (custom_id.compare(0, RolePanelInteraction::PREFIX.size(), RolePanelInteraction::PREFIX) !=
      0) {
    return;
  }
  role_panel_.handle(interaction);
}

}  // namespace kd::bot::interactions
