/*
 * Drives the media page through its buttons, its list and its answer methods, and checks what it
 * requests, shows and would save. The fixture records the page's upload and preview signals and
 * installs a scripted library picker, so each test plays the host: it loads JSON images, clicks,
 * reads the recorded slot and may hand an answer back through apply_uploaded or apply_preview.
 * Slot strings such as "title" or "gallery-replace:1:g2" tie an answer to the place it was
 * requested for. Previews are decoded asynchronously, so tests wait with decoded() before they
 * look at pixmaps or icons.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "encyclopedia_fixture.hpp"
#include "studio/views/encyclopedia/encyclopedia_media_dialog.hpp"
#include "studio/views/encyclopedia/pages/media.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::encyclopedia::EncyclopediaMediaDialog;
using views::encyclopedia::pages::MediaButton;
using views::encyclopedia::pages::MediaPage;

struct Upload {
  QString path;
  Json metadata;
  QString slot;
};

// Only the id and the source vary. image("g1") gives the file name "g1.jpg" and an empty source,
// which the details label shows as "nicht hinterlegt".
Json image(const char* id, const char* source = "") {
  return Json{{"media_id", id},         {"filename", std::string(id) + ".jpg"},
              {"source", source},       {"author", "Anna"},
              {"license", "CC BY 4.0"}, {"alt_text", "Ein Wal"}};
}

class SpeciesMediaPageTest : public EncyclopediaTest {
 protected:
  // The signals must be connected before a test calls load, because loading already asks for
  // previews. The fixture keeps its own pointer to the picker so that a test can script the answer
  // and read the requests afterwards.
  void SetUp() override {
    EncyclopediaTest::SetUp();
    QObject::connect(&page_, &MediaPage::uploadRequested,
                     [this](const QString& path, const Json& metadata, const QString& slot) {
                       uploads_.push_back({path, metadata, slot});
                     });
    QObject::connect(
        &page_, &MediaPage::previewRequested, [this](const Json& media, const QString& slot) {
          // Joins slot and id into one string, such as "gallery:0=g1", so one vector comparison
          // checks both the pairing and the order of the requests.
          previews_.push_back(slot + "=" + QString::fromStdString(media.value("media_id", "")));
        });
    picker_ = std::make_shared<ScriptedMediaPicker>();
    dialogs::MediaPicker::set_instance(picker_);
  }

  // A title of nullptr becomes JSON null, which stands for an empty title slot.
  void load(const Json& title, const Json& gallery) {
    page_.load({}, Json{{"title_image", title}, {"gallery", gallery}});
  }

  // An entry without an id yields an empty string instead of being skipped, so indexes here match
  // the rows of the gallery.
  std::vector<std::string> gallery_ids() const {
    std::vector<std::string> ids;
    for (const Json& entry : page_.gallery()) ids.push_back(entry.value("media_id", ""));
    return ids;
  }

  // A small picture in the temporary home.
  QString picture(const char* name, QColor colour) const {
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = QString::fromStdString((pictures_.path() / name).string());
    picture.save(path);
    return path;
  }

  ::testing::AssertionResult decoded() {
    // Polls for up to five seconds. Each round runs the event loop, so that queued results can
    // reach the page, and then sleeps for a millisecond instead of spinning.
    return kd::test::eventually([this] { return page_.previews_idle(); },
                                [] {
                                  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                },
                                std::chrono::seconds(5), "the previews");
  }

  // Fills the next credit dialog with these four values and accepts it.
  void answer_credit(const Json& values) {
    // The values are captured by copy because the handler runs only when a later click opens the
    // dialog, after the caller's temporary is gone. Any other kind of dialog is rejected.
    on_dialog_ = [this, values](QDialog& dialog) {
      auto* credit = dynamic_cast<EncyclopediaMediaDialog*>(&dialog);
      if (!credit) return int(QDialog::Rejected);
      // Read before the fields are overwritten, so shown_credit_ keeps what the page had filled in
      // and not the scripted answer.
      shown_credit_ = credit->metadata();
      credit->source()->setText(QString::fromStdString(values.value("source", "")));
      credit->author()->setText(QString::fromStdString(values.value("author", "")));
      credit->license()->setText(QString::fromStdString(values.value("license", "")));
      credit->alt_text()->setText(QString::fromStdString(values.value("alt_text", "")));
      return int(QDialog::Accepted);
    };
  }

  // Members are destroyed in reverse order, so this directory object outlives page_, which is
  // given paths inside it.
  kd::test::TempDir pictures_;
  MediaPage page_;
  std::shared_ptr<ScriptedMediaPicker> picker_;
  std::vector<Upload> uploads_;
  std::vector<QString> previews_;
  Json shown_credit_;
};

// The gallery's buttons read, row by row, in the order of the card: adding, replacing, the
// credit, the order, removing.
TEST_F(SpeciesMediaPageTest, TheGalleryButtonsReadInTheirOrder) {
  // Buttons get their real geometry from a layout pass, so the page is sized, shown and its events
  // are processed before any position is compared.
  page_.resize(620, 900);
  page_.show();
  QCoreApplication::processEvents();
  std::vector<QPushButton*> gallery;
  for (const MediaButton which :
       {MediaButton::GalleryUpload, MediaButton::GalleryLibrary, MediaButton::ReplaceUpload,
        MediaButton::ReplaceLibrary, MediaButton::GalleryCredit, MediaButton::MoveUp,
        MediaButton::MoveDown, MediaButton::GalleryRemove}) {
    gallery.push_back(page_.button(which));
  }
  // Sorts by y first and then by x, in window coordinates so that buttons under different parents
  // can be compared. A button at (200, 10) comes before one at (0, 40); buttons of one row must
  // share the exact y.
  std::stable_sort(gallery.begin(), gallery.end(), [](QPushButton* a, QPushButton* b) {
    const QPoint first = a->mapTo(a->window(), QPoint(0, 0));
    const QPoint second = b->mapTo(b->window(), QPoint(0, 0));
    return first.y() != second.y() ? first.y() < second.y() : first.x() < second.x();
  });
  QStringList read;
  for (QPushButton* button : gallery) read.append(button->text());
  EXPECT_EQ(read, (QStringList{"Vom PC hinzufügen", "Aus Mediathek hinzufügen", "Ersetzen (PC)",
                               "Ersetzen (Mediathek)", "Nachweis", "Nach oben", "Nach unten",
                               "Entfernen"}));
}

TEST_F(SpeciesMediaPageTest, EveryChangeRenumbersTheGalleryAndAsksOnePreviewPerImage) {
  load(image("t1"), Json::array({image("g1"), image("g2"), image("g3")}));
  EXPECT_EQ(previews_,
            (std::vector<QString>{"title=t1", "gallery:0=g1", "gallery:1=g2", "gallery:2=g3"}));
  EXPECT_EQ(page_.preview_label()->text(), "t1.jpg");
  EXPECT_EQ(page_.details_label()->text(),
            "t1.jpg • Alt: Ein Wal • Quelle: nicht hinterlegt • Urheber: Anna • Lizenz: CC BY 4.0");
  // Rows are numbered from 1 in the text but from 0 in the slots: index 1 reads "2. g2.jpg", which
  // is exactly nine characters. The id travels in the item's user data.
  EXPECT_EQ(page_.gallery_list()->item(1)->text().left(9), "2. g2.jpg");
  EXPECT_EQ(page_.gallery_list()->item(1)->data(Qt::UserRole).toString(), "g2");

  // At the edges nothing moves.
  page_.gallery_list()->setCurrentRow(0);
  page_.button(MediaButton::MoveUp)->click();
  page_.gallery_list()->setCurrentRow(2);
  page_.button(MediaButton::MoveDown)->click();
  EXPECT_EQ(gallery_ids(), (std::vector<std::string>{"g1", "g2", "g3"}));
  // Drops the requests made so far, so the comparison below sees only those of the one move. A
  // move asks again for the title and every row, not just for the two that swapped.
  previews_.clear();
  page_.gallery_list()->setCurrentRow(0);
  page_.button(MediaButton::MoveDown)->click();
  EXPECT_EQ(gallery_ids(), (std::vector<std::string>{"g2", "g1", "g3"}));
  // The selection follows the moved image from row 0 to row 1, so a further click would go on
  // moving the same one.
  EXPECT_EQ(page_.gallery_list()->currentRow(), 1);
  EXPECT_EQ(page_.gallery_list()->item(1)->text().left(9), "2. g1.jpg");
  EXPECT_EQ(previews_,
            (std::vector<QString>{"title=t1", "gallery:0=g2", "gallery:1=g1", "gallery:2=g3"}));
  const Json state = page_.state();
  // image() sets no "position"; the page writes it, counting from 0 in the current order, so g2
  // now has 0 and g1 has 1.
  for (int position = 0; position < 3; ++position) {
    EXPECT_EQ(state["gallery"][position]["position"], position);
  }
}

TEST_F(SpeciesMediaPageTest, RemovingTheTitleSavesNoneAndEntriesWithoutIdStayOutOfTheIds) {
  // The entry without an id stays in the gallery and in state(), which still counts two, but
  // save_to writes ids only and therefore leaves it out.
  Json anonymous = image("x");
  anonymous.erase("media_id");
  load(image("t1"), Json::array({image("g1"), anonymous}));
  page_.button(MediaButton::TitleRemove)->click();
  EXPECT_EQ(page_.preview_label()->text(), "Kein Titelbild");
  EXPECT_EQ(page_.details_label()->text(), "Keine Bildinformationen");
  records::encyclopedia::AnimalData animal;
  // Preset to "t1" so that the empty string after save_to proves the field is overwritten and not
  // merely left untouched.
  animal.media.hero_asset_id = "t1";
  page_.save_to(animal);
  EXPECT_EQ(animal.media.hero_asset_id, "");
  EXPECT_EQ(animal.media.gallery_asset_ids, std::vector<std::string>{"g1"});
  const Json state = page_.state();
  EXPECT_TRUE(state["title_image"].is_null());
  EXPECT_EQ(state["gallery"].size(), 2u);
}

TEST_F(SpeciesMediaPageTest, UploadAnswersLandInTheirSlot) {
  load(nullptr, Json::array({image("g1")}));
  page_.apply_uploaded("title", image("t2"));
  page_.apply_uploaded("gallery-add", image("g2"));
  EXPECT_TRUE(page_.apply_uploaded("gallery-replace:0:g1", image("g3")));
  // Row 5 does not exist in a gallery of two, so the answer is refused and the gallery stays as it
  // is.
  EXPECT_FALSE(page_.apply_uploaded("gallery-replace:5", image("g9")));
  // g1 is no longer there: nothing takes its place.
  EXPECT_FALSE(page_.apply_uploaded("gallery-replace:0:g1", image("g8")));
  EXPECT_EQ(page_.title_image()->value("media_id", ""), "t2");
  EXPECT_EQ(gallery_ids(), (std::vector<std::string>{"g3", "g2"}));
}

// "Ersetzen" names the image of the row at the click; its answer replaces that image wherever it
// went meanwhile.
TEST_F(SpeciesMediaPageTest, AReplacementNamesTheImageItReplaces) {
  load(nullptr, Json::array({image("g1"), image("g2"), image("g3")}));
  open_file_answers_ = {"/bilder/orca.png"};
  answer_credit({{"source", "Archiv"}, {"author", "Jo"}, {"license", "CC0"}, {"alt_text", "Orca"}});
  page_.gallery_list()->setCurrentRow(1);
  page_.button(MediaButton::ReplaceUpload)->click();
  ASSERT_EQ(uploads_.size(), 1u);
  // The slot carries both the row and the id at the time of the click. The id lets the page find
  // the image again after the order has changed.
  EXPECT_EQ(uploads_[0].slot, "gallery-replace:1:g2");
  EXPECT_EQ(shown_credit_["alt_text"], "Ein Wal");
  // Moves g2 from row 1 to row 2, giving g1, g3, g2, before the answer arrives. Going by the row
  // in "gallery-replace:1:g2" alone would overwrite g3; going by the id puts m1 in the last row.
  page_.gallery_list()->setCurrentRow(1);
  page_.button(MediaButton::MoveDown)->click();
  EXPECT_TRUE(page_.apply_uploaded(uploads_[0].slot, image("m1")));
  EXPECT_EQ(gallery_ids(), (std::vector<std::string>{"g1", "g3", "m1"}));
}

TEST_F(SpeciesMediaPageTest, AFileIsUploadedWithTheCreditTheDialogGave) {
  load(image("t1", "Archiv"), Json::array({image("g1")}));
  open_file_answers_ = {"/bilder/orca.png"};
  answer_credit({{"source", "  Eigener Bestand "},
                 {"author", "Jo"},
                 {"license", "CC0"},
                 {"alt_text", "Orca springt"}});
  page_.button(MediaButton::TitleUpload)->click();
  // The dialog opened with the credit of the image in the slot.
  EXPECT_EQ(shown_credit_["source"], "Archiv");
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_EQ(uploads_[0].path, "/bilder/orca.png");
  EXPECT_EQ(uploads_[0].slot, "title");
  // Blanks around a value are trimmed on the way: "  Eigener Bestand " arrives as "Eigener
  // Bestand".
  EXPECT_EQ(uploads_[0].metadata, (Json{{"source", "Eigener Bestand"},
                                        {"author", "Jo"},
                                        {"license", "CC0"},
                                        {"alt_text", "Orca springt"}}));
  // No file chosen, or the dialog cancelled: nothing.
  page_.button(MediaButton::GalleryUpload)->click();
  open_file_answers_ = {"/bilder/hai.png"};
  // With no handler the credit dialog is not accepted, so even a chosen file leads to no request
  // and the count stays at the one title upload.
  on_dialog_ = nullptr;
  page_.button(MediaButton::GalleryUpload)->click();
  EXPECT_EQ(uploads_.size(), 1u);
}

TEST_F(SpeciesMediaPageTest, SeveralLibraryPicksAreUploadedWithTheirOwnCreditAndNoDialog) {
  load(nullptr, Json::array());
  // The three picks cover the fallback for the alt text: its own text if there is one, else the
  // title ("Hai"), else the file name ("wal.jpg"). The last pick leaves everything after its path
  // at the defaults.
  picker_->answer = std::vector<dialogs::PickedMedia>{
      {"a1", "Orca", "orca.jpg", "/lib/orca.jpg", " Anna ", "CC BY", "NABU", "Orca im Fjord"},
      {"a2", "Hai", "hai.jpg", "/lib/hai.jpg", "", "", "", ""},
      {"a3", "", "wal.jpg", "/lib/wal.jpg"},
  };
  page_.button(MediaButton::GalleryLibrary)->click();
  EXPECT_TRUE(dialogs_.empty());
  ASSERT_EQ(picker_->requests.size(), 1u);
  EXPECT_TRUE(picker_->requests[0].multiple);
  EXPECT_EQ(picker_->requests[0].types, QStringList{"image"});
  EXPECT_EQ(picker_->requests[0].title, "Bild aus der Studio-Mediathek auswählen");
  ASSERT_EQ(uploads_.size(), 3u);
  EXPECT_EQ(uploads_[0].path, "/lib/orca.jpg");
  EXPECT_EQ(uploads_[0].metadata, (Json{{"source", "NABU"},
                                        {"author", "Anna"},
                                        {"license", "CC BY"},
                                        {"alt_text", "Orca im Fjord"}}));
  EXPECT_EQ(uploads_[1].metadata["alt_text"], "Hai");
  EXPECT_EQ(uploads_[2].metadata["alt_text"], "wal.jpg");
  // Each pick becomes a request of its own. They can share one slot because adding needs neither a
  // row nor an id.
  for (const Upload& upload : uploads_) EXPECT_EQ(upload.slot, "gallery-add");
}

TEST_F(SpeciesMediaPageTest, ALibraryReplacementOpensTheDialogWithTheLibrarysCredit) {
  load(image("t1", "Altes Archiv"), Json::array());
  picker_->answer = std::vector<dialogs::PickedMedia>{
      {"a1", "Orca", "orca.jpg", "/lib/orca.jpg", "Anna", "CC BY", "", "Orca"}};
  answer_credit(
      {{"source", "Neu"}, {"author", "Anna"}, {"license", "CC BY"}, {"alt_text", "Orca"}});
  page_.button(MediaButton::TitleLibrary)->click();
  // A replacement fills a single slot, so the picker is asked for one image only, unlike when
  // adding to the gallery.
  EXPECT_FALSE(picker_->requests.at(0).multiple);
  // The picked image has no source, and the dialog shows that blank. "Altes Archiv" belongs to the
  // image being replaced and must not be carried over to the new one.
  EXPECT_EQ(shown_credit_["source"], "");
  EXPECT_EQ(shown_credit_["author"], "Anna");
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_EQ(uploads_[0].slot, "title");
  EXPECT_EQ(uploads_[0].metadata["source"], "Neu");
}

TEST_F(SpeciesMediaPageTest, ALibraryThatCannotBeOpenedIsReported) {
  // Reports one entry but throws from pick, so the exception has to be caught by the page and its
  // text passed on in the message box.
  struct Broken final : dialogs::MediaPicker {
    int entry_count(const dialogs::MediaPickRequest&) override { return 1; }
    std::optional<std::vector<dialogs::PickedMedia>> pick(
        const dialogs::MediaPickRequest&) override {
      throw std::runtime_error("media.json ist beschädigt");
    }
  };
  // Takes the place of the picker from SetUp. This works although page_ already exists, because
  // the page looks up the instance at the click.
  dialogs::MediaPicker::set_instance(std::make_shared<Broken>());
  page_.button(MediaButton::GalleryLibrary)->click();
  EXPECT_EQ(boxes_, std::vector<QString>{"Studio-Mediathek: Die Mediathek konnte nicht geöffnet "
                                         "werden:\nmedia.json ist beschädigt"});
  EXPECT_TRUE(uploads_.empty());
}

TEST_F(SpeciesMediaPageTest, CreditsAreEditedInPlace) {
  load(image("t1"), Json::array({image("g1")}));
  answer_credit(
      {{"source", "Archiv"}, {"author", "Ben"}, {"license", "CC0"}, {"alt_text", "Orca"}});
  page_.button(MediaButton::TitleCredit)->click();
  EXPECT_EQ(page_.title_image()->value("author", ""), "Ben");
  // Loading selects no row, so this click changes nothing, although the scripted handler would
  // accept a dialog.
  page_.button(MediaButton::GalleryCredit)->click();
  EXPECT_EQ(page_.gallery()[0].value("author", ""), "Anna") << "no current row";
  page_.gallery_list()->setCurrentRow(0);
  page_.button(MediaButton::GalleryCredit)->click();
  EXPECT_EQ(page_.gallery()[0].value("source", ""), "Archiv");
  // Editing replaces the credit fields and keeps the rest of the entry, so the image stays the
  // same one.
  EXPECT_EQ(page_.gallery()[0].value("media_id", ""), "g1");
}

TEST_F(SpeciesMediaPageTest, DisabledButtonsShowTheReason) {
  page_.set_disabled_reason("Der VPS ist offline; Änderungen sind vorübergehend gesperrt.");
  page_.set_editable(false);
  for (int which = 0; which < MediaPage::BUTTON_COUNT; ++which) {
    EXPECT_EQ(page_.button(MediaButton(which))->toolTip(),
              "Der VPS ist offline; Änderungen sind vorübergehend gesperrt.");
  }
  page_.set_editable(true);
  // Sets a reason while the page is editable: it must not appear as a tooltip, since the reason
  // shows only on disabled buttons.
  page_.set_disabled_reason("Deinem Konto fehlt das Recht, die Enzyklopädie zu bearbeiten.");
  for (int which = 0; which < MediaPage::BUTTON_COUNT; ++which) {
    EXPECT_TRUE(page_.button(MediaButton(which))->toolTip().isEmpty());
  }
}

TEST_F(SpeciesMediaPageTest, APreviewShowsOnlyWhileItsSlotHoldsTheImageItWasFetchedFor) {
  load(image("t1"), Json::array({image("g1"), image("g2")}));
  const QString blue = picture("blue.png", Qt::blue);
  // Of these five answers only the first two show. Row 0 holds g1 and not g2, row 7 does not
  // exist, and the last one matches its row but names a file that was never written, so row 0
  // stays without an icon.
  page_.apply_preview("title", blue, "t1");
  page_.apply_preview("gallery:1", blue, "g2");
  page_.apply_preview("gallery:0", blue, "g2");
  page_.apply_preview("gallery:7", blue, "g2");
  page_.apply_preview("gallery:0", QString::fromStdString((pictures_.path() / "none.png").string()),
                      "g1");
  ASSERT_TRUE(decoded());
  EXPECT_FALSE(page_.preview_label()->pixmap().isNull());
  EXPECT_TRUE(page_.preview_label()->text().isEmpty());
  EXPECT_FALSE(page_.gallery_list()->item(1)->icon().isNull());
  EXPECT_TRUE(page_.gallery_list()->item(0)->icon().isNull());

  // The title was replaced before the old preview came: the old one is dropped.
  page_.apply_uploaded("title", image("t2"));
  page_.apply_preview("title", blue, "t1");
  // Waits although nothing should appear: without it, a stale preview still being decoded could
  // show up after the checks and go unnoticed.
  ASSERT_TRUE(decoded());
  EXPECT_TRUE(page_.preview_label()->pixmap().isNull());
  EXPECT_EQ(page_.preview_label()->text(), "t2.jpg");
}

}  // namespace
}  // namespace kd::studio::test
