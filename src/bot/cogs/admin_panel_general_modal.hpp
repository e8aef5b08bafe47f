#pragma once

// The form of a panel's name and description. Its submission also brings a published message of
// the panel up to date, and tells the console each step.

#include <string>

#include "discord/components.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class PanelGeneralModal final : public discord::Modal {
 public:
  // Filled with the panel's current texts (empty when it is gone).
  explicit PanelGeneralModal(std::string panel_id);
  void on_submit(discord::Interaction& interaction) override;

 private:
  std::string panel_id_;
};

}  // namespace kd::bot::cogs
