/*
 * Drives the media page's inspector and dialogs through their widgets, against libraries written
 * for the test, and checks what they show and what they leave in the library. The inspector is
 * either handed records directly or fed by the selection on a MediaDashboard. The picker tests
 * write a library through one MediaService and then let the dialog open the same root itself, so
 * the two meet only on disk. Records are shared pointers: an edit through a pointer from
 * import_files() is in that service's library at once, but reaches another service only after a
 * save. The picker lists in the background, hence settled() before its rows are read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/system/paths.hpp"
#include "kit/json.hpp"
#include "media_fixture.hpp"
#include "studio/dialogs/media_picker.hpp"
#include "studio/views/media/asset_inspector.hpp"
#include "studio/views/media/media_dashboard.hpp"
#include "studio/views/media/media_dialogs.hpp"
#include "studio/views/media/media_model.hpp"
#include "studio/views/media/media_picker_dialog.hpp"
#include "studio/views/media/media_service.hpp"
#include "studio/views/media/media_view.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using views::media::AssetInspector;
using views::media::BatchTagsDialog;
using views::media::DeleteAssetDialog;
using views::media::InformationPanel;
using views::media::MediaAsset;
using views::media::MediaAssetPtr;
using views::media::MediaPickerDialog;
using views::media::MediaServiceOptions;
using views::media::MediaType;
using views::media::RenameAssetDialog;

class MediaInspectorTest : public MediaPageTestBase {};

TEST_F(MediaInspectorTest, PreviewAndFactsOfOneRecord) {
  auto service = library_service();
  // Both records come from real files, in the order given: a 4:3 image, and 3000 bytes that only
  // their extension makes a video.
  const auto imported = service->import_files({write_image("Orca.png", Qt::red, QSize(640, 480)),
                                               write_file("clip.mp4", std::string(3000, 'v'))});
  ASSERT_EQ(imported.size(), 2u);
  AssetInspector inspector;

  // An inspector without a dashboard has its preview ready when set_asset() returns, so nothing is
  // awaited here. The 640x480 image is halved to 320x240, which keeps its proportions.
  inspector.set_asset(imported[0]);
  ASSERT_NE(inspector.preview()->label()->pixmap().size(), QSize());
  EXPECT_EQ(inspector.preview()->label()->pixmap().size(), QSize(320, 240));
  EXPECT_EQ(inspector.information()->value("Type"), "Image");
  EXPECT_EQ(inspector.information()->value("Verknüpfungen"), "Keine");

  const MediaAssetPtr clip = imported[1];
  // The links are set on the record in memory alone; the inspector reads them from there, so no
  // save is needed.
  clip->links = {kit::Json{{"kind", "encyclopedia"}, {"id", "42"}, {"slot", ""}},
                 kit::Json{{"kind", "campaign"}, {"id", "7"}, {"slot", "hero"}}};
  inspector.set_asset(clip);
  EXPECT_EQ(inspector.preview()->label()->text(), "Keine Bildvorschau verfügbar");
  EXPECT_TRUE(inspector.preview()->label()->pixmap().isNull());
  EXPECT_EQ(inspector.information()->value("Type"), "Video");
  // 3000 / 1024 is 2.93, shown with one decimal.
  EXPECT_EQ(inspector.information()->value("Size"), "2.9 KB");
  EXPECT_EQ(inspector.information()->value("Filename"), "clip.mp4");
  EXPECT_EQ(inspector.information()->value("Asset ID"), QString::fromStdString(clip->id));
  // One line for each link, as "kind: id (slot)", in the order stored. An empty slot keeps its
  // brackets, as the first link shows.
  EXPECT_EQ(inspector.information()->value("Verknüpfungen"),
            "encyclopedia: 42 ()\ncampaign: 7 (hero)");
  EXPECT_TRUE(inspector.metadata()->isEnabled());
  EXPECT_EQ(inspector.metadata()->display_name_field()->text(), "clip");

  // An image whose file is gone has no preview either.
  fs::remove(imported[0]->path);
  // The clip was shown in between, so this call has to look at the file again. A picture kept from
  // the first call would hide that the file is gone.
  inspector.set_asset(imported[0]);
  EXPECT_EQ(inspector.preview()->label()->text(), "Keine Bildvorschau verfügbar");
}

TEST_F(MediaInspectorTest, SizeTextStopsAtMegabytes) {
  struct Case {
    qint64 bytes;
    const char* text;
  };
  // The unit is picked from the bytes before rounding: 1048575 is one byte short of a megabyte, so
  // it stays in KB and rounds up to "1024.0 KB". There is no step after MB, so 2 GB read as
  // 2048.00 MB; MediaDelegate::format_size() does go on to GB.
  for (const Case& c :
       {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{1048575, "1024.0 KB"},
        Case{1048576, "1.00 MB"}, Case{2147483648LL, "2048.00 MB"}}) {
    EXPECT_EQ(InformationPanel::size_text(c.bytes), c.text) << c.bytes;
  }
}

TEST_F(MediaInspectorTest, TwoSelectedCardsEmptyTheInspector) {
  auto page = std::make_unique<views::media::MediaDashboard>(library_service());
  page->service().import_files({write_image("a.png", Qt::red), write_image("b.png", Qt::blue)});
  // The import went to the service behind the model's back; the rows follow only after a reload.
  page->view()->source_model()->reload();
  // The selection belongs to the model the view shows, not to source_model(), so the indexes must
  // be taken from this one.
  QAbstractItemModel* shown = page->view()->model();
  page->view()->selectionModel()->select(shown->index(0, 0), QItemSelectionModel::Select);
  AssetInspector* inspector = page->inspector();
  ASSERT_NE(inspector->asset(), nullptr);
  EXPECT_EQ(inspector->metadata()->display_name_field()->text(), "a");

  // Select adds to the selection without clearing it, so two cards are now selected and the
  // inspector has no single record to show.
  page->view()->selectionModel()->select(shown->index(1, 0), QItemSelectionModel::Select);
  EXPECT_EQ(inspector->asset(), nullptr);
  EXPECT_FALSE(inspector->metadata()->isEnabled());
  EXPECT_FALSE(inspector->metadata()->save_button()->isEnabled());
  // The old texts stay visible in the disabled panel.
  EXPECT_EQ(inspector->metadata()->display_name_field()->text(), "a");
  // The facts fall back to a dash, unlike the text fields, which keep what they held.
  for (const char* row : {"Filename", "Type", "Size", "Location", "Created", "Modified", "Asset ID",
                          "Verknüpfungen"}) {
    EXPECT_EQ(inspector->information()->value(QString::fromUtf8(row)), "-") << row;
  }
  // The first card's preview, made meanwhile, is not shown any more.
  ASSERT_TRUE(settle(page->tasks()));
  // The first card's preview was made by a page task that may finish after the selection has
  // changed. Once the tasks have settled, a late result that was still applied would show up here.
  EXPECT_TRUE(inspector->preview()->label()->pixmap().isNull());
  EXPECT_TRUE(inspector->preview()->label()->text().isEmpty());
}

TEST_F(MediaInspectorTest, EditingAndSavingTheMetadata) {
  auto page = std::make_unique<views::media::MediaDashboard>(library_service());
  // The pointers returned are the library's own records, so the test sees the panel's changes
  // through them without loading anything again.
  const auto assets = page->service().import_files({write_image("orca.png", Qt::red)});
  page->view()->source_model()->reload();
  page->view()->selectionModel()->select(page->view()->model()->index(0, 0),
                                         QItemSelectionModel::Select);
  views::media::MetadataPanel* panel = page->inspector()->metadata();
  const MediaAssetPtr orca = assets.at(0);
  // Copied as text, because the record itself is about to be edited and comparing it with itself
  // would prove nothing.
  const std::string modified = orca->modified;
  EXPECT_FALSE(panel->save_button()->isEnabled());

  // Typing the old text back still counts as an edit.
  QTest::keyClick(panel->display_name_field(), Qt::Key_X);
  // The button follows the act of editing, not a comparison with the stored record; it stays on
  // even after the text is back to "orca".
  EXPECT_TRUE(panel->save_button()->isEnabled());
  QTest::keyClick(panel->display_name_field(), Qt::Key_Backspace);
  EXPECT_EQ(panel->display_name_field()->text(), "orca");
  EXPECT_TRUE(panel->save_button()->isEnabled());

  // The spy has to listen before the click. Seven widgets are not reported one by one: the single
  // click must give a single signal.
  QSignalSpy changed(page->inspector(), &AssetInspector::metadataChanged);
  // Tags are split at commas, trimmed, and dropped when blank, but repeats stay: this text gives
  // orca, whale, orca.
  panel->tags_field()->setText(" orca, whale, , orca ");
  panel->description_field()->setPlainText("Im Fjord");
  panel->author_field()->setText("Anna");
  panel->license_field()->setText("CC BY 4.0");
  panel->favorite_box()->setChecked(true);
  // The display name is stored exactly as typed, outer spaces included, in contrast to the tags.
  panel->display_name_field()->setText(" Orca ");
  panel->save_button()->click();

  ASSERT_EQ(changed.count(), 1);
  EXPECT_FALSE(panel->save_button()->isEnabled());
  EXPECT_EQ(orca->tags, (std::vector<std::string>{"orca", "whale", "orca"}));
  EXPECT_EQ(orca->display_name, " Orca ");
  EXPECT_EQ(orca->description, "Im Fjord");
  EXPECT_EQ(orca->author, "Anna");
  EXPECT_EQ(orca->license, "CC BY 4.0");
  EXPECT_TRUE(orca->favorite);
  // Saving metadata leaves the record's modified stamp alone.
  EXPECT_EQ(orca->modified, modified);
  // The page saved it.
  const auto saved = library_service()->library().all();
  // This list comes from a second service on the same root, so it holds only what the page wrote
  // to disk, in records separate from orca.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]->tags, orca->tags);
  EXPECT_EQ(saved[0]->author, "Anna");
}

// Fills a library on disk for the dialogs to open on their own. The records returned by
// fill_library() outlive the service that made them, so they serve for comparing ids and paths;
// changing them later reaches no library.
class MediaDialogsTest : public MediaPageTestBase {
 protected:
  // A library of an image, a document, a video and a sound.
  std::vector<MediaAssetPtr> fill_library() {
    auto service = library_service();
    // The order of the import is the library order, and thereby the order of the picker's rows:
    // orca, plan, clip, song.
    auto imported = service->import_files(
        {write_image("orca.png", Qt::red, QSize(1200, 900)), write_file("plan.pdf", "%PDF-1.4"),
         write_file("clip.mp4", "video"), write_file("song.mp3", "audio")});
    imported[0]->author = "Anna";
    imported[0]->license = "CC BY 4.0";
    imported[0]->copyright = "KavoDrell";
    imported[0]->description = "Orca im Fjord";
    // The import is already on disk, but the credits were set after it and need a save of their
    // own before a picker can read them.
    service->save();
    return imported;
  }

  // Points the picker at the test's root; without options it would open the per-user library.
  MediaServiceOptions options() const { return MediaServiceOptions{.root = root()}; }

  static QStringList texts(const QListWidget& list) {
    QStringList shown;
    for (int row = 0; row < list.count(); ++row) shown << list.item(row)->text();
    return shown;
  }
};

TEST_F(MediaDialogsTest, PickerListsTheAllowedTypes) {
  const auto assets = fill_library();
  // The arguments after the title are the ids selected at the start, the types allowed, whether
  // several may be chosen, the parent and the library to open.
  MediaPickerDialog images_and_documents("Beleg aus der Studio-Mediathek", {},
                                         {MediaType::IMAGE, MediaType::DOCUMENT}, false, nullptr,
                                         options());
  ASSERT_TRUE(settled(images_and_documents));
  EXPECT_EQ(images_and_documents.windowTitle(), "Beleg aus der Studio-Mediathek");
  EXPECT_EQ(
      texts(*images_and_documents.items()),
      (QStringList{QString::fromUtf8("orca  ·  IMAGE"), QString::fromUtf8("plan  ·  DOCUMENT")}));
  const QListWidgetItem* orca = images_and_documents.items()->item(0);
  // A row carries its record's id in UserRole and its path in the role after it; other tests here
  // rely on the second.
  EXPECT_EQ(orca->data(Qt::UserRole).toString(), QString::fromStdString(assets[0]->id));
  EXPECT_EQ(orca->data(Qt::UserRole + 1).toString(), QString::fromStdString(assets[0]->path));
  EXPECT_EQ(orca->toolTip(), QString::fromStdString(assets[0]->path));
  EXPECT_FALSE(orca->icon().isNull());
  // The picture is fitted into 144x96 with its proportions kept, so one side must touch the limit.
  // For 1200x900 the height decides: 900 shrinks to 96 and 1200 to 128.
  const QSize icon = orca->icon().availableSizes().value(0);
  EXPECT_TRUE(icon.width() <= 144 && icon.height() <= 96 &&
              (icon.width() == 144 || icon.height() == 96))
      << icon.width() << "x" << icon.height();
  // A document is listed without a picture, and settled() does not wait for one.
  EXPECT_TRUE(images_and_documents.items()->item(1)->icon().isNull());
  EXPECT_EQ(images_and_documents.info_label()->text(),
            "2 Medium/Medien aus der internen Studio-Mediathek");

  // An empty list of types means every type, not none.
  MediaPickerDialog everything("Alles", {}, {}, true, nullptr, options());
  ASSERT_TRUE(settled(everything));
  EXPECT_EQ(everything.items()->count(), 4);

  // No record is a logo, so the label gives advice on importing in place of a count of zero.
  MediaPickerDialog logos("Logos", {}, {MediaType::LOGO}, true, nullptr, options());
  ASSERT_TRUE(settled(logos));
  EXPECT_EQ(logos.items()->count(), 0);
  EXPECT_EQ(logos.info_label()->text(),
            QString::fromUtf8("Noch keine passenden Bilder gefunden. Im Bereich „Media“ Bilder "
                              "importieren und danach hier neu laden."));
  EXPECT_TRUE(logos.selected_assets().empty());
}

TEST_F(MediaDialogsTest, PickerSelectionAndReload) {
  const auto assets = fill_library();
  // Two ids are asked for in a picker that allows one. Selecting the second replaces the first, so
  // plan remains.
  MediaPickerDialog single("Eins", {assets[0]->id, assets[1]->id}, {}, false, nullptr, options());
  ASSERT_TRUE(settled(single));
  // Of several pre-selected ids the last in library order stays.
  EXPECT_EQ(single.selected_ids(), QStringList{QString::fromStdString(assets[1]->id)});
  single.items()->show();
  QApplication::processEvents();
  const QRect first = single.items()->visualItemRect(single.items()->item(0));
  // Mouse events go to the viewport, and visualItemRect() is in its coordinates. Where several may
  // be chosen a control click would add orca to plan; here it must replace it.
  QTest::mouseClick(single.items()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    first.center());
  EXPECT_EQ(single.selected_ids(), QStringList{QString::fromStdString(assets[0]->id)});
  // A double click chooses and accepts in one go, without the dialog ever being run.
  QTest::mouseDClick(single.items()->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
  EXPECT_EQ(single.result(), QDialog::Accepted);
  ASSERT_EQ(single.selected_assets().size(), 1u);
  EXPECT_EQ(single.selected_assets()[0]->copyright, "KavoDrell");

  MediaPickerDialog several("Mehrere", {}, {MediaType::IMAGE}, true, nullptr, options());
  ASSERT_TRUE(settled(several));
  ASSERT_EQ(several.items()->count(), 1);
  // The media page imports a file meanwhile and saves.
  auto page_service = library_service();
  page_service->import_files({write_image("seal.png", Qt::blue)});
  // Selected before the reload on purpose: the new list starts with no selection, even though orca
  // is in it again.
  several.items()->item(0)->setSelected(true);
  several.reload_button()->click();
  ASSERT_TRUE(settled(several));
  EXPECT_EQ(texts(*several.items()), (QStringList{QString::fromUtf8("orca  ·  IMAGE"),
                                                  QString::fromUtf8("seal  ·  IMAGE")}));
  EXPECT_TRUE(several.selected_ids().isEmpty());
  several.items()->selectAll();
  EXPECT_EQ(several.selected_assets().size(), 2u);
}

// Two records of one id (another writer's doing): choosing one hands over that record's file.
TEST_F(MediaDialogsTest, ThePickerHandsOverTheChosenRecordEvenWhenIdsRepeat) {
  const auto assets = fill_library();
  auto service = library_service();
  ASSERT_GE(service->library().count(), 2u);
  // all() hands out the library's own records, so this changes what save() writes.
  service->library().all()[1]->id = service->library().all()[0]->id;
  service->save();
  MediaPickerDialog picker("Eins", {}, {}, false, nullptr, options());
  ASSERT_TRUE(settled(picker));
  ASSERT_GE(picker.items()->count(), 2);
  // The list allows one choice, so making a row current also replaces the choice before it.
  for (int row = 0; row < 2; ++row) {
    picker.items()->setCurrentRow(row);
    ASSERT_EQ(picker.selected_assets().size(), 1u);
    // Paths are compared because the ids are equal: a lookup by id would give the first record for
    // both rows.
    EXPECT_EQ(picker.selected_assets()[0]->path,
              picker.items()->item(row)->data(Qt::UserRole + 1).toString().toStdString());
  }
}

TEST_F(MediaDialogsTest, TheStudiosPickerHandsOverTheCredits) {
  // The seam's picker reads the per-user library.
  const fs::path library = views::media::MediaService::default_root();
  // No root can be passed through the seam, so this folder is cleared before and after the test to
  // keep other records out of the count.
  fs::remove_all(library);
  {
    views::media::MediaService service;
    auto imported =
        service.import_files({write_image("orca.png", Qt::red), write_file("clip.mp4", "v")});
    imported[0]->author = "Anna";
    imported[0]->license = "CC BY 4.0";
    imported[0]->copyright = "KavoDrell";
    imported[0]->description = "Orca im Fjord";
    service.save();
  }
  // Installing comes before instance() is asked, so that the seam answers with the media page's
  // picker.
  views::media::install_media_picker();
  dialogs::MediaPicker& picker = dialogs::MediaPicker::instance();
  dialogs::MediaPickRequest request;
  request.title = "Bild aus der Studio-Mediathek auswählen";
  request.types = {"image"};
  // The clip is in the library too, but its type is not requested.
  EXPECT_EQ(picker.entry_count(request), 1);
  // The hook is given the dialog while pick() has it open, and its return value is the dialog's
  // result. Casting to a reference throws if some other dialog turns up.
  on_dialog_ = [](QDialog& dialog) {
    auto& chooser = dynamic_cast<MediaPickerDialog&>(dialog);
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which does not compile
    // in a lambda that returns int.
    EXPECT_TRUE(settled(chooser));
    chooser.items()->selectAll();
    return int(QDialog::Accepted);
  };
  const auto picked = picker.pick(request);
  ASSERT_TRUE(picked && picked->size() == 1u);
  EXPECT_EQ(dialogs_, std::vector<QString>{"Bild aus der Studio-Mediathek auswählen"});
  EXPECT_EQ((*picked)[0].display_name, "orca");
  EXPECT_EQ((*picked)[0].author, "Anna");
  EXPECT_EQ((*picked)[0].license, "CC BY 4.0");
  EXPECT_EQ((*picked)[0].copyright, "KavoDrell");
  EXPECT_EQ((*picked)[0].description, "Orca im Fjord");
  // The page that opened it went while it was open: the picker went along and picks nothing.
  auto opener = std::make_unique<QWidget>();
  request.parent = opener.get();
  on_dialog_ = [&](QDialog& dialog) {
    dynamic_cast<MediaPickerDialog&>(dialog).items()->selectAll();
    // Deleting the parent deletes the dialog with it, so the hook must not touch it afterwards. It
    // still answers Accepted, and pick() has to notice the loss rather than read a selection from
    // a dead dialog.
    opener.reset();
    return int(QDialog::Accepted);
  };
  EXPECT_FALSE(picker.pick(request).has_value());
  // The request still points at the deleted opener and must be cleared before it is used again.
  request.parent = nullptr;
  // A type name nobody knows matches nothing; it must not end up as an empty filter, which would
  // count every record.
  request.types = {"nonsense"};
  EXPECT_EQ(picker.entry_count(request), 0);
  fs::remove_all(library);
}

// Pages ask for the count on the GUI thread before they open the picker: it comes from the index
// alone, without the library's load, which would hash every record without a checksum, repair
// paths, build folders and write the index.
TEST_F(MediaDialogsTest, TheStudiosPickerCountsFromTheIndexAlone) {
  const fs::path library = core::KDPaths::appdata() / "studio_data";
  fs::remove_all(library);
  fs::create_directories(library);
  // The index is written by hand, since a MediaService would itself do the work whose absence is
  // tested here.
  kit::Json records = kit::Json::array();
  for (const auto& [name, type] : {std::pair{"orca.png", views::media::MediaType::IMAGE},
                                   std::pair{"logo.png", views::media::MediaType::LOGO},
                                   std::pair{"clip.mp4", views::media::MediaType::VIDEO}}) {
    views::media::MediaAsset asset = views::media::MediaAsset::make_new();
    asset.filename = name;
    asset.type = type;
    // No checksum yet, and a path that a load would have to look for.
    asset.path = write_file(name, std::string(4096, 'x')).string();
    records.push_back(asset.to_dict());
  }
  const std::string index = records.dump(4);
  // The temporary stream is closed at the end of the statement, so the index is complete before it
  // is counted. Binary mode keeps the bytes equal to the string compared below.
  std::ofstream(library / "media.json", std::ios::binary) << index;

  views::media::install_media_picker();
  dialogs::MediaPicker& picker = dialogs::MediaPicker::instance();
  dialogs::MediaPickRequest request;
  request.types = {"image", "logo"};
  EXPECT_EQ(picker.entry_count(request), 2);
  request.types = {};
  EXPECT_EQ(picker.entry_count(request), 3);
  std::ifstream in(library / "media.json", std::ios::binary);
  // Compared byte for byte, so even rewriting the same records in another layout would be noticed.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), index) << "nothing written";
  EXPECT_FALSE(fs::exists(library / "media")) << "nothing built";
  fs::remove_all(library);
}

// The dialogs are built and read without being run, so their start values and the cleaning of
// their input are checked directly.
TEST_F(MediaDialogsTest, TheMediaPagesDialogs) {
  MediaAsset nameless;
  // With no display name the question falls back to the file name.
  nameless.filename = "IMG_0042.JPG";
  DeleteAssetDialog remove(nameless);
  EXPECT_EQ(remove.windowTitle(), "Delete Asset");
  EXPECT_EQ(remove.question_label()->text(), "Do you really want to remove\n\n\"IMG_0042.JPG\"?");
  // Deleting the file from disk has to be chosen; the box starts unticked.
  EXPECT_FALSE(remove.delete_original());
  EXPECT_EQ(remove.delete_original_box()->text(), "Also delete the original file from disk");

  MediaAsset orca;
  orca.display_name = "Orca";
  RenameAssetDialog rename(orca);
  EXPECT_EQ(rename.windowTitle(), "Rename Asset");
  // The old name starts out selected, so typing replaces it.
  EXPECT_EQ(rename.name_field()->selectedText(), "Orca");
  rename.name_field()->setText("   ");
  // A name of blanks alone is trimmed to an empty one.
  EXPECT_EQ(rename.value(), "");

  BatchTagsDialog tags(3);
  EXPECT_EQ(tags.windowTitle(), "Batch-Tags bearbeiten");
  EXPECT_NE(tags.findChild<QLabel*>(), nullptr);
  EXPECT_EQ(tags.mode_box()->currentText(), "Tags hinzufügen");
  EXPECT_EQ(tags.tags_field()->placeholderText(), "tierschutz, meer, kampagne");
  // The third mode gives the fixed word "replace", independent of the German text in the box.
  tags.mode_box()->setCurrentIndex(2);
  tags.tags_field()->setText(" meer, ,kampagne ,meer");
  const BatchTagsDialog::Values values = tags.values();
  EXPECT_EQ(values.mode, "replace");
  // The same rules as in the metadata panel: trimmed, blanks dropped, repeats and order kept.
  EXPECT_EQ(values.tags, (QStringList{"meer", "kampagne", "meer"}));
  QStringList labels;
  for (const QLabel* label : tags.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains("3 Medien ausgewählt"));
}

}  // namespace
}  // namespace kd::studio::test
