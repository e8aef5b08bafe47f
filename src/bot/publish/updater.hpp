#pragma once

// Brings the recorded message of a role panel up to date in place, telling the console each step.

#include <string_view>

#include "discord/client.hpp"

namespace kd::bot::publish {

class PanelUpdater final {
 public:
  PanelUpdater() = delete;

  // True when the message now shows the panel's embed and buttons; false, with its console line,
  // when the panel, one of its recorded ids, its channel or its message cannot be reached. Never
  // changes the recorded ids. A refusal of the edit itself reaches the caller.
  static bool update(discord::Client& client, std::string_view panel_id);
};

}  // namespace kd::bot::publish
