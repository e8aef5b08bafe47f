#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <chrono>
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

// The peak memory of the process so far, in kilobytes.
long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A picture one pixel thin costs what a small one costs, for the cards, the inspector's preview
// and the picker: only what shows is decoded, at most at its own size and the size asked for.
TEST_F(ThumbnailServiceTest, AThinPictureCostsWhatASmallOneCosts) {
  // The image plugins are loaded before anything is timed.
  ASSERT_TRUE(ThumbnailService::thumbnail_path(striped("warm.png", 30, 20), 40, 30));
  struct Case {
    const char* name;
    int width;
    int height;
  };
  for (const Case& c :
       {Case{"tall.png", 1, 2000}, Case{"taller.png", 1, 10000}, Case{"wide.png", 10000, 1}}) {
    const MediaAsset asset = striped(c.name, c.width, c.height);
    for (const QSize size : {QSize(220, 149), QSize(420, 285), QSize(320, 240)}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()));
      const long before = peak_kb();
      const auto start = std::chrono::steady_clock::now();
      const QImage image = ThumbnailService::pixmap(asset, size.width(), size.height()).toImage();
      const QImage fitted = ThumbnailService::fitted_image(asset, size.width(), size.height());
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_LT(took, std::chrono::milliseconds(100));
      EXPECT_LT(peak_kb() - before, 50 * 1024);
      EXPECT_EQ(image.size(), size);
      EXPECT_FALSE(fitted.isNull());
      EXPECT_LE(fitted.width(), size.width());
      EXPECT_LE(fitted.height(), size.height());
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
