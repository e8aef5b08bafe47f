#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>

#include <chrono>
#include <thread>

#include <string>

#include "encyclopedia_fixture.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/encyclopedia/animal_editor.hpp"
#include "studio/views/encyclopedia/new_species_dialog.hpp"
#include "studio/views/encyclopedia/pages/media.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::encyclopedia::AnimalEditor;
using views::encyclopedia::NewSpeciesDialog;

class EncyclopediaPicturesTest : public EncyclopediaTest {
 protected:
  void SetUp() override {
    EncyclopediaTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    EncyclopediaTest::TearDown();
  }

  // A sea-coloured picture with a dark shape, as a photo would stand in the preview.
  QString photo(const std::string& name, QColor sea, QSize size = QSize(960, 540)) const {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, sea.lighter(150));
    gradient.setColorAt(1, sea.darker(160));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(20, 24, 30));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(
        QRect(size.width() / 4, size.height() / 2, size.width() / 2, size.height() / 5));
    painter.end();
    const QString path = QString::fromStdString((photos_.path() / (name + ".png")).string());
    image.save(path);
    return path;
  }

  // The editor's media page shows a preview of each image of the record.
  void show_previews(AnimalEditor& editor) {
    const Json orca = orca_record();
    editor.media_page()->apply_preview("title", photo("t1", QColor(40, 110, 160)), "t1");
    const QColor seas[] = {QColor(30, 140, 150), QColor(60, 90, 150), QColor(200, 120, 60)};
    for (int index = 0; index < 3; ++index) {
      const std::string id = orca["gallery"][index]["media_id"];
      editor.media_page()->apply_preview("gallery:" + QString::number(index),
                                         photo(id, seas[index]), QString::fromStdString(id));
    }
    ASSERT_TRUE(kd::test::eventually([&] { return editor.media_page()->previews_idle(); },
                                     [] {
                                       QCoreApplication::processEvents();
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     },
                                     std::chrono::seconds(5), "the previews"));
  }

  kd::test::TempDir photos_;
};

TEST_F(EncyclopediaPicturesTest, TheNewSpeciesDialog) {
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
    editor.navigation()->setCurrentRow(5);
    show_previews(editor);
    grab(editor, "encyclopedia-editor-media" + suffix, QSize(1000, 900));
    editor.set_permissions(false, false, true);
    grab(editor, "encyclopedia-editor-media-offline" + suffix, QSize(1000, 900));
  }
}

}  // namespace
}  // namespace kd::studio::test
