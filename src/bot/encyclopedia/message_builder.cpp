/*
 * Assembles message edits from a page embed, a view and image files that the encyclopedia service
 * finds for the record's media items. build() takes the title image through get_banner(). The
 * gallery runs in two calls: get_gallery() writes each found file under "path", and
 * build_gallery_message() reads that key back from one entry. Both builders load the file's bytes
 * at call time and point the embed at the upload by its attachment name, so the embed's URL and
 * the file name must agree.
 */
#include "bot/encyclopedia/message_builder.hpp"

#include <string>

#include "bot/encyclopedia/renderer.hpp"
#include "kit/fs.hpp"
#include "kit/text.hpp"

namespace kd::bot::encyclopedia {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAttachmentScheme = "attachment://";

// Keeps the dot, so a file "Fox.JPG" is uploaded as "title.jpg"; a path without an extension adds
// nothing.
std::string lower_suffix(const fs::path& path) {
  return kit::ascii_lower(path.extension().string());
}

// The file under `name`, or none when it went missing since it was resolved.
std::optional<discord::File> attachment(const fs::path& path, std::string name) {
  std::optional<std::string> data = kit::read_text_file(path);
  if (!data) return std::nullopt;
  discord::File file;
  file.filename = std::move(name);
  file.data = std::move(*data);
  return file;
}

// A missing key and a value of another type both give an empty string, so callers need just one
// emptiness check.
std::string text_member(const kit::Json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Leaves record_ an object and service_ set, which the methods below rely on without checking
// again.
EncyclopediaMessageBuilder::EncyclopediaMessageBuilder(std::optional<AnimalData> animal,
                                                       kit::Json record, discord::Embed embed,
                                                       std::shared_ptr<discord::View> view,
                                                       std::shared_ptr<EncyclopediaService> service)
    : animal_(std::move(animal)),
      record_(record.is_object() ? std::move(record) : kit::Json::object()),
      embed_(std::move(embed)),
      view_(std::move(view)),
      service_(service ? std::move(service) : std::make_shared<EncyclopediaService>()) {}

std::pair<std::optional<kit::Json>, std::optional<fs::path>>
EncyclopediaMessageBuilder::get_banner() const {
  const auto it = record_.find("title_image");
  if (it == record_.end()) return {std::nullopt, std::nullopt};
  std::optional<fs::path> path = service_->media_path(*it);
  if (!path) return {std::nullopt, std::nullopt};
  return {*it, std::move(path)};
}

std::vector<kit::Json> EncyclopediaMessageBuilder::get_gallery() const {
  const auto it = record_.find("gallery");
  if (it == record_.end() || !it->is_array()) return {};
  // media_paths() answers by position, so paths[i] belongs to items[i].
  const std::vector<kit::Json> items(it->begin(), it->end());
  const std::vector<std::optional<fs::path>> paths = service_->media_paths(items);
  std::vector<kit::Json> entries;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Skipping shifts the later entries: with items 0, 1, 2 and no file for 1, item 2 becomes
    // entry 1.
    if (!paths[i]) continue;
    kit::Json entry = items[i];
    entry["path"] = paths[i]->string();
    entries.push_back(std::move(entry));
  }
  return entries;
}

discord::MessageEdit EncyclopediaMessageBuilder::build() const {
  discord::MessageEdit edit;
  discord::Embed embed = embed_;
  edit.view = view_;
  // get_banner() fills both halves or neither, so a loaded file below implies that *banner holds a
  // value.
  const auto [banner, path] = get_banner();
  std::optional<discord::File> file;
  if (path) file = attachment(*path, "title" + lower_suffix(*path));
  if (file) {
    embed.set_image(std::string(kAttachmentScheme) + file->filename);
    const std::string alt_text = text_member(*banner, "alt_text");
    if (!alt_text.empty()) {
      const std::string footer = "KavoDrell Encyclopedia • Bild: " + alt_text;
      embed.set_footer(
          std::string(kit::truncate_code_points(footer, discord::limits::kEmbedFooter)));
      // The footer counts towards Discord's total as well: fitted again with it in place.
      fit_to_limits(embed);
    }
    edit.files = std::vector<discord::File>{std::move(*file)};
  }
  edit.embeds = std::vector<discord::Embed>{std::move(embed)};
  return edit;
}

discord::MessageEdit EncyclopediaMessageBuilder::build_gallery_message(
    const kit::Json& entry, std::shared_ptr<discord::View> view, discord::Embed embed) const {
  discord::MessageEdit edit;
  edit.view = std::move(view);
  // Set even when no file follows, unlike in build(): the empty list clears the previous picture's
  // attachment instead of leaving it on the message.
  edit.files = std::vector<discord::File>{};
  const fs::path path = entry.is_object() ? fs::path(text_member(entry, "path")) : fs::path();
  std::optional<discord::File> file;
  if (!path.empty()) file = attachment(path, "gallery" + lower_suffix(path));
  if (file) {
    embed.set_image(std::string(kAttachmentScheme) + file->filename);
    edit.files->push_back(std::move(*file));
  }
  edit.embeds = std::vector<discord::Embed>{std::move(embed)};
  return edit;
}

}  // namespace kd::bot::encyclopedia
