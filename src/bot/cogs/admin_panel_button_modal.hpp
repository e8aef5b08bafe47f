#pragma once

// The form of a new button: its text and emoji. The new button has no role yet; its editor opens
// right away so that one is chosen.

#include <string>

#include "discord/components.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class PanelButtonModal final : public discord::Modal {
 public:
  explicit PanelButtonModal(std::string panel_id);
  void on_submit(discord::Interaction& interaction) override;

 private:
  std::string panel_id_;
};

}  // namespace kd::bot::cogs
