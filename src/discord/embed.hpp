#pragma once

// Rich embeds with Discord's length limits. Limits count characters (code points); a backend checks
// them on every message it sends or edits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/json.hpp"

namespace kd::discord {

namespace limits {
inline constexpr std::size_t kEmbedTitle = 256;
inline constexpr std::size_t kEmbedDescription = 4096;
inline constexpr std::size_t kEmbedFields = 25;
inline constexpr std::size_t kEmbedFieldName = 256;
inline constexpr std::size_t kEmbedFieldValue = 1024;
inline constexpr std::size_t kEmbedFooter = 2048;
inline constexpr std::size_t kEmbedAuthor = 256;
inline constexpr std::size_t kEmbedTotal = 6000;  // over every embed of one message
inline constexpr std::size_t kEmbedsPerMessage = 10;
}  // namespace limits

struct EmbedField {
  std::string name;
  std::string value;
  bool inline_ = true;
};

class Embed {
 public:
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::optional<std::uint32_t> color;    // 24-bit RGB
  std::optional<std::string> timestamp;  // ISO 8601
  std::optional<std::string> footer_text;
  std::optional<std::string> footer_icon_url;
  std::optional<std::string> author_name;
  std::optional<std::string> author_url;
  std::optional<std::string> author_icon_url;
  std::optional<std::string> image_url;  // a web address or "attachment://name"
  std::optional<std::string> thumbnail_url;
  std::vector<EmbedField> fields;

  Embed& add_field(std::string name, std::string value, bool inline_ = true);
  Embed& set_footer(std::string text, std::optional<std::string> icon_url = std::nullopt);
  Embed& set_author(std::string name, std::optional<std::string> url = std::nullopt,
                    std::optional<std::string> icon_url = std::nullopt);
  Embed& set_image(std::string url);
  Embed& set_thumbnail(std::string url);

  // Characters that count toward the per-message total.
  std::size_t total_length() const;
  // Throws HTTPException (400, invalid form body) naming the first limit broken.
  void validate() const;
  kit::Json to_json() const;
  static Embed from_json(const kit::Json& json);

  bool operator==(const Embed&) const = default;
};

// Checks every embed and the total of one message.
void validate_embeds(const std::vector<Embed>& embeds);

}  // namespace kd::discord
