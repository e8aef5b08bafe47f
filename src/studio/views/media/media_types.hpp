#pragma once

// The kinds of media in the local library, the folder each importable kind is copied into and
// the kind a file's suffix stands for.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kd::studio::views::media {

// The index stores the member name ("IMAGE"), never the value text ("image").
enum class MediaType { IMAGE, VIDEO, AUDIO, DOCUMENT, LOGO, ICON, OTHER };

// "IMAGE", "VIDEO", ...
std::string_view media_type_name(MediaType type);
// "image", "video", ...: the names other pages pass to the picker.
std::string_view media_type_value(MediaType type);
// The member of that name; nothing for any other text (the value texts included).
std::optional<MediaType> media_type_from_name(std::string_view name);

// The subfolder of `media` that holds copies of this kind; nothing for the kinds that import
// never makes (LOGO, ICON, OTHER).
std::optional<std::string_view> media_type_folder(MediaType type);

// The part of a file name from its last dot on, unless that dot is the first character; empty
// without such a dot ("notes.tar.gz" -> ".gz", ".profile" -> "").
std::string file_suffix(std::string_view filename);

// The kind of the file by its suffix, compared in lower case; every unknown suffix, and none, is
// a DOCUMENT.
MediaType detect_media_type(const std::filesystem::path& path);

// What a file's first bytes say it is, with the suffix its kind is stored under.
struct ContentKind {
  MediaType type;
  std::string_view suffix;
};
// The kind of the common picture, video, audio and document formats by their signatures (at least
// the first 12 bytes make the call); nothing for anything else.
std::optional<ContentKind> content_kind(std::string_view head);

}  // namespace kd::studio::views::media
