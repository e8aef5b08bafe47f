/*
 * Runs the workflow dashboard against a fake server and checks what it shows, what it sends and
 * which signals it emits. The fixture scripts an answer for each of the seven GET routes; a test
 * may register a route again to replace its answer. The tests sign in before they build the page,
 * and after opening it or triggering a request they wait for the tasks concerned, because the
 * answers arrive asynchronously. Most expectations rest on the order and the fields of the five
 * queue items, which the tests share.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <string>
#include <vector>

#include "studio/views/common/tables.hpp"
#include "studio/views/workflows/calendar_panel.hpp"
#include "studio/views/workflows/governance_panel.hpp"
#include "studio/views/workflows/operations_panel.hpp"
#include "studio/views/workflows/partnership_panel.hpp"
#include "studio/views/workflows/planning_panel.hpp"
#include "studio/views/workflows/status_report_panel.hpp"
#include "studio/views/workflows/todo_panel.hpp"
#include "studio/views/workflows/workflow_dashboard.hpp"
#include "workflow_test.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::workflows::WorkflowDashboard;

const char* const kQueue = "/v1/workflows";

// Row order matters, as tests select by row and expect the first visible item to be current. Two
// items are open, and one each is in progress, completed and cancelled. The gaps are deliberate
// cases: w-3 has no source_type and an empty assignee object, several have no priority or date,
// and the last id is the number 5 instead of a text.
Json queue_items() {
  return Json::array({
      {{"id", "w-1"},
       {"source_type", "account"},
       {"title", "Konto von Anna freigeben"},
       {"status", "open"},
       {"priority", "high"},
       {"assignee", {{"name", "Max Muster"}}},
       {"updated_at", "2026-08-15T18:30:12.123456+02:00"},
       {"route", "members"}},
      {{"id", "w-2"},
       {"source_type", "finance_review"},
       {"title", "Beleg prüfen"},
       {"status", "in_progress"},
       {"priority", "urgent"},
       {"updated_at", "2026-08-14T09:05:00+00:00"}},
      {{"id", "w-3"}, {"title", "Ohne Art"}, {"status", "completed"}, {"assignee", Json::object()}},
      {{"id", "w-4"}, {"source_type", "ticket"}, {"title", "Ticket #12"}, {"status", "cancelled"}},
      {{"id", 5}, {"source_type", "meeting"}, {"title", "Protokoll Mai"}, {"status", "open"}},
  });
}

// The summary line is made from these numbers and not from the items: open 2 plus in_progress 1
// gives "3 aktiv", and unassigned 3 is shown as it stands although four of the items name no
// assignee.
Json queue_answer() {
  return Json{{"items", queue_items()},
              {"summary", {{"open", 2}, {"in_progress", 1}, {"unassigned", 3}, {"urgent", 1}}}};
}

class WorkflowDashboardTest : public WorkflowTest {
 protected:
  // The base fixture is set up first, so that the server is ready before routes are added. The
  // panels get answers without a body of their own and then add nothing to the badge, which lets a
  // test look at the queue's share alone.
  void SetUp() override {
    WorkflowTest::SetUp();
    server_.on("GET", kQueue, FakeResponse::json(200, queue_answer()));
    server_.on("GET", "/v1/governance/meetings", FakeResponse::json(200));
    server_.on("GET", "/v1/association/status-report", FakeResponse::json(200));
    server_.on("GET", "/v1/workflows/todos", FakeResponse::json(200));
    server_.on("GET", "/v1/calendar", FakeResponse::json(200));
    server_.on("GET", "/v1/operations/workspace", FakeResponse::json(200));
    server_.on("GET", "/v1/partnerships/workspace", FakeResponse::json(200));
  }

  // The page after its first opening, every tab loaded.
  void open(WorkflowDashboard& page) {
    page.on_open();
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on with a page that has not settled.
    ASSERT_TRUE(settle_all(page));
  }

  // Waits for the page's own tasks and those of its six panels, with the to-dos and the calendar
  // reached through the planning panel. A further panel that loads data must be added here, or
  // open() could return while its request is still running. The call names the base class because
  // this function hides the inherited one of the same name.
  static ::testing::AssertionResult settle_all(WorkflowDashboard& page) {
    return WorkflowTest::settle_all(
        {&page.tasks(), &page.governance_panel()->tasks(),
         &page.planning_panel()->todo_panel()->tasks(),
         &page.planning_panel()->calendar_panel()->tasks(), &page.status_report_panel()->tasks(),
         &page.operations_panel()->tasks(), &page.partnership_panel()->tasks()});
  }

  // Reads the rows the table holds after filtering, in their order. Going through cell_text makes
  // the numeric id 5 comparable as "5".
  static std::vector<QString> shown_ids(const WorkflowDashboard& page) {
    std::vector<QString> ids;
    for (const Json& item : page.table()->records()) {
      ids.push_back(views::common::cell_text(item["id"]));
    }
    return ids;
  }

  // Gives an empty text if nothing is selected, which is also what the filter test expects for an
  // empty table.
  static QString current_id(const WorkflowDashboard& page) {
    const auto item = page.table()->selected_record();
    return item ? views::common::cell_text((*item)["id"]) : QString();
  }

  // Counts the queue requests since the test began, whatever their parameters, so the first
  // opening already makes it 1.
  std::size_t queue_loads() const { return server_.requests_to("GET", kQueue).size(); }
};

TEST_F(WorkflowDashboardTest, BuildingSendsNothingAndTheFirstOpeningLoadsEveryTab) {
  sign_in_server({"*"});
  WorkflowDashboard page;
  // Gives any request that the constructor might have queued the chance to go out; without these
  // rounds the check for no requests could pass too early.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(page.summary_label()->text(), "Vorgänge werden geladen …");
  EXPECT_EQ(page.tabs()->count(), 6);
  // Qt takes a single ampersand in a tab text as a shortcut marker; the doubled one is displayed
  // as one character.
  EXPECT_EQ(page.tabs()->tabText(5), "Vereinsstatus && Export");

  open(page);
  for (const char* path : {kQueue, "/v1/governance/meetings", "/v1/workflows/todos", "/v1/calendar",
                           "/v1/operations/workspace", "/v1/partnerships/workspace",
                           "/v1/association/status-report"}) {
    EXPECT_EQ(server_.requests_to("GET", path).size(), 1u) << path;
  }
  const auto queue = server_.requests_to("GET", kQueue);
  EXPECT_EQ(queue[0].param("assigned"), "");
  // No status is sent even though the page starts with the active items only, because that filter
  // works on the loaded list.
  EXPECT_EQ(queue[0].param("item_status"), "");
  EXPECT_EQ(page.summary_label()->text(), "3 aktiv · 3 nicht zugewiesen · 1 mit hoher Priorität");
}

TEST_F(WorkflowDashboardTest, CellsOfEveryKindOfItem) {
  sign_in_server({"*"});
  WorkflowDashboard page;
  open(page);
  // The initial filter hides w-3 and w-4, so all five rows appear only after this change.
  page.status_filter()->setCurrentIndex(1);  // "Alle Status"
  // Shows the fallbacks: an unknown source type is shown capitalised, a missing one becomes
  // "Vorgang", a missing priority "Normal", and a missing or empty assignee a dash. Times are cut
  // to the minute without conversion: 18:30:12.123456+02:00 stays 18:30, and 09:05:00+00:00 stays
  // 09:05.
  const std::vector<std::vector<QString>> expected = {
      {"Kontofreigabe", "Konto von Anna freigeben", "Offen", "High", "Max Muster",
       "2026-08-15 18:30"},
      {"Finance_Review", "Beleg prüfen", "In Bearbeitung", "Urgent", "—", "2026-08-14 09:05"},
      {"Vorgang", "Ohne Art", "Erledigt", "Normal", "—", ""},
      {"Discord-Ticket", "Ticket #12", "Abgebrochen", "Normal", "—", ""},
      {"Sitzung / Protokoll", "Protokoll Mai", "Offen", "Normal", "—", ""},
  };
  // Must stop the test on a mismatch, since the loop uses the table's row numbers as indexes into
  // expected.
  ASSERT_EQ(page.table()->rowCount(), static_cast<int>(expected.size()));
  for (int row = 0; row < page.table()->rowCount(); ++row) {
    for (int col = 0; col < page.table()->columnCount(); ++col) {
      EXPECT_EQ(page.table()->item(row, col)->text(), expected[row][col]) << row << "/" << col;
    }
  }
}

TEST_F(WorkflowDashboardTest, StatusAndTypeFiltersWorkOnTheLoadedList) {
  sign_in_server({"*"});
  WorkflowDashboard page;
  open(page);
  struct Case {
    int status;
    int type;
    std::vector<QString> shown;
  };
  // Both filters apply together. Type 2 leaves only w-4, which is cancelled: with every status it
  // is shown, with the active ones the table is empty and nothing is selected.
  for (const Case& c : {
           Case{0, 0, {"w-1", "w-2", "5"}},                // active: open and in progress
           Case{1, 0, {"w-1", "w-2", "w-3", "w-4", "5"}},  // every status, cancelled included
           Case{2, 0, {"w-1", "5"}},
           Case{3, 0, {"w-2"}},
           Case{4, 0, {"w-3"}},
           Case{1, 2, {"w-4"}},  // "Discord-Ticket"
           Case{0, 2, {}},
       }) {
    page.status_filter()->setCurrentIndex(c.status);
    page.type_filter()->setCurrentIndex(c.type);
    EXPECT_EQ(shown_ids(page), c.shown) << c.status << "/" << c.type;
    EXPECT_EQ(current_id(page), c.shown.empty() ? QString() : c.shown.front());
  }
  // Still the one load from opening, after seven combinations of filters.
  EXPECT_EQ(queue_loads(), 1u);
  EXPECT_TRUE(page.tasks().idle());
}

TEST_F(WorkflowDashboardTest, TheAssignmentFilterAsksTheServer) {
  sign_in_server({"*"});
  WorkflowDashboard page;
  open(page);
  page.assigned_filter()->setCurrentIndex(1);
  // Waiting after each change keeps the two requests apart, so that loads[1] and loads[2] belong
  // to the first and the second change.
  ASSERT_TRUE(settle(page.tasks()));
  page.assigned_filter()->setCurrentIndex(0);
  ASSERT_TRUE(settle(page.tasks()));
  const auto loads = server_.requests_to("GET", kQueue);
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[1].param("assigned"), "unassigned");
  EXPECT_EQ(loads[2].param("assigned"), "");
}

TEST_F(WorkflowDashboardTest, ActionsNeedAnItemAndReloadOnlyOnSuccess) {
  sign_in_server({"*"});
  WorkflowDashboard page;
  // Before the first opening the table is empty, so the click ends in a message box and no
  // request.
  page.claim_button()->click();
  EXPECT_EQ(boxes_,
            (std::vector<QString>{"Workflow-Center: Bitte zuerst einen Vorgang auswählen."}));
  EXPECT_TRUE(server_.requests().empty());
  boxes_.clear();

  open(page);
  // The first row, w-1, is current after opening, which is why the claim goes to its path. Success
  // reloads the queue and raises the count from 1 to 2; the refused completion below leaves it at
  // 2.
  server_.on("POST", "/v1/workflows/w-1/claim", FakeResponse::json(200, {{"ok", true}}));
  page.claim_button()->click();
  ASSERT_TRUE(settle(page.tasks()));
  const auto claims = server_.requests_to("POST", "/v1/workflows/w-1/claim");
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].json(), (Json{{"note", ""}}));
  EXPECT_EQ(queue_loads(), 2u);

  server_.on("POST", "/v1/workflows/w-1/complete", refusal("Nur Zuständige dürfen abschließen."));
  page.complete_button()->click();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{"Workflow-Center: Die Aktion konnte nicht ausgeführt "
                                          "werden:\n\nNur Zuständige dürfen abschließen."}));
  EXPECT_EQ(queue_loads(), 2u);
}

TEST_F(WorkflowDashboardTest, AFailedLoadKeepsWhatWasShown) {
  sign_in_server({"*"});
  WorkflowDashboard page;
  open(page);
  // Attached after opening, so that the signals of the first loads are not counted.
  QSignalSpy badges(&page, &WorkflowDashboard::badge_changed);
  server_.on("GET", kQueue, refusal("Wartung"));
  page.refresh_button()->click();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "Workflow-Center: Die Vorgänge konnten nicht geladen werden:\n\nWartung"}));
  EXPECT_EQ(page.summary_label()->text(), "3 aktiv · 3 nicht zugewiesen · 1 mit hoher Priorität");
  EXPECT_EQ(page.table()->rowCount(), 3);
  EXPECT_EQ(badges.count(), 0);
}

TEST_F(WorkflowDashboardTest, TheSourceOpensByItsRoute) {
  sign_in_server({"*"});
  WorkflowDashboard page;
  open(page);
  QSignalSpy routes(&page, &WorkflowDashboard::navigation_requested);
  page.source_button()->click();
  // Under the initial filter row 1 is w-2. Neither the button nor the double click may emit a
  // signal for it, so the count stays at the one from w-1.
  page.table()->selectRow(1);  // no route
  page.source_button()->click();
  Q_EMIT page.table()->cellDoubleClicked(1, 0);
  ASSERT_EQ(routes.count(), 1);
  EXPECT_EQ(routes[0][0].toString(), "members");
}

TEST_F(WorkflowDashboardTest, ANavigationContextChoosesTabStatusAndItem) {
  sign_in_server({"*"});
  WorkflowDashboard page;
  open(page);
  QTabWidget* inner = page.planning_panel()->inner_tabs();
  struct Case {
    Json filters;
    int tab;
    int inner;
    int status;
    QString current;
  };
  // The cases run on one page and build on each other. The inner tab moves to 1 with "calendar"
  // and stays there; status "open" sets index 2, "cancelled" leaves it unchanged, and "completed"
  // sets 4, which the empty filters keep. The outer tab is not kept: without a known tab it goes
  // back to 0. Reordering the cases would change the expected values.
  for (const Case& c : {
           Case{{{"tab", "governance"}}, 1, 0, 0, "w-1"},
           Case{{{"tab", "calendar"}}, 2, 1, 0, "w-1"},
           Case{{{"tab", "todos"}}, 2, 1, 0, "w-1"},  // the inner tab stays
           Case{{{"tab", "operations"}}, 3, 1, 0, "w-1"},
           Case{{{"tab", "partnerships"}}, 4, 1, 0, "w-1"},
           Case{{{"tab", "unknown"}}, 0, 1, 0, "w-1"},
           Case{{{"status", "open"}, {"item_id", "5"}}, 0, 1, 2, "5"},
           Case{{{"status", "cancelled"}}, 0, 1, 2, "w-1"},
           // Hidden by the status filter: the first row stays selected.
           Case{{{"status", "completed"}, {"item_id", "w-1"}}, 0, 1, 4, "w-3"},
           Case{Json::object(), 0, 1, 4, "w-3"},
       }) {
    const std::size_t before = queue_loads();
    page.apply_filter(Json{{"filters", c.filters}});
    ASSERT_TRUE(settle(page.tasks()));
    EXPECT_EQ(page.tabs()->currentIndex(), c.tab) << c.filters.dump();
    EXPECT_EQ(inner->currentIndex(), c.inner) << c.filters.dump();
    EXPECT_EQ(page.status_filter()->currentIndex(), c.status) << c.filters.dump();
    EXPECT_EQ(current_id(page), c.current) << c.filters.dump();
    // Each context loads the queue exactly once, even one that only switches the tab.
    EXPECT_EQ(queue_loads(), before + 1);
  }
  page.apply_filter(Json{{"query", "egal"}});
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(page.tabs()->currentIndex(), 0);
}

// 2 open and 1 in-progress items, 1 meeting in review, 4 active to-dos and 2 entries on the day,
// 5 upcoming operations and no open request: 15, and 15 still after the meetings fail to load.
TEST_F(WorkflowDashboardTest, TheBadgeSumsTheQueueAndEveryPanel) {
  server_.on("GET", "/v1/governance/meetings",
             FakeResponse::json(200, {{"summary", {{"review", 1}}}}));
  server_.on("GET", "/v1/workflows/todos", FakeResponse::json(200, {{"summary", {{"active", 4}}}}));
  server_.on("GET", "/v1/calendar",
             FakeResponse::json(200, {{"items", Json::array({{{"id", "c-1"}}, {{"id", "c-2"}}})}}));
  server_.on("GET", "/v1/operations/workspace",
             FakeResponse::json(200, {{"summary", {{"upcoming", 5}}}}));
  server_.on("GET", "/v1/partnerships/workspace",
             FakeResponse::json(200, {{"summary", {{"open_requests", 0}}}}));
  sign_in_server({"*"});
  WorkflowDashboard page;
  // Must be attached before opening to catch the signal of each load. The partnerships add 0 and
  // still count among the six, so a signal follows a load and not just a changed sum.
  QSignalSpy badges(&page, &WorkflowDashboard::badge_changed);
  open(page);
  // The queue, the meetings, the to-dos, the calendar, the operations and the partnerships.
  ASSERT_EQ(badges.count(), 6);
  EXPECT_EQ(badges.last()[0].toLongLong(), 15);
  EXPECT_EQ(page.badge(), 15);

  server_.on("GET", "/v1/governance/meetings", refusal("Wartung"));
  page.governance_panel()->refresh();
  ASSERT_TRUE(settle(page.governance_panel()->tasks()));
  EXPECT_EQ(badges.count(), 6);
  // The failed load emits nothing, so another panel is reloaded to have the sum sent again. It
  // would be 14 if the failure had reset the meetings' share of 1.
  page.operations_panel()->refresh();
  ASSERT_TRUE(settle(page.operations_panel()->tasks()));
  ASSERT_EQ(badges.count(), 7);
  EXPECT_EQ(badges.last()[0].toLongLong(), 15);
}

// Counts come from outside: one that is no whole count (beyond every exact integer, negative, a
// float) counts as 0 or as its whole value, a text of digits as its number, and a badge beyond what
// an int holds stops there instead of wrapping round.
TEST_F(WorkflowDashboardTest, CountsOutsideTheirRangeNeverOverflow) {
  struct Case {
    Json open;
    const char* summary;
    long long badge;
  };
  // The third number is 2^32 + 1, which would wrap to 1 in 32 bits; the label shows it in full
  // while the badge stops at 2147483647. The summary has no in_progress, so the active count is
  // the open count alone.
  const std::vector<Case> cases = {
      {Json(1e300), "0 aktiv", 0},
      {Json(-1), "0 aktiv", 0},
      {Json(4294967297LL), "4294967297 aktiv", 2147483647},
      {Json("7"), "7 aktiv", 7},
      {Json(2.0), "2 aktiv", 2},
      {Json("7 Stück"), "0 aktiv", 0},
  };
  sign_in_server({"*"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open.dump());
    server_.on(
        "GET", kQueue,
        FakeResponse::json(200, {{"items", Json::array()}, {"summary", {{"open", c.open}}}}));
    // A new page for each case keeps a count from the case before from passing as the result.
    WorkflowDashboard page;
    QSignalSpy badges(&page, &WorkflowDashboard::badge_changed);
    open(page);
    EXPECT_TRUE(page.summary_label()->text().startsWith(c.summary))
        << page.summary_label()->text().toStdString();
    // Guards the next line, as last() needs at least one recorded signal. The last one is read
    // because only after all loads does it hold the whole sum.
    ASSERT_FALSE(badges.isEmpty());
    EXPECT_EQ(badges.last()[0].toLongLong(), c.badge);
  }
}

}  // namespace
}  // namespace kd::studio::test
