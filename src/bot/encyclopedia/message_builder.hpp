#pragma once

// Puts a page embed, its view and the image files together into the arguments of a message edit.
// With a title image the edit replaces the message's attachments with that one file; without one
// it carries no attachment list, so the message keeps what it had.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "discord/components.hpp"
#include "discord/embed.hpp"
#include "discord/message.hpp"
#include "kit/json.hpp"

namespace kd::bot::encyclopedia {

class EncyclopediaMessageBuilder final {
 public:
  // A record that is no object counts as an empty one; without a service a new one is built.
  EncyclopediaMessageBuilder(std::optional<AnimalData> animal, kit::Json record,
                             discord::Embed embed, std::shared_ptr<discord::View> view,
                             std::shared_ptr<EncyclopediaService> service = nullptr);

  // The title media item and its stored file, or none when it resolves to no file.
  std::pair<std::optional<kit::Json>, std::optional<std::filesystem::path>> get_banner() const;
  // The gallery's items whose files exist, in order, each with its file under "path".
  std::vector<kit::Json> get_gallery() const;

  // Embed and view, and with a title image the attachment "title{suffix}" shown as the embed's
  // image (with the alt text in the footer when there is one).
  discord::MessageEdit build() const;
  // Embed, view and the entry's file as "gallery{suffix}", shown as the embed's image.
  discord::MessageEdit build_gallery_message(const kit::Json& entry,
                                             std::shared_ptr<discord::View> view,
                                             discord::Embed embed) const;

  const std::optional<AnimalData>& animal() const { return animal_; }

 private:
  std::optional<AnimalData> animal_;
  kit::Json record_;
  discord::Embed embed_;
  std::shared_ptr<discord::View> view_;
  std::shared_ptr<EncyclopediaService> service_;
};

}  // namespace kd::bot::encyclopedia
