#pragma once

// Brings the recorded message of a role panel up to date in place, telling the console each step.

#include <string_view>
#include <vector>

#include "bot/remote/discord_media.hpp"
#include "discord/client.hpp"

namespace kd::bot::publish {

class PanelUpdater final {
 public:
  PanelUpdater() = delete;

  // True when the message now shows the panel's embed and buttons, its attachments replaced by the
  // pictures stored in the media store; false, with its console line, when the panel, one of its
  // recorded ids, its channel or its message cannot be reached. Never changes the recorded ids. A
  // refusal of the edit itself reaches the caller. `left_out` receives the pictures the edited
  // message lacks.
  static bool update(discord::Client& client, std::string_view panel_id,
                     std::vector<LeftOutPicture>* left_out = nullptr);
};

}  // namespace kd::bot::publish
