/*
 * Drives the media page as a user would and checks the grid, inspector, sidebar, status bar,
 * notices and files on disk afterwards. A test opens a page over the fixture's library, fills it
 * with small generated files, then sends real Qt events to the grid's viewport or triggers menu
 * entries. Dialogs are answered by the on_dialog_ handler, which must be set before the entry that
 * opens them is chosen. Dropped files are imported in the background, so a test waits for the
 * page's tasks before it looks at the result. A fresh library_service() reads the saved index
 * again, which separates what was stored from what the page merely holds in memory.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_fixture.hpp"
#include "studio/views/media/asset_inspector.hpp"
#include "studio/views/media/context_menu.hpp"
#include "studio/views/media/media_dashboard.hpp"
#include "studio/views/media/media_delegate.hpp"
#include "studio/views/media/media_dialogs.hpp"
#include "studio/views/media/media_filter_model.hpp"
#include "studio/views/media/media_model.hpp"
#include "studio/views/media/media_service.hpp"
#include "studio/views/media/media_sidebar.hpp"
#include "studio/views/media/media_view.hpp"
#include "studio/views/media/status_bar.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using views::media::BatchTagsDialog;
using views::media::DeleteAssetDialog;
using views::media::MediaAssetPtr;
using views::media::MediaDashboard;
using views::media::MediaType;
using views::media::RenameAssetDialog;

using namespace std::chrono_literals;

QUrl local(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// Helpers that turn user gestures into synchronous calls. They work on record pointers rather than
// rows, so a test need not know how the grid orders or filters its cards.
class MediaPageTest : public MediaPageTestBase {
 protected:
  // The page is shown and its events are processed before it is returned, because the mouse
  // helpers need a laid-out viewport. A file system passed in has to outlive the page, so tests
  // declare it first.
  std::unique_ptr<MediaDashboard> open_page(kit::FileSystem* file_system = nullptr) {
    auto page = std::make_unique<MediaDashboard>(library_service(file_system));
    page->resize(1200, 800);
    page->show();
    QApplication::processEvents();
    return page;
  }

  // Imports the files as the page's library, outside any drop.
  static std::vector<MediaAssetPtr> add(MediaDashboard& page, const std::vector<fs::path>& files) {
    // The import runs right here and bypasses the page, so the model and the statistics are
    // refreshed by hand. No notice or background task of a drop gets mixed into the test that
    // follows.
    std::vector<MediaAssetPtr> added = page.service().import_files(files);
    page.view()->source_model()->reload();
    page.update_statistics();
    QApplication::processEvents();
    return added;
  }

  // Looks a record up by pointer identity among the rows the view shows now. A record hidden by a
  // filter gives an invalid index.
  static QModelIndex card(MediaDashboard& page, const MediaAssetPtr& asset) {
    const QAbstractItemModel* shown = page.view()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
      const QModelIndex index = shown->index(row, 0);
      if (index.data(views::media::MediaModel::AssetRole).value<MediaAssetPtr>() == asset) {
        return index;
      }
    }
    return {};
  }

  // The old selection is cleared first, then each card is added with Select, so the cards
  // accumulate instead of replacing one another.
  static void select(MediaDashboard& page, const std::vector<MediaAssetPtr>& assets) {
    page.view()->clearSelection();
    for (const MediaAssetPtr& asset : assets) {
      page.view()->selectionModel()->select(card(page, asset), QItemSelectionModel::Select);
    }
  }

  // A right click at a point of the grid's viewport.
  static void right_click(MediaDashboard& page, QPoint at) {
    // sendEvent delivers at once, so the menu can be examined as soon as this returns. The event
    // carries both the viewport position and the matching screen position.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, page.view()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(page.view()->viewport(), &event);
  }

  // visualRect is in viewport coordinates, which is what the overload above expects.
  static void right_click(MediaDashboard& page, const MediaAssetPtr& asset) {
    right_click(page, page.view()->visualRect(card(page, asset)).center());
  }

  // Chooses an entry of the context menu just shown.
  static void choose(MediaDashboard& page, const QString& entry) {
    // A failed ASSERT leaves this helper but not the calling test, which carries on with its own
    // checks.
    ASSERT_NE(page.context_menu(), nullptr);
    QAction* action = page.context_menu()->entry(entry);
    ASSERT_NE(action, nullptr) << entry.toStdString();
    page.context_menu()->close();
    // The trigger has to stay last: it runs the handlers, dialogs included, before it returns, and
    // one test destroys the page inside such a dialog. Nothing after it may touch the page.
    action->trigger();
  }

  // Tells whether the grid accepts the drag. The event keeps a pointer to the mime data, so the
  // data is declared first and outlives it.
  static bool drag_enters(MediaDashboard& page, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.view()->viewport(), &event);
    return event.isAccepted();
  }

  // A drag that enters the grid and is dropped there.
  static bool drop(MediaDashboard& page, const QList<QUrl>& urls) {
    // Qt delivers a drop only where the drag was accepted, so a refused drag ends here without a
    // drop event. A true result means the drop was taken, not that the import is finished; callers
    // settle the page's tasks for that.
    if (!drag_enters(page, urls)) return false;
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.view()->viewport(), &event);
    return event.isAccepted();
  }
};

// Three dropped entries cover the three outcomes: known.png is already in the library and counts
// as a duplicate, Orca.PNG is new, and the folder is skipped. That gives 1 of 3 imported and 1 + 1
// = 2 records.
TEST_F(MediaPageTest, ADropImportsOffTheGuiThreadAndCountsDuplicatesAndSkips) {
  auto page = open_page();
  const fs::path known = write_image("known.png", Qt::red);
  add(*page, {known});
  const fs::path fresh = write_image("Orca.PNG", Qt::blue);
  const fs::path folder = sources() / "folder";
  fs::create_directories(folder);

  // A web address is turned away when the drag enters, before anything could be dropped.
  EXPECT_FALSE(drag_enters(*page, {QUrl("https://example.org/orca.png")}));
  // Entering alone starts no import: the drop on the next line enters again and is still accepted.
  ASSERT_TRUE(drag_enters(*page, {local(known), local(fresh), local(folder)}));
  ASSERT_TRUE(drop(*page, {local(known), local(fresh), local(folder)}));
  // The grid takes no second drop while the first one is hashed and copied.
  EXPECT_TRUE(page->view()->importing());
  EXPECT_FALSE(drag_enters(*page, {local(fresh)}));
  ASSERT_TRUE(settle(page->tasks()));

  EXPECT_FALSE(page->view()->importing());
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(last_notice(),
            QString::fromUtf8(
                "🟡 1 von 3 Mediendatei(en) importiert (1 Dublette(n), 1 übersprungen)."));
  ASSERT_EQ(page->service().library().count(), 2u);
  // The new record stands at the end of the library. Its extension in capitals is accepted and is
  // not part of the display name.
  EXPECT_EQ(page->service().library().all().back()->display_name, "Orca");
  EXPECT_EQ(page->view()->model()->rowCount(), 2);
  EXPECT_EQ(page->status_bar()->assets_label()->text(), "2 Assets");

  // Everything new: the success notice.
  ASSERT_TRUE(drop(*page, {local(write_image("seal.png", Qt::green))}));
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(last_notice(), QString::fromUtf8("🟢 1 Mediendatei(en) importiert."));
  EXPECT_FALSE(drop(*page, {QUrl("https://example.org/orca.png")}));
}

// Closing the page during a large import breaks the copying off between two chunks: the page goes
// at once, the partial copy is removed and no record names a file that is not there.
TEST_F(MediaPageTest, ClosingThePageDuringALargeImportReturnsAtOnceAndLeavesNothingHalfDone) {
  // Declared before the page, like the counter, so both outlive the work that uses them. The
  // counter is atomic because the writes happen off the GUI thread while the test polls it.
  kd::test::FaultyFileSystem slow;
  std::atomic<int> chunks{0};
  // A slow disk: each chunk of the copy takes 40 ms, so the 48 chunks take about two seconds.
  slow.before(kd::test::FsOp::Write, [&] {
    ++chunks;
    std::this_thread::sleep_for(40ms);
  });
  auto page = open_page(&slow);
  const fs::path small = write_image("klein.png", Qt::red);
  const fs::path large = write_file("gross.mp4", std::string(48 * 1024 * 1024, 'v'));
  ASSERT_TRUE(drop(*page, {local(small), local(large)}));
  // Waiting for the third write puts the close in the middle of the copying. At least 45 of the
  // large file's 48 chunks are then still to come, about 45 x 40 ms = 1.8 s, so the limit of 500
  // ms below holds only if the copying is broken off and not waited out.
  ASSERT_TRUE(eventually([&] { return chunks.load() >= 3; }, 10s));

  EXPECT_LT(duration_of([&] { page.reset(); }), 500ms);
  // Gives anything still queued for the destroyed page the chance to run, so that a late arrival
  // would show up here.
  for (int round = 0; round < 20; ++round) QApplication::processEvents();
  std::vector<fs::path> left;
  // Everything under the library root except the index counts as left over, including a finished
  // copy of the small picture whose record was never added.
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    if (entry.is_regular_file() && entry.path().filename() != "media.json") {
      left.push_back(entry.path());
    }
  }
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_EQ(library_service()->library().count(), 0u);
}

// The menu depends on how many cards are selected, on whether the clicked card is one of them, and
// on the favourite state of a single card.
TEST_F(MediaPageTest, TheMenuFollowsTheSelection) {
  auto page = open_page();
  const auto assets = add(*page, {write_image("a.png", Qt::red), write_image("b.png", Qt::blue),
                                  write_image("c.png", Qt::green)});
  ASSERT_EQ(assets.size(), 3u);

  // Empty space below the cards.
  right_click(
      *page, QPoint(page->view()->viewport()->width() - 5, page->view()->viewport()->height() - 5));
  EXPECT_EQ(page->context_menu(), nullptr);

  // The click lands on one of the two selected cards, so the selection stays and the menu for
  // several cards appears. It offers adding and removing favourites side by side, while the menu
  // of one card shows just the entry that fits its state.
  select(*page, {assets[0], assets[1]});
  right_click(*page, assets[1]);
  ASSERT_NE(page->context_menu(), nullptr);
  EXPECT_EQ(
      page->context_menu()->entry_texts(),
      (QStringList{QString::fromUtf8("⭐ Add to Favorites"), QString::fromUtf8("☆ Remove Favorites"),
                   "", QString::fromUtf8("🏷 Add Tags"), "",
                   QString::fromUtf8("🗑 Delete Selected")}));
  EXPECT_EQ(page->context_menu()->assets().size(), 2u);
  EXPECT_EQ(page->status_bar()->selected_label()->text(), "2 Selected");
  choose(*page, QString::fromUtf8("⭐ Add to Favorites"));
  EXPECT_TRUE(assets[0]->favorite && assets[1]->favorite && !assets[2]->favorite);
  QApplication::processEvents();

  // A card outside the selection becomes the selection.
  select(*page, {assets[0], assets[1]});
  right_click(*page, assets[2]);
  ASSERT_NE(page->context_menu(), nullptr);
  EXPECT_EQ(page->context_menu()->entry_texts(),
            (QStringList{"Open", "", "Add Favorite", "Rename", "", "Delete"}));
  // With a and b selected, the click on c leaves c alone selected, so the entry chosen next acts
  // on c and not on the old pair.
  EXPECT_EQ(page->view()->selected_assets(), (std::vector<MediaAssetPtr>{assets[2]}));
  choose(*page, "Open");
  ASSERT_EQ(opened_urls_.size(), 1u);
  EXPECT_EQ(opened_urls_[0], QUrl::fromLocalFile(QString::fromStdString(assets[2]->path)));
  QApplication::processEvents();

  // The first card became a favourite through the batch menu above, so its own menu now offers the
  // removal.
  select(*page, {assets[0]});
  right_click(*page, assets[0]);
  EXPECT_TRUE(page->context_menu()->entry_texts().contains("Remove Favorite"));
  choose(*page, "Remove Favorite");
  EXPECT_FALSE(assets[0]->favorite);
}

// A favourite set through the card's menu is kept by the inspector's next save of the other
// fields, in the library and on disk; a change of the box itself still counts.
TEST_F(MediaPageTest, AFavouriteFromTheCardsMenuSurvivesTheInspectorsNextSave) {
  auto page = open_page();
  const auto assets = add(*page, {write_image("orca.png", Qt::blue)});
  ASSERT_EQ(assets.size(), 1u);
  select(*page, {assets[0]});
  // Selecting one card is enough to load its record into the inspector; the panel belongs to the
  // page and must not be used after it.
  views::media::MetadataPanel& metadata = *page->inspector()->metadata();
  ASSERT_EQ(metadata.asset(), assets[0]);
  EXPECT_FALSE(metadata.favorite_box()->isChecked());

  right_click(*page, assets[0]);
  choose(*page, "Add Favorite");
  ASSERT_TRUE(assets[0]->favorite);
  EXPECT_TRUE(metadata.favorite_box()->isChecked());
  EXPECT_FALSE(metadata.save_button()->isEnabled()) << "the menu's change needs no save";

  // Editing another field enables the save button. If the box still held its old unticked state,
  // this save would write false over the favourite set by the menu.
  metadata.description_field()->setPlainText("Orca im Fjord");
  ASSERT_TRUE(metadata.save_button()->isEnabled());
  metadata.save_button()->click();
  EXPECT_TRUE(assets[0]->favorite);
  EXPECT_EQ(assets[0]->description, "Orca im Fjord");
  // These records are read from disk by a second service and are other objects than those in
  // assets, so their fields are compared and not the pointers.
  auto stored = library_service()->library().all();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0]->favorite);
  EXPECT_EQ(stored[0]->description, "Orca im Fjord");

  // Unticked in the inspector itself: that is what the save writes.
  metadata.favorite_box()->setChecked(false);
  metadata.save_button()->click();
  EXPECT_FALSE(assets[0]->favorite);
  stored = library_service()->library().all();
  EXPECT_FALSE(stored.at(0)->favorite);
}

// Accepting a dialog is not enough: a blank name, or no tag when adding, changes nothing. An empty
// replacement is a valid way to clear the tags.
TEST_F(MediaPageTest, RenameAndTagsRefuseEmptyInput) {
  auto page = open_page();
  const auto assets =
      add(*page, {write_image("Orca.png", Qt::red), write_image("b.png", Qt::blue)});
  const MediaAssetPtr orca = assets[0];
  const std::string modified = orca->modified;

  // The handler captures this by reference, so a later assignment changes what it types the next
  // time.
  QString typed = "   ";
  // Stands in for the user: it fills the dialog and returns the result. Any other kind of dialog
  // is rejected, so an unexpected one cannot change data.
  on_dialog_ = [&](QDialog& dialog) {
    auto* rename = dynamic_cast<RenameAssetDialog*>(&dialog);
    if (!rename) return int(QDialog::Rejected);
    EXPECT_EQ(rename->name_field()->text(), orca->display_name.c_str());
    // The current name is fully selected when the dialog opens, so typing replaces it.
    EXPECT_EQ(rename->name_field()->selectedText(), rename->name_field()->text());
    rename->name_field()->setText(typed);
    return int(QDialog::Accepted);
  };
  select(*page, {orca});
  right_click(*page, orca);
  choose(*page, "Rename");
  // Three blanks trim to an empty name, which is refused although the dialog was accepted.
  EXPECT_EQ(orca->display_name, "Orca");
  QApplication::processEvents();

  typed = "  Orca im Fjord ";
  select(*page, {orca});
  right_click(*page, orca);
  // Typed after the click, so nothing but the rename lies between this unsaved edit and the check
  // that it is gone.
  page->inspector()->metadata()->display_name_field()->setText("ungespeichert");
  choose(*page, "Rename");
  // The blanks around the name are trimmed. A rename touches the display name alone: the file name
  // and the modified value stay as they were.
  EXPECT_EQ(orca->display_name, "Orca im Fjord");
  EXPECT_EQ(orca->filename, "Orca.png");
  EXPECT_EQ(orca->modified, modified);
  // The inspector shows the record again: the unsaved edit is gone.
  EXPECT_EQ(page->inspector()->metadata()->display_name_field()->text(), "Orca im Fjord");
  EXPECT_EQ(dialogs_, (std::vector<QString>{"Rename Asset", "Rename Asset"}));
  QApplication::processEvents();

  // Tags: nothing typed for "add" warns; "replace" with nothing clears.
  assets[1]->tags = {"meer"};
  const std::string tagged = assets[1]->modified;
  QString mode = "add";
  QString tags;
  on_dialog_ = [&](QDialog& dialog) {
    auto* batch = dynamic_cast<BatchTagsDialog*>(&dialog);
    if (!batch) return int(QDialog::Rejected);
    // The mode is found by the item's data, so the test depends neither on the visible text nor on
    // the order of the entries.
    batch->mode_box()->setCurrentIndex(batch->mode_box()->findData(mode));
    batch->tags_field()->setText(tags);
    return int(QDialog::Accepted);
  };
  select(*page, assets);
  right_click(*page, assets[1]);
  choose(*page, QString::fromUtf8("🏷 Add Tags"));
  // The refusal leaves both the tags and the modified value of the record alone.
  EXPECT_EQ(last_notice(), QString::fromUtf8("🟡 Bitte mindestens einen Tag eingeben."));
  EXPECT_EQ(assets[1]->tags, (std::vector<std::string>{"meer"}));
  EXPECT_EQ(assets[1]->modified, tagged);
  EXPECT_EQ(dialogs_.back(), "Batch-Tags bearbeiten");

  // Split at the commas and trimmed, this gives wal, orca, an empty part and wal again. The empty
  // part and the repeat drop out, and the rest joins the existing meer in alphabetical order:
  // meer, orca, wal.
  tags = " wal, orca ,, wal";
  select(*page, assets);
  right_click(*page, assets[1]);
  choose(*page, QString::fromUtf8("🏷 Add Tags"));
  EXPECT_EQ(last_notice(), QString::fromUtf8("🟢 Tags für 2 Medien aktualisiert."));
  EXPECT_EQ(assets[1]->tags, (std::vector<std::string>{"meer", "orca", "wal"}));

  mode = "replace";
  tags = "";
  select(*page, assets);
  right_click(*page, assets[1]);
  choose(*page, QString::fromUtf8("🏷 Add Tags"));
  EXPECT_TRUE(assets[0]->tags.empty() && assets[1]->tags.empty());
}

// Whether the file goes depends on the box in the dialog and on where the path really leads. The
// record itself is removed in every case.
TEST_F(MediaPageTest, DeletingRemovesOnlyCopiesInsideTheLibrary) {
  struct Case {
    const char* name;
    // Where the record points: its copy, a file elsewhere, a link in the library to a file
    // elsewhere, or a copy already gone.
    enum { Copy, Outside, LinkOut, Gone } file;
    bool remove_file;
    // Null when the deletion is expected to pass without a notice.
    const char* notice;
  };
  const char* outside_notice =
      "🟡 Die Originaldatei liegt außerhalb der Mediathek und wurde nicht gelöscht.";
  for (const Case& c :
       {Case{"copy", Case::Copy, true, nullptr}, Case{"copy kept", Case::Copy, false, nullptr},
        Case{"outside", Case::Outside, true, outside_notice},
        Case{"link out", Case::LinkOut, true, outside_notice},
        Case{"gone", Case::Gone, true, nullptr}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty library. The folder is cleared before the page opens, so the
    // service finds no records of the case before.
    fs::remove_all(root());
    clear_notices();
    auto page = open_page();
    const auto assets = add(*page, {write_image(std::string(c.name) + ".png", Qt::red)});
    const MediaAssetPtr asset = assets.at(0);
    // Names the file whose fate is checked at the end. It begins as the library's copy and is
    // pointed elsewhere for the two cases that lead outside.
    fs::path file = asset->path;
    if (c.file == Case::Outside) {
      file = write_file("elsewhere.txt", "kept");
      asset->path = file.string();
    } else if (c.file == Case::LinkOut) {
      fs::remove(file);
      const fs::path target = write_file("linked.txt", "kept");
      fs::create_symlink(target, file);
      // The check follows the target, since the link's path lies inside the library while the
      // content it leads to does not.
      file = target;
    } else if (c.file == Case::Gone) {
      fs::remove(file);
    }
    select(*page, {asset});
    // Makes sure the inspector holds the record, so that finding it empty after the deletion means
    // something.
    page->inspector()->set_asset(asset);
    on_dialog_ = [&](QDialog& dialog) {
      auto* remove = dynamic_cast<DeleteAssetDialog*>(&dialog);
      if (!remove) return int(QDialog::Rejected);
      remove->delete_original_box()->setChecked(c.remove_file);
      return int(QDialog::Accepted);
    };
    right_click(*page, asset);
    choose(*page, "Delete");

    EXPECT_EQ(page->service().library().count(), 0u);
    EXPECT_EQ(page->view()->model()->rowCount(), 0);
    EXPECT_EQ(page->inspector()->asset(), nullptr);
    EXPECT_EQ(page->status_bar()->assets_label()->text(), "0 Assets");
    // Of the five cases, "copy kept", "outside" and "link out" must still have their file. For
    // "copy" it was deleted, and for "gone" it was missing from the start, which counts as success
    // and raises no notice.
    EXPECT_EQ(fs::exists(file),
              c.file == Case::Outside || c.file == Case::LinkOut || !c.remove_file);
    if (c.notice) {
      EXPECT_EQ(notices_, (std::vector<QString>{QString::fromUtf8(c.notice)}));
    } else {
      EXPECT_TRUE(notices_.empty());
    }
    EXPECT_TRUE(boxes_.empty());
  }
}

// One dialog covers the whole selection: its title carries the number, its question names the
// first record, and its answer applies to all of them.
TEST_F(MediaPageTest, DeletingSeveralAsksOnceNamingTheFirst) {
  auto page = open_page();
  const auto assets = add(*page, {write_image("a.png", Qt::red), write_image("b.png", Qt::blue),
                                  write_image("c.png", Qt::green)});
  QString question;
  on_dialog_ = [&](QDialog& dialog) {
    auto* remove = dynamic_cast<DeleteAssetDialog*>(&dialog);
    question = remove->question_label()->text();
    remove->delete_original_box()->setChecked(true);
    return int(QDialog::Accepted);
  };
  // Two cards that are not neighbours, so removing the first must not shift the deletion onto b.
  select(*page, {assets[0], assets[2]});
  right_click(*page, assets[0]);
  choose(*page, QString::fromUtf8("🗑 Delete Selected"));
  EXPECT_EQ(dialogs_, (std::vector<QString>{"Delete 2 Assets"}));
  EXPECT_EQ(question, "Do you really want to remove\n\n\"a\"?");
  EXPECT_EQ(page->service().library().all(), (std::vector<MediaAssetPtr>{assets[1]}));
  EXPECT_FALSE(fs::exists(assets[0]->path));
  EXPECT_TRUE(fs::exists(assets[1]->path));
  EXPECT_FALSE(fs::exists(assets[2]->path));
  EXPECT_EQ(page->status_bar()->selected_label()->text(), "0 Selected");
  // What was saved is what the page shows.
  EXPECT_EQ(library_service()->library().count(), 1u);
}

// The page may go inside each of its dialogs (the window closed meanwhile): the dialog goes with
// it, nothing of the page is touched afterwards, and the library stays as it was, however the
// dialog was filled and answered.
TEST_F(MediaPageTest, APageClosedInsideItsDialogsChangesNothing) {
  struct Case {
    const char* entry;
    bool both;  // the menu of both cards, else of the first
  };
  for (const Case& c : {Case{"Rename", false}, Case{"Delete", false},
                        Case{"🗑 Delete Selected", true}, Case{"🏷 Add Tags", true}}) {
    SCOPED_TRACE(c.entry);
    fs::remove_all(root());
    auto page = open_page();
    const auto assets =
        add(*page, {write_image("orca.png", Qt::red), write_image("wal.png", Qt::blue)});
    ASSERT_EQ(assets.size(), 2u);
    // Puts both records on disk first; the comparison at the end reads them from there.
    page->service().save();
    int asked = 0;
    // Each dialog is filled with a valid change and accepted, so a page that still applied the
    // answer would leave a visible trace in the names, tags or files.
    on_dialog_ = [&](QDialog& dialog) {
      ++asked;
      if (auto* rename = dynamic_cast<RenameAssetDialog*>(&dialog)) {
        rename->name_field()->setText("Orca im Fjord");
      } else if (auto* remove = dynamic_cast<DeleteAssetDialog*>(&dialog)) {
        remove->delete_original_box()->setChecked(true);
      } else if (auto* tags = dynamic_cast<BatchTagsDialog*>(&dialog)) {
        tags->tags_field()->setText("meer");
      }
      // The dialog is destroyed along with the page, so from here on the handler may only return
      // its answer.
      page.reset();
      return int(QDialog::Accepted);
    };
    select(*page, c.both ? assets : std::vector<MediaAssetPtr>{assets[0]});
    right_click(*page, assets[0]);
    choose(*page, QString::fromUtf8(c.entry));
    ASSERT_EQ(page, nullptr);
    // Runs what the closed menu, dialog and page have left in the event queue before the library
    // is examined.
    for (int round = 0; round < 20; ++round) QApplication::processEvents();
    EXPECT_EQ(asked, 1);
    const auto stored = library_service()->library().all();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& asset : stored) {
      EXPECT_TRUE(asset->display_name == "orca" || asset->display_name == "wal");
      EXPECT_TRUE(asset->tags.empty());
      EXPECT_TRUE(fs::exists(asset->path));
    }
  }
}

// The totals ignore category and search: one row is shown while the status bar still reports three
// assets and their full size.
TEST_F(MediaPageTest, StatisticsCountTheWholeLibraryAndTheZoomSetsTheCells) {
  auto page = open_page();
  add(*page, {write_file("clip.mp4", std::string(2048, 'v')), write_file("notes.pdf", "%PDF"),
              write_image("orca.png", Qt::red)});
  // Summed from the records because the size of the encoded picture is not known beforehand.
  const std::int64_t total = [&] {
    std::int64_t sum = 0;
    for (const MediaAssetPtr& asset : page->service().library().all()) sum += asset->size;
    return sum;
  }();
  page->sidebar()->setCurrentRow(2);
  EXPECT_EQ(page->view()->filter_model()->category(), "Videos");
  page->search()->setText("clip");
  EXPECT_EQ(page->view()->model()->rowCount(), 1);
  page->update_statistics();
  EXPECT_EQ(page->status_bar()->assets_label()->text(), "3 Assets");
  EXPECT_EQ(page->status_bar()->size_label()->text(),
            views::media::MediaDelegate::format_size(total));

  // A navigation without a query empties the search.
  page->apply_filter(kit::Json{{"title", "Orca"}});
  EXPECT_EQ(page->search()->text(), "");
  // The Videos category is still in force, so clip.mp4 is the one row; with no filter left there
  // would be three.
  EXPECT_EQ(page->view()->model()->rowCount(), 1);
  // Leaves the Videos category, which would hide the picture that the next query looks for.
  page->sidebar()->setCurrentRow(0);
  // Letter case and the trailing blank do not matter for the match with orca.png, yet the search
  // field keeps the text exactly as given.
  page->apply_filter(kit::Json{{"query", "ORCA "}});
  EXPECT_EQ(page->search()->text(), "ORCA ");
  EXPECT_EQ(page->view()->model()->rowCount(), 1);

  // The starting grid is not the one the slider computes for its starting value of 220. Setting a
  // QSlider to the value it already has emits no change, so the test goes to 300 first and then
  // back. The width follows as value + 30: 330 for 300, and 250 for 220.
  EXPECT_EQ(page->view()->gridSize(), QSize(260, 285));
  QSlider* zoom = page->status_bar()->zoom_slider();
  EXPECT_EQ(zoom->value(), 220);
  zoom->setValue(300);
  EXPECT_EQ(page->view()->gridSize(), QSize(330, 309));
  zoom->setValue(220);
  EXPECT_EQ(page->view()->gridSize(), QSize(250, 254));
}

// A failed write of the index must neither throw out of the page nor undo what the user did. The
// change stays in memory and reaches the disk with the next save that works.
TEST_F(MediaPageTest, AFailedSaveShowsTheErrorAndKeepsTheChange) {
  kd::test::FaultyFileSystem file_system;
  auto page = open_page(&file_system);
  const auto assets = add(*page, {write_image("a.png", Qt::red), write_image("b.png", Qt::blue)});
  // Armed after the two imports, so those are stored normally. The failure is persistent and hits
  // each later save until disarm().
  file_system.arm({.at = kd::test::FsOp::Rename, .error = EIO, .persistent = true});
  const QString error = QString::fromUtf8(
      "🔴 Mediathek konnte nicht gespeichert werden: Lese- oder Schreibfehler "
      "des Datenträgers");

  EXPECT_NO_THROW(page->toggle_favorite(assets[0]));
  EXPECT_TRUE(assets[0]->favorite);
  EXPECT_EQ(last_notice(), error);

  clear_notices();
  on_dialog_ = [](QDialog& dialog) {
    if (auto* batch = dynamic_cast<BatchTagsDialog*>(&dialog)) batch->tags_field()->setText("wal");
    return int(QDialog::Accepted);
  };
  EXPECT_NO_THROW(page->tag_assets(assets));
  EXPECT_EQ(assets[1]->tags, (std::vector<std::string>{"wal"}));
  // Two records were tagged, but the failure is reported once and no success notice stands beside
  // it.
  EXPECT_EQ(notices_, (std::vector<QString>{error}));

  // A drop whose records cannot be saved: they are shown, the error says why.
  clear_notices();
  ASSERT_TRUE(drop(*page, {local(write_image("c.png", Qt::green))}));
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(notices_, (std::vector<QString>{error}));
  EXPECT_EQ(page->view()->model()->rowCount(), 3);

  // Once the disk works again, the next save writes everything.
  file_system.disarm();
  // Saving one record writes the whole library, so the favourite of a.png, the tags of b.png and
  // the dropped c.png all arrive together, in the order of import.
  page->save_metadata(assets[1]);
  const auto saved = library_service()->library().all();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_TRUE(saved[0]->favorite);
  EXPECT_EQ(saved[1]->tags, (std::vector<std::string>{"wal"}));
}

// A damaged index does not stop the page: the old file is kept under another name, the import goes
// on, and the user is told once.
TEST_F(MediaPageTest, ADamagedIndexIsReportedOnce) {
  fs::create_directories(root());
  // The JSON breaks off inside its first record, so it cannot be parsed.
  std::ofstream(root() / "media.json") << "[{\"id\": \"x\", ";
  auto page = open_page();
  ASSERT_TRUE(drop(*page, {local(write_image("a.png", Qt::red))}));
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_TRUE(page->service().last_kept_aside().has_value());
  const fs::path kept = *page->service().last_kept_aside();
  // A further save after the import, which gives the page a second occasion to report the same
  // file.
  page->toggle_favorite(page->service().library().all().at(0));
  const QString notice =
      QString::fromUtf8("🟡 Die Mediathek-Datei war beschädigt und wurde als ") +
      QString::fromStdString(kept.filename().string()) + QString::fromUtf8(" aufbewahrt.");
  // Other notices, such as that of the import, may stand in the list as well, so the matching ones
  // are counted instead of comparing the whole list.
  EXPECT_EQ(std::count(notices_.begin(), notices_.end(), notice), 1);
  EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
}  // namespace kd::studio::test
