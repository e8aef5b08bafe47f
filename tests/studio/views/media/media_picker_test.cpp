#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media_fixture.hpp"
#include "studio/views/media/media_picker_dialog.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using views::media::MediaPickerDialog;
using views::media::MediaServiceOptions;
using views::media::MediaType;

class LibraryPickerTest : public MediaPageTestBase {
 protected:
  MediaServiceOptions options() const { return MediaServiceOptions{.root = root()}; }

  // `count` photos of 4000 x 3000 in the library. One picture is encoded; each file carries a
  // different tail behind its end marker, so every file has its own content (and checksum) and
  // is decoded like a photo of its own.
  void import_photos(int count) {
    QImage photo(4000, 3000, QImage::Format_RGB32);
    {
      QPainter painter(&photo);
      QLinearGradient sky(0, 0, 4000, 3000);
      sky.setColorAt(0, QColor("#1f4e79"));
      sky.setColorAt(1, QColor("#e0a040"));
      painter.fillRect(photo.rect(), sky);
      painter.setBrush(QColor("#2d6a4f"));
      painter.drawEllipse(QPoint(2000, 1800), 1200, 700);
    }
    QByteArray encoded;
    {
      QBuffer buffer(&encoded);
      buffer.open(QIODevice::WriteOnly);
      ASSERT_TRUE(photo.save(&buffer, "JPG", 85));
    }
    std::vector<fs::path> files;
    for (int number = 0; number < count; ++number) {
      const fs::path path = sources() / ("foto-" + std::to_string(number) + ".jpg");
      std::ofstream out(path, std::ios::binary);
      out.write(encoded.constData(), encoded.size());
      out << "Foto " << number;
      files.push_back(path);
    }
    ASSERT_EQ(library_service()->import_files(files).size(), static_cast<std::size_t>(count));
  }

  // How many rows show their picture (not the empty box that stands until it comes).
  static int pictures(const QListWidget& list) {
    int shown = 0;
    for (int row = 0; row < list.count(); ++row) {
      const QImage icon = list.item(row)->icon().pixmap(QSize(144, 96)).toImage();
      if (!icon.isNull() && icon.pixelColor(72, 48).alpha() == 255) ++shown;
    }
    return shown;
  }
};

// "Beleg aus Mediathek" over sixty large photos: the picker stands at once, and the pictures
// fill in afterwards.
TEST_F(LibraryPickerTest, OpensAtOnceOverManyLargePhotos) {
  import_photos(60);
  const auto start = std::chrono::steady_clock::now();
  MediaPickerDialog picker("Beleg aus der Studio-Mediathek", {},
                           {MediaType::IMAGE, MediaType::DOCUMENT}, false, &window_, options());
  picker.show();
  QApplication::processEvents();
  const auto opened = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_LT(opened, 150ms);
  ASSERT_TRUE(eventually([&] { return picker.items()->count() == 60; }, 10s));
  ASSERT_TRUE(eventually([&] { return pictures(*picker.items()) == 60; }, 60s));
  EXPECT_EQ(picker.info_label()->text(), "60 Medium/Medien aus der internen Studio-Mediathek");
}

// Closed while the pictures are on their way: the work ends with the close and nothing arrives
// afterwards; a picker that goes without a close receives nothing either.
TEST_F(LibraryPickerTest, ClosingBreaksThePicturesOff) {
  import_photos(60);
  {
    MediaPickerDialog picker("Beleg aus der Studio-Mediathek", {},
                             {MediaType::IMAGE, MediaType::DOCUMENT}, false, &window_, options());
    picker.show();
    ASSERT_TRUE(eventually([&] { return picker.listed(); }, 10s));
    ASSERT_TRUE(picker.working());
    picker.reject();
    EXPECT_FALSE(picker.working());
    const int shown = pictures(*picker.items());
    EXPECT_LT(shown, 60);
    for (int round = 0; round < 50; ++round) QApplication::processEvents();
    EXPECT_EQ(pictures(*picker.items()), shown);
  }
  auto picker =
      std::make_unique<MediaPickerDialog>("Beleg aus der Studio-Mediathek", std::set<std::string>{},
                                          std::set<MediaType>{}, false, &window_, options());
  ASSERT_TRUE(eventually([&] { return picker->listed(); }, 10s));
  ASSERT_TRUE(picker->working());
  picker.reset();
  for (int round = 0; round < 50; ++round) QApplication::processEvents();
}

}  // namespace
}  // namespace kd::studio::test
