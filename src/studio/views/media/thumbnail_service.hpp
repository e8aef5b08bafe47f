#pragma once

// Cropped PNG thumbnails of the library's images for the media cards and the inspector, cached
// on disk in `media_thumbnails` of the per-user cache folder, one file per image and size. A
// cached file is never refreshed or deleted. Runs where it is called (the cards ask while they
// paint); the first request of a size decodes the source at reduced size, so large photos are
// never decoded in full.

#include <QPixmap>

#include <filesystem>
#include <optional>
#include <string>

#include "studio/views/media/media_asset.hpp"

namespace kd::studio::views::media {

class ThumbnailService final {
 public:
  ThumbnailService() = delete;

  // The cache folder, created when missing.
  static std::filesystem::path cache_directory();

  // What names the cache files of a record: its checksum when that is 64 lower-case hex digits
  // (anything else could make a name outside the folder), otherwise the size of the file at its
  // path, a hyphen and its modification time in nanoseconds since the epoch. Nothing when that
  // file cannot be examined.
  static std::optional<std::string> fingerprint(const MediaAsset& asset);

  // The cached PNG of `width` x `height` ("{fingerprint}-{w}x{h}.png"), made first when needed:
  // the source scaled to cover the size and cut to its centre. Nothing for a record that is not
  // an IMAGE, a path that is no existing file, an image that cannot be read, or a PNG that cannot
  // be written.
  static std::optional<std::filesystem::path> thumbnail_path(const MediaAsset& asset, int width,
                                                             int height);

  // The thumbnail read from its cached PNG; a null pixmap when there is none. A cached file that
  // does not decode (cut off by a power failure) is made once more.
  static QPixmap pixmap(const MediaAsset& asset, int width, int height);
};

}  // namespace kd::studio::views::media
