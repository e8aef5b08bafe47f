#pragma once

// Sends a role panel of the process-wide manager as a new message and records where. An earlier
// message of the panel stays in its channel and its buttons keep working; the recorded ids always
// name the newest message.

#include <string_view>
#include <vector>

#include "bot/remote/discord_media.hpp"
#include "discord/interaction.hpp"
#include "discord/models.hpp"

namespace kd::bot::publish {

class PanelPublisher final {
 public:
  PanelPublisher() = delete;

  // Sends the panel's embed and buttons into `channel`, with the pictures stored in the media
  // store as attachments, then records the channel's and the new message's ids and saves; returns
  // the message. The channel is taken by its id from the guild of the interaction, so a channel as
  // a select delivers it is enough. ValueError "Panel nicht gefunden." or "Der ausgewählte Kanal
  // wurde nicht gefunden."; a refusal of Discord and a panel that cannot be rendered reach the
  // caller too, with nothing recorded. `left_out` receives the pictures the message lacks.
  static discord::Message publish(std::string_view panel_id, discord::Interaction& interaction,
                                  const discord::Channel& channel,
                                  std::vector<LeftOutPicture>* left_out = nullptr);
  // The same: a new message every time.
  static discord::Message republish(std::string_view panel_id, discord::Interaction& interaction,
                                    const discord::Channel& channel,
                                    std::vector<LeftOutPicture>* left_out = nullptr);
};

}  // namespace kd::bot::publish
