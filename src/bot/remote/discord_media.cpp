#include "bot/remote/discord_media.hpp"

#include <string_view>

#include "kit/fs.hpp"
#include "kit/text.hpp"

namespace kd::bot {

namespace {

// Sets the image or the thumbnail; returns the attachment when the reference names a stored file.
std::optional<discord::File> apply_one(discord::Embed& embed, std::string_view kind,
                                       const std::optional<std::string>& reference,
                                       records::media::MediaStore& store) {
  const std::string text(kit::strip(reference.value_or(std::string())));
  if (text.empty()) return std::nullopt;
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
    if (text.starts_with("https://") || text.starts_with("http://")) show(text);
    return std::nullopt;
  }
  discord::File attachment;
  attachment.filename = "kavodrell-" + std::string(kind) + "-" + file->filename().string();
  attachment.data = std::move(*data);
  show("attachment://" + attachment.filename);
  return attachment;
}

}  // namespace

std::vector<discord::File> apply_embed_media(discord::Embed& embed,
                                             const std::optional<std::string>& image,
                                             const std::optional<std::string>& thumbnail,
                                             records::media::MediaStore& store) {
  std::vector<discord::File> files;
  if (auto file = apply_one(embed, "image", image, store)) files.push_back(std::move(*file));
  if (auto file = apply_one(embed, "thumbnail", thumbnail, store)) {
    files.push_back(std::move(*file));
  }
  return files;
}

}  // namespace kd::bot
