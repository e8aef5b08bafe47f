/*
 * Drives a CommunicationsDashboard against a fake HTTP server and checks both what it shows and
 * what it sends. The fixture registers one canned workspace answer and a successful run creation,
 * and single tests register the same method and path again to change the answer. Page actions run
 * as tasks, so a test clicks, waits with settle() and only then looks at widgets, at the requests
 * recorded in server_ or at the message boxes collected in boxes_. Request counts are taken after
 * clear_requests(), which keeps the load made on opening out of them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../page_test.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/communications/communications_dashboard.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::communications::CommunicationsDashboard;
using namespace std::chrono_literals;

const char* const kWorkspace = "/v1/communications";
const char* const kRuns = "/v1/communications/runs";

// The sample data holds the edge cases the tests lean on: run-1 has a null campaign while run-2
// lacks both package keys and has no destinations, ed-2 has no title, and the queued retry has 0
// attempts. Row and combo box indexes in the tests follow the order of these arrays.
Json workspace() {
  return Json{
      {"runs", Json::array({{{"id", "run-1"},
                             {"title", "Sommerfest"},
                             {"status", "draft"},
                             {"destinations", {"social", "orvane"}},
                             {"editorial_package_id", "ed-1"},
                             {"media_campaign_id", nullptr}},
                            {{"id", "run-2"},
                             {"title", "Spendenaufruf"},
                             {"status", "failed"},
                             {"destinations", Json::array()}}})},
      {"editorial_packages",
       Json::array({{{"id", "ed-1"}, {"title", "Sommerfest-Texte"}}, {{"id", "ed-2"}}})},
      {"media_campaigns",
       Json::array({{{"id", "mc-1"}, {"title", "Plakate"}}, {{"id", "mc-2"}, {"title", "Reels"}}})},
      {"connectors", Json::array({{{"name", "Instagram"},
                                   {"status", "ok"},
                                   {"checked_at", "2026-08-14T09:00:00"},
                                   {"detail", ""}}})},
      {"events", Json::array({{{"at", "2026-08-14T09:01:00"},
                               {"kind", "run.created"},
                               {"run_id", "run-1"},
                               {"actor", "max"},
                               {"detail", "angelegt"}}})},
      {"retry_queue", Json::array({{{"run_id", "run-2"},
                                    {"destination", "orvane"},
                                    {"attempts", 0},
                                    {"last_error", "Zeitüberschreitung"}}})},
      {"social_cache_seconds", 900},
  };
}

class CommunicationsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The sign-in and both answers have to be in place before a page opens, because on_open()
    // already starts the load.
    sign_in_server({"communications.read"});
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
    server_.on("POST", kRuns, FakeResponse::json(200, {{"id", "run-3"}}));
  }

  // Returns a page whose first load has finished, so its tables and boxes are filled. The check is
  // an EXPECT because ASSERT macros can't be used in a function that returns a value.
  std::unique_ptr<CommunicationsDashboard> open_page() {
    auto page = std::make_unique<CommunicationsDashboard>();
    page->on_open();
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }

  // The payload of the one run created.
  Json created(CommunicationsDashboard& page) {
    // Drops earlier requests, so the counts below cover this click alone and the helper can be
    // called repeatedly in one test.
    server_.clear_requests();
    page.create_button()->click();
    EXPECT_TRUE(settle(page.tasks()));
    const auto posted = server_.requests_to("POST", kRuns);
    EXPECT_EQ(posted.size(), 1u);
    // A successful creation is followed by exactly one reload of the workspace.
    EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
    // A failed EXPECT doesn't stop the function, and front() on an empty vector is undefined,
    // hence the null Json when nothing was posted.
    return posted.empty() ? Json() : posted.front().json();
  }

  // Reads a table row as text, left to right. Each cell is dereferenced without a check, so the
  // table must hold an item in every column, also where the text is empty.
  static QStringList row(const views::common::RecordTable& table, int row) {
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column) {
      cells.append(table.item(row, column)->text());
    }
    return cells;
  }
};

TEST_F(CommunicationsTest, TheWorkspaceFillsTablesBoxesAndNote) {
  auto page = open_page();
  EXPECT_TRUE(boxes_.empty());
  // The package column shows the id, not the title "Sommerfest-Texte". A null campaign here and
  // the missing keys of run-2 below both end up as empty cells.
  EXPECT_EQ(row(*page->runs_table(), 0),
            (QStringList{"Sommerfest", "draft", "social, orvane", "ed-1", "", "run-1"}));
  EXPECT_EQ(row(*page->runs_table(), 1),
            (QStringList{"Spendenaufruf", "failed", "", "", "", "run-2"}));
  EXPECT_EQ(row(*page->connectors_table(), 0),
            (QStringList{"Instagram", "ok", "2026-08-14T09:00:00", ""}));
  EXPECT_EQ(row(*page->events_table(), 0),
            (QStringList{"2026-08-14T09:01:00", "run.created", "run-1", "max", "angelegt"}));
  // No attempts yet: an empty cell.
  EXPECT_EQ(row(*page->queue_table(), 0),
            (QStringList{"run-2", "orvane", "", "Zeitüberschreitung"}));
  // A package without a title shows its id.
  ASSERT_EQ(page->editorial_box()->count(), 2);
  EXPECT_EQ(page->editorial_box()->itemText(1), "ed-2");
}

// Seconds become whole minutes, rounded down: 900 / 60 is 15, and 959 / 60 is 15 as well, with 59
// seconds dropped. Absent, zero and out-of-range values of either sign fall back to 600 seconds,
// which gives 10.
TEST_F(CommunicationsTest, TheNoteCountsMinutesWith600SecondsWhenAbsentOrZero) {
  struct Case {
    Json seconds;  // null: absent
    const char* minutes;
  };
  // A value past what a whole number holds counts as none.
  for (const Case& c : {Case{nullptr, "10"}, Case{0, "10"}, Case{900, "15"}, Case{959, "15"},
                        Case{1e29, "10"}, Case{-1e29, "10"}}) {
    SCOPED_TRACE(c.seconds.dump());
    Json answer = workspace();
    // The null case removes the key altogether, so it tests a missing field and not a field sent
    // as null.
    if (c.seconds.is_null()) {
      answer.erase("social_cache_seconds");
    } else {
      answer["social_cache_seconds"] = c.seconds;
    }
    server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
    // Each case opens a new page, so its note can't be left over from the case before.
    auto page = open_page();
    EXPECT_EQ(page->note()->text(),
              QString("Social-Kennzahlen werden alle %1 Minuten aktualisiert; Ausfälle bleiben in "
                      "der Warteschlange nachvollziehbar.")
                  .arg(c.minutes));
  }
}

TEST_F(CommunicationsTest, ARunCarriesBothSubPayloadsWhateverIsTicked) {
  auto page = open_page();
  page->title_field()->setText("  Sommerfest 2026  ");
  page->social_text()->setPlainText("  Kommt alle!  ");
  // Index 1 is mc-2. The editorial box is left alone and supplies its first entry, ed-1.
  page->media_box()->setCurrentIndex(1);

  // Everything as it starts: both destinations, Instagram only, the run title for Orvane.
  Json payload = created(*page);
  // Titles and texts arrive trimmed. The one social text feeds the platform texts as well as the
  // summary and body for Orvane, whose source_id is the campaign and not the editorial package.
  EXPECT_EQ(payload, (Json{{"title", "Sommerfest 2026"},
                           {"editorial_package_id", "ed-1"},
                           {"media_campaign_id", "mc-2"},
                           {"destinations", {"social", "orvane"}},
                           {"social_payload",
                            {{"title", "Sommerfest 2026"},
                             {"platforms", {"instagram"}},
                             {"texts", {{"instagram", "Kommt alle!"}}},
                             {"editorial_package_id", "ed-1"}}},
                           {"orvane_payload",
                            {{"kind", "content"},
                             {"source_id", "mc-2"},
                             {"title", "Sommerfest 2026"},
                             {"summary", "Kommt alle!"},
                             {"body", "Kommt alle!"}}}}));

  // "Social Hub" unticked: only orvane, the social payload still goes along.
  page->social_target()->setChecked(false);
  page->platform("tiktok")->setChecked(true);
  // A title of its own replaces the run title for Orvane, again trimmed.
  page->orvane_title()->setText(" Fest ");
  payload = created(*page);
  EXPECT_EQ(payload["destinations"], Json({"orvane"}));
  EXPECT_EQ(payload["social_payload"]["platforms"], Json({"instagram", "tiktok"}));
  // The text was typed before the first creation, so this also shows that a successful creation
  // and its reload leave it in the form.
  EXPECT_EQ(payload["social_payload"]["texts"],
            (Json{{"instagram", "Kommt alle!"}, {"tiktok", "Kommt alle!"}}));
  EXPECT_EQ(payload["orvane_payload"]["title"], "Fest");

  // No platform and no destination ticked.
  for (const char* key : {"instagram", "facebook", "tiktok"})
    page->platform(key)->setChecked(false);
  page->orvane_target()->setChecked(false);
  payload = created(*page);
  // With nothing ticked the fields are still sent, as an empty array or object and not as null,
  // and the page raises no message box.
  EXPECT_EQ(payload["destinations"], Json::array());
  EXPECT_EQ(payload["social_payload"]["platforms"], Json::array());
  EXPECT_EQ(payload["social_payload"]["texts"], Json::object());
  EXPECT_TRUE(payload.contains("orvane_payload"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CommunicationsTest, BeforeTheFirstLoadARunCarriesNullPackages) {
  // on_open() isn't called, so both boxes are still empty and the ids must be sent as null, not as
  // empty strings.
  CommunicationsDashboard page;
  const Json payload = created(page);
  EXPECT_TRUE(payload["editorial_package_id"].is_null());
  EXPECT_TRUE(payload["media_campaign_id"].is_null());
  EXPECT_TRUE(payload["orvane_payload"]["source_id"].is_null());
  EXPECT_TRUE(payload["social_payload"]["editorial_package_id"].is_null());
}

// The summary counts code points: an umlaut and an emoji outside the basic plane count once, and
// a surrogate pair is never split.
TEST_F(CommunicationsTest, TheSummaryIsTheFirst320CodePoints) {
  struct Case {
    const char* name;
    QString text;
    QString summary;
  };
  // One code point but two UTF-16 units, so QString::size() counts it as 2.
  const QString paw = QString::fromUtf8("🐾");
  const QString a318(318, 'a');
  // The first summary is 318 + 1 + 1 = 320 code points but 321 QString units, so a cut by units
  // would split the emoji. In the second, "äa" already fills places 319 and 320 and the emoji
  // drops out whole.
  const std::vector<Case> cases = {
      {"umlaut and emoji as the 319th and 320th", a318 + "ä" + paw + QString(180, 'b'),
       a318 + "ä" + paw},
      {"emoji as the 321st", a318 + "äa" + paw + QString(179, 'b'), a318 + "äa"},
      {"emoji as the 320th, nothing after it", QString(319, 'a') + paw, QString(319, 'a') + paw},
      {"shorter than 320", QString::fromUtf8("Tierschutz 🐾 ä"),
       QString::fromUtf8("Tierschutz 🐾 ä")},
  };
  auto page = open_page();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page->social_text()->setPlainText(c.text);
    const Json payload = created(*page);
    EXPECT_EQ(QString::fromStdString(payload["orvane_payload"]["summary"].get<std::string>()),
              c.summary);
    // Only the summary is shortened; the body carries the full text.
    EXPECT_EQ(QString::fromStdString(payload["orvane_payload"]["body"].get<std::string>()), c.text);
  }
  EXPECT_EQ(CommunicationsDashboard::first_code_points(QString(500, 'x'), 320).size(), 320);
}

// The selection follows the id, not the position or title: ed-2 moves from index 1 to 0 and is
// renamed, yet stays chosen. Keeping the index would pick ed-1 and mc-1. When the chosen id is
// gone, as with mc-2, the first entry takes over, here mc-3.
TEST_F(CommunicationsTest, AChosenPackageStaysChosenAcrossALoad) {
  auto page = open_page();
  page->editorial_box()->setCurrentIndex(1);  // ed-2
  page->media_box()->setCurrentIndex(1);      // mc-2
  Json answer = workspace();
  // ed-2 moved to the front; mc-2 is no longer offered.
  answer["editorial_packages"] = Json::array(
      {{{"id", "ed-2"}, {"title", "Neu"}}, {{"id", "ed-1"}}, {{"id", "ed-3"}, {"title", "X"}}});
  answer["media_campaigns"] = Json::array({{{"id", "mc-3"}, {"title", "Flyer"}}, {{"id", "mc-1"}}});
  server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
  page->refresh_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->editorial_box()->currentText(), "Neu");
  EXPECT_EQ(page->media_box()->currentText(), "Flyer");
  const Json payload = created(*page);
  EXPECT_EQ(payload["editorial_package_id"], "ed-2");
  EXPECT_EQ(payload["media_campaign_id"], "mc-3");
}

TEST_F(CommunicationsTest, ExecuteAndRetryActOnTheCurrentRun) {
  server_.on("POST", "/v1/communications/runs/run-2/execute", FakeResponse::json(200));
  server_.on("POST", "/v1/communications/runs/run-2/retry", FakeResponse::json(200));
  auto page = open_page();
  // Without this the load from opening would still be recorded and the check for no requests would
  // fail.
  server_.clear_requests();
  // Without a selected run nothing happens.
  page->execute_button()->click();
  page->retry_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty());

  page->runs_table()->selectRow(1);
  page->execute_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  // Executing reloads the workspace, so the row is selected again before the retry.
  page->runs_table()->selectRow(1);
  page->retry_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(server_.requests_to("POST", "/v1/communications/runs/run-2/execute").size(), 1u);
  EXPECT_EQ(server_.requests_to("POST", "/v1/communications/runs/run-2/retry").size(), 1u);
  // One reload after each of the two actions.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 2u);
  EXPECT_TRUE(boxes_.empty());
}

// Two different actions on one run reach the server in the order made: the second is sent only
// once the first has been answered, however slow that is.
TEST_F(CommunicationsTest, TwoActionsOnOneRunArriveInTheOrderMade) {
  // The handlers refer to these locals, so the requests must be settled before the test ends. The
  // mutex guards the list between the handlers and the final check.
  std::mutex mutex;
  std::vector<std::string> events;
  const auto note = [&](const std::string& event) {
    const std::lock_guard lock(mutex);
    events.push_back(event);
  };
  server_.on("POST", "/v1/communications/runs/run-2/execute",
             [&](const kd::test::RecordedRequest&) {
               note("execute");
               // Holds the first answer back long enough that a retry sent without waiting would
               // be noted before "execute answered".
               std::this_thread::sleep_for(300ms);
               note("execute answered");
               return FakeResponse::json(200);
             });
  server_.on("POST", "/v1/communications/runs/run-2/retry", [&](const kd::test::RecordedRequest&) {
    note("retry");
    return FakeResponse::json(200);
  });
  auto page = open_page();
  page->runs_table()->selectRow(1);
  page->execute_button()->click();
  // Clicked without settling in between, so the retry is requested while the execute is still
  // pending.
  page->retry_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  const std::lock_guard lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"execute", "execute answered", "retry"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CommunicationsTest, ARefusedRunShowsTheServersTextAndKeepsTheForm) {
  server_.on("POST", kRuns, FakeResponse::json(422, {{"detail", "Kein freigegebenes Paket."}}));
  auto page = open_page();
  page->title_field()->setText("Sommerfest");
  server_.clear_requests();
  page->create_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Connected Communications: "));
  EXPECT_TRUE(boxes_[0].contains("Kein freigegebenes Paket."));
  // A refused creation triggers no reload, so the typed title and the two rows from the first load
  // stay as they were.
  EXPECT_TRUE(server_.requests_to("GET", kWorkspace).empty());
  EXPECT_EQ(page->title_field()->text(), "Sommerfest");
  EXPECT_EQ(page->runs_table()->rowCount(), 2);
}

}  // namespace
}  // namespace kd::studio::test
