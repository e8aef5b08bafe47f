#include "studio/views/media/thumbnail_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>

#include "core/system/paths.hpp"
#include "kit/file_modes.hpp"
#include "kit/fs.hpp"
#include "kit/uuid.hpp"
#include "studio/services/program_files.hpp"

namespace kd::studio::views::media {

namespace fs = std::filesystem;

namespace {

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The smallest size of `source`'s aspect ratio that covers `target` in both directions.
QSize covering(QSize source, QSize target) {
  const double factor = std::max(static_cast<double>(target.width()) / source.width(),
                                 static_cast<double>(target.height()) / source.height());
  return {std::max(target.width(), static_cast<int>(std::lround(source.width() * factor))),
          std::max(target.height(), static_cast<int>(std::lround(source.height() * factor)))};
}

// Written under a name of its own and renamed into place, so a reader never sees half a file, nor
// does a second studio writing the same thumbnail. Not forced to the disk: it is a cache, and the
// cards wait for it while they paint. A file that a power failure cut off does not decode, and
// pixmap() makes it anew.
void write_cache_file(const fs::path& target, const QByteArray& png) {
  kit::FileSystem& file_system = kit::real_file_system();
  fs::path temp = target;
  temp += ".tmp-" + kit::uuid4_hex();
  bool created = false;
  try {
    kit::FileHandle file = file_system.open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    created = true;
    file_system.write_all(
        file, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), temp);
    file_system.close(file, temp);
    file_system.rename(temp, target);
  } catch (...) {
    if (created) {
      try {
        file_system.unlink(temp);
      } catch (...) {
        // The write's error is the one that counts.
      }
    }
    throw;
  }
}

enum class Shape { Cropped, Fitted };

// The cached PNG of the record's picture in that shape, made first when needed.
std::optional<fs::path> cached_picture(const MediaAsset& asset, int width, int height,
                                       Shape shape) {
  if (width <= 0 || height <= 0) return std::nullopt;
  std::error_code error;
  if (asset.path.empty() || !fs::is_regular_file(asset.path, error)) return std::nullopt;
  const std::optional<std::string> print = ThumbnailService::fingerprint(asset);
  if (!print) return std::nullopt;
  try {
    const fs::path target = ThumbnailService::cache_directory() /
                            (*print + "-" + std::to_string(width) + "x" + std::to_string(height) +
                             (shape == Shape::Fitted ? "-fit.png" : ".png"));
    if (fs::exists(target, error)) return target;

    QImageReader reader(services::to_qstring(asset.path));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
      // Decoded at about twice the target; the reader's size is before the stored orientation.
      const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
      const QSize twice = turned ? QSize(2 * height, 2 * width) : QSize(2 * width, 2 * height);
      if (shape == Shape::Cropped) {
        reader.setScaledSize(covering(size, twice));
      } else if (size.width() > twice.width() || size.height() > twice.height()) {
        reader.setScaledSize(size.scaled(twice, Qt::KeepAspectRatio));
      }
    }
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    QImage shaped;
    if (shape == Shape::Cropped) {
      const QImage scaled = image.scaled(covering(image.size(), QSize(width, height)),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      const int left = std::max(0, (scaled.width() - width) / 2);
      const int top = std::max(0, (scaled.height() - height) / 2);
      shaped = scaled.copy(left, top, width, height);
    } else {
      shaped = image.scaled(QSize(width, height), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Quality 50 is zlib's middle level: a few per cent larger than the default and encoded
    // three to four times as fast, which a card waits for the first time it paints.
    if (!shaped.save(&buffer, "PNG", 50)) return std::nullopt;
    write_cache_file(target, png);
    return target;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

fs::path ThumbnailService::cache_directory() {
  const fs::path folder = core::KDPaths::cache() / "media_thumbnails";
  kit::create_private_directories(folder);
  return folder;
}

std::optional<std::string> ThumbnailService::fingerprint(const MediaAsset& asset) {
  if (is_sha256_hex(asset.checksum)) return asset.checksum;
  struct stat info {};
  if (asset.path.empty() || ::stat(asset.path.c_str(), &info) != 0) return std::nullopt;
  const long long nanoseconds =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return std::to_string(static_cast<long long>(info.st_size)) + "-" + std::to_string(nanoseconds);
}

std::optional<fs::path> ThumbnailService::thumbnail_path(const MediaAsset& asset, int width,
                                                         int height) {
  if (asset.type != MediaType::IMAGE) return std::nullopt;
  return cached_picture(asset, width, height, Shape::Cropped);
}

QPixmap ThumbnailService::pixmap(const MediaAsset& asset, int width, int height) {
  std::optional<fs::path> path = thumbnail_path(asset, width, height);
  if (!path) return {};
  QPixmap picture(services::to_qstring(*path));
  if (picture.isNull()) {
    // A cache file that does not decode (cut off by a power failure) is made once more.
    std::error_code ignored;
    fs::remove(*path, ignored);
    path = thumbnail_path(asset, width, height);
    if (path) picture.load(services::to_qstring(*path));
  }
  return picture;
}

QImage ThumbnailService::fitted_image(const MediaAsset& asset, int width, int height) {
  std::optional<fs::path> path = cached_picture(asset, width, height, Shape::Fitted);
  if (!path) return {};
  QImage picture(services::to_qstring(*path));
  if (picture.isNull()) {
    // A cache file that does not decode (cut off by a power failure) is made once more.
    std::error_code ignored;
    fs::remove(*path, ignored);
    path = cached_picture(asset, width, height, Shape::Fitted);
    if (path) picture.load(services::to_qstring(*path));
  }
  return picture;
}

}  // namespace kd::studio::views::media
