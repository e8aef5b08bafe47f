#pragma once

// One uploaded file as the media store keeps it, and the rules every upload is checked against:
// purposes, size limits and the type detection by leading bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::records::media {

inline constexpr std::string_view kReferencePrefix = "media:";

inline constexpr std::array<std::string_view, 7> PURPOSES = {
    "panel", "avatar", "mobile", "social", "ticket", "factory", "encyclopedia"};
inline constexpr std::string_view kDefaultPurpose = "panel";
inline constexpr std::string_view kSocialPurpose = "social";

inline constexpr std::int64_t MAX_IMAGE_BYTES = 10 * 1024 * 1024;
inline constexpr std::int64_t MAX_SOCIAL_BYTES = 250 * 1024 * 1024;

struct MediaSignature {
  std::string_view content_type;
  std::string_view suffix;
};

inline constexpr std::array<MediaSignature, 4> IMAGE_SIGNATURES = {{
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/webp", ".webp"},
}};
inline constexpr std::array<MediaSignature, 1> VIDEO_SIGNATURES = {{{"video/mp4", ".mp4"}}};

// The type of `content` by its leading bytes; videos only for the purpose "social". The name of
// an upload never counts.
std::optional<MediaSignature> detect_media_type(std::string_view content, std::string_view purpose);

// The byte limit of a purpose.
std::int64_t max_bytes_for(std::string_view purpose);

// The immutable record of one stored file; fields in the order the index writes them.
struct StoredMedia {
  std::string id;
  std::string filename;
  std::string stored_name;
  std::string content_type;
  std::string purpose;
  std::int64_t size = 0;
  std::string sha256;
  std::string created_at;

  // "media:" followed by the id.
  std::string reference() const;

  // All fields and "reference"; for the purpose "social" with a base address also "public_url".
  kit::Json public_json(std::optional<std::string_view> public_base_url = std::nullopt) const;

  // The fields as the index holds them.
  kit::Json to_json() const;
  // Throws ValueError unless `item` holds exactly the fields above with their types.
  static StoredMedia from_json(const kit::Json& item);

  bool operator==(const StoredMedia&) const = default;
};

}  // namespace kd::records::media
