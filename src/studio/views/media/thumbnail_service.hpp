#pragma once

// Cropped PNG thumbnails of the library's images for the media cards and the inspector, and
// fitted ones of any picture for the picker, cached on disk in `media_thumbnails` of the per-user
// cache folder, one file per image, size and shape. A cached file is never refreshed or deleted.
// Everything but pixmap() may run on a worker, and the cards and the inspector ask from one. A
// picture is decoded only where it shows, at most at its own size and at most at the size asked
// for, so a large or a very thin picture costs what a small one costs.

#include <QImage>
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

  // The thumbnail read from its cached PNG; a null image when there is none. A cached file that
  // does not decode (cut off by a power failure) is made once more.
  static QImage image(const MediaAsset& asset, int width, int height);
  // The same as a pixmap, for the GUI thread.
  static QPixmap pixmap(const MediaAsset& asset, int width, int height);

  // The record's file as a picture fitted within `width` x `height`, its aspect ratio kept, read
  // from its cached PNG ("{fingerprint}-{w}x{h}-fit.png", made first when needed). For a record
  // of any type whose file reads as a picture (a picker lists logos, icons and scanned receipts
  // too); a null image when the path is no existing file, the file is no picture or the PNG
  // cannot be written. A cached file that does not decode is made once more.
  static QImage fitted_image(const MediaAsset& asset, int width, int height);
};

}  // namespace kd::studio::views::media
