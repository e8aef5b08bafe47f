/*
 * Turns a stored panel into a new channel message and notes its location in the panel manager. The
 * order matters: panel and channel are checked first, then the message is rendered, sent and
 * recorded, so a failure in an earlier step leaves the recorded ids alone.
 */
#include "bot/publish/publisher.hpp"

#include <optional>

#include "bot/panels/manager.hpp"
#include "bot/publish/renderer.hpp"
#include "discord/client.hpp"
#include "discord/message.hpp"
#include "kit/errors.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot::publish {

discord::Message PanelPublisher::publish(std::string_view panel_id,
                                         discord::Interaction& interaction,
                                         const discord::Channel& channel,
                                         std::vector<LeftOutPicture>* left_out) {
  panels::PanelManager& manager = panels::panel_manager();
  const std::optional<panels::Panel> panel = manager.get_panel(panel_id);
  if (!panel) throw kit::ValueError("Panel nicht gefunden.");
  // Only the interaction's own guild counts: a channel value names its target by id alone.
  const std::optional<discord::Guild> guild = interaction.guild();
  // An interaction without a guild yields no target and ends in the same error as an unknown
  // channel.
  const discord::Channel* target = guild ? guild->get_channel(channel.id) : nullptr;
  if (target == nullptr) {
    throw kit::ValueError("Der ausgewählte Kanal wurde nicht gefunden.");
  }
  const auto media = records::media::default_media_store();
  const PanelMessage rendered = PanelRenderer::build_message(*panel, *media);
  discord::Message message = interaction.client()->send_message(target->id, rendered.payload());
  // The message id exists only once Discord has accepted the message, so recording has to follow
  // the send.
  manager.set_published(panel_id, target->id, message.id);
  // Filled only on success; when publish throws, the caller's list keeps its earlier content.
  if (left_out != nullptr) *left_out = rendered.left_out;
  return message;
}

discord::Message PanelPublisher::republish(std::string_view panel_id,
                                           discord::Interaction& interaction,
                                           const discord::Channel& channel,
                                           std::vector<LeftOutPicture>* left_out) {
  return publish(panel_id, interaction, channel, left_out);
}

}  // namespace kd::bot::publish
