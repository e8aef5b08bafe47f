#pragma once

// The form of a button's text and emoji; an emptied emoji field removes the emoji.

#include <string>

#include "discord/components.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class ButtonGeneralModal final : public discord::Modal {
 public:
  // Filled with the button's current texts (empty when it is gone).
  ButtonGeneralModal(std::string panel_id, std::string button_id);
  void on_submit(discord::Interaction& interaction) override;

 private:
  std::string panel_id_;
  std::string button_id_;
};

}  // namespace kd::bot::cogs
