#pragma once

// Embed images that name a stored file by its media reference travel with the message as
// attachments; web addresses are shown as they are.

#include <optional>
#include <string>
#include <vector>

#include "discord/embed.hpp"
#include "discord/models.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot {

// A picture that the embed does not show: its reference names no stored file and is no web
// address either (Discord takes nothing else).
struct LeftOutPicture {
  std::string kind;       // "image" or "thumbnail"
  std::string reference;  // as stored, trimmed

  bool operator==(const LeftOutPicture&) const = default;
};

struct EmbedMedia {
  std::vector<discord::File> files;  // the image's first
  std::vector<LeftOutPicture> left_out;
};

// First the image, then the thumbnail: a reference that `store` resolves becomes the attachment
// "kavodrell-{image|thumbnail}-{stored file name}", shown through its "attachment://" address; an
// unresolved http(s) address is set unchanged; anything else sets nothing and is listed as left
// out. An empty or missing reference is no picture at all.
EmbedMedia apply_embed_media(discord::Embed& embed, const std::optional<std::string>& image,
                             const std::optional<std::string>& thumbnail,
                             records::media::MediaStore& store);

}  // namespace kd::bot
