#include "bot/remote/discord_media.hpp"

#include <string_view>

#include "kit/fs.hpp"
#include "kit/text.hpp"

namespace kd::bot {

namespace {

// Sets the image or the thumbnail; adds the attachment when the reference names a stored file,
// or notes the picture as left out when it is no web address either.
void apply_one(discord::Embed& embed, std::string_view kind,
               const std::optional<std::string>& reference, records::media::MediaStore& store,
               EmbedMedia& media) {
  const std::string text(kit::strip(reference.value_or(std::string())));
  if (text.empty()) return;
  auto show = [&](std::string address) {
    if (kind == "image") {
      embed.set_image(std::move(address));
    } else {
      embed.set_thumbnail(std::move(address));
    }
  };
  const std::optional<std::filesystem::path> file = store.resolve(text);
  std::optional<std::string> data;
  if (file) data = kit::read_text_file(*file);  // gone since the lookup: as if unresolved
  if (!data) {
    if (text.starts_with("https://") || text.starts_with("http://")) {
      show(text);
    } else {
      media.left_out.push_back({std::string(kind), text});
    }
    return;
  }
  discord::File attachment;
  attachment.filename = "kavodrell-" + std::string(kind) + "-" + file->filename().string();
  attachment.data = std::move(*data);
  show("attachment://" + attachment.filename);
  media.files.push_back(std::move(attachment));
}

}  // namespace

EmbedMedia apply_embed_media(discord::Embed& embed, const std::optional<std::string>& image,
                             const std::optional<std::string>& thumbnail,
                             records::media::MediaStore& store) {
  EmbedMedia media;
  apply_one(embed, "image", image, store, media);
  apply_one(embed, "thumbnail", thumbnail, store, media);
  return media;
}

}  // namespace kd::bot
