/*
 * Follows a record from the library to the painted card: the rows MediaModel makes of it, the ones
 * MediaFilterModel lets through, and the sizes, texts and pixels MediaDelegate gives it. The model
 * owns its service; records added through that service show up after reload(), and a record
 * changed in place is announced with update_asset(). Thumbnails are made off the GUI thread, so
 * the painting tests wait for the delegate before they look. The last test writes pictures meant
 * for the eye and checks little beyond their being there.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/services/program_files.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/media/media_delegate.hpp"
#include "studio/views/media/media_filter_model.hpp"
#include "studio/views/media/media_model.hpp"
#include "studio/views/media/media_service.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::views::media {
namespace {

namespace fs = std::filesystem;

// A model over a library in the temporary home with the filter on top, so a test can look at
// either layer. The library starts without records; add() puts them in.
class MediaModelsTest : public kd::test::TempHomeTest {
 protected:
  void SetUp() override {
    kd::test::TempHomeTest::SetUp();
    // The service moves into the model; from here on it is reached through model_->service().
    model_ = std::make_unique<MediaModel>(
        std::make_unique<MediaService>(MediaServiceOptions{.root = home() / "library"}));
    filter_.setSourceModel(model_.get());
  }

  // Puts a record straight into the library, without import and without a file on disk. The
  // pointer returned is the very record the row shows, so a test can go on editing it.
  MediaAssetPtr add(const std::string& name, MediaType type, bool favorite = false) {
    auto asset = std::make_shared<MediaAsset>(MediaAsset::make_new());
    asset->display_name = name;
    // Every file name ends in .bin whatever the type, so a search for that ending must find all
    // records.
    asset->filename = name + ".bin";
    asset->type = type;
    asset->favorite = favorite;
    model_->service().library().add(asset);
    model_->reload();
    return asset;
  }

  // Reads the names through the filter, in its order, as a view would.
  std::vector<std::string> visible() const {
    std::vector<std::string> names;
    for (int row = 0; row < filter_.rowCount(); ++row) {
      names.push_back(filter_.index(row, 0).data().toString().toStdString());
    }
    return names;
  }

  // Declared before the filter, and so destroyed after it: the filter never outlives its source
  // model.
  std::unique_ptr<MediaModel> model_;
  MediaFilterModel filter_;
};

TEST_F(MediaModelsTest, RowsAreTheLibraryItself) {
  const auto orca = add("Orca", MediaType::IMAGE);
  ASSERT_EQ(model_->rowCount(), 1);
  const QModelIndex row = model_->index(0);
  EXPECT_EQ(row.data(Qt::DisplayRole).toString(), "Orca");
  // Compares pointers, so the row must hand over the library's record and not an equal copy.
  EXPECT_EQ(row.data(MediaModel::AssetRole).value<MediaAssetPtr>(), orca);
  EXPECT_FALSE(row.data(Qt::ToolTipRole).isValid());
  EXPECT_EQ(model_->asset(QModelIndex()), nullptr);

  // A change made in place is reported for the row of the first equal record.
  QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
  // The model keeps no text of its own. The signal is needed only so that views repaint, and the
  // index taken earlier stays good because no reload comes between.
  orca->display_name = "Orca im Fjord";
  model_->update_asset(*orca);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(row.data().toString(), "Orca im Fjord");
  MediaAsset stranger;
  // A record the library does not hold is ignored: the count of signals stays at one.
  model_->update_asset(stranger);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(MediaModelsTest, FilterTable) {
  add("clip", MediaType::VIDEO, /*favorite=*/true);
  add("logo", MediaType::LOGO);
  const auto photo = add("photo", MediaType::IMAGE);
  photo->tags = {"Schwertwal", "meer"};
  photo->copyright = "Hafenamt";
  photo->description = "Am Strand";
  // The tags and texts were set after add() had loaded the rows, so the rows are loaded again
  // before filtering.
  model_->reload();

  struct Case {
    const char* category;
    const char* search;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"All", "", {"clip", "logo", "photo"}},
      {"Favorites", "", {"clip"}},
      {"Videos", "", {"clip"}},
      {"Images", "", {"photo"}},
      {"Documents", "", {}},
      {"All", "  SCHWERT ", {"photo"}},
      {"All", "strand", {"photo"}},
      {"All", "hafenamt", {}},
      {"All", ".BIN", {"clip", "logo", "photo"}},
      {"Images", "clip", {}},
  };
  // One filter goes through all the cases, so both settings are made each time; otherwise the
  // search of the case before would still apply.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category) + " / " + c.search);
    filter_.set_category(c.category);
    filter_.set_search(c.search);
    EXPECT_EQ(visible(), c.expected);
  }
  EXPECT_EQ(filter_.search(), "clip");
}

// A card never waits for its thumbnail while it paints: it shows the empty picture area, the
// thumbnail is made off the GUI thread, and the view repaints itself once it has come.
TEST_F(MediaModelsTest, ACardPaintsWithoutWaitingForItsThumbnail) {
  // Plain red, so that a single pixel is enough to tell the thumbnail from the dark empty area.
  QImage photo(900, 600, QImage::Format_RGB32);
  photo.fill(Qt::red);
  const fs::path file = home() / "rot.png";
  ASSERT_TRUE(photo.save(services::to_qstring(file), "PNG"));
  ASSERT_EQ(model_->service().import_files({file}).size(), 1u);
  model_->reload();

  QListView view;
  MediaDelegate delegate;
  view.setViewMode(QListView::IconMode);
  view.setGridSize(QSize(260, 285));
  view.setModel(model_.get());
  view.setItemDelegate(&delegate);
  view.resize(600, 400);
  // Counts the paint events and returns false, so that they still reach the viewport.
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
  } paints;
  // An item view paints on its viewport; a filter on the view itself would miss the cards.
  view.viewport()->installEventFilter(&paints);
  // Listening before the first paint asks for the picture: its answer may come at any time. The
  // paints counted when it came, since the repaint it asks for may follow at once.
  QSignalSpy ready(&delegate, &MediaDelegate::thumbnailReady);
  // Minus one stands for no thumbnail so far, so only the first signal notes the count.
  int painted = -1;
  QObject::connect(&delegate, &MediaDelegate::thumbnailReady, &view, [&] {
    if (painted < 0) painted = paints.count;
  });
  view.show();
  const QRect item = view.visualRect(model_->index(0));
  // The middle of the picture area: past the card's inset and padding, then half of the 220x150
  // start size, 110 across and 75 down.
  const QPoint centre =
      item.topLeft() + QPoint(MediaDelegate::kInset + MediaDelegate::kPadding + 110,
                              MediaDelegate::kInset + MediaDelegate::kPadding + 75);
  // The grab paints the card at once, before this thread has gone back to its event loop to wait,
  // so it must show the empty area.
  EXPECT_EQ(view.viewport()->grab().toImage().pixelColor(centre), QColor("#1B1D20"));

  // wait() only sees signals still to come; if the thumbnail is already there, waiting would run
  // into the timeout.
  ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
  // The view is repainted without anyone asking.
  ASSERT_TRUE(studio::test::eventually([&] { return paints.count > painted; },
                                       std::chrono::seconds(5), "the view repainting itself"));
  // Red is 27 in the empty area and 255 in the photo, so 200 separates them with room for scaling.
  EXPECT_GT(view.viewport()->grab().toImage().pixelColor(centre).red(), 200);
}

TEST(MediaDelegate, ZoomClampsAndTheStartValues) {
  MediaDelegate delegate;
  EXPECT_EQ(delegate.thumbnail_size(), QSize(220, 150));
  EXPECT_EQ(delegate.sizeHint({}, {}), QSize(250, 255));
  struct Case {
    int zoom;
    QSize thumbnail;
    QSize card;
  };
  // The width is held between 120 and 420, and the height is 0.68 of it, cut to whole pixels: 220
  // gives 149.6, so 149. That is why zooming to the start width does not bring back the start
  // height of 150. The card adds 30 across and 105 down: 120x81 becomes 150x186.
  for (const Case& c : {Case{220, {220, 149}, {250, 254}}, Case{100, {120, 81}, {150, 186}},
                        Case{500, {420, 285}, {450, 390}}, Case{360, {360, 244}, {390, 349}}}) {
    SCOPED_TRACE(c.zoom);
    delegate.set_thumbnail_size(c.zoom);
    EXPECT_EQ(delegate.thumbnail_size(), c.thumbnail);
    EXPECT_EQ(delegate.card_size(), c.card);
    EXPECT_EQ(delegate.sizeHint({}, {}), c.card);
  }
}

TEST(MediaDelegate, FormatSize) {
  struct Case {
    qint64 bytes;
    const char* text;
  };
  // The unit is chosen before rounding, so one byte below a megabyte reads "1024.0 KB". KB have
  // one decimal, MB and GB two: 2464153 / 1048576 is 2.35. The last value is beyond 32 bits.
  for (const Case& c :
       {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{1536, "1.5 KB"},
        Case{1048575, "1024.0 KB"}, Case{1048576, "1.00 MB"}, Case{2464153, "2.35 MB"},
        Case{1073741824, "1.00 GB"}, Case{5368709120, "5.00 GB"}}) {
    EXPECT_EQ(MediaDelegate::format_size(c.bytes), c.text) << c.bytes;
  }
}

// The cards as the media grid shows them, painted offscreen into pictures to look at: a photo
// with its thumbnail, favourite badge and three tags, a video placeholder, an image whose file is
// gone, a record titled from its file name; the dark default theme and the light one.
class MediaCardPictures : public studio::test::PageTest {
 protected:
  // Finds the folder grab() writes to by saving a tiny probe and taking its parent. The picture of
  // the states is painted without a widget, so it cannot go through grab() itself.
  static fs::path grab_folder() {
    QWidget probe;
    return grab(probe, "media-probe", QSize(1, 1)).parent_path();
  }
};

TEST_F(MediaCardPictures, Cards) {
  // The cast gives null unless the running application is a QApplication, which widgets need
  // anyway.
  theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  kd::test::TempDir folder;
  // A photo-like source: a sky, a sea and a sun.
  QImage photo(1200, 800, QImage::Format_RGB32);
  {
    // The painter has a block of its own, so that it has let go of the image before the image is
    // saved.
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor("#7fb8e6"));
    // The stops at 0.55 and 0.56 lie 8 pixels apart, at 440 and 448 of 800, which gives a sharp
    // horizon instead of a slow blend.
    sky.setColorAt(0.55, QColor("#cfe6f5"));
    sky.setColorAt(0.56, QColor("#1f5d8c"));
    sky.setColorAt(1, QColor("#0b2a45"));
    painter.fillRect(photo.rect(), sky);
    painter.setBrush(QColor("#ffd54f"));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(820, 260), 90, 90);
  }
  const fs::path photo_path = folder.path() / "orca.jpg";
  ASSERT_TRUE(photo.save(services::to_qstring(photo_path), "JPG"));

  auto model = std::make_unique<MediaModel>(
      std::make_unique<MediaService>(MediaServiceOptions{.root = folder.path() / "library"}));
  MediaLibrary& library = model->service().library();
  // The only record here with a file behind it, and so the only one that can get a thumbnail.
  const auto orca = model->service().import_files({photo_path});
  ASSERT_EQ(orca.size(), 1u);
  orca[0]->display_name = "Orca vor der Küste bei Sonnenuntergang im Herbst";
  orca[0]->favorite = true;
  orca[0]->tags = {"meer", "orca", "wal"};
  // Adds a record whose path leads to no file; its size is just the number the card prints.
  auto add = [&](const char* display, const char* file, MediaType type, std::int64_t size,
                 std::vector<std::string> tags) {
    auto asset = std::make_shared<MediaAsset>(MediaAsset::make_new());
    asset->display_name = display;
    asset->filename = file;
    asset->type = type;
    asset->size = size;
    asset->tags = std::move(tags);
    asset->path = (folder.path() / file).string();
    library.add(asset);
  };
  add("Pflegestelle Rundgang", "rundgang.mp4", MediaType::VIDEO, 48'300'000, {"video", "tour"});
  // An image by type but with no file, so its card has to do without a thumbnail.
  add("Verschollenes Foto", "weg.png", MediaType::IMAGE, 2'464'153, {});
  // An empty display name makes the card take its title from the file name.
  add("", "jahresbericht-2025.pdf", MediaType::DOCUMENT, 734'003, {"bericht"});
  add("Vereinslogo", "logo", MediaType::LOGO, 900, {});
  // A title and a tag both too long for a narrow card show how the text is fitted in.
  add("Spendenaufruf für die Winterhütten der Auffangstation am Deich mit Fotos", "aufruf.docx",
      MediaType::DOCUMENT, 51'200, {"Spendenaufrufe und Kampagnen", "winter"});
  add("", "Jahresabschluss_Kassenprüfung_2025_endgültig_korrigiert.xlsx", MediaType::DOCUMENT,
      18'000, {});
  // One reload after all the additions; the rows are orca first, then the others as added.
  model->reload();

  // Outlives both pages, since a view does not own its delegate. Being shared, it also still knows
  // the photo when the three states are painted at the end.
  MediaDelegate delegate;
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    QFrame page;
    page.setObjectName("Card");
    auto* layout = new QVBoxLayout(&page);
    auto* view = new QListView(&page);
    view->setViewMode(QListView::IconMode);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setWrapping(true);
    view->setUniformItemSizes(true);
    view->setSpacing(18);
    // The 250x255 start card leaves 10 pixels across and 30 down in each cell.
    view->setGridSize(QSize(260, 285));
    view->setIconSize(QSize(220, 150));
    view->setMouseTracking(true);
    view->setModel(model.get());
    view->setItemDelegate(&delegate);
    layout->addWidget(view);
    // Makes the video's card current, so the picture also holds a selected card.
    view->setCurrentIndex(model->index(1));
    // The thumbnails come from the delegate's workers after the first paint.
    page.resize(1440, 680);
    // Showing the page brings the first paint, and that paint is what asks for the thumbnail;
    // waiting before it would be in vain.
    page.show();
    ASSERT_TRUE(studio::test::eventually([&] { return delegate.thumbnail_known(*orca[0]); },
                                         std::chrono::seconds(5), "the photo's thumbnail"));
    const fs::path file = grab(page, std::string("media-cards-") + theme, QSize(1440, 680));
    EXPECT_TRUE(fs::exists(file));
  }
  // The theme holds for the whole process, so it is put back for the tests that follow.
  theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);

  // One card in each state, painted by the delegate itself: normal, hovered, selected.
  QImage states(3 * 250, 255, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, and they would show wherever the card does not cover its
  // rectangle.
  states.fill(QColor("#0d1d32"));
  {
    QPainter painter(&states);
    QStyleOptionViewItem option;
    const QStyle::State flags[] = {QStyle::State_None, QStyle::State_MouseOver,
                                   QStyle::State_Selected};
    // Calling paint() directly allows states that a view would need a mouse for. Each column is
    // one card wide, starting at 0, 250 and 500, and all three show the photo in row 0.
    for (int column = 0; column < 3; ++column) {
      option.rect = QRect(column * 250, 0, 250, 255);
      option.state = QStyle::State_Enabled | flags[column];
      delegate.paint(&painter, option, model->index(0));
    }
  }
  const fs::path folder_out = grab_folder();
  states.save(services::to_qstring(folder_out / "media-card-states.png"));
}

}  // namespace
}  // namespace kd::studio::views::media
