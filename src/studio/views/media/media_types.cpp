#include "studio/views/media/media_types.hpp"

#include <array>
#include <utility>

#include "kit/text.hpp"

namespace kd::studio::views::media {

namespace {

struct TypeInfo {
  MediaType type;
  std::string_view name;
  std::string_view value;
  std::string_view folder;  // empty: not importable
};

constexpr std::array<TypeInfo, 7> kTypes = {{
    {MediaType::IMAGE, "IMAGE", "image", "images"},
    {MediaType::VIDEO, "VIDEO", "video", "videos"},
    {MediaType::AUDIO, "AUDIO", "audio", "audio"},
    {MediaType::DOCUMENT, "DOCUMENT", "document", "documents"},
    {MediaType::LOGO, "LOGO", "logo", ""},
    {MediaType::ICON, "ICON", "icon", ""},
    {MediaType::OTHER, "OTHER", "other", ""},
}};

const TypeInfo& info(MediaType type) { return kTypes[static_cast<std::size_t>(type)]; }

constexpr std::array<std::pair<std::string_view, MediaType>, 18> kSuffixes = {{
    {".bmp", MediaType::IMAGE},
    {".gif", MediaType::IMAGE},
    {".jpg", MediaType::IMAGE},
    {".jpeg", MediaType::IMAGE},
    {".png", MediaType::IMAGE},
    {".tif", MediaType::IMAGE},
    {".tiff", MediaType::IMAGE},
    {".webp", MediaType::IMAGE},
    {".avi", MediaType::VIDEO},
    {".mkv", MediaType::VIDEO},
    {".mov", MediaType::VIDEO},
    {".mp4", MediaType::VIDEO},
    {".webm", MediaType::VIDEO},
    {".m4a", MediaType::AUDIO},
    {".mp3", MediaType::AUDIO},
    {".ogg", MediaType::AUDIO},
    {".wav", MediaType::AUDIO},
    {".flac", MediaType::AUDIO},
}};

}  // namespace

std::string_view media_type_name(MediaType type) { return info(type).name; }

std::string_view media_type_value(MediaType type) { return info(type).value; }

std::optional<MediaType> media_type_from_name(std::string_view name) {
  for (const TypeInfo& entry : kTypes) {
    if (entry.name == name) return entry.type;
  }
  return std::nullopt;
}

std::optional<std::string_view> media_type_folder(MediaType type) {
  const std::string_view folder = info(type).folder;
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::string file_suffix(std::string_view filename) {
  const std::size_t dot = filename.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(filename.substr(dot));
}

MediaType detect_media_type(const std::filesystem::path& path) {
  const std::string suffix = kit::unicode_lower(file_suffix(path.filename().string()));
  for (const auto& [known, type] : kSuffixes) {
    if (known == suffix) return type;
  }
  return MediaType::DOCUMENT;
}

}  // namespace kd::studio::views::media
