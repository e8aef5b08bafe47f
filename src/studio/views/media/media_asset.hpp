#pragma once

// One medium of the local library: the record that `media.json` holds one object of per copied
// file. Other pages get these records from the media picker and only read them.

#include <QMetaType>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/clock.hpp"
#include "kit/json.hpp"
#include "studio/views/media/media_types.hpp"

namespace kd::studio::views::media {

// Local wall-clock time "YYYY-MM-DDTHH:MM:SS.ffffff" without offset, the fraction left off when it
// is zero: the form of the library's `created` and `modified`.
std::string local_iso_now(const kit::Clock& clock = kit::system_clock());

struct MediaAsset {
  // The defaults of a key that the file lacks; make_new() gives those of a new record.
  std::string id;
  std::string filename;
  std::string display_name;
  std::string path;
  MediaType type = MediaType::IMAGE;
  std::int64_t size = 0;
  std::string checksum;
  std::string description;
  std::vector<std::string> tags;
  bool favorite = false;
  std::string author;
  std::string copyright;
  std::string license;
  bool used_in_encyclopedia = false;
  bool used_in_campaigns = false;
  bool used_in_discord = false;
  bool used_in_website = false;
  // Objects with `kind`, `id` and `slot` once the library has loaded them.
  std::vector<kit::Json> links;
  std::string created;
  std::string modified;

  // A new record: a random dashed UUID as id, `created` and `modified` now.
  static MediaAsset make_new(const kit::Clock& clock = kit::system_clock());

  // The twenty keys in their fixed order, `type` as its member name.
  kit::Json to_dict() const;

  // The record of a stored object; nothing when it cannot be one: an unknown type name, or a
  // present value of another kind than its field (null counts as absent). Entries of `links`
  // that are not objects are dropped.
  static std::optional<MediaAsset> from_dict(const kit::Json& object);

  bool operator==(const MediaAsset&) const = default;
};

using MediaAssetPtr = std::shared_ptr<MediaAsset>;
using MediaAssetList = std::vector<MediaAssetPtr>;

}  // namespace kd::studio::views::media

// Rows and signals of the media page carry the shared records.
Q_DECLARE_METATYPE(kd::studio::views::media::MediaAssetPtr)
