/*
 * Converts a media record to the JSON object stored for it and back, and creates fresh records.
 * Reading goes through small typed readers that share one rule: an absent or null member leaves
 * the default and succeeds, and a value of an unfit kind fails. from_dict() chains them and gives
 * up the whole record at the first failure, so a caller gets either a complete record or nothing.
 * make_new() takes its times from local_iso_now(), which sets the text form of both stamps.
 */
#include "studio/views/media/media_asset.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/database/timestamps.hpp"
#include "kit/uuid.hpp"

namespace kd::studio::views::media {

namespace {

using kit::Json;

// A member as the field's kind wants it. False when the value has another kind; `target` keeps
// its default for an absent or null member.
bool read_text(const Json& object, const char* key, std::string& target) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  target = it->get<std::string>();
  return true;
}

// A flag also as a number (1, 0), as other writers of the index may have stored it.
bool read_flag(const Json& object, const char* key, bool& target) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (it->is_boolean()) {
    target = it->get<bool>();
    return true;
  }
  if (it->is_number()) {
    // Any non-zero number counts as true, so 2 and 0.5 both give true. Floats are compared as
    // doubles, because reading 0.5 as an integer would cut it to 0 and turn the flag off.
    target = it->is_number_float() ? it->get<double>() != 0.0 : it->get<std::int64_t>() != 0;
    return true;
  }
  return false;
}

// A size also as an integral double (1234.0) or as a text of digits ("12").
bool read_size(const Json& object, const char* key, std::int64_t& target) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  // The unsigned test has to come first, because is_number_integer() is also true for unsigned
  // values. 9223372036854775808 is one above kMax and is refused here; converted unchecked it
  // would turn negative.
  if (it->is_number_unsigned()) {
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(kMax)) return false;
    target = it->get<std::int64_t>();
    return true;
  }
  if (it->is_number_integer()) {
    target = it->get<std::int64_t>();
    return true;
  }
  if (it->is_number_float()) {
    // 1234.0 equals its floor and becomes 1234, while 1234.5 differs from 1234.0 and is refused.
    // The range test precedes the cast, since casting a double outside the target's range is
    // undefined.
    const double value = it->get<double>();
    // 2^63 itself is out of range; every double below it that is whole fits.
    if (!std::isfinite(value) || value != std::floor(value) || value < -9.2233720368547758e18 ||
        value >= 9.2233720368547758e18) {
      return false;
    }
    target = static_cast<std::int64_t>(value);
    return true;
  }
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    std::int64_t value = 0;
    // from_chars() skips no blanks and stops at the first character that is no digit, so "12 KB"
    // leaves `end` short of the text's end and is refused. It would accept a minus sign, hence the
    // separate test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size()) {
      return false;
    }
    target = value;
    return true;
  }
  return false;
}

bool read_tags(const Json& object, std::vector<std::string>& target) {
  const auto it = object.find("tags");
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  // All entries are checked before the first is copied, so a mixed list such as ["a", 3] leaves
  // `target` untouched.
  for (const Json& tag : *it) {
    if (!tag.is_string()) return false;
  }
  for (const Json& tag : *it) target.push_back(tag.get<std::string>());
  return true;
}

bool read_links(const Json& object, std::vector<Json>& target) {
  const auto it = object.find("links");
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const Json& link : *it) {
    if (link.is_object()) target.push_back(link);
  }
  return true;
}

}  // namespace

std::string local_iso_now(const kit::Clock& clock) {
  std::string text = core::database::local_timestamp(clock);
  constexpr std::string_view kZeroFraction = ".000000";
  // 12:30:05.000000 becomes 12:30:05, but 12:30:05.120000 keeps all six digits. The test also
  // guarantees that the subtraction cannot go below zero.
  if (text.ends_with(kZeroFraction)) text.resize(text.size() - kZeroFraction.size());
  return text;
}

MediaAsset MediaAsset::make_new(const kit::Clock& clock) {
  MediaAsset asset;
  asset.id = kit::uuid4();
  asset.created = local_iso_now(clock);
  // Copied rather than read again from the clock, so both stamps of a new record are identical.
  asset.modified = asset.created;
  return asset;
}

Json MediaAsset::to_dict() const {
  // Starting from an explicit array makes a record without links store [] instead of null.
  Json links_array = Json::array();
  for (const Json& link : links) links_array.push_back(link);
  Json object = Json::object();
  object["id"] = id;
  object["filename"] = filename;
  object["display_name"] = display_name;
  object["path"] = path;
  object["type"] = std::string(media_type_name(type));
  object["size"] = size;
  object["checksum"] = checksum;
  object["description"] = description;
  object["tags"] = tags;
  object["favorite"] = favorite;
  object["author"] = author;
  object["copyright"] = copyright;
  object["license"] = license;
  object["used_in_encyclopedia"] = used_in_encyclopedia;
  object["used_in_campaigns"] = used_in_campaigns;
  object["used_in_discord"] = used_in_discord;
  object["used_in_website"] = used_in_website;
  object["links"] = std::move(links_array);
  object["created"] = created;
  object["modified"] = modified;
  return object;
}

std::optional<MediaAsset> MediaAsset::from_dict(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  MediaAsset asset;
  const auto type = object.find("type");
  if (type != object.end() && !type->is_null()) {
    if (!type->is_string()) return std::nullopt;
    const std::optional<MediaType> member = media_type_from_name(type->get<std::string>());
    if (!member) return std::nullopt;
    asset.type = *member;
  }
  // The && chain stops at the first unreadable member. Fields read before it are already filled,
  // but `asset` is local and is discarded with them.
  const bool readable =
      read_text(object, "id", asset.id) && read_text(object, "filename", asset.filename) &&
      read_text(object, "display_name", asset.display_name) &&
      read_text(object, "path", asset.path) && read_size(object, "size", asset.size) &&
      read_text(object, "checksum", asset.checksum) &&
      read_text(object, "description", asset.description) && read_tags(object, asset.tags) &&
      read_flag(object, "favorite", asset.favorite) && read_text(object, "author", asset.author) &&
      read_text(object, "copyright", asset.copyright) &&
      read_text(object, "license", asset.license) &&
      read_flag(object, "used_in_encyclopedia", asset.used_in_encyclopedia) &&
      read_flag(object, "used_in_campaigns", asset.used_in_campaigns) &&
      read_flag(object, "used_in_discord", asset.used_in_discord) &&
      read_flag(object, "used_in_website", asset.used_in_website) &&
      read_links(object, asset.links) && read_text(object, "created", asset.created) &&
      read_text(object, "modified", asset.modified);
  if (!readable) return std::nullopt;
  return asset;
}

}  // namespace kd::studio::views::media
