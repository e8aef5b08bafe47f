#pragma once

// What the media page's tests share: a library in the temporary home, small generated files to
// drop into it, and the notices that reach the main window's status bar.

#include <QColor>
#include <QImage>
#include <QMainWindow>
#include <QSize>
#include <QStatusBar>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/views/media/media_picker_dialog.hpp"
#include "studio/views/media/media_service.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {

class MediaPageTestBase : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    std::filesystem::create_directories(sources());
    services::NotificationService::initialize(&window_);
    QObject::connect(window_.statusBar(), &QStatusBar::messageChanged, &window_,
                     [this](const QString& message) {
                       if (!message.isEmpty()) notices_.push_back(message);
                     });
  }
  void TearDown() override {
    services::NotificationService::initialize(nullptr);
    PageTest::TearDown();
  }

  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path root() const { return home() / "library"; }
  std::filesystem::path sources() const { return home() / "sources"; }

  std::unique_ptr<views::media::MediaService> library_service(
      kit::FileSystem* file_system = nullptr) const {
    return std::make_unique<views::media::MediaService>(
        views::media::MediaServiceOptions{.root = root(), .file_system = file_system});
  }

  // A PNG of one colour with a stripe, so that no two colours give the same content.
  std::filesystem::path write_image(const std::string& name, const QColor& colour,
                                    QSize size = QSize(64, 48)) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, size.height() / 2, Qt::white);
    const std::filesystem::path path = sources() / name;
    image.save(QString::fromStdString(path.string()));
    return path;
  }

  // Waits until the picker has listed the library and made the pictures of its rows.
  static ::testing::AssertionResult settled(
      const views::media::MediaPickerDialog& picker,
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return eventually([&] { return picker.listed() && !picker.working(); }, timeout,
                      "the picker's list and pictures");
  }

  std::filesystem::path write_file(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = sources() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Forgets the notices, and the status bar the message it shows (the same message again is then
  // a new one).
  void clear_notices() {
    notices_.clear();
    window_.statusBar()->clearMessage();
  }
  QString last_notice() const { return notices_.empty() ? QString() : notices_.back(); }

  kd::test::TempDir dir_;
  QMainWindow window_;
  // Every notice shown, with its marker, in order.
  std::vector<QString> notices_;
};

}  // namespace kd::studio::test
