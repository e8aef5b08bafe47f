/*
 * Answers questions about media kinds from two constant tables and a chain of signature tests. One
 * table is indexed by the enum value and gives names and folders; the other is scanned for a
 * lower-cased suffix. The suffix route ends in a kind for every path, with DOCUMENT as the
 * fallback, whereas the content route looks only at the bytes it is given and may end in nothing.
 * No state is kept between calls.
 */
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

// The rows must stand in the order of the MediaType members, because info() uses the enum value as
// the index: AUDIO is 2, so it is row 2. A new member needs its row here and a larger array size.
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

// Entries are lower case and include the dot, since detect_media_type() compares them with exactly
// that form.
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
  // "Photo.JPG" yields ".JPG", then ".jpg", which the table lists as an IMAGE.
  const std::string suffix = kit::unicode_lower(file_suffix(path.filename().string()));
  for (const auto& [known, type] : kSuffixes) {
    if (known == suffix) return type;
  }
  return MediaType::DOCUMENT;
}

std::optional<ContentKind> content_kind(std::string_view head) {
  // The length is tested first, so a short head fails the match instead of making substr throw on
  // an offset past its end.
  const auto at = [&](std::size_t offset, std::string_view signature) {
    return head.size() >= offset + signature.size() &&
           head.substr(offset, signature.size()) == signature;
  };
  using namespace std::string_view_literals;
  if (at(0, "\x89PNG\r\n\x1a\n"sv)) return ContentKind{MediaType::IMAGE, ".png"};
  if (at(0, "\xff\xd8\xff"sv)) return ContentKind{MediaType::IMAGE, ".jpg"};
  if (at(0, "GIF87a"sv) || at(0, "GIF89a"sv)) return ContentKind{MediaType::IMAGE, ".gif"};
  // The sv suffix keeps the zero byte inside the literal, so all four bytes are compared; a
  // conversion from a plain C string would stop at the zero.
  if (at(0, "II*\0"sv) || at(0, "MM\0*"sv)) return ContentKind{MediaType::IMAGE, ".tif"};
  // RIFF is a container shared by WebP, WAVE and AVI, so the form name at byte 8 decides between
  // them.
  if (at(0, "RIFF"sv) && at(8, "WEBP"sv)) return ContentKind{MediaType::IMAGE, ".webp"};
  // Two letters can also open an ordinary text, so the head must at least hold the 14 bytes of a
  // bitmap file header.
  if (at(0, "BM"sv) && head.size() >= 14) return ContentKind{MediaType::IMAGE, ".bmp"};
  if (at(0, "RIFF"sv) && at(8, "WAVE"sv)) return ContentKind{MediaType::AUDIO, ".wav"};
  if (at(0, "RIFF"sv) && at(8, "AVI "sv)) return ContentKind{MediaType::VIDEO, ".avi"};
  if (at(0, "ID3"sv) || at(0, "\xff\xfb"sv)) return ContentKind{MediaType::AUDIO, ".mp3"};
  if (at(0, "OggS"sv)) return ContentKind{MediaType::AUDIO, ".ogg"};
  if (at(0, "fLaC"sv)) return ContentKind{MediaType::AUDIO, ".flac"};
  // The brand at byte 8 picks the kind; any other brand, or a head that ends before byte 12,
  // counts as .mp4.
  if (at(4, "ftyp"sv)) {
    if (at(8, "qt  "sv)) return ContentKind{MediaType::VIDEO, ".mov"};
    if (at(8, "M4A "sv)) return ContentKind{MediaType::AUDIO, ".m4a"};
    return ContentKind{MediaType::VIDEO, ".mp4"};
  }
  if (at(0, "\x1a\x45\xdf\xa3"sv)) return ContentKind{MediaType::VIDEO, ".mkv"};
  if (at(0, "%PDF-"sv)) return ContentKind{MediaType::DOCUMENT, ".pdf"};
  return std::nullopt;
}

}  // namespace kd::studio::views::media
