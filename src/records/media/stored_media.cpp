/*
 * Recognises an upload by its leading bytes and turns stored records into JSON and back.
 * detect_media_type() and max_bytes_for() are plain lookups that expect the purpose already
 * trimmed and lower-cased. to_json() and from_json() have to agree on the same fields, since
 * reading is strict, while public_json() adds derived fields for callers, a form that from_json()
 * would refuse.
 */
#include "records/media/stored_media.hpp"

#include <filesystem>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/values.hpp"

namespace kd::records::media {

namespace {

// Must match to_json(): from_json() accepts exactly these names, so a field added to only one of
// the two makes written indexes unreadable.
constexpr std::array<std::string_view, 8> kFieldNames = {
    "id", "filename", "stored_name", "content_type", "purpose", "size", "sha256", "created_at"};

bool starts_with_bytes(std::string_view content, std::string_view prefix, std::size_t at = 0) {
  // The length test comes first because substr() throws when `at` lies past the end. "WEBP" at 8
  // needs at least 12 bytes.
  return content.size() >= at + prefix.size() && content.substr(at, prefix.size()) == prefix;
}

const std::string& text_field(const kit::Json& item, const char* key) {
  const kit::Json& value = item.at(key);
  if (!value.is_string()) throw kit::ValueError("Der Medienindex ist ungueltig.");
  return value.get_ref<const std::string&>();
}

}  // namespace

std::optional<MediaSignature> detect_media_type(std::string_view content,
                                                std::string_view purpose) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(content, "\x89PNG\r\n\x1a\n"sv)) return IMAGE_SIGNATURES[0];
  if (starts_with_bytes(content, "\xff\xd8\xff"sv)) return IMAGE_SIGNATURES[1];
  if (starts_with_bytes(content, "GIF8"sv)) return IMAGE_SIGNATURES[2];
  // RIFF also wraps other formats, so the tag at byte 8 decides; bytes 4 to 7 hold a length and
  // are skipped.
  if (starts_with_bytes(content, "RIFF"sv) && starts_with_bytes(content, "WEBP"sv, 8)) {
    return IMAGE_SIGNATURES[3];
  }
  // The sv suffix keeps the three zero bytes; as a plain C string the prefix would be empty and
  // match everything. Byte 3 is left unchecked.
  if (purpose == kSocialPurpose && starts_with_bytes(content, "\0\0\0"sv) &&
      starts_with_bytes(content, "ftyp"sv, 4)) {
    return VIDEO_SIGNATURES[0];
  }
  return std::nullopt;
}

std::int64_t max_bytes_for(std::string_view purpose) {
  return purpose == kSocialPurpose ? MAX_SOCIAL_BYTES : MAX_IMAGE_BYTES;
}

std::string StoredMedia::reference() const { return std::string(kReferencePrefix) + id; }

kit::Json StoredMedia::to_json() const {
  return kit::Json{{"id", id},
                   {"filename", filename},
                   {"stored_name", stored_name},
                   {"content_type", content_type},
                   {"purpose", purpose},
                   {"size", size},
                   {"sha256", sha256},
                   {"created_at", created_at}};
}

kit::Json StoredMedia::public_json(std::optional<std::string_view> public_base_url) const {
  kit::Json result = to_json();
  result["reference"] = reference();
  if (purpose == kSocialPurpose && public_base_url && !public_base_url->empty()) {
    std::string base(*public_base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The suffix comes from the stored name: id "ab12" with "ab12.mp4" ends the address in
    // /public/social-media/ab12/media.mp4.
    const std::string suffix =
        kit::ascii_lower(std::filesystem::path(stored_name).extension().string());
    result["public_url"] = base + "/public/social-media/" + id + "/media" + suffix;
  }
  return result;
}

StoredMedia StoredMedia::from_json(const kit::Json& item) {
  // Eight keys here and each name found below together rule out unknown fields.
  if (!item.is_object() || item.size() != kFieldNames.size()) {
    throw kit::ValueError("Der Medienindex ist ungueltig.");
  }
  for (std::string_view name : kFieldNames) {
    if (!item.contains(name)) throw kit::ValueError("Der Medienindex ist ungueltig.");
  }
  const kit::Json& size = item.at("size");
  if (!size.is_number_integer()) throw kit::ValueError("Der Medienindex ist ungueltig.");
  StoredMedia media;
  media.id = text_field(item, "id");
  media.filename = text_field(item, "filename");
  media.stored_name = text_field(item, "stored_name");
  // Joined to the files folder when the media is sent; only a plain name stays inside it.
  if (!common::is_plain_file_name(media.stored_name)) {
    throw kit::ValueError("Der Medienindex ist ungueltig.");
  }
  media.content_type = text_field(item, "content_type");
  media.purpose = text_field(item, "purpose");
  media.size = size.get<std::int64_t>();
  media.sha256 = text_field(item, "sha256");
  media.created_at = text_field(item, "created_at");
  return media;
}

}  // namespace kd::records::media
