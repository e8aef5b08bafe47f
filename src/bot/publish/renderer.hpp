#pragma once

// A role panel as Discord shows it: the panel's embed, and one button per enabled panel button.
// The buttons carry "rolepanel:" and the button's id as custom id and no handler of their own:
// the interaction dispatcher answers them on every message ever published, across restarts.
// Pictures uploaded in the studio go with the message as attachments.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/panels/models.hpp"
#include "bot/remote/discord_media.hpp"
#include "discord/components.hpp"
#include "discord/embed.hpp"
#include "discord/message.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot::publish {

// Discord's style of the name (primary, secondary, success, danger); any other text is primary.
discord::ButtonStyle button_style(std::string_view style);

class PanelRoleButton final : public discord::Button {
 public:
  explicit PanelRoleButton(const panels::PanelButton& button);
};

// A panel as one message: the embed with its pictures resolved, the buttons, and the files that
// the embed shows through "attachment://" addresses.
struct PanelMessage {
  discord::Embed embed;
  std::shared_ptr<discord::View> view;
  std::vector<discord::File> files;
  // Pictures of the panel that name no stored file and no web address, so the embed lacks them.
  std::vector<LeftOutPicture> left_out;

  discord::MessagePayload payload(bool ephemeral = false) const;
};

class PanelRenderer final {
 public:
  PanelRenderer() = delete;

  // Title, description and colour; the thumbnail and the large image when they are web addresses
  // (Discord takes no other kind); the footer when set.
  static discord::Embed build_embed(const panels::Panel& panel);
  // A view with the enabled buttons in ascending `order` (ties in list order), five to a row;
  // without time-out unless one is given. More than 25 enabled buttons fail with ValueError,
  // before anything is sent.
  static std::shared_ptr<discord::View> build_view(
      const panels::Panel& panel, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // The embed and the view, the pictures that the studio stored (media references) resolved
  // through `media` into attachments (apply_embed_media).
  static PanelMessage build_message(
      const panels::Panel& panel, records::media::MediaStore& media,
      std::optional<std::chrono::milliseconds> timeout = std::nullopt);
};

// What the editor tells the administrator about pictures left out, or none when there are none.
std::optional<std::string> left_out_notice(const std::vector<LeftOutPicture>& left_out);

}  // namespace kd::bot::publish
