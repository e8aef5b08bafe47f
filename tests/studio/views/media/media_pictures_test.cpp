/*
 * Renders the media page, its inspector and its dialogs in two themes and keeps a picture of each
 * state. A helper first draws thirty images, adds a video and a document, and imports the lot
 * through a service of its own, so the window and that helper share nothing but the library folder
 * on disk. The test then builds a fresh window per theme, selects records by row, waits for
 * background work to finish and grabs the result. Fixture code empties the library folder before
 * and after, which the exact record counts rely on.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/media/asset_inspector.hpp"
#include "studio/views/media/media_dashboard.hpp"
#include "studio/views/media/media_dialogs.hpp"
#include "studio/views/media/media_picker_dialog.hpp"
#include "studio/views/media/media_service.hpp"
#include "studio/views/media/media_view.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::main_window::MainWindow;
using views::media::MediaAssetPtr;
using views::media::MediaDashboard;
using views::media::MediaService;

// About thirty photos-to-be (gradients with a shape, some upright), a video and a document in the
// per-user library, some described, tagged and marked.
void fill_library(const fs::path& sources) {
  fs::create_directories(sources);
  const char* names[] = {"Orca im Fjord",
                         "Robbe",
                         "Buckelwal",
                         "Delfinschule",
                         "Seeadler",
                         "Strandreinigung 2026",
                         "Meeresschildkröte",
                         "Kegelrobbe",
                         "Schweinswal",
                         "Pottwal",
                         "Hafen",
                         "Qualle",
                         "Basstölpel",
                         "Papageitaucher",
                         "Otter",
                         "Seestern",
                         "Korallenriff",
                         "Seepferdchen",
                         "Hai",
                         "Rochen",
                         "Möwe",
                         "Kormoran",
                         "Wattenmeer",
                         "Leuchtturm",
                         "Sandbank",
                         "Muschel",
                         "Krabbe",
                         "Tintenfisch",
                         "Walross",
                         "Eisbär"};
  std::vector<fs::path> files;
  int index = 0;
  for (const char* name : names) {
    // True for the indices 3, 10, 17 and 24, so four of the thirty pictures are upright and the
    // cards have to cope with both shapes.
    const bool upright = index % 7 == 3;
    QImage image(upright ? QSize(600, 900) : QSize(960, 640), QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    // The hue has to stay within 0 to 359, hence the remainder: index 10 gives 370, which becomes
    // 10, and its second colour 460, which becomes 100. The step of 37 keeps neighbouring cards
    // apart in colour.
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 160, 200));
    gradient.setColorAt(1, QColor::fromHsv((index * 37 + 90) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect().center(), image.width() / 5, image.height() / 6);
    // Painting is ended before the save, so the file is not written while a painter is still
    // active on the image.
    painter.end();
    // Every third picture, starting with the first, is a JPEG, the others are PNGs; the suffix
    // alone picks the format that save() writes.
    const fs::path file = sources / (std::string(name) + (index % 3 == 0 ? ".jpg" : ".png"));
    image.save(QString::fromStdString(file.string()));
    files.push_back(file);
    ++index;
  }
  // The streams are temporaries that close at the end of their statement, so both files are
  // complete before the import reads them. The bytes are filler and no playable video.
  std::ofstream(sources / "Rettungseinsatz.mp4", std::ios::binary) << std::string(5'400'000, 'v');
  std::ofstream(sources / "Jahresbericht 2025.pdf", std::ios::binary) << "%PDF-1.4 Bericht";
  files.push_back(sources / "Rettungseinsatz.mp4");
  files.push_back(sources / "Jahresbericht 2025.pdf");

  MediaService service;
  const std::vector<MediaAssetPtr> imported = service.import_files(files);
  // Inside a helper this leaves the helper and not the calling test; it keeps the indexing below
  // within bounds.
  ASSERT_EQ(imported.size(), files.size());
  // The import has stored the plain records by now. These edits go through the returned pointers
  // and reach the index with the save at the end.
  imported[0]->favorite = true;
  imported[0]->tags = {"orca", "fjord", "norwegen"};
  imported[0]->author = "Anna Berg";
  imported[0]->license = "CC BY 4.0";
  imported[0]->description = "Eine Orca-Familie im Tysfjord, aufgenommen bei der Zählung 2026.";
  imported[0]->links = {Json{{"kind", "encyclopedia"}, {"id", "orca"}, {"slot", "hero"}}};
  imported[2]->favorite = true;
  imported[5]->tags = {"einsatz", "strand"};
  service.save();
}

class MediaPicturesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    fs::remove_all(MediaService::default_root());
  }
  // Also runs after an ASSERT has left the test early with a window still open. The window goes
  // first, so no page is alive while the theme changes and its library folder is deleted.
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    fs::remove_all(MediaService::default_root());
    PageTest::TearDown();
  }

  kd::test::TempDir sources_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(MediaPicturesTest, ThePageTheInspectorAndThePicker) {
  fill_library(sources_.path());
  // Empty but well-formed answers for these four routes, so the pictures depend on the library and
  // not on server data.
  server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, {{"base", Json::object()}}));
  server_.on("GET", "/v1/members", FakeResponse::json(200, {{"accounts", Json::array()}}));
  server_.on("GET", "/v1/animal-cases", FakeResponse::json(200, {{"animals", Json::array()}}));
  server_.on("GET", "/v1/rescue-planning", FakeResponse::json(200, {{"missions", Json::array()}}));
  sign_in_server({"social.edit"}, {"press"});
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    // Set before the window is built, so its widgets are created under the theme they are grabbed
    // in.
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->resize(1440, 960);
    window_->show();
    ASSERT_NE(window_->sidebar()->button("media"), nullptr);
    auto* page = dynamic_cast<MediaDashboard*>(window_->page("media"));
    ASSERT_NE(page, nullptr);
    window_->change_module("media");
    // Thirty pictures, the video and the document.
    ASSERT_EQ(page->view()->model()->rowCount(), 32);
    const std::string suffix = std::string("-") + theme;
    grab(*window_, "media-page" + suffix);

    page->view()->selectionModel()->select(page->view()->model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect);
    // The preview is made off the GUI thread.
    ASSERT_TRUE(settle(page->tasks()));
    EXPECT_FALSE(page->inspector()->preview()->label()->pixmap().isNull());
    grab(*window_, "media-page-selected" + suffix);
    // In the order fill_library imports them, the pictures take the places 0 to 29 and the video
    // 30. That is far down the list, so the view is scrolled before the grab.
    page->view()->selectionModel()->select(page->view()->model()->index(30, 0),
                                           QItemSelectionModel::ClearAndSelect);
    page->view()->scrollToBottom();
    grab(*window_, "media-page-video" + suffix);

    {
      // The dialogs live on the stack but have the window as parent, so this block must end before
      // the window is reset: a parent deletes the children it still has. The type filter leaves
      // out the video and the document, hence 30 items below.
      views::media::MediaPickerDialog picker("Bild aus der Studio-Mediathek auswählen", {},
                                             {views::media::MediaType::IMAGE}, true, window_.get());
      // Being listed is not enough for a picture of the dialog; the work still running after that
      // has to finish too.
      ASSERT_TRUE(eventually([&] { return picker.listed() && !picker.working(); },
                             std::chrono::seconds(10), "the picker's pictures"));
      ASSERT_EQ(picker.items()->count(), 30);
      picker.items()->item(1)->setSelected(true);
      grab(picker, "media-picker" + suffix, QSize(760, 600));

      views::media::BatchTagsDialog tags(4, window_.get());
      grab(tags, "media-batch-tags" + suffix, tags.sizeHint());
      views::media::DeleteAssetDialog remove(*page->service().library().all().at(0), window_.get());
      grab(remove, "media-delete" + suffix, remove.sizeHint());
    }
    EXPECT_EQ(boxes_, std::vector<QString>{});
    // Closed before the next round switches the theme, so no window lives through a change of
    // theme.
    window_.reset();
  }
}

}  // namespace
}  // namespace kd::studio::test
