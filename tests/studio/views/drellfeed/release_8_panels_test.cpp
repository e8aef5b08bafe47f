/*
 * Checks two panels that fill a table from a fake server: one shows analytics and inbox rows, the
 * other editorial packages with their create and reject steps. A test registers routes, opens the
 * panel or triggers an action, and waits with settle on the panel's tasks before it reads cells or
 * counts requests. Prompts take their answer from text_answers_, so a text has to be queued before
 * the action that asks for it. The last tests control when answers arrive, to cover an outdated
 * answer and a panel that is destroyed during a call.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/views/drellfeed/release_8_panels.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::drellfeed::EditorialSuitePanel;
using views::drellfeed::SocialInsightsPanel;
using namespace std::chrono_literals;

// Reads a row from left to right. A cell without an item becomes an empty string, so in the checks
// it looks the same as a cell with an empty text.
QStringList row_of(const QTableWidget& table, int row) {
  QStringList cells;
  for (int column = 0; column < table.columnCount(); ++column) {
    const QTableWidgetItem* item = table.item(row, column);
    cells << (item ? item->text() : QString());
  }
  return cells;
}

// Each test builds its own panel; the fixture only provides the signed-in session.
class SocialPanelsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"social.read"});
  }
};

TEST_F(SocialPanelsTest, InsightsReadTheCacheOnOpenAndRefreshOnlyOnRequest) {
  // This answer has posts but neither totals nor cache_seconds, and the post has two metrics only.
  // The refresh route below is the opposite case, with totals and no posts.
  server_.on("GET", "/v1/social/analytics",
             FakeResponse::json(
                 200, {{"posts", Json::array({{{"platform", "instagram"},
                                               {"published_at", "2026-08-14T09:00:00+00:00"},
                                               {"text", "Mimi sucht ein Zuhause"},
                                               {"metrics", {{"likes", 0}, {"comments", 4}}}}})}}));
  server_.on("POST", "/v1/social/analytics/refresh",
             FakeResponse::json(200, {{"totals", {{"posts", 3}, {"likes", 12}, {"views", 900}}},
                                      {"cache_seconds", 300}}));
  server_.on("GET", "/v1/social/inbox",
             FakeResponse::json(200, {{"entries", Json::array({{{"platform", "facebook"},
                                                                {"created_at", "09:12"},
                                                                {"text", "Wie alt ist Mimi?"},
                                                                {"kind", "comment"}}})}}));
  SocialInsightsPanel panel;
  // The text shown before anything has been loaded.
  EXPECT_EQ(panel.summary()->text(), "Kennzahlen werden aus dem 5–10-Minuten-Cache geladen.");
  panel.on_open();
  ASSERT_TRUE(settle(panel.tasks()));
  // Missing totals give 0, a missing cache time 600.
  EXPECT_EQ(panel.summary()->text(), "0 Beiträge · 0 Likes · 0 Aufrufe · Cache 600 s");
  ASSERT_EQ(panel.table()->rowCount(), 1);
  // Likes is a real 0, while the last column is 0 because its metric is missing; the two look
  // alike in the table.
  EXPECT_EQ(row_of(*panel.table(), 0), (QStringList{"instagram", "2026-08-14T09:00:00+00:00",
                                                    "Mimi sucht ein Zuhause", "0", "4", "0"}));
  // Opening the panel must read only; the refresh is sent by the button.
  EXPECT_TRUE(server_.requests_to("POST", "/v1/social/analytics/refresh").empty());

  panel.refresh_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.summary()->text(), "3 Beiträge · 12 Likes · 900 Aufrufe · Cache 300 s");
  // The refresh answer has no posts, so the table is emptied instead of keeping the row of the
  // earlier load.
  EXPECT_EQ(panel.table()->rowCount(), 0);

  // Inbox rows replace the analytics rows.
  panel.on_open();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.inbox_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.summary()->text(),
            "1 abrufbare Kommentare/Nachrichten · nur mit Plattformfreigabe");
  ASSERT_EQ(panel.table()->rowCount(), 1);
  // The inbox shares the table with the analytics: two number columns stay blank and the last one
  // shows the kind of entry.
  EXPECT_EQ(row_of(*panel.table(), 0),
            (QStringList{"facebook", "09:12", "Wie alt ist Mimi?", "", "", "comment"}));
  // Unlike opening the panel, the inbox button asks the server for fresh data.
  EXPECT_EQ(server_.requests_to("GET", "/v1/social/inbox")[0].param("refresh"), "true");
  // One for each of the two on_open calls; refresh and inbox use paths of their own.
  EXPECT_EQ(server_.requests_to("GET", "/v1/social/analytics").size(), 2u);
}

TEST_F(SocialPanelsTest, TheSuiteShowsItsPackagesAndRunsTheirSteps) {
  // The first package has all shown fields, the second only an id and a title, which covers the
  // blanks for missing values.
  const Json suite = {
      {"packages", Json::array({{{"id", "ed-1"},
                                 {"title", "Sommerfest"},
                                 {"start_date", "2026-07-01"},
                                 {"end_date", "2026-07-28"},
                                 {"status", "draft"},
                                 {"approval_stage", "redaktion"},
                                 {"tasks", Json::array({{{"title", "a"}}, {{"title", "b"}}})},
                                 {"platform_variants",
                                  {{"instagram", {{"text", "x"}}}, {"facebook", {{"text", "y"}}}}}},
                                {{"id", "ed-2"}, {"title", "Winter"}}})}};
  server_.on("GET", "/v1/social/editorial-suite", FakeResponse::json(200, suite));
  server_.on("POST", "/v1/social/editorial-suite/packages",
             FakeResponse::json(200, {{"ok", true}}));
  server_.on("POST", "/v1/social/editorial-suite/packages/ed-2/reject",
             FakeResponse::json(200, {{"ok", true}}));
  EditorialSuitePanel panel;
  panel.on_open();
  ASSERT_TRUE(settle(panel.tasks()));
  ASSERT_EQ(panel.table()->rowCount(), 2);
  // Tasks appear as their number, 2, and the variants as their platform names joined with a comma;
  // the texts inside them are not shown.
  EXPECT_EQ(row_of(*panel.table(), 0),
            (QStringList{"Sommerfest", "2026-07-01 – 2026-07-28", "draft", "redaktion", "2",
                         "instagram, facebook"}));
  // Missing dates leave the bare dash between them, and missing tasks give a blank cell rather
  // than 0.
  EXPECT_EQ(row_of(*panel.table(), 1), (QStringList{"Winter", " – ", "", "", "", ""}));

  // Without a selected package nothing is sent.
  panel.package_action("submit");
  EXPECT_EQ(boxes_, std::vector<QString>{"Redaktionssuite: Bitte zuerst ein Paket auswählen."});

  // A create whose answer has no packages: one reload.
  text_answers_.push_back(QStringLiteral("  Herbst  "));
  panel.create_package();
  ASSERT_TRUE(settle(panel.tasks()));
  const auto created = server_.requests_to("POST", "/v1/social/editorial-suite/packages");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json()["title"], "Herbst");
  // A new package starts with a single variant, which takes the title as its text.
  EXPECT_EQ(created[0].json()["platform_variants"], (Json{{"instagram", {{"text", "Herbst"}}}}));
  EXPECT_FALSE(created[0].json().contains("id"));
  // One load from on_open and one after the creation, whose answer held no packages to show.
  EXPECT_EQ(server_.requests_to("GET", "/v1/social/editorial-suite").size(), 2u);

  // Reject: Cancel sends nothing, an empty OK sends "".
  panel.table()->setCurrentCell(1, 0);
  // Row 1 stands for the second package, so the selection leads to the id that the reject path
  // needs.
  EXPECT_EQ((*panel.selected_package())["id"], "ed-2");
  // No reply is queued here, so the prompt counts as cancelled. The next call gets an empty text,
  // which is a valid reply.
  panel.package_action("reject");
  text_answers_.push_back(QString());
  panel.package_action("reject");
  ASSERT_TRUE(settle(panel.tasks()));
  const auto rejected =
      server_.requests_to("POST", "/v1/social/editorial-suite/packages/ed-2/reject");
  // One request from two calls, and its empty reason shows that it came from the second.
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].json(), (Json{{"reason", ""}}));
  // The rejection also answers without packages and is followed by the third load.
  EXPECT_EQ(server_.requests_to("GET", "/v1/social/editorial-suite").size(), 3u);
}

// Each call runs under a key of its own; a panel that lives for the whole session keeps none of
// them once they have ended.
TEST_F(SocialPanelsTest, EndedCallsLeaveNoKeysBehind) {
  server_.on("GET", "/v1/social/analytics", FakeResponse::json(200, {{"posts", Json::array()}}));
  server_.on("POST", "/v1/social/analytics/refresh",
             FakeResponse::json(200, {{"totals", Json::object()}}));
  SocialInsightsPanel panel;
  panel.on_open();
  // The calls are started without waiting in between, so many are open at once.
  for (int call = 0; call < 20; ++call) panel.refresh_analytics();
  ASSERT_TRUE(settle(panel.tasks()));
  // None of the 20 calls was merged with another or dropped.
  EXPECT_EQ(server_.requests_to("POST", "/v1/social/analytics/refresh").size(), 20u);
  EXPECT_EQ(panel.tasks().key_count(), 0u);
}

// The suite's own answer never loads the suite again, also when it carries no packages.
TEST_F(SocialPanelsTest, ASuiteAnswerWithoutPackagesShowsAnEmptyTableAndLoadsNoMore) {
  server_.on("GET", "/v1/social/editorial-suite", FakeResponse::json(200));
  EditorialSuitePanel panel;
  // Three rows are set by hand, so that an emptied table can be told from one that was never
  // filled.
  panel.table()->setRowCount(3);
  panel.on_open();
  ASSERT_TRUE(settle(panel.tasks()));
  // A reload on missing packages is right after a change, but here it would answer itself with the
  // next load and never end.
  EXPECT_EQ(server_.requests_to("GET", "/v1/social/editorial-suite").size(), 1u);
  EXPECT_EQ(panel.table()->rowCount(), 0);
  EXPECT_TRUE(panel.packages().empty());
}

// A suite load sent before a new package's answer, answered after the reload that followed it,
// does not take the new package off the table again.
TEST_F(SocialPanelsTest, AnOlderSuiteAnswerDoesNotUndoAChange) {
  // Uses a title as the id too, so a package can be named by one word.
  const auto suite = [](std::initializer_list<const char*> titles) {
    Json packages = Json::array();
    for (const char* title : titles) packages.push_back({{"id", title}, {"title", title}});
    return Json{{"packages", packages}};
  };
  // The queued answer goes to the load sent first and lacks the new package; later loads get both.
  server_.enqueue("GET", "/v1/social/editorial-suite", FakeResponse::json(200, suite({"Sommer"})));
  server_.on("GET", "/v1/social/editorial-suite",
             FakeResponse::json(200, suite({"Sommer", "Herbst"})));
  server_.on("POST", "/v1/social/editorial-suite/packages",
             FakeResponse::json(200, {{"id", "Herbst"}}));
  server_.hold("GET", "/v1/social/editorial-suite");
  EditorialSuitePanel panel;
  panel.on_open();
  // Makes sure that the older load is held at index 0 before the creation sends its reload.
  ASSERT_TRUE(server_.wait_for_held(1));
  text_answers_.push_back(QStringLiteral("Herbst"));
  panel.create_package();
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  // The newer load is answered first and shows both packages.
  server_.release(1);
  ASSERT_TRUE(eventually([&] { return panel.table()->rowCount() == 2; }));
  // Now the older answer arrives with "Sommer" alone. The panel has to drop it, since it was sent
  // before the change.
  server_.release(0);
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.table()->rowCount(), 2);
  EXPECT_EQ(panel.packages().size(), 2u);
}

// A panel closed while the server holds its answer: the call ends and nothing is delivered.
TEST_F(SocialPanelsTest, APanelClosedDuringACallGetsNothing) {
  // Lets the test decide when the route answers. The handler waits on a copy of the shared future,
  // at most five seconds, so a failing test cannot block the server for good.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_.on("GET", "/v1/social/editorial-suite", [released](const kd::test::RecordedRequest&) {
    released.wait_for(5s);
    return FakeResponse::json(200, {{"packages", Json::array()}});
  });
  int delivered = 0;
  // The receiver of both connections lives longer than the panel, and both outcomes count, so a
  // late failure would be noticed just like a late result.
  QObject witness;
  auto panel = std::make_unique<EditorialSuitePanel>();
  QObject::connect(panel.get(), &EditorialSuitePanel::loaded, &witness, [&] { ++delivered; });
  QObject::connect(panel.get(), &EditorialSuitePanel::failed, &witness, [&] { ++delivered; });
  panel->on_open();
  // The call has to be at the server when the panel goes; otherwise there would be no open call to
  // end.
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  // The handler may wait for five seconds, so less than one shows that the destructor does not
  // wait for the answer.
  EXPECT_LT(duration_of([&] { panel.reset(); }), 1s);
  release.set_value();
  // Gives a delivery that is already queued the chance to run before the count is read.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace kd::studio::test
