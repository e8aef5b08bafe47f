#pragma once

// The three selects of the kit. Each hands the choice to its callback and answers nothing itself;
// the callback answers the interaction.

#include <functional>
#include <string>
#include <vector>

#include "discord/components.hpp"
#include "discord/interaction.hpp"
#include "discord/models.hpp"

namespace kd::bot::ui {

// One text channel. The callback gets the channel as the interaction reports it, a partial one
// with its id and name; a page that needs the whole channel looks it up in the guild.
class ChannelSelect final : public discord::Select {
 public:
  using Callback = std::function<void(discord::Interaction&, const std::vector<discord::Channel>&)>;

  explicit ChannelSelect(Callback on_choice, std::string placeholder = "📂 Kanal auswählen...");
  void on_interaction(discord::Interaction& interaction) override;

 private:
  Callback on_choice_;
};

class RoleSelect final : public discord::Select {
 public:
  using Callback = std::function<void(discord::Interaction&, const std::vector<discord::Role>&)>;

  explicit RoleSelect(Callback on_choice, std::string placeholder = "Rolle auswählen...",
                      int min_values = 1, int max_values = 1);
  void on_interaction(discord::Interaction& interaction) override;

 private:
  Callback on_choice_;
};

// The callback gets the chosen options' values.
class StringSelect final : public discord::Select {
 public:
  using Callback = std::function<void(discord::Interaction&, const std::vector<std::string>&)>;

  StringSelect(Callback on_choice, std::vector<discord::SelectOption> options,
               std::string placeholder = "Auswählen...", int min_values = 1, int max_values = 1);
  void on_interaction(discord::Interaction& interaction) override;

 private:
  Callback on_choice_;
};

}  // namespace kd::bot::ui
