/*
 * Drives the encyclopedia page through its real widgets against a scripted HTTP server and checks
 * what it sends, shows and refuses. A test usually opens the page with a served session and
 * species list, then clicks buttons or emits editor signals and waits for the service to finish
 * before it reads results. Dialogs and prompts are answered from fixture fields such as
 * on_dialog_, question_answers_ and item_answers_, while boxes_, questions_ and notices_ collect
 * what a user would have seen. The later suites hold server answers and release them one at a
 * time, so that saves, uploads, list loads and closing overlap in a chosen order. Answers have to
 * be scripted before the step that triggers their request.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "encyclopedia_fixture.hpp"
#include "link/remote_config.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/views/encyclopedia/animal_editor.hpp"
#include "studio/views/encyclopedia/encyclopedia_dashboard.hpp"
#include "studio/views/encyclopedia/encyclopedia_service.hpp"
#include "studio/views/encyclopedia/new_species_dialog.hpp"
#include "studio/views/encyclopedia/pages/form_pages.hpp"
#include "studio/views/encyclopedia/pages/media.hpp"
#include "studio/widgets/properties/property_text.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::encyclopedia::EncyclopediaDashboard;
using views::encyclopedia::NewSpeciesDialog;
using views::encyclopedia::record_revision;
using views::encyclopedia::pages::MediaButton;
using namespace std::chrono_literals;

// GET on this path loads the list and POST creates a species; requests about a stored species go
// to its own path below this one.
const char* const kAnimals = "/v1/encyclopedia/animals";

// The default rights of open(): each right is granted by its own flag. Tests about missing rights
// pass a shorter object, because a flag that is left out counts as not granted.
Json editor_capabilities() {
  return Json{{"encyclopedia_read", true},
              {"encyclopedia_edit", true},
              {"encyclopedia_publish", true},
              {"encyclopedia_delete", true}};
}

// The row texts of the list, in order, hidden ones left out.
std::vector<QString> visible_rows(const QListWidget& list) {
  std::vector<QString> rows;
  for (int row = 0; row < list.count(); ++row) {
    // count() includes hidden items, so a test of the search has to compare these texts and cannot
    // rely on the number of items.
    if (!list.item(row)->isHidden()) rows.push_back(list.item(row)->text());
  }
  return rows;
}

// The requests in the order the server saw them, as "METHOD path".
std::vector<std::string> sent(const kd::test::FakeServer& server) {
  // Comparing the whole vector checks order and absence at once: an extra or missing request fails
  // a test just as a swapped pair does.
  std::vector<std::string> lines;
  for (const auto& request : server.requests())
    lines.push_back(request.method + " " + request.path);
  return lines;
}

// Base of the page tests. It owns the window whose status bar shows the notifications, keeps their
// texts, and holds the open page in a pointer so that a test can destroy the page at a chosen
// moment, even from inside a dialog the page has opened.
class EncyclopediaDashboardTest : public EncyclopediaTest {
 protected:
  void SetUp() override {
    EncyclopediaTest::SetUp();
    // Notifications appear in this window's status bar, so the window has to be registered before
    // a page can raise one.
    services::NotificationService::initialize(&window_);
    QObject::connect(window_.statusBar(), &QStatusBar::messageChanged, &window_,
                     [this](const QString& message) {
                       // Qt sends the signal with an empty text when a message is cleared or runs
                       // out. Those are skipped, so notices_.back() is the last message that was
                       // really shown.
                       if (!message.isEmpty()) notices_.push_back(message);
                     });
    // The sign-in stays the same for the tests that work signed in. What a page allows varies with
    // the capabilities that open() serves in the session.
    sign_in_server({"encyclopedia.read", "encyclopedia.edit"});
  }
  void TearDown() override {
    // The page goes first, while the window and the notification service it reports to still
    // exist. The service then lets go of window_, which is destroyed with the fixture.
    page_.reset();
    services::NotificationService::initialize(nullptr);
    EncyclopediaTest::TearDown();
  }

  static Json animals() {
    // Not in the order of the names, so that the sorting has something to do. The revisions differ
    // on purpose: a request with base_revision 4 can only be about orca, 3 about hai and 7 about
    // wal.
    return Json::array({record("orca", "Schwertwal", 4, "review"), record("hai", "Weißer Hai", 3),
                        record("wal", "Blauwal", 7, "published")});
  }

  // The page, opened once against the scripted workspace.
  EncyclopediaDashboard& open(const Json& capabilities = editor_capabilities(),
                              const Json& listed = animals()) {
    // The answers have to be in place before on_open(), which loads the session and the list.
    serve_workspace(session(capabilities), listed);
    // A second open() in one test destroys the former page here, so a reference returned by the
    // earlier call must not be used any more.
    page_ = std::make_unique<EncyclopediaDashboard>();
    page_->on_open();
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function returning
    // a reference cannot do.
    EXPECT_TRUE(finish(page_->service()));
    // Forgets the requests of the opening, so that tests count only what they cause themselves and
    // an empty request list means that nothing was sent since.
    server_.clear_requests();
    return *page_;
  }

  // Selects the species of that id.
  void select(const QString& id) {
    // Finds the row by the id in the item's user data, since the row number depends on the sorting
    // and the row text on name, status and revision.
    for (int row = 0; row < page_->species_list()->count(); ++row) {
      if (page_->species_list()->item(row)->data(Qt::UserRole).toString() == id) {
        // Changing the current row is what brings the species into the editor. Qt reports no
        // change when the row is current already, so selecting the same species twice does not
        // load it again.
        page_->species_list()->setCurrentRow(row);
        return;
      }
    }
    // Marks the test as failed but does not stop it; the steps that follow then work on the former
    // selection.
    ADD_FAILURE() << "no row " << id.toStdString();
  }

  ::testing::AssertionResult settled() { return finish(page_->service()); }

  // Requests the service makes that the test does not look at: previews of the shown images.
  std::vector<std::string> sent_without_previews() const {
    std::vector<std::string> lines;
    for (const std::string& line : sent(server_)) {
      // With the start position 0, rfind can match only at the beginning, which makes it a prefix
      // test. Uploads go to the same area with POST and therefore stay in the result.
      if (line.rfind("GET /v1/encyclopedia/media/", 0) != 0) lines.push_back(line);
    }
    return lines;
  }

  // Declared before page_, so that it also outlives the page when members are destroyed in reverse
  // order.
  QMainWindow window_;
  // The non-empty status bar messages since SetUp, oldest first. Opening a page may add some, so
  // tests look at the last one or search for a text and do not compare the whole list.
  std::vector<QString> notices_;
  std::unique_ptr<EncyclopediaDashboard> page_;
};

// Rights may come as an object of flags, as an "all" list inside that object or as a plain list.
// Lists name a right with a dot, so asking for encyclopedia_edit has to find encyclopedia.edit. A
// star in "all" grants the right even where its flag is false, as in the second case. A bare
// string, a number and null grant nothing.
TEST(EncyclopediaCapabilityTest, FlagsAllListsAndPlainListsGrantByNameOrStar) {
  struct Case {
    Json capabilities;
    const char* feature;
    bool granted;
  };
  for (const Case& c : {
           Case{{{"encyclopedia_edit", true}}, "encyclopedia_edit", true},
           Case{{{"encyclopedia_edit", false}, {"all", {"*"}}}, "encyclopedia_edit", true},
           Case{{{"encyclopedia_edit", false}}, "encyclopedia_edit", false},
           Case{{{"all", {"encyclopedia.publish"}}}, "encyclopedia_publish", true},
           Case{{{"all", {"encyclopedia.publish"}}}, "encyclopedia_edit", false},
           Case{Json::array({"encyclopedia.edit"}), "encyclopedia_edit", true},
           Case{Json::array({"encyclopedia.edit"}), "encyclopedia_delete", false},
           Case{Json::array({"*"}), "encyclopedia_delete", true},
           Case{"encyclopedia.edit", "encyclopedia_edit", false},
           Case{5, "encyclopedia_edit", false},
           Case{nullptr, "encyclopedia_edit", false},
       }) {
    EXPECT_EQ(EncyclopediaDashboard::_capability_enabled(c.capabilities, c.feature), c.granted)
        << c.capabilities.dump() << " " << c.feature;
  }
}

// Builds the page without on_open(). The fixture has already signed in, so the silence and the
// locked buttons come from the page not having been opened and not from a missing session.
TEST_F(EncyclopediaDashboardTest, NothingIsSentBeforeTheFirstOpening) {
  EncyclopediaDashboard page;
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(page.connection_line()->text(), "Noch nicht mit dem VPS synchronisiert");
  for (QPushButton* button :
       {page.new_button(), page.history_button(), page.compare_button(), page.restore_button(),
        page.delete_button(), page.migration_button()}) {
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
  }
  EXPECT_TRUE(page.sync_button()->isEnabled());
  EXPECT_FALSE(page.editor()->save_button()->isEnabled());
}

TEST_F(EncyclopediaDashboardTest, TheListIsSortedByGermanNameAndSearchedOverTheWholeRow) {
  Json listed = animals();
  // Has no German name and no status: the row falls back to the common name and reads as a draft.
  listed.push_back(
      {{"id", "robbe"}, {"revision", 1}, {"animal", {{"names", {{"common", "Seal"}}}}}});
  // Has no names at all, so its id stands in for them in the row.
  listed.push_back({{"id", "ohne_namen"}, {"revision", 2}, {"workflow_status", "draft"}});
  // An entry without an id and one that is not an object are left out of the list without a
  // message box; the valid entries around them still load.
  listed.push_back({{"revision", 1}, {"workflow_status", "draft"}});
  listed.push_back("kein Objekt");
  // The id hai comes a second time. The later entry wins, so the list has one row for it with r5
  // and review, not r3.
  listed.push_back(record("hai", "Weißer Hai", 5, "review"));
  auto& page = open(editor_capabilities(), listed);
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(page.connection_line()->text(), "● VPS synchronisiert • max (admin)");
  // The two species without a German name sort ahead of the named ones, whatever text their row
  // shows: Seal stands before Blauwal. The server sent robbe before ohne_namen, so the order of
  // these two is not that of the answer either.
  EXPECT_EQ(visible_rows(*page.species_list()),
            (std::vector<QString>{"ohne_namen  ·  draft · r2", "Seal  ·  draft · r1",
                                  "Blauwal  ·  published · r7", "Schwertwal  ·  review · r4",
                                  "Weißer Hai  ·  review · r5"}));
  // Blanks around the search text and its case do not count, and the status is searched as well as
  // the name.
  page.search()->setText(" REVIEW ");
  EXPECT_EQ(visible_rows(*page.species_list()),
            (std::vector<QString>{"Schwertwal  ·  review · r4", "Weißer Hai  ·  review · r5"}));
  page.search()->setText("r7");
  EXPECT_EQ(visible_rows(*page.species_list()), std::vector<QString>{"Blauwal  ·  published · r7"});
  // A search for ss finds ß, so the name can be found from a keyboard without that letter.
  page.search()->setText("weiss");
  EXPECT_EQ(visible_rows(*page.species_list()), std::vector<QString>{"Weißer Hai  ·  review · r5"});
}

TEST_F(EncyclopediaDashboardTest, TheRightsOfTheSessionDecideTheButtons) {
  // The right to edit opens creation and history, but not publication, deletion or the migration
  // report, which stay locked below.
  auto& page = open({{"encyclopedia_edit", true}});
  EXPECT_TRUE(page.new_button()->isEnabled());
  EXPECT_TRUE(page.history_button()->isEnabled());
  EXPECT_FALSE(page.migration_button()->isEnabled());
  EXPECT_FALSE(page.delete_button()->isEnabled());
  // Without a selection the delete button could be locked just for want of a species. With orca
  // selected, the missing right is the reason left.
  select("orca");
  EXPECT_FALSE(page.delete_button()->isEnabled());
  EXPECT_TRUE(page.editor()->save_button()->isEnabled());
  EXPECT_FALSE(page.editor()->publish_button()->isEnabled());
  EXPECT_EQ(page.editor()->title_label()->text(), "Schwertwal");

  // This replaces the page, so the reference from the first open() ends here; the same happens
  // again for the third account.
  auto& reader = open({{"encyclopedia_read", true}});
  select("orca");
  EXPECT_FALSE(reader.new_button()->isEnabled());
  EXPECT_EQ(reader.new_button()->toolTip(),
            "Deinem Konto fehlt das Recht, die Enzyklopädie zu bearbeiten.");
  EXPECT_FALSE(reader.editor()->save_button()->isEnabled());
  // The lock and its explanation reach down to the buttons of the editor's media page.
  EXPECT_EQ(reader.editor()
                ->media_page()
                ->button(views::encyclopedia::pages::MediaButton::TitleUpload)
                ->toolTip(),
            "Deinem Konto fehlt das Recht, die Enzyklopädie zu bearbeiten.");

  auto& admin = open(Json{{"all", {"*"}}});
  select("orca");
  EXPECT_TRUE(admin.delete_button()->isEnabled());
  EXPECT_TRUE(admin.migration_button()->isEnabled());
  EXPECT_TRUE(admin.editor()->publish_button()->isEnabled());
}

TEST_F(EncyclopediaDashboardTest, OfflineTheCacheIsShownAndEverythingButSyncIsLocked) {
  // Opening online first fills the cache that the failed sync falls back on.
  auto& page = open();
  select("wal");
  // The saved configuration now points to a local address where nothing listens. The page is open
  // already, so the sync below has to take up the new address by itself to end up offline.
  link::RemoteControlConfig config(kd::test::closed_loopback_url(), "max", "device-1", "Laptop");
  config.save();
  config.save_session("access-1", "refresh-1");
  page.sync_button()->click();
  // Locked from the click until the sync has ended, so a second one cannot be started by the
  // button meanwhile.
  EXPECT_FALSE(page.sync_button()->isEnabled());
  ASSERT_TRUE(settled());
  EXPECT_TRUE(page.offline());
  EXPECT_EQ(page.connection_line()->text(), "⚠ Offline-Cache – Änderungen sind gesperrt");
  // Only the published species is in the cache, and it stays selected.
  EXPECT_EQ(visible_rows(*page.species_list()), std::vector<QString>{"Blauwal  ·  published · r7"});
  EXPECT_EQ(page.editor()->animal_id(), "wal");
  // Offline nothing that changes data or needs the server stays usable, although the account still
  // holds the rights for it.
  for (QPushButton* button : {page.new_button(), page.history_button(), page.compare_button(),
                              page.restore_button(), page.delete_button(), page.migration_button(),
                              page.editor()->save_button(), page.editor()->publish_button()}) {
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
  }
  EXPECT_TRUE(page.sync_button()->isEnabled());
  EXPECT_EQ(page.new_button()->toolTip(),
            "Der VPS ist offline; Änderungen sind vorübergehend gesperrt.");
  EXPECT_EQ(
      notices_.back(),
      "🟡 VPS nicht erreichbar: Der letzte synchronisierte Stand ist ausschließlich lesbar.");
  EXPECT_TRUE(boxes_.empty());
  // Calls the method directly, past the disabled button: it has to refuse by itself and say why.
  page.create_species();
  EXPECT_EQ(boxes_, std::vector<QString>{"Neue Tierart: Die VPS-Sitzung ist derzeit nicht "
                                         "erreichbar. Bitte zuerst synchronisieren."});
}

TEST_F(EncyclopediaDashboardTest, DegradedTheSessionIsLiveAndEditingStaysOpen) {
  auto& page = open();
  // The session still answers while the list fails with 500. This is what separates the degraded
  // state from the offline one: the server is reachable, so only the list has to come from the
  // cache.
  server_.on(
      "GET", "/v1/session",
      FakeResponse::json(200, {{"username", "max"}, {"capabilities", editor_capabilities()}}));
  server_.on("GET", kAnimals, FakeResponse::json(500));
  page.refresh();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(page.degraded());
  // This session answer carries no role, and the line shows viewer. Creating and saving stay
  // possible all the same, because the capabilities decide about them and not the role.
  EXPECT_EQ(page.connection_line()->text(),
            "🟡 VPS-Sitzung aktiv • Datenliste aus Cache • max (viewer)");
  EXPECT_TRUE(page.new_button()->isEnabled());
  select("wal");
  EXPECT_TRUE(page.editor()->save_button()->isEnabled());
  // Searched in the whole list, so the test does not depend on this being the last notice.
  EXPECT_NE(std::find(notices_.begin(), notices_.end(),
                      "🟡 Die VPS-Sitzung ist aktiv. Die Tierliste stammt wegen eines kurzen "
                      "Timeouts aus dem Cache; Speichern bleibt möglich."),
            notices_.end());
}

TEST_F(EncyclopediaDashboardTest, ANewSpeciesIsCheckedCreatedAsADraftAndRolledBackWhenRefused) {
  auto& page = open();
  // Scripts the next dialog as an accepted one with these two names. The cast to a reference
  // throws when some other dialog opens, so the test cannot quietly fill in the wrong one. The
  // handler stays set until it is replaced, which lets a later creation reuse it.
  const auto answer = [this](const char* german, const char* scientific) {
    on_dialog_ = [german, scientific](QDialog& dialog) {
      auto& species = dynamic_cast<NewSpeciesDialog&>(dialog);
      species.german_name()->setText(QString::fromUtf8(german));
      species.scientific_name()->setText(QString::fromUtf8(scientific));
      return int(QDialog::Accepted);
    };
  };
  // The id is made from the German name: Hai becomes hai, which is listed already. The page finds
  // this out itself, so nothing is sent.
  answer("Hai", "Selachii");
  page.create_species();
  EXPECT_EQ(boxes_, std::vector<QString>{"Neue Tierart: Diese Tier-ID ist ungültig oder bereits "
                                         "vorhanden."});
  EXPECT_TRUE(server_.requests().empty());

  server_.enqueue("POST", kAnimals,
                  FakeResponse::json(409, {{"detail", "Die Tier-ID ist bereits vergeben."}}));
  answer("Kegelrobbe", "Halichoerus grypus");
  boxes_.clear();
  page.create_species();
  // The draft is in the editor at once, before the server has answered.
  EXPECT_EQ(page.editor()->animal_id(), "kegelrobbe");
  // No second creation can be started with the button while this one is on its way.
  EXPECT_FALSE(page.new_button()->isEnabled());
  ASSERT_TRUE(settled());
  const auto posts = server_.requests_to("POST", kAnimals);
  ASSERT_EQ(posts.size(), 1u);
  // Nothing is stored yet, so the creation is based on revision 0; the stored species then starts
  // at 1.
  EXPECT_EQ(posts[0].json()["base_revision"], 0);
  EXPECT_EQ(posts[0].json()["animal"]["names"]["scientific"], "Halichoerus grypus");
  EXPECT_EQ(boxes_, std::vector<QString>{"Tier-Enzyklopädie: Die Tier-ID ist bereits vergeben."});
  EXPECT_EQ(notices_.back(), "🔴 Die Tier-ID ist bereits vergeben.");
  // The refusal takes the draft back everywhere: out of the records, out of the list, which has
  // its three species again, and out of the editor.
  EXPECT_FALSE(page.records().contains("kegelrobbe"));
  EXPECT_EQ(page.species_list()->count(), 3);
  EXPECT_FALSE(page.editor()->record().has_value());
  EXPECT_TRUE(page.new_button()->isEnabled());

  // The same dialog answer is used again. It passes the check for known ids only because the
  // rollback has freed kegelrobbe.
  Json stored = record("kegelrobbe", "Kegelrobbe", 1);
  server_.enqueue("POST", kAnimals, FakeResponse::json(200, stored));
  page.create_species();
  ASSERT_TRUE(settled());
  EXPECT_EQ(page.records().at("kegelrobbe")["revision"], 1);
  EXPECT_EQ(page.species_list()->currentItem()->text(), "Kegelrobbe  ·  draft · r1");
  EXPECT_EQ(page.editor()->status_line()->text(),
            "Admin • Bearbeiten und veröffentlichen • Revision 1 • draft");
}

// The page may go inside the box its quality answer opens (the window closed meanwhile): nothing of
// it, nor of its service, is touched afterwards.
TEST_F(EncyclopediaDashboardTest, APageClosedInsideItsFailedCheckBoxLeavesNothingBehind) {
  auto& page = open();
  select("orca");
  server_.enqueue("GET", "/v1/encyclopedia/animals/orca/quality",
                  FakeResponse::json(200, {{"blockers", {"Titelbild fehlt"}}}));
  int boxes = 0;
  // Replaces the fixture's handler with one that destroys the page while its box is open. When the
  // handler returns, the page's own code resumes and has to notice that the page is gone.
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
        ++boxes;
        page_.reset();
      });
  page.editor()->publish_button()->click();
  ASSERT_TRUE(eventually([&] { return page_ == nullptr; }, std::chrono::seconds(5)));
  // Lets the answers and events that are still queued run out, so that one which still refers to
  // the page would surface within this test.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 1);
}

// The page may go inside any of its questions and dialogs (the window closed meanwhile): the
// question answers nothing then, and nothing of the page is touched afterwards.
TEST_F(EncyclopediaDashboardTest, APageClosedInsideItsQuestionsAndDialogsLeavesNothingBehind) {
  enum class Where { Approval, Restore, Deletion, NewSpecies };
  // Each round opens a new page, since the round before has destroyed its own.
  for (const Where where : {Where::Approval, Where::Restore, Where::Deletion, Where::NewSpecies}) {
    SCOPED_TRACE(static_cast<int>(where));
    auto& page = open();
    select("orca");
    int asked = 0;
    // Counts the question, destroys the page and then agrees. Agreeing matters: a page that simply
    // went on would send its request, which the checks after the switch would find.
    dialogs::Prompts::set_question_handler([&](const dialogs::Prompts::QuestionRequest&) {
      ++asked;
      page_.reset();
      return true;
    });
    // The same for dialogs: the accepted result would lead to a creation if the page carried on.
    on_dialog_ = [&](QDialog&) {
      ++asked;
      page_.reset();
      return int(QDialog::Accepted);
    };
    switch (where) {
      case Where::Approval:
        // An empty result has no blockers, so the check passes and the approval question comes up.
        server_.enqueue("GET", "/v1/encyclopedia/animals/orca/quality",
                        FakeResponse::json(200, Json::object()));
        page.editor()->publish_button()->click();
        break;
      case Where::Restore:
        server_.enqueue("GET", "/v1/encyclopedia/animals/orca/history",
                        FakeResponse::json(200, {{"history", {{{"revision", 3}}}}}));
        // Chooses the first revision offered, because the restore asks its question only after a
        // revision has been picked.
        item_answers_ = {0};
        page.restore_button()->click();
        break;
      case Where::Deletion:
        // The page is destroyed inside this call, so its reference must not be used after it.
        page.delete_species();
        break;
      case Where::NewSpecies:
        page.create_species();
        break;
    }
    ASSERT_TRUE(eventually([&] { return page_ == nullptr; }, std::chrono::seconds(5)));
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    // Exactly one prompt: the page was destroyed in the first and opened no further one.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(
        server_.requests_to("POST", "/v1/encyclopedia/animals/orca/editorial-review").empty());
    EXPECT_TRUE(server_.requests_to("POST", "/v1/encyclopedia/animals/orca/restore").empty());
    EXPECT_TRUE(server_.requests_to("DELETE", "/v1/encyclopedia/animals/orca").empty());
    EXPECT_TRUE(server_.requests_to("POST", kAnimals).empty());
  }
}

TEST_F(EncyclopediaDashboardTest, PublicationNeedsAPassedCheckTheApprovalAndPublishesThatRevision) {
  auto& page = open();
  select("orca");
  const char* quality = "/v1/encyclopedia/animals/orca/quality";
  const char* review = "/v1/encyclopedia/animals/orca/editorial-review";
  const char* publish = "/v1/encyclopedia/animals/orca/editorial-publish";

  // Blockers end the attempt before the approval question: the box lists them one to a line and no
  // review is sent.
  server_.enqueue("GET", quality,
                  FakeResponse::json(200, {{"blockers", {"Titelbild fehlt", "Lizenz fehlt"}}}));
  page.editor()->publish_button()->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(boxes_,
            std::vector<QString>{"Fachprüfung nicht bestanden: Die Revision darf noch nicht "
                                 "veröffentlicht werden:\n\n• Titelbild fehlt\n• Lizenz "
                                 "fehlt"});
  // Warnings do not stop the publication, they are only quoted in the question. No answer is
  // scripted for it, which counts as a no, so the two quality checks remain the only requests so
  // far.
  server_.enqueue("GET", quality,
                  FakeResponse::json(200, {{"warnings", {"Quelle älter als 5 Jahre"}}}));
  page.editor()->publish_button()->click();
  ASSERT_TRUE(settled());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(
      questions_[0],
      "Fachliche Freigabe: Alle redaktionellen Pflichtprüfungen sind erfüllt.\n\nHinweise:\n• "
      "Quelle älter als 5 Jahre\n\nDiese Revision fachlich freigeben und zentral "
      "veröffentlichen?");
  EXPECT_EQ(sent(server_), (std::vector<std::string>{"GET /v1/encyclopedia/animals/orca/quality",
                                                     "GET /v1/encyclopedia/animals/orca/quality"}));

  // A review answer other than "approved" publishes nothing.
  server_.clear_requests();
  server_.enqueue("GET", quality, FakeResponse::json(200));
  server_.enqueue(
      "POST", review,
      FakeResponse::json(200, {{"animal_id", "orca"}, {"revision", 4}, {"decision", "rejected"}}));
  // The approval is given, so the server's decision "rejected" is what keeps the publication from
  // being sent.
  question_answers_ = {true};
  page.editor()->publish_button()->click();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(server_.requests_to("POST", publish).empty());

  server_.clear_requests();
  server_.enqueue("GET", quality, FakeResponse::json(200));
  server_.enqueue(
      "POST", review,
      FakeResponse::json(200, {{"animal_id", "orca"}, {"revision", 4}, {"decision", "approved"}}));
  server_.enqueue("POST", publish,
                  FakeResponse::json(200, record("orca", "Schwertwal", 5, "published")));
  question_answers_ = {true};
  page.editor()->publish_button()->click();
  ASSERT_TRUE(settled());
  // The order is the rule here: quality check, then the recorded review, then the publication.
  EXPECT_EQ(sent_without_previews(),
            (std::vector<std::string>{"GET /v1/encyclopedia/animals/orca/quality",
                                      "POST /v1/encyclopedia/animals/orca/editorial-review",
                                      "POST /v1/encyclopedia/animals/orca/editorial-publish"}));
  // Review and publication both name revision 4, the one that was checked. A publication on
  // another base would release content that nobody has approved.
  EXPECT_EQ(server_.requests_to("POST", review)[0].json(),
            (Json{{"base_revision", 4},
                  {"decision", "approved"},
                  {"reason", "Fachprüfung im Studio bestanden"}}));
  EXPECT_EQ(server_.requests_to("POST", publish)[0].json(), (Json{{"base_revision", 4}}));
  // The publication creates revision 5, and the row takes status and revision from that answer.
  EXPECT_EQ(page.species_list()->currentItem()->text(), "Schwertwal  ·  published · r5");
  EXPECT_EQ(notices_.back(),
            "🟢 Die identische geprüfte Revision wurde zentral veröffentlicht.");
}

TEST_F(EncyclopediaDashboardTest, ARejectionRecordsItsReviewFirstAndARefusedReviewSendsNoAction) {
  auto& page = open();
  select("orca");
  const char* review = "/v1/encyclopedia/animals/orca/editorial-review";
  server_.enqueue("POST", review,
                  FakeResponse::json(400, {{"detail",
                                            "Eine fachliche Ablehnung benötigt eine "
                                            "nachvollziehbare Begründung."}}));
  // An answer without text is still sent as a review. The server refuses it with 400, and the
  // reject action does not follow.
  text_answers_ = {QString()};
  page.editor()->reject_button()->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(sent(server_),
            std::vector<std::string>{"POST /v1/encyclopedia/animals/orca/editorial-review"});

  server_.clear_requests();
  server_.enqueue(
      "POST", review,
      FakeResponse::json(200, {{"animal_id", "orca"}, {"revision", 4}, {"decision", "rejected"}}));
  server_.enqueue("POST", "/v1/encyclopedia/animals/orca/reject",
                  FakeResponse::json(200, record("orca", "Schwertwal", 5, "rejected")));
  text_answers_ = {QString("Quellen fehlen")};
  page.editor()->reject_button()->click();
  ASSERT_TRUE(settled());
  // Once the review is accepted, the reject action follows; the review records the decision and
  // the second request moves the workflow.
  EXPECT_EQ(sent_without_previews(),
            (std::vector<std::string>{"POST /v1/encyclopedia/animals/orca/editorial-review",
                                      "POST /v1/encyclopedia/animals/orca/reject"}));
  // Still revision 4: the review's answer names the same revision, so recording it has not created
  // a new one.
  EXPECT_EQ(server_.requests_to("POST", "/v1/encyclopedia/animals/orca/reject")[0].json(),
            (Json{{"base_revision", 4}, {"reason", "Quellen fehlen"}}));
  EXPECT_EQ(page.records().at("orca")["workflow_status"], "rejected");
}

// The answer to one species' rejection must not use up another species' publication.
TEST_F(EncyclopediaDashboardTest, ARejectionsAnswerLeavesAnotherSpeciesPublicationPending) {
  auto& page = open();
  server_.on("GET", "/v1/encyclopedia/animals/orca/quality", FakeResponse::json(200));
  server_.on("POST", "/v1/encyclopedia/animals/orca/editorial-review",
             [](const kd::test::RecordedRequest&) {
               FakeResponse response = FakeResponse::json(
                   200, {{"animal_id", "orca"}, {"revision", 4}, {"decision", "approved"}});
               // Holds orca's approval back long enough for the whole rejection of hai to be
               // answered first, which is the order this test is about.
               response.delay = 400ms;
               return response;
             });
  server_.on("POST", "/v1/encyclopedia/animals/orca/editorial-publish",
             FakeResponse::json(200, record("orca", "Schwertwal", 5, "published")));
  server_.on(
      "POST", "/v1/encyclopedia/animals/hai/editorial-review",
      FakeResponse::json(200, {{"animal_id", "hai"}, {"revision", 3}, {"decision", "rejected"}}));
  server_.on("POST", "/v1/encyclopedia/animals/hai/reject",
             FakeResponse::json(200, record("hai", "Weißer Hai", 4, "rejected")));
  question_answers_ = {true};
  select("orca");
  // Emits the editor's signal directly. This skips the prompts of its buttons and later lets the
  // test ask for hai while orca is still the selected species.
  Q_EMIT page.editor()->actionRequested("orca", "publish", 4, "");
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  // The publication is pending only once its review has been posted, and that happens after the
  // quality answer has been handled. So the event loop has to run here before hai's rejection
  // starts.
  ASSERT_TRUE(kd::test::eventually(
      [&] {
        return !server_.requests_to("POST", "/v1/encyclopedia/animals/orca/editorial-review")
                    .empty();
      },
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 3s));
  Q_EMIT page.editor()->actionRequested("hai", "reject", 3, "Falsche Art");
  ASSERT_TRUE(settled());
  // Each species gets its own follow-up exactly once: a reject for hai and a publication for orca.
  EXPECT_EQ(server_.requests_to("POST", "/v1/encyclopedia/animals/hai/reject").size(), 1u);
  EXPECT_EQ(server_.requests_to("POST", "/v1/encyclopedia/animals/orca/editorial-publish").size(),
            1u);
}

TEST_F(EncyclopediaDashboardTest, UploadsLeadToOneSaveOfTheirSpeciesAndLateAnswersAreDropped) {
  auto& page = open();
  // Shortens the delay of the automatic save so that the test does not sit through the normal one.
  page.media_save_timer()->setInterval(50);
  server_.on("POST", "/v1/encyclopedia/media", [](const kd::test::RecordedRequest& request) {
    // Counts on for the life of the process. That is enough here, because the test looks at the
    // number of images and not at their ids.
    static int next = 0;
    return FakeResponse::json(200, {{"media_id", "m" + std::to_string(++next)},
                                    {"filename", request.parts.at(0).filename}});
  });
  server_.on("PUT", "/v1/encyclopedia/animals/orca",
             FakeResponse::json(200, record("orca", "Schwertwal", 5, "draft")));
  const QString file = QString::fromStdString((media_folder().parent_path() / "bild.png").string());
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // an upload reads it.
  std::ofstream(file.toStdString()) << "PNG";
  select("orca");
  // Three uploads in a row have to end in a single save with three images, not in three saves.
  for (int i = 0; i < 3; ++i)
    page.service().upload_media(file, Json::object(), "gallery-add", "orca");
  ASSERT_TRUE(settled());
  // An idle timer means that the save has been started, not that it is answered; the second
  // settled() waits for that.
  ASSERT_TRUE(
      kd::test::eventually([&] { return !page.media_save_timer()->isActive(); },
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 3s));
  ASSERT_TRUE(settled());
  const auto puts = server_.requests_to("PUT", "/v1/encyclopedia/animals/orca");
  ASSERT_EQ(puts.size(), 1u);
  // A saved image appears twice: as a record in the gallery and as an id inside the animal. The
  // two have to agree in number.
  EXPECT_EQ(puts[0].json()["gallery"].size(), 3u);
  EXPECT_EQ(puts[0].json()["animal"]["media"]["gallery_asset_ids"].size(), 3u);

  // An answer for orca after the switch to the shark reaches nobody and saves nothing.
  server_.clear_requests();
  page.service().upload_media(file, Json::object(), "title", "orca");
  // No events run between the upload and this switch, so the answer for orca cannot be handled
  // before hai is shown.
  select("hai");
  ASSERT_TRUE(settled());
  ASSERT_FALSE(page.media_save_timer()->isActive());
  EXPECT_FALSE(page.editor()->media_page()->title_image().has_value());
  EXPECT_TRUE(server_.requests_to("PUT", "/v1/encyclopedia/animals/hai").empty());
  EXPECT_TRUE(server_.requests_to("PUT", "/v1/encyclopedia/animals/orca").empty());
}

// Both species show the same image; the preview orca asked for must not land in the shark's page.
// What the server stores of a save: the payload's content at the next revision.
FakeResponse stored_save(const kd::test::RecordedRequest& request) {
  const Json payload = request.json();
  Json stored = payload;
  stored.erase("base_revision");
  // A save based on revision 4 is stored as revision 5. base_revision belongs to the request alone
  // and is therefore taken out of the stored record.
  stored["revision"] = payload["base_revision"].get<int>() + 1;
  // A save turns the species into a draft again, whatever its status was before.
  stored["workflow_status"] = "draft";
  return FakeResponse::json(200, stored);
}

// Opened on a stored species and saved without a change, the editor sends back what was stored,
// where the pages' own readings of what they show would change it.
TEST_F(EncyclopediaDashboardTest, AnUntouchedSaveSendsTheSpeciesAsStored) {
  // Where a value sits inside the animal, and the value stored there, which has to come back
  // unchanged.
  struct Case {
    const char* pointer;
    Json stored;
  };
  const std::vector<Case> cases = {
      // Keys outside the offered choices, in their stored order.
      {"/habitat/oceans", {"pacific", "mars", "atlantic"}},
      {"/habitat/biomes", {"kelp_forest"}},
      // Entries that hold a comma, in a line field and in a field of one entry a line.
      {"/names/aliases", {"Orca, der Große", "Killerwal"}},
      {"/facts", {"Orcas jagen im Verband, oft mit Strategie", "Sie leben in Schulen"}},
      // A source's other keys and a "verified" stored as a text; a plain text source.
      {"/sources", Json::array({{{"title", "Walatlas"},
                                 {"url", "https://example.org/wale"},
                                 {"publisher", "Meeresinstitut"},
                                 {"published_at", "2024"},
                                 {"verified", "ja"},
                                 {"doi", "10.1000/wal"},
                                 {"pages", "12-14"}},
                                "Eigene Beobachtung 2023"})},
      // A text with blanks around it.
      {"/names/common", " Orca "},
  };
  Json orca = record("orca", "Schwertwal", 4, "review");
  // All cases go onto one record, so a single save checks them together. Assigning through the
  // pointer creates the levels that are still missing.
  for (const Case& c : cases) orca["animal"][Json::json_pointer(c.pointer)] = c.stored;
  auto& page = open(editor_capabilities(), Json::array({orca}));
  server_.on("PUT", "/v1/encyclopedia/animals/orca", stored_save);
  select("orca");
  page.editor()->save_button()->click();
  ASSERT_TRUE(settled());
  const auto saves = server_.requests_to("PUT", "/v1/encyclopedia/animals/orca");
  ASSERT_EQ(saves.size(), 1u);
  const Json animal = saves[0].json()["animal"];
  for (const Case& c : cases) {
    EXPECT_EQ(animal[Json::json_pointer(c.pointer)], c.stored) << c.pointer;
  }
}

// Answers the uploads with the media ids m1, m2, ... in the order they come.
void serve_uploads(kd::test::FakeServer& server) {
  // The counter belongs to the handler, so it begins at m1 for each server that is set up this
  // way, and tests can compare ids. It is atomic so that uploads answered at the same time still
  // get different numbers.
  auto next = std::make_shared<std::atomic<int>>(0);
  server.on("POST", "/v1/encyclopedia/media", [next](const kd::test::RecordedRequest& request) {
    return FakeResponse::json(200, {{"media_id", "m" + std::to_string(++*next)},
                                    {"filename", request.parts.at(0).filename}});
  });
}

// Base of the tests in which answers overlap. Uploads and saves of orca are answered throughout
// with plausible results, so a test only has to say which requests are held and when they are
// released.
class EncyclopediaAnswersTest : public EncyclopediaDashboardTest {
 protected:
  void SetUp() override {
    EncyclopediaDashboardTest::SetUp();
    file_ = QString::fromStdString((media_folder().parent_path() / "bild.png").string());
    std::ofstream(file_.toStdString()) << "PNG";
    serve_uploads(server_);
    server_.on("PUT", "/v1/encyclopedia/animals/orca", stored_save);
  }

  // An image for orca whose answer has been applied to the editor.
  void upload_for_orca(std::size_t images_then) {
    // images_then is the number of images the gallery must have afterwards, earlier ones included.
    // Looking at the payload the editor would save shows that the answer has been applied and not
    // merely received. A failure in here ends this helper, not the test that called it.
    page_->service().upload_media(file_, Json::object(), "gallery-add", "orca");
    ASSERT_TRUE(kd::test::eventually(
        [&] { return page_->editor()->save_payload()["gallery"].size() == images_then; },
        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 3s));
  }

  // Waits, with the page's timers running, until `count` requests have been held.
  ::testing::AssertionResult held(std::size_t count) {
    // Meant for requests that leave only after a timer has fired or an earlier answer has been
    // handled; for these the event loop has to run while waiting.
    return kd::test::eventually([&] { return server_.held_count() >= count; },
                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); },
                                3s, "the held requests");
  }

  QString file_;
};

// A three-way merge of the server's answer, the state that was sent and the state now in the
// editor. Where the editor differs from what was sent, the editor wins; elsewhere the answer does.
// In the second case rank goes to 5 from the answer, while the German name typed meanwhile stays.
// Nested objects are merged member by member.
TEST(EncyclopediaKeepChangesTest, TheUsersChangesGoOnTopOfTheAnswer) {
  struct Case {
    Json answer;
    Json base;
    Json edited;
    Json kept;
  };
  const Json names = {{"german", "Orca"}, {"common", "Killerwal"}};
  for (const Case& c : {
           // Nothing changed meanwhile: the answer as it is.
           Case{{{"a", 2}}, {{"a", 1}}, {{"a", 1}}, {{"a", 2}}},
           // A member typed meanwhile wins; the others come from the answer.
           Case{{{"names", names}, {"rank", 5}},
                {{"names", names}, {"rank", 4}},
                {{"names", {{"german", "Schwertwal"}, {"common", "Killerwal"}}}, {"rank", 4}},
                {{"names", {{"german", "Schwertwal"}, {"common", "Killerwal"}}}, {"rank", 5}}},
           // Lists are taken as a whole: the second image stays.
           Case{{{"gallery", {"m1"}}},
                {{"gallery", {"m1"}}},
                {{"gallery", {"m1", "m2"}}},
                {{"gallery", {"m1", "m2"}}}},
           // Added and removed members.
           Case{{{"a", 1}, {"b", 2}},
                {{"a", 1}, {"b", 2}},
                {{"a", 1}, {"c", 3}},
                {{"a", 1}, {"c", 3}}},
           // A member the answer lacks stays only when the user changed it.
           Case{{{"a", 1}},
                {{"a", 1}, {"b", 2}, {"d", 4}},
                {{"a", 1}, {"b", 3}, {"d", 4}},
                {{"a", 1}, {"b", 3}}},
           Case{{{"title_image", nullptr}},
                {{"title_image", nullptr}},
                {{"title_image", {{"media_id", "m1"}}}},
                {{"title_image", {{"media_id", "m1"}}}}},
       }) {
    EXPECT_EQ(EncyclopediaDashboard::keep_changes(c.answer, c.base, c.edited), c.kept)
        << c.edited.dump();
  }
}

TEST_F(EncyclopediaAnswersTest, TheAutomaticSaveRunsForTheSpeciesItsUploadsWereFor) {
  auto& page = open();
  select("orca");
  upload_for_orca(1);
  ASSERT_TRUE(page.media_save_timer()->isActive());
  // Another species within the delay: the image still reaches orca.
  select("hai");
  EXPECT_EQ(page.editor()->animal_id(), "hai");
  // The normal save delay applies in this test, so it has to stay below the three seconds allowed
  // here.
  ASSERT_TRUE(kd::test::eventually(
      [&] { return !server_.requests_to("PUT", "/v1/encyclopedia/animals/orca").empty(); },
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 3s));
  const Json saved = server_.requests_to("PUT", "/v1/encyclopedia/animals/orca")[0].json();
  // Revision 4 is orca's. The save takes its base and its gallery from orca although hai is in the
  // editor, whose revision is 3.
  EXPECT_EQ(saved["base_revision"], 4);
  ASSERT_EQ(saved["gallery"].size(), 1u);
  EXPECT_EQ(saved["gallery"][0]["media_id"], "m1");
  ASSERT_TRUE(settled());
  // The answer updates orca's record in the background and must not bring orca back into the
  // editor.
  EXPECT_EQ(page.editor()->animal_id(), "hai");
  EXPECT_EQ(page.records().at("orca")["revision"], 5);
  EXPECT_FALSE(page.media_save_timer()->isActive());
  EXPECT_TRUE(server_.requests_to("PUT", "/v1/encyclopedia/animals/hai").empty());
}

// Closing the page runs the due save first; its answer, held until then, shows nothing.
TEST_F(EncyclopediaAnswersTest, ClosingRunsTheDueSaveAndShowsNothingAfterwards) {
  auto& page = open();
  select("orca");
  upload_for_orca(1);
  server_.hold("PUT", "/v1/encyclopedia/animals/orca");
  // The image's preview (unscripted here) may have failed already, before the page closed.
  const std::vector<QString> boxes = boxes_;
  // Remembers how much has been shown so far, so that the checks after the closing see only what
  // is new.
  const std::size_t notices = notices_.size();
  // The save is still waiting for its delay here. Closing sends it at once, with the uploaded
  // image in it.
  page.shutdown();
  ASSERT_TRUE(server_.wait_for_held(1));
  EXPECT_EQ(server_.held(0).json()["gallery"].size(), 1u);
  server_.release(0);
  ASSERT_TRUE(settled());
  // The service closes only after the save has been answered, so the image is not lost with the
  // page.
  EXPECT_TRUE(page.service().closed());
  EXPECT_EQ(notices_.size(), notices);
  EXPECT_EQ(boxes_, boxes);
  // The closed page no longer takes the answer over, so its record stays at 4 although the server
  // has stored 5.
  EXPECT_EQ(page.records().at("orca")["revision"], 4);
}

TEST_F(EncyclopediaAnswersTest, TextTypedDuringASaveStaysAndGoesWithTheNextSave) {
  auto& page = open();
  select("orca");
  server_.hold("PUT", "/v1/encyclopedia/animals/orca");
  page.editor()->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  // Typed after the request has left, so the save on its way does not contain it.
  page.editor()->general_page()->german_name()->setText("Großer Schwertwal");
  server_.release(0);
  ASSERT_TRUE(settled());
  // The answer brings revision 5 but must not put the older name back over the typed one.
  EXPECT_EQ(page.records().at("orca")["revision"], 5);
  EXPECT_EQ(page.editor()->general_page()->german_name()->text(), "Großer Schwertwal");
  EXPECT_EQ(record_revision(*page.editor()->record()), 5);

  page.editor()->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(2));
  // The next save builds on 5 and carries the typed name. Based on 4 it would ask to change a
  // revision that is no longer the current one.
  const Json again = server_.held(1).json();
  EXPECT_EQ(again["base_revision"], 5);
  EXPECT_EQ(again["animal"]["names"]["german"], "Großer Schwertwal");
  server_.release(1);
  ASSERT_TRUE(settled());
}

TEST_F(EncyclopediaAnswersTest, AnImageWhoseAnswerCameDuringASaveReachesTheGallery) {
  auto& page = open();
  page.media_save_timer()->setInterval(200);
  select("orca");
  server_.hold("PUT", "/v1/encyclopedia/animals/orca");
  upload_for_orca(1);
  // This first save comes from the timer and not from a click, so the event loop has to run for it
  // to be sent.
  ASSERT_TRUE(held(1));
  EXPECT_EQ(server_.held(0).json()["gallery"].size(), 1u);
  // The second image's answer comes while the first save is on its way.
  upload_for_orca(2);
  server_.release(0);
  ASSERT_TRUE(held(2));
  // The first answer stores one image only, yet the second save has both: m2 was added after the
  // first save was sent and is kept on top of that answer. It builds on 5, the revision the first
  // save has created.
  const Json again = server_.held(1).json();
  EXPECT_EQ(again["base_revision"], 5);
  ASSERT_EQ(again["gallery"].size(), 2u);
  EXPECT_EQ(again["gallery"][1]["media_id"], "m2");
  server_.release(1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(page.records().at("orca")["revision"], 6);
  EXPECT_EQ(page.editor()->save_payload()["gallery"].size(), 2u);
  // One save for each image and none besides: the second is not sent until the first is answered,
  // and the answers do not trigger a third.
  EXPECT_EQ(server_.requests_to("PUT", "/v1/encyclopedia/animals/orca").size(), 2u);
}

// A second save of orca waits for the first one's answer. Another operation failing meanwhile (a
// history load, a missing preview) leaves it waiting, and it goes out with the answer's revision;
// only the first save's own failure ends it, and the box says that the later edits were not saved.
enum class Meanwhile { HistoryFails, PreviewMissing, OwnSaveRefused };

class EncyclopediaWaitingSaveTest : public EncyclopediaAnswersTest,
                                    public ::testing::WithParamInterface<Meanwhile> {};

// The failing case ends early in the test body, because nothing may be sent after the refusal; the
// other two cases go on to the second save.
TEST_P(EncyclopediaWaitingSaveTest, OnlyItsOwnSavesFailureEndsAWaitingSave) {
  const char* const orca = "/v1/encyclopedia/animals/orca";
  auto& page = open();
  select("orca");
  if (GetParam() == Meanwhile::OwnSaveRefused) {
    // Queued for the first save alone. In the other two cases the fixture's answer stores the save
    // as revision 5.
    server_.enqueue("PUT", orca,
                    FakeResponse::json(409, {{"detail", "Revision 4 ist nicht mehr aktuell."}}));
  }
  server_.on("GET", "/v1/encyclopedia/animals/orca/history",
             FakeResponse::json(503, {{"detail", "Der Verlauf ist gerade nicht erreichbar."}}));
  server_.hold("PUT", orca);
  page.editor()->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  // The edit after the first save is what the waiting save has to carry.
  page.editor()->general_page()->german_name()->setText("Großer Schwertwal");
  page.editor()->save_button()->click();
  EXPECT_EQ(server_.requests_to("PUT", orca).size(), 1u) << "it waits for the first answer";
  if (GetParam() == Meanwhile::HistoryFails) {
    page.history_button()->click();
  } else if (GetParam() == Meanwhile::PreviewMissing) {
    // Asks for an image for which no answer is scripted, so its preview fails while the save is
    // still held.
    Q_EMIT page.editor()->mediaPreviewRequested(
        Json{{"media_id", "fehlt"}, {"checksum", "00"}, {"content_type", "image/png"}}, "title");
  }
  if (GetParam() != Meanwhile::OwnSaveRefused) {
    // The box shows that the other failure has reached the page. Only then is the save answered,
    // so the failure really falls into the waiting time.
    ASSERT_TRUE(kd::test::eventually([&] { return !boxes_.empty(); },
                                     [] { QCoreApplication::processEvents(); }, 3s));
  }
  server_.release(0);

  if (GetParam() == Meanwhile::OwnSaveRefused) {
    ASSERT_TRUE(settled());
    // The waiting save is dropped with the refused one. It could only have gone out on revision 4,
    // which the server has just turned down.
    EXPECT_EQ(server_.requests_to("PUT", orca).size(), 1u);
    EXPECT_EQ(boxes_, std::vector<QString>{"Tier-Enzyklopädie: Revision 4 ist nicht mehr aktuell."
                                           "\n\nDie weiteren Änderungen an „Schwertwal“ wurden "
                                           "deshalb nicht gespeichert."});
    // Still there, to be saved again.
    EXPECT_EQ(page.editor()->general_page()->german_name()->text(), "Großer Schwertwal");
    return;
  }
  ASSERT_TRUE(held(2));
  const Json again = server_.held(1).json();
  EXPECT_EQ(again["base_revision"], 5);
  EXPECT_EQ(again["animal"]["names"]["german"], "Großer Schwertwal");
  server_.release(1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(page.records().at("orca")["revision"], 6);
  // The one box is that of the other failure; both saves went through without a message.
  EXPECT_EQ(boxes_.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Failures, EncyclopediaWaitingSaveTest,
                         ::testing::Values(Meanwhile::HistoryFails, Meanwhile::PreviewMissing,
                                           Meanwhile::OwnSaveRefused),
                         [](const ::testing::TestParamInfo<Meanwhile>& param) {
                           // The result becomes part of the test's name, which may hold only
                           // letters, digits and underscores. The last enumerator leaves the
                           // switch and is named by the final return, so each path returns a text.
                           switch (param.param) {
                             case Meanwhile::HistoryFails:
                               return std::string("HistoryFails");
                             case Meanwhile::PreviewMissing:
                               return std::string("PreviewMissing");
                             case Meanwhile::OwnSaveRefused:
                               break;
                           }
                           return std::string("OwnSaveRefused");
                         });

// "Ersetzen" on the second gallery image (g2) of orca, and while its upload runs the gallery
// changes: the answer replaces g2 wherever it is now, never the image that took its row, and the
// automatic save stores that gallery. When g2 itself was removed nothing is replaced or saved.
struct ReplaceCase {
  const char* name;
  // The gallery row that is selected after the upload has started, counted from 0.
  int row;
  // The button pressed on that row while the upload's answer is held.
  MediaButton meanwhile;
  // The media ids expected at the end, in gallery order; m1 is the uploaded replacement.
  std::vector<std::string> gallery;
  bool saved;
};

// Lets googletest print the case by its name in place of the raw bytes of the struct.
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class EncyclopediaReplaceTest : public EncyclopediaAnswersTest,
                                public ::testing::WithParamInterface<ReplaceCase> {};

std::vector<std::string> media_ids(const Json& gallery) {
  std::vector<std::string> ids;
  // Keeps the order of the gallery, and an entry without an id becomes an empty text, so it still
  // shows up in a comparison.
  for (const Json& entry : gallery) ids.push_back(entry.value("media_id", ""));
  return ids;
}

TEST_P(EncyclopediaReplaceTest, AReplacementReplacesTheImageItWasAskedFor) {
  const ReplaceCase& c = GetParam();
  auto& page = open(editor_capabilities(), Json::array({orca_record()}));
  page.media_save_timer()->setInterval(50);
  select("orca");
  auto* media = page.editor()->media_page();
  server_.hold("POST", "/v1/encyclopedia/media");
  // Row 1 is g2, the image the replacement is asked for. The row is changed again below, so the
  // page cannot go by the row when the answer comes.
  media->gallery_list()->setCurrentRow(1);
  open_file_answers_ = {file_};
  on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  media->button(MediaButton::ReplaceUpload)->click();
  // The upload has left but is unanswered, and the gallery can now change under it.
  ASSERT_TRUE(server_.wait_for_held(1));
  media->gallery_list()->setCurrentRow(c.row);
  media->button(c.meanwhile)->click();
  server_.release(0);
  const char* const orca = "/v1/encyclopedia/animals/orca";
  if (c.saved) {
    ASSERT_TRUE(kd::test::eventually([&] { return !server_.requests_to("PUT", orca).empty(); },
                                     [] { QCoreApplication::processEvents(); }, 3s));
    // The first save already has the replaced gallery, so the change made meanwhile and the
    // replacement are stored together.
    EXPECT_EQ(media_ids(server_.requests_to("PUT", orca)[0].json()["gallery"]), c.gallery);
  } else {
    ASSERT_TRUE(settled());
    EXPECT_FALSE(page.media_save_timer()->isActive());
    EXPECT_TRUE(server_.requests_to("PUT", orca).empty());
    // Searched for in the whole list, since other notices may come after it.
    EXPECT_TRUE(std::any_of(notices_.begin(), notices_.end(), [](const QString& notice) {
      return notice ==
             "🟡 Das zu ersetzende Bild ist nicht mehr in der Galerie; das hochgeladene "
             "Bild wurde nicht übernommen.";
    }));
  }
  ASSERT_TRUE(settled());
  EXPECT_EQ(media_ids(page.editor()->save_payload()["gallery"]), c.gallery);
}

// Starting from g1, g2, g3: removing row 0 leaves g2, g3 and the answer makes it m1, g3. Moving
// row 1 up gives g2, g1, g3 and then m1, g1, g3. Removing row 1 takes g2 itself away, so g1, g3
// stays as it is.
INSTANTIATE_TEST_SUITE_P(
    GalleryChanges, EncyclopediaReplaceTest,
    ::testing::Values(
        ReplaceCase{"AnImageBeforeItRemoved", 0, MediaButton::GalleryRemove, {"m1", "g3"}, true},
        ReplaceCase{"ItMovedUp", 1, MediaButton::MoveUp, {"m1", "g1", "g3"}, true},
        ReplaceCase{"ItWasRemoved", 1, MediaButton::GalleryRemove, {"g1", "g3"}, false}),
    [](const ::testing::TestParamInfo<ReplaceCase>& param) {
      return std::string(param.param.name);
    });

// A refresh sent before a save's answer and answered after it would put the older record back
// (and the next save would go out with the older revision): it is sent again instead.
TEST_F(EncyclopediaAnswersTest, AListSentBeforeASavesAnswerIsLoadedAgain) {
  auto& page = open();
  select("orca");
  server_.hold("GET", kAnimals);
  page.sync_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  page.editor()->general_page()->german_name()->setText("Großer Schwertwal");
  page.editor()->save_button()->click();
  // Runs the event loop until the save's answer is in the records; the list request is still held
  // at this point.
  ASSERT_TRUE(kd::test::eventually([&] { return page.records().at("orca")["revision"] == 5; },
                                   [] { QCoreApplication::processEvents(); }, 3s));
  Json stored = record("orca", "Großer Schwertwal", 5);
  // From here on the server lists the saved species, which is what a second load has to find.
  server_.on("GET", kAnimals, FakeResponse::json(200, {{"animals", Json::array({stored})}}));
  server_.release(0);
  // The second held request is the repeated load, sent in place of showing the outdated answer.
  ASSERT_TRUE(held(2));
  EXPECT_EQ(page.records().at("orca")["revision"], 5) << "the older list is not shown";
  // To the user it is still one sync, so the button stays locked until the repeated load has ended
  // as well.
  EXPECT_FALSE(page.sync_button()->isEnabled());
  server_.release(1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(page.records().at("orca")["revision"], 5);
  EXPECT_EQ(record_revision(*page.editor()->record()), 5);
  EXPECT_EQ(page.editor()->general_page()->german_name()->text(), "Großer Schwertwal");
  EXPECT_TRUE(page.sync_button()->isEnabled());
}

// While orca's save is on its way, its workflow actions and the restore (which would go out with
// the revision before it) wait, and the editor coming back to orca shows what was sent.
TEST_F(EncyclopediaAnswersTest, WhileASaveIsOnItsWayTheEditorShowsWhatWasSentAndItsActionsWait) {
  auto& page = open();
  select("orca");
  const std::vector<QPushButton*> waiting = {page.editor()->submit_button(),
                                             page.editor()->publish_button(),
                                             page.editor()->reject_button(), page.restore_button()};
  // They are usable before the save, so the lock checked next comes from the save and not from a
  // missing right.
  for (QPushButton* button : waiting) EXPECT_TRUE(button->isEnabled());
  server_.hold("PUT", "/v1/encyclopedia/animals/orca");
  page.editor()->general_page()->german_name()->setText("Großer Schwertwal");
  page.editor()->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  for (QPushButton* button : waiting)
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
  // Saving stays open, because a further save can wait for the first one's answer and then build
  // on its revision.
  EXPECT_TRUE(page.editor()->save_button()->isEnabled());
  select("hai");
  // The lock belongs to orca alone; the same buttons work again for hai while orca's save is still
  // held.
  EXPECT_TRUE(page.restore_button()->isEnabled());
  EXPECT_TRUE(page.editor()->submit_button()->isEnabled());
  select("orca");
  // The record still has revision 4 with the old name. Showing that would look like a lost edit,
  // and a save from it would undo the new name.
  EXPECT_EQ(page.editor()->general_page()->german_name()->text(), "Großer Schwertwal");
  server_.release(0);
  ASSERT_TRUE(settled());
  for (QPushButton* button : waiting) EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(record_revision(*page.editor()->record()), 5);
  EXPECT_EQ(page.editor()->general_page()->german_name()->text(), "Großer Schwertwal");
  EXPECT_EQ(server_.requests_to("PUT", "/v1/encyclopedia/animals/orca").size(), 1u);
}

// A history asked for orca whose answer comes after the shark was chosen shows nothing: its box
// and its choices name no species and would be read as the shark's.
TEST_F(EncyclopediaAnswersTest, AHistoryAnswerForASpeciesNoLongerChosenIsDropped) {
  auto& page = open();
  server_.on("GET", "/v1/encyclopedia/animals/orca/history",
             FakeResponse::json(200, {{"history",
                                       {{{"revision", 4}, {"change", {{"action", "save"}}}},
                                        {{"revision", 3}, {"change", {{"action", "save"}}}}}}}));
  server_.hold("GET", "/v1/encyclopedia/animals/orca/history");
  std::size_t count = 0;
  // History, comparison and restore all begin with the same history request and differ in what
  // they do with its answer, so each of them is checked.
  for (QPushButton* button :
       {page.history_button(), page.compare_button(), page.restore_button()}) {
    select("orca");
    button->click();
    ASSERT_TRUE(server_.wait_for_held(++count));
    select("hai");
    // Answers are ready for the choices and the question, so a page that used the late history
    // would go right through to a comparison or a restore.
    item_answers_ = {0, 1};
    question_answers_ = {true};
    // Held requests are numbered from 0 and stay counted after their release, so the newest one is
    // count - 1.
    server_.release(count - 1);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(boxes_.empty()) << button->text().toStdString();
    // Both answers are still there, which shows that no choice was offered.
    EXPECT_EQ(item_answers_.size(), 2u) << button->text().toStdString();
  }
  EXPECT_TRUE(server_.requests_to("GET", "/v1/encyclopedia/animals/orca/compare").empty());
  EXPECT_TRUE(server_.requests_to("POST", "/v1/encyclopedia/animals/orca/restore").empty());
}

// Closing waits for orca's save and the save that waits behind it; a history load failing
// meanwhile does not end that wait (the service would close and drop the waiting save).
TEST_F(EncyclopediaAnswersTest, ClosingWaitsForTheSavesWhateverElseFails) {
  auto& page = open();
  select("orca");
  const char* const orca = "/v1/encyclopedia/animals/orca";
  server_.on("GET", "/v1/encyclopedia/animals/orca/history",
             FakeResponse::json(503, {{"detail", "Der Verlauf ist gerade nicht erreichbar."}}));
  server_.hold("PUT", orca);
  server_.hold("GET", "/v1/encyclopedia/animals/orca/history");
  page.editor()->save_button()->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  page.editor()->general_page()->german_name()->setText("Großer Schwertwal");
  // Waits behind the first save and is not sent yet, so the next request the server holds is the
  // history.
  page.editor()->save_button()->click();
  page.history_button()->click();
  ASSERT_TRUE(server_.wait_for_held(2));
  page.shutdown();
  // The spy is set up before the release, so the failure cannot slip past it.
  QSignalSpy failed(&page.service(),
                    &views::encyclopedia::EncyclopediaStudioService::operationFailed);
  // Number 1 is the history request; the save, number 0, is still held when it fails.
  server_.release(1);
  ASSERT_TRUE(failed.wait(3000));
  EXPECT_FALSE(page.service().closed());
  server_.release(0);
  // The waiting save goes out after the closing has begun, as the third held request, on the
  // revision the first one has just created.
  ASSERT_TRUE(held(3));
  EXPECT_EQ(server_.held(2).json()["base_revision"], 5);
  EXPECT_EQ(server_.held(2).json()["animal"]["names"]["german"], "Großer Schwertwal");
  server_.release(2);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(page.service().closed());
  // The history load failed after the closing had begun, so it shows no box any more.
  EXPECT_TRUE(boxes_.empty());
}

// A list answered while a new species' creation is on its way does not list it yet: the draft
// stays (in the list and the editor), and the same species cannot be created a second time.
TEST_F(EncyclopediaAnswersTest, ADraftBeingCreatedOutlivesAListWithoutIt) {
  auto& page = open();
  on_dialog_ = [](QDialog& dialog) {
    auto& species = dynamic_cast<NewSpeciesDialog&>(dialog);
    species.german_name()->setText("Kegelrobbe");
    species.scientific_name()->setText("Halichoerus grypus");
    return int(QDialog::Accepted);
  };
  server_.enqueue("POST", kAnimals, FakeResponse::json(200, record("kegelrobbe", "Kegelrobbe", 1)));
  server_.hold("POST", kAnimals);
  page.create_species();
  ASSERT_TRUE(server_.wait_for_held(1));
  page.sync_button()->click();
  // The sync button comes back when the list has been handled; the creation is still held then.
  ASSERT_TRUE(kd::test::eventually([&] { return page.sync_button()->isEnabled(); },
                                   [] { QCoreApplication::processEvents(); }, 3s));
  EXPECT_TRUE(page.records().contains("kegelrobbe"));
  // The three listed species and the draft.
  EXPECT_EQ(page.species_list()->count(), 4);
  EXPECT_EQ(page.editor()->animal_id(), "kegelrobbe");
  // Called directly, with the same dialog answer. The draft's id counts as taken although the
  // server has not confirmed it, so the second attempt ends in the box.
  page.create_species();
  EXPECT_EQ(boxes_, std::vector<QString>{"Neue Tierart: Diese Tier-ID ist ungültig oder bereits "
                                         "vorhanden."});
  server_.release(0);
  ASSERT_TRUE(settled());
  EXPECT_EQ(server_.requests_to("POST", kAnimals).size(), 1u);
  EXPECT_EQ(page.records().at("kegelrobbe")["revision"], 1);
}

// Publish orca, then the shark: orca's late check is not the shark's.
TEST_F(EncyclopediaAnswersTest, AQualityAnswerCountsOnlyForItsSpeciesAndRevision) {
  auto& page = open();
  server_.on("GET", "/v1/encyclopedia/animals/orca/quality",
             FakeResponse::json(200, {{"blockers", {"Titelbild fehlt"}}}));
  server_.on("GET", "/v1/encyclopedia/animals/hai/quality", FakeResponse::json(200));
  server_.on(
      "POST", "/v1/encyclopedia/animals/hai/editorial-review",
      FakeResponse::json(200, {{"animal_id", "hai"}, {"revision", 3}, {"decision", "approved"}}));
  server_.on("POST", "/v1/encyclopedia/animals/hai/editorial-publish",
             FakeResponse::json(200, record("hai", "Weißer Hai", 4, "published")));
  server_.hold("GET", "/v1/encyclopedia/animals/orca/quality");
  server_.hold("GET", "/v1/encyclopedia/animals/hai/quality");
  // Counts the quality answers the service reports, which tells the test when orca's answer has
  // been through the page even though nothing is shown.
  QSignalSpy checks(&page.service(),
                    &views::encyclopedia::EncyclopediaStudioService::qualityLoaded);
  question_answers_ = {true};
  select("orca");
  // Both publications are asked for by signal, each with its own revision, so two checks are on
  // their way at the same time.
  Q_EMIT page.editor()->actionRequested("orca", "publish", 4, "");
  ASSERT_TRUE(server_.wait_for_held(1));
  select("hai");
  Q_EMIT page.editor()->actionRequested("hai", "publish", 3, "");
  ASSERT_TRUE(server_.wait_for_held(2));
  server_.release(0);
  ASSERT_TRUE(kd::test::eventually([&] { return checks.count() == 1; },
                                   [] { QCoreApplication::processEvents(); }, 3s));
  // Orca's answer has a blocker but is no longer the one awaited. Shown now, it would read as a
  // refusal for hai.
  EXPECT_TRUE(boxes_.empty());
  server_.release(1);
  ASSERT_TRUE(settled());
  // One question for hai and none for orca, whose publication is given up.
  EXPECT_EQ(questions_.size(), 1u);
  const auto reviews = server_.requests_to("POST", "/v1/encyclopedia/animals/hai/editorial-review");
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0].json()["base_revision"], 3);
  EXPECT_EQ(server_.requests_to("POST", "/v1/encyclopedia/animals/hai/editorial-publish").size(),
            1u);
  EXPECT_TRUE(
      server_.requests_to("POST", "/v1/encyclopedia/animals/orca/editorial-review").empty());
  EXPECT_EQ(page.records().at("hai")["workflow_status"], "published");
}

TEST_F(EncyclopediaDashboardTest, APreviewForASpeciesNoLongerShownIsDropped) {
  Json orca = record("orca", "Schwertwal", 4);
  orca["title_image"] = {{"media_id", "t1"}, {"checksum", "aa"}, {"content_type", "image/png"}};
  Json hai = record("hai", "Weißer Hai", 3);
  // The same media id with another checksum, so hai has to ask for the image itself and cannot
  // reuse the one loaded for orca.
  hai["title_image"] = {{"media_id", "t1"}, {"checksum", "bb"}, {"content_type", "image/png"}};
  // A real picture, so that an empty preview at the end means the answer was dropped and not that
  // it could not be decoded.
  QImage picture(64, 40, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  picture.save(&buffer, "PNG");
  FakeResponse late = FakeResponse::text(200, png.toStdString(), "image/png");
  late.delay = 300ms;
  server_.enqueue("GET", "/v1/encyclopedia/media/t1", late);
  // The answers are used in order: the late picture goes to orca's request and the 404 to hai's. A
  // picture in the preview could therefore only be orca's.
  server_.enqueue("GET", "/v1/encyclopedia/media/t1", FakeResponse::json(404));
  auto& page = open(editor_capabilities(), Json::array({orca, hai}));
  select("orca");
  // Orca's request has to reach the server first, or hai would get the picture.
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  select("hai");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(
      kd::test::eventually([&] { return page.editor()->media_page()->previews_idle(); },
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 3s));
  EXPECT_EQ(page.editor()->animal_id(), "hai");
  EXPECT_TRUE(page.editor()->media_page()->preview_label()->pixmap().isNull());
  EXPECT_EQ(server_.requests_to("GET", "/v1/encyclopedia/media/t1").size(), 2u);
}

TEST_F(EncyclopediaDashboardTest, HistoryCompareRestoreAndTheMigrationReport) {
  auto& page = open();
  select("orca");
  const char* history = "/v1/encyclopedia/animals/orca/history";
  // The entries get poorer from one to the next: the second has an empty change and the third only
  // an action. The box then shows a general word for the action, a question mark for the actor and
  // nothing for the time.
  const Json three = {
      {"animal_id", "orca"},
      {"history",
       {{{"revision", 4},
         {"change", {{"action", "save"}, {"actor", "anna"}, {"timestamp", "2026-01-02"}}}},
        {{"revision", 3}, {"change", Json::object()}},
        {{"revision", 1}, {"change", {{"action", "create"}}}}}}};
  server_.on("GET", history, FakeResponse::json(200, three));
  page.history_button()->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(boxes_, std::vector<QString>{"Änderungsverlauf: r4 • save • anna • 2026-01-02\nr3 • "
                                         "Änderung • ? • \nr1 • create • ? • "});

  server_.on("GET", "/v1/encyclopedia/animals/orca/compare",
             FakeResponse::json(200, {{"from_revision", 4},
                                      {"to_revision", 1},
                                      {"changes", {{{"field", "names.german"}}}}}));
  // Picks by position in the offered list: 0 is revision 4 and 2 is revision 1, which become
  // from_revision and to_revision in that order.
  item_answers_ = {0, 2};
  boxes_.clear();
  page.compare_button()->click();
  ASSERT_TRUE(settled());
  const auto compares = server_.requests_to("GET", "/v1/encyclopedia/animals/orca/compare");
  ASSERT_EQ(compares.size(), 1u);
  EXPECT_EQ(compares[0].param("from_revision"), "4");
  EXPECT_EQ(compares[0].param("to_revision"), "1");
  EXPECT_EQ(boxes_, std::vector<QString>{"Vergleich r4 → r1: • names.german: geändert"});

  server_.on("POST", "/v1/encyclopedia/animals/orca/restore",
             FakeResponse::json(200, record("orca", "Schwertwal", 5)));
  // Position 1 is revision 3.
  item_answers_ = {1};
  question_answers_ = {true};
  page.restore_button()->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(questions_.back(),
            "Revision wiederherstellen: Revision 3 wird als neuer Entwurf angelegt. Fortfahren?");
  // revision is the one to bring back, base_revision the current one it is based on. The old
  // content becomes a new revision 5; the later ones are not removed.
  EXPECT_EQ(server_.requests_to("POST", "/v1/encyclopedia/animals/orca/restore")[0].json(),
            (Json{{"revision", 3}, {"base_revision", 4}}));
  EXPECT_EQ(page.records().at("orca")["revision"], 5);

  // Too few revisions for the mode: the history box instead.
  server_.on(
      "GET", history,
      FakeResponse::json(200, {{"history", {{{"revision", 5}, {"change", Json::object()}}}}}));
  boxes_.clear();
  page.compare_button()->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(boxes_, std::vector<QString>{"Änderungsverlauf: r5 • Änderung • ? • "});
  // A restore without any revision ends in the same box, with a sentence in place of the list.
  server_.on("GET", history, FakeResponse::json(200, {{"history", Json::array()}}));
  boxes_.clear();
  page.restore_button()->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(boxes_, std::vector<QString>{"Änderungsverlauf: Noch keine Revisionen vorhanden."});

  Json conflicts = Json::array();
  // More conflicts than the box lists: it ends with art_19, so 20 of the 25 are shown, while the
  // count above them still says 25.
  for (int i = 0; i < 25; ++i) {
    conflicts.push_back({{"animal_id", "art_" + std::to_string(i)}, {"source_kind", "seed"}});
  }
  // The summary names two of its figures; the ones left out are shown as 0.
  server_.on("GET", "/v1/encyclopedia/migration-report",
             FakeResponse::json(200, {{"summary", {{"processed", 30}, {"conflicts", 25}}},
                                      {"conflicts", conflicts}}));
  boxes_.clear();
  page.migration_button()->click();
  ASSERT_TRUE(settled());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(
      boxes_[0].startsWith("Migrationsbericht: Verarbeitete Quellen: 30\nImportierte "
                           "Tierprofile: 0\nImportierte Bilder: 0\nKonflikte: 25\nFehler: "
                           "0\n\nZur manuellen Prüfung erhalten:\n• art_0 (seed)\n"));
  EXPECT_TRUE(boxes_[0].endsWith("• art_19 (seed)"));
}

TEST_F(EncyclopediaDashboardTest, DeletionAsksAndClearsTheEditor) {
  auto& page = open();
  select("hai");
  // No answer is scripted, so the question counts as declined and nothing may be sent.
  page.delete_button()->click();
  EXPECT_EQ(questions_, std::vector<QString>{"Tierprofil löschen: Soll „Weißer Hai“ wirklich "
                                             "gelöscht werden?\n\nDer Datensatz und sein "
                                             "Revisionsverlauf werden in den wiederherstellbaren "
                                             "Server-Papierkorb verschoben. Verknüpfte "
                                             "Mediendateien bleiben erhalten."});
  EXPECT_TRUE(server_.requests().empty());
  server_.on("DELETE", "/v1/encyclopedia/animals/hai", FakeResponse::json(200, {{"id", "hai"}}));
  question_answers_ = {true};
  page.delete_button()->click();
  // Locked while the deletion is on its way, so it cannot be asked for twice.
  EXPECT_FALSE(page.delete_button()->isEnabled());
  ASSERT_TRUE(settled());
  // With the answer the species leaves the records, the list and the editor, and no other species
  // is selected in its place.
  EXPECT_FALSE(page.records().contains("hai"));
  EXPECT_EQ(page.species_list()->count(), 2);
  EXPECT_FALSE(page.editor()->record().has_value());
  EXPECT_EQ(page.editor()->title_label()->text(), "Keine Tierart ausgewählt.");
}

TEST_F(EncyclopediaDashboardTest, AFilterSelectsAListedSpeciesOnly) {
  // A page that was not opened has no rows, so the filter finds nothing to select.
  EncyclopediaDashboard fresh;
  fresh.apply_filter({{"filters", {{"animal_id", "orca"}}}});
  EXPECT_EQ(fresh.species_list()->currentRow(), -1);

  auto& page = open();
  page.search()->setText("wal");
  // The filter names a species that is not in the list: the search text and the missing selection
  // stay as they were.
  page.apply_filter({{"query", ""}, {"filters", {{"animal_id", "delfin"}}}});
  EXPECT_EQ(page.search()->text(), "wal");
  EXPECT_EQ(page.species_list()->currentRow(), -1);
  // A listed species is selected, and the filter's query replaces the text in the search field.
  page.apply_filter({{"query", "hai"}, {"filters", {{"animal_id", "hai"}}}});
  EXPECT_EQ(page.search()->text(), "hai");
  EXPECT_EQ(page.editor()->animal_id(), "hai");
}

TEST_F(EncyclopediaDashboardTest, TheGuestSendsNothingAndIsToldToSignIn) {
  open();  // the account's cache exists
  // The account's page is closed before the switch, so the guest gets a page of its own.
  page_.reset();
  sign_in_guest();
  server_.clear_requests();
  notices_.clear();
  EncyclopediaDashboard page;
  page.on_open();
  ASSERT_TRUE(finish(page.service()));
  EXPECT_TRUE(server_.requests().empty());
  // The account's cached species are not shown to the guest.
  EXPECT_EQ(page.species_list()->count(), 0);
  EXPECT_EQ(boxes_, std::vector<QString>{"Tier-Enzyklopädie: Keine KavoDrell-Sitzung gespeichert. "
                                         "Bitte erneut anmelden."});
  EXPECT_EQ(notices_.back(), "🔴 Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden.");
  // Sync stays usable, so the page can be loaded again after a sign-in.
  EXPECT_TRUE(page.sync_button()->isEnabled());
  EXPECT_FALSE(page.new_button()->isEnabled());
  EXPECT_FALSE(page.editor()->save_button()->isEnabled());
}

}  // namespace
}  // namespace kd::studio::test
