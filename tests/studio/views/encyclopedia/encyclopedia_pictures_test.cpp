/*
 * Renders the encyclopedia's dialog, editor and page under two themes and hands each state to
 * grab() under its own name. The first two tests build a widget directly and fill it from fixed
 * data. The third goes through the main window: the scripted server answers, the service loads the
 * list, selecting a species starts the previews, and the same page is then shown again without a
 * server. Pictures must not be taken while work is pending, so the helpers wait for the service
 * and for the media page before they return.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "encyclopedia_fixture.hpp"
#include "link/remote_config.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/encyclopedia/animal_editor.hpp"
#include "studio/views/encyclopedia/encyclopedia_dashboard.hpp"
#include "studio/views/encyclopedia/encyclopedia_service.hpp"
#include "studio/views/encyclopedia/new_species_dialog.hpp"
#include "studio/views/encyclopedia/pages/media.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::encyclopedia::AnimalEditor;
using views::encyclopedia::EncyclopediaDashboard;
using views::encyclopedia::NewSpeciesDialog;
using views::main_window::MainWindow;

// Adds generated photos and the main window to the encyclopedia fixture. The photos are drawn from
// fixed colours, so no image files have to be kept with the tests.
class EncyclopediaPicturesTest : public EncyclopediaTest {
 protected:
  // instance() returns the core application type, so it is cast to the QApplication that the theme
  // manager takes.
  void SetUp() override {
    EncyclopediaTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  // The window goes first, while the theme and what the base class set up are still there. The
  // theme is global to the program, so it is put back for the tests that follow.
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    EncyclopediaTest::TearDown();
  }

  // A sea-coloured picture with a dark shape, as a photo would stand in the preview.
  QString photo(const std::string& name, QColor sea, QSize size = QSize(960, 540)) const {
    // A QImage made from a size starts with undefined pixels; the gradient below covers the whole
    // area, so none of them show.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, sea.lighter(150));
    gradient.setColorAt(1, sea.darker(160));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(20, 24, 30));
    painter.setPen(Qt::NoPen);
    // At the default 960 by 540 this is an ellipse 480 wide and 108 high, with its corner at (240,
    // 270). Sizes are fractions of the picture, so the shape keeps its place at other sizes.
    painter.drawEllipse(
        QRect(size.width() / 4, size.height() / 2, size.width() / 2, size.height() / 5));
    // Painting has to be finished before the image is saved.
    painter.end();
    const QString path = QString::fromStdString((photos_.path() / (name + ".png")).string());
    // The format follows from the ".png" suffix. A second photo of the same name replaces the
    // file.
    image.save(path);
    return path;
  }

  // The editor's media page shows a preview of each image of the record.
  void show_previews(AnimalEditor& editor) {
    const Json orca = orca_record();
    // Slots are named "title" and "gallery:0" to "gallery:2". The media id passed along is the one
    // the loaded record has in that slot, so the preview belongs to the image shown there.
    editor.media_page()->apply_preview("title", photo("t1", QColor(40, 110, 160)), "t1");
    const QColor seas[] = {QColor(30, 140, 150), QColor(60, 90, 150), QColor(200, 120, 60)};
    for (int index = 0; index < 3; ++index) {
      const std::string id = orca["gallery"][index]["media_id"];
      editor.media_page()->apply_preview("gallery:" + QString::number(index),
                                         photo(id, seas[index]), QString::fromStdString(id));
    }
    // ASSERT_TRUE needs a function returning void and leaves this helper alone, not the test that
    // called it.
    ASSERT_TRUE(kd::test::eventually([&] { return editor.media_page()->previews_idle(); },
                                     [] {
                                       QCoreApplication::processEvents();
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     },
                                     std::chrono::seconds(5), "the previews"));
  }

  // The PNG bytes of a photo, as the server hands them out.
  std::string photo_bytes(const std::string& name, QColor sea) const {
    QImage image(QString::fromStdString(photo(name, sea).toStdString()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // A buffer has no file name to take the format from, so it is given here. Qt's image writer
    // opens the buffer itself.
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  }

  // A dozen species in every state, half of them with pictures the server serves.
  void serve_encyclopedia() {
    struct Species {
      const char* id;
      const char* german;
      int revision;
      const char* status;
      QColor sea;
    };
    // Eleven rows; with the orca put in front of them the list has the twelve species the test
    // counts.
    const Species dozen[] = {
        {"blauwal", "Blauwal", 7, "published", QColor(40, 90, 160)},
        {"buckelwal", "Buckelwal", 3, "review", QColor(50, 120, 150)},
        {"gewoehnlicher_schweinswal", "Gewöhnlicher Schweinswal", 5, "published",
         QColor(70, 110, 130)},
        {"grosser_tuemmler", "Großer Tümmler", 2, "draft", QColor(30, 140, 170)},
        {"kegelrobbe", "Kegelrobbe", 4, "rejected", QColor(90, 100, 110)},
        {"seehund", "Seehund", 6, "published", QColor(60, 80, 100)},
        {"pottwal", "Pottwal", 1, "draft", QColor(20, 50, 90)},
        {"weisser_hai", "Weißer Hai", 9, "published", QColor(30, 100, 140)},
        {"mantarochen", "Mantarochen", 2, "review", QColor(20, 130, 160)},
        {"karettschildkroete", "Echte Karettschildkröte", 3, "published", QColor(40, 150, 140)},
        {"papageitaucher", "Papageitaucher", 1, "draft", QColor(120, 140, 160)},
    };
    Json animals = Json::array({orca_record()});
    for (const Species& species : dozen) {
      Json entry = record(species.id, species.german, species.revision, species.status);
      // A published species gets a copy of its own animal at the same revision, so its working
      // state and its published state agree.
      if (std::string(species.status) == "published") {
        entry["published"] = {{"revision", species.revision},
                              {"animal", entry["animal"]},
                              {"title_image", nullptr},
                              {"gallery", Json::array()}};
      }
      animals.push_back(entry);
    }
    // The orca is at revision 4 and in review while revision 3 is published, so it is the one
    // species here whose working state is ahead of its published one. It is found at index 0
    // because the array was started with it.
    animals[0]["published"] = {{"revision", 3}, {"animal", animals[0]["animal"]}};
    serve_workspace(session(Json{{"all", {"*"}}}, "admin"), animals);
    const QColor colours[] = {QColor(40, 110, 160), QColor(30, 140, 150), QColor(60, 90, 150),
                              QColor(200, 120, 60)};
    int index = 0;
    // The ids and the colours are matched by position, so both lists must keep the same order:
    // "t1" gets the first colour and "g3" the fourth.
    for (const char* id : {"t1", "g1", "g2", "g3"}) {
      server_.on("GET", std::string("/v1/encyclopedia/media/") + id,
                 FakeResponse::text(200, photo_bytes(id, colours[index++]), "image/png"));
    }
    server_.on("GET", "/v1/dashboard/workspace",
               FakeResponse::json(200, {{"base", Json::object()}}));
  }

  // The window on the encyclopedia page, the orca open in the editor.
  EncyclopediaDashboard& open_page() {
    // Assigning a new window destroys an earlier one. It is kept in a member because the returned
    // page belongs to it and must outlive this call.
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->resize(1440, 960);
    window_->show();
    EXPECT_NE(window_->sidebar()->button("encyclopedia"), nullptr);
    auto* page = dynamic_cast<EncyclopediaDashboard*>(window_->page("encyclopedia"));
    // Switching comes before the wait, so that finish() also covers the work that opening the page
    // starts.
    window_->change_module("encyclopedia");
    EXPECT_TRUE(finish(page->service()));
    return *page;
  }

  // The species is found by the id stored with its row, not by its position, so the order of the
  // list does not matter. Two waits follow: the service first has to deliver the image files, and
  // then the media page has to finish its previews.
  void select(EncyclopediaDashboard& page, const QString& id) {
    for (int row = 0; row < page.species_list()->count(); ++row) {
      if (page.species_list()->item(row)->data(Qt::UserRole).toString() == id) {
        page.species_list()->setCurrentRow(row);
      }
    }
    ASSERT_TRUE(finish(page.service()));
    ASSERT_TRUE(kd::test::eventually([&] { return page.editor()->media_page()->previews_idle(); },
                                     [] {
                                       QCoreApplication::processEvents();
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     },
                                     std::chrono::seconds(5), "the previews"));
  }

  kd::test::TempDir photos_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(EncyclopediaPicturesTest, TheNewSpeciesDialog) {
  // Each dialog is built after the theme is set and grabbed at its own size hint. The empty one
  // shows the state before anything is typed.
  for (const char* theme : {"kavodrell", "artic"}) {
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    NewSpeciesDialog dialog;
    dialog.german_name()->setText("Großer Tümmler");
    dialog.scientific_name()->setText("Tursiops truncatus");
    dialog.emoji()->setText(QString::fromUtf8("🐬"));
    grab(dialog, std::string("encyclopedia-new-species-") + theme, dialog.sizeHint());
    NewSpeciesDialog empty;
    grab(empty, std::string("encyclopedia-new-species-empty-") + theme, empty.sizeHint());
  }
}

TEST_F(EncyclopediaPicturesTest, TheSpeciesEditorWithACompleteRecord) {
  for (const char* theme : {"kavodrell", "artic"}) {
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    const std::string suffix = std::string("-") + theme;
    AnimalEditor editor;
    editor.set_permissions(true, true, false);
    editor.load_record(orca_record());
    grab(editor, "encyclopedia-editor-general" + suffix, QSize(1000, 900));
    editor.navigation()->setCurrentRow(1);
    grab(editor, "encyclopedia-editor-habitat" + suffix, QSize(1000, 900));
    editor.navigation()->setCurrentRow(3);
    grab(editor, "encyclopedia-editor-reproduction" + suffix, QSize(1000, 900));
    editor.navigation()->setCurrentRow(7);
    grab(editor, "encyclopedia-editor-sources" + suffix, QSize(1000, 900));
    // Media is visited last although its row is 5, because the offline picture below is taken on
    // the same page with the previews already in place.
    editor.navigation()->setCurrentRow(5);
    show_previews(editor);
    grab(editor, "encyclopedia-editor-media" + suffix, QSize(1000, 900));
    editor.set_permissions(false, false, true);
    grab(editor, "encyclopedia-editor-media-offline" + suffix, QSize(1000, 900));
  }
}

TEST_F(EncyclopediaPicturesTest, ThePageWithADozenSpeciesOnlineAndOffline) {
  sign_in_server({"encyclopedia.read", "encyclopedia.edit"}, {"admin"});
  serve_encyclopedia();
  for (const char* theme : {"kavodrell", "artic"}) {
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    const std::string suffix = std::string("-") + theme;
    // A preview already on disk is not fetched again, so the folder is emptied to make both themes
    // start with downloads.
    std::filesystem::remove_all(media_folder());
    EncyclopediaDashboard& page = open_page();
    ASSERT_EQ(page.species_list()->count(), 12);
    select(page, "orca");
    grab(*window_, "encyclopedia-page" + suffix);
    grab(*window_, "encyclopedia-page-1200" + suffix, QSize(1200, 700));
    page.editor()->navigation()->setCurrentRow(5);
    grab(*window_, "encyclopedia-page-media" + suffix);
    grab(*window_, "encyclopedia-page-media-1200" + suffix, QSize(1200, 700));
    page.editor()->navigation()->setCurrentRow(0);

    // The saved connection is pointed at a closed port while the window stays open. The refresh
    // then has to get the list from the cache that the online load has just written.
    link::RemoteControlConfig config(kd::test::closed_loopback_url(), "max", "device-1", "Laptop");
    config.save();
    config.save_session("access-1", "refresh-1");
    page.refresh();
    ASSERT_TRUE(finish(page.service()));
    select(page, "orca");
    grab(*window_, "encyclopedia-page-offline" + suffix);
    EXPECT_EQ(boxes_, std::vector<QString>{});
    // The window goes before connect(), so that no open page is left when the connection changes.
    // The next theme needs the server again to load its twelve species.
    window_.reset();
    connect();
  }
}

}  // namespace
}  // namespace kd::studio::test
