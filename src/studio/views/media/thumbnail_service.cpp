#include "studio/views/media/thumbnail_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QRect>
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

// The smallest size of `source`'s shape that covers `target` in both directions.
QSize covering(QSize source, QSize target) {
  const double factor = std::max(static_cast<double>(target.width()) / source.width(),
                                 static_cast<double>(target.height()) / source.height());
  return {std::max(target.width(), static_cast<int>(std::lround(source.width() * factor))),
          std::max(target.height(), static_cast<int>(std::lround(source.height() * factor)))};
}

// The middle of `source` in the shape of `target`: what covering `target` with the whole source and
// cutting the centre keeps of it. At least one pixel each way.
QRect centre_of(QSize source, QSize target) {
  const double wanted = static_cast<double>(target.width()) / target.height();
  int width = source.width();
  int height = source.height();
  if (static_cast<double>(width) / height > wanted) {
    width = std::clamp(static_cast<int>(std::lround(height * wanted)), 1, source.width());
  } else {
    height = std::clamp(static_cast<int>(std::lround(width / wanted)), 1, source.height());
  }
  return {(source.width() - width) / 2, (source.height() - height) / 2, width, height};
}

// `size` scaled, its shape kept, to the largest size within `bound`; never below one pixel.
QSize fit_within(QSize size, QSize bound) {
  const QSize fitted = size.scaled(bound, Qt::KeepAspectRatio);
  return {std::max(1, fitted.width()), std::max(1, fitted.height())};
}

// The same, but never enlarged.
QSize at_most(QSize size, QSize bound) {
  if (size.width() <= bound.width() && size.height() <= bound.height()) return size;
  return fit_within(size, bound);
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
    const QSize wanted(width, height);
    if (size.isValid() && !size.isEmpty()) {
      // The reader's size and cut are before the stored orientation is applied.
      const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
      const QSize stored = turned ? wanted.transposed() : wanted;
      // Only what the picture shows is decoded, at most at the picture's own size and at most at
      // the size asked for: a thin or a huge picture costs what a small one costs.
      if (shape == Shape::Cropped) {
        const QSize cover = covering(size, stored);
        if (cover.width() <= size.width() && cover.height() <= size.height()) {
          // Shrunk while decoding (a JPEG decoder does it at its own cost) and cut to the middle.
          reader.setScaledSize(cover);
          reader.setScaledClipRect(centre_of(cover, stored));
        } else {
          // Thinner or smaller than the target: only its middle, at its own size; enlarged below.
          const QRect centre = centre_of(size, stored);
          if (centre.size() != size) reader.setClipRect(centre);
        }
      } else {
        reader.setScaledSize(at_most(size, stored));
      }
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    QImage shaped;
    if (shape == Shape::Cropped) {
      // A reader that knew no size decoded the whole picture: its centre is cut here, before
      // anything is scaled.
      const QRect centre = centre_of(image.size(), wanted);
      if (centre.size() != image.size()) image = image.copy(centre);
      shaped = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
      shaped = image.scaled(fit_within(image.size(), wanted), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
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

QImage ThumbnailService::image(const MediaAsset& asset, int width, int height) {
  std::optional<fs::path> path = thumbnail_path(asset, width, height);
  if (!path) return {};
  QImage picture(services::to_qstring(*path));
  if (picture.isNull()) {
    // A cache file that does not decode (cut off by a power failure) is made once more.
    std::error_code ignored;
    fs::remove(*path, ignored);
    path = thumbnail_path(asset, width, height);
    if (path) picture.load(services::to_qstring(*path));
  }
  return picture;
}

QPixmap ThumbnailService::pixmap(const MediaAsset& asset, int width, int height) {
  const QImage picture = image(asset, width, height);
  return picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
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
