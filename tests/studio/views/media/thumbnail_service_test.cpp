#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/system/paths.hpp"
#include "studio/services/program_files.hpp"
#include "studio/views/media/media_asset.hpp"
#include "studio/views/media/thumbnail_service.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::views::media {
namespace {

namespace fs = std::filesystem;

class ThumbnailServiceTest : public test::TempHomeTest {
 protected:
  // An image record of a PNG with three vertical stripes: red, green, blue.
  MediaAsset striped(const std::string& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
      const QColor colour = x < width / 3 ? Qt::red : x < 2 * width / 3 ? Qt::green : Qt::blue;
      for (int y = 0; y < height; ++y) image.setPixelColor(x, y, colour);
    }
    const fs::path path = home() / name;
    EXPECT_TRUE(image.save(services::to_qstring(path), "PNG"));
    MediaAsset asset;
    asset.path = path.string();
    return asset;
  }

  static std::vector<std::string> cache_files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ThumbnailService::cache_directory())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(ThumbnailServiceTest, FingerprintIsAChecksumOnlyWhenItIsOne) {
  MediaAsset asset = striped("a.png", 30, 20);
  const std::string checksum(64, 'a');
  asset.checksum = checksum;
  EXPECT_EQ(ThumbnailService::fingerprint(asset), checksum);
  const std::string by_file = std::to_string(fs::file_size(asset.path)) + "-";
  // A checksum that could name a file elsewhere, or any other text, gives way to size and time.
  for (const std::string& bad :
       {std::string("../x"), std::string(), std::string(64, 'A'), std::string(63, 'a') + "/"}) {
    SCOPED_TRACE(bad);
    asset.checksum = bad;
    const auto print = ThumbnailService::fingerprint(asset);
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->starts_with(by_file)) << *print;
  }
  asset.checksum = "../x";
  const auto path = ThumbnailService::thumbnail_path(asset, 20, 10);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), ThumbnailService::cache_directory());
  EXPECT_FALSE(fs::exists(core::KDPaths::cache() / "x-20x10.png"));
  asset.path = (home() / "missing.png").string();
  asset.checksum.clear();
  EXPECT_FALSE(ThumbnailService::fingerprint(asset));
}

TEST_F(ThumbnailServiceTest, CoversTheSizeAndCutsTheCentre) {
  struct Case {
    const char* name;
    int width;
    int height;
  };
  // A wide source is cut to its middle stripe; a small one is enlarged to cover the size.
  for (const Case& c : {Case{"wide.png", 1200, 100}, Case{"small.png", 30, 20}}) {
    SCOPED_TRACE(c.name);
    const MediaAsset asset = striped(c.name, c.width, c.height);
    const QPixmap pixmap = ThumbnailService::pixmap(asset, 220, 150);
    ASSERT_FALSE(pixmap.isNull());
    const QImage image = pixmap.toImage();
    EXPECT_EQ(image.size(), QSize(220, 150));
    const QColor centre = image.pixelColor(110, 75);
    EXPECT_GT(centre.green(), 200);
    EXPECT_LT(centre.red(), 60);
    if (c.width == 1200) {
      EXPECT_EQ(image.pixelColor(0, 75), image.pixelColor(219, 75)) << "nothing but the middle";
    } else {
      EXPECT_GT(image.pixelColor(2, 75).red(), 200) << "the whole small source shows";
    }
  }
}

TEST_F(ThumbnailServiceTest, ASecondRequestReadsNoSource) {
  MediaAsset asset = striped("a.png", 60, 40);
  asset.checksum = std::string(64, 'b');
  const auto first = ThumbnailService::thumbnail_path(asset, 40, 30);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), asset.checksum + "-40x30.png");
  // The source is no image any more; the cached file answers all the same.
  std::ofstream(asset.path, std::ios::binary | std::ios::trunc) << "not an image";
  EXPECT_EQ(ThumbnailService::thumbnail_path(asset, 40, 30), first);
  EXPECT_FALSE(ThumbnailService::thumbnail_path(asset, 41, 30)) << "a new size reads it";
  // Without a checksum the changed file gets a new fingerprint, so no stale thumbnail.
  asset.checksum.clear();
  EXPECT_FALSE(ThumbnailService::thumbnail_path(asset, 40, 30));
}

TEST_F(ThumbnailServiceTest, ACachedFileThatDoesNotDecodeIsMadeAgain) {
  MediaAsset asset = striped("a.png", 60, 40);
  const auto path = ThumbnailService::thumbnail_path(asset, 40, 30);
  ASSERT_TRUE(path);
  fs::resize_file(*path, 20);
  EXPECT_EQ(ThumbnailService::pixmap(asset, 40, 30).size(), QSize(40, 30));
  EXPECT_GT(fs::file_size(*path), 20u);
  EXPECT_EQ(cache_files().size(), 1u) << "no temporary file is left";
}

TEST_F(ThumbnailServiceTest, OnlyImageRecordsWithAFileGetOne) {
  MediaAsset asset = striped("a.png", 60, 40);
  for (const MediaType type : {MediaType::VIDEO, MediaType::AUDIO, MediaType::DOCUMENT,
                               MediaType::LOGO, MediaType::ICON, MediaType::OTHER}) {
    asset.type = type;
    EXPECT_FALSE(ThumbnailService::thumbnail_path(asset, 40, 30));
    EXPECT_TRUE(ThumbnailService::pixmap(asset, 40, 30).isNull());
  }
  asset.type = MediaType::IMAGE;
  asset.path = (home() / "gone.png").string();
  EXPECT_FALSE(ThumbnailService::thumbnail_path(asset, 40, 30));
  EXPECT_EQ(cache_files(), std::vector<std::string>{});
}

// The picker's pictures: the whole picture fitted into the box, for a record of any type whose
// file is a picture, cached beside the cropped thumbnails of the same size.
TEST_F(ThumbnailServiceTest, FittedPicturesShowTheWholePicture) {
  struct Case {
    const char* name;
    int width;
    int height;
    MediaType type;
    QSize fitted;
  };
  for (const Case& c : {Case{"wide.png", 1200, 100, MediaType::IMAGE, QSize(144, 12)},
                        Case{"tall.png", 100, 400, MediaType::LOGO, QSize(24, 96)},
                        Case{"small.png", 30, 20, MediaType::DOCUMENT, QSize(144, 96)}}) {
    SCOPED_TRACE(c.name);
    MediaAsset asset = striped(c.name, c.width, c.height);
    asset.type = c.type;
    const QImage image = ThumbnailService::fitted_image(asset, 144, 96);
    ASSERT_EQ(image.size(), c.fitted);
    // All three stripes show.
    const int middle = image.height() / 2;
    EXPECT_GT(image.pixelColor(0, middle).red(), 200);
    EXPECT_GT(image.pixelColor(image.width() / 2, middle).green(), 200);
    EXPECT_GT(image.pixelColor(image.width() - 1, middle).blue(), 200);
  }
  MediaAsset asset = striped("a.png", 60, 40);
  asset.checksum = std::string(64, 'c');
  ASSERT_FALSE(ThumbnailService::fitted_image(asset, 40, 30).isNull());
  ASSERT_TRUE(ThumbnailService::thumbnail_path(asset, 40, 30));
  EXPECT_TRUE(
      fs::exists(ThumbnailService::cache_directory() / (asset.checksum + "-40x30-fit.png")));
  EXPECT_EQ(ThumbnailService::pixmap(asset, 40, 30).size(), QSize(40, 30)) << "its own file";

  // No picture, no file: nothing, and nothing cached.
  for (const auto& entry : fs::directory_iterator(ThumbnailService::cache_directory())) {
    fs::remove(entry.path());
  }
  asset.path = (home() / "plan.pdf").string();
  std::ofstream(asset.path, std::ios::binary) << "%PDF-1.4";
  EXPECT_TRUE(ThumbnailService::fitted_image(asset, 40, 30).isNull());
  asset.path = (home() / "gone.png").string();
  EXPECT_TRUE(ThumbnailService::fitted_image(asset, 40, 30).isNull());
  EXPECT_EQ(cache_files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kd::studio::views::media
