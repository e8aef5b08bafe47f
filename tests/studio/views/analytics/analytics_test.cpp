/*
 * Checks how the analytics page turns one workspace answer into its info line, its tables of
 * figures and reports, and the drill-down text. Each test creates the page signed in, queues an
 * answer, opens the page and waits for its tasks before reading the widgets. Selecting a figure
 * drives the drill-down, and exporting a report sends a POST, loads the workspace again and ends
 * in a message box. The expected cells depend on the sample answer, so the two have to be changed
 * together.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "../page_test.hpp"
#include "../workspace_test_support.hpp"
#include "studio/views/analytics/analytics_dashboard.hpp"
#include "studio/views/common/record_tabs.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::RemoteWorkspace;
using views::analytics::AnalyticsDashboard;

const char* const kWorkspace = "/v1/analytics";

Json workspace() {
  // The three figures differ in what they lack. The first has a null goal and progress, the second
  // a progress of 0, an empty drill-down and no formula, and the third has neither source, formula
  // nor drill-down. Whole and decimal numbers are mixed because the page must show them as sent.
  return {
      {"generated_at", "2026-03-05T14:07:31+00:00"},
      {"source_fingerprint", "9f86d081884c"},
      {"metrics", Json::array({{{"label", "Aktive Mitglieder"},
                                {"value", 12},
                                {"goal", nullptr},
                                {"goal_progress", nullptr},
                                {"source", "membership"},
                                {"formula", "count(active)"},
                                {"drilldown", Json::array({{{"name", "Anna"}, {"seit", 2019}},
                                                           {{"name", "Jörg"}, {"aktiv", true}}})}},
                               {{"label", "Spendenquote"},
                                {"value", 12.0},
                                {"goal", {{"value", 100}}},
                                {"goal_progress", 0},
                                {"source", "finance"},
                                {"drilldown", Json::array()}},
                               {{"label", "Vermittlungen"},
                                {"value", 85.5},
                                {"goal", {{"value", 50.0}}},
                                {"goal_progress", 24.5}}})},
      {"exports", Json::array({{{"created_at", "2026-03-01T08:00:00+00:00"},
                                {"created_by", "max"},
                                {"source_fingerprint", "abc"},
                                {"id", 7}}})}};
}

class AnalyticsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"analytics.read"}, {"board"});
    page_ = RemoteWorkspace::create<AnalyticsDashboard>();
  }
  // The page is destroyed while the base fixture is still intact, since it was created on top of
  // it.
  void TearDown() override {
    page_.reset();
    PageTest::TearDown();
  }

  // Each call queues one answer for one load, so a test can load twice with different data. A
  // failed ASSERT here leaves only this helper, not the test that called it.
  void load(const Json& answer) {
    server_.enqueue("GET", kWorkspace, FakeResponse::json(200, answer));
    page_->on_open();
    ASSERT_TRUE(settle(page_->tasks()));
  }

  std::unique_ptr<AnalyticsDashboard> page_;
};

TEST_F(AnalyticsTest, FiguresShowNumbersAsSentAndADashForNoGoalOrNoProgress) {
  EXPECT_EQ(
      page_->info_label()->text(),
      "Kennzahlen werden mit Formel, Datenquelle und reproduzierbarem Fingerprint berechnet.");
  load(workspace());
  EXPECT_EQ(page_->info_label()->text(),
            "Stand 2026-03-05T14:07:31+00:00 · Daten-Fingerprint 9f86d081884c");
  const auto* figures = page_->figures();
  EXPECT_EQ(headers_of(figures),
            QStringList({"Kennzahl", "Wert", "Ziel", "Fortschritt", "Datenquelle", "Formel"}));
  EXPECT_EQ(row_of(figures, 0),
            QStringList({"Aktive Mitglieder", "12", "-", "-", "membership", "count(active)"}));
  // The value 12.0 keeps its decimal and the goal 100 gets none. A progress of 0 shows the same
  // dash as null, while the missing formula gives an empty cell.
  EXPECT_EQ(row_of(figures, 1), QStringList({"Spendenquote", "12.0", "100", "-", "finance", ""}));
  EXPECT_EQ(row_of(figures, 2), QStringList({"Vermittlungen", "85.5", "50.0", "24.5", "", ""}));
  EXPECT_EQ(row_of(page_->reports(), 0),
            QStringList({"2026-03-01T08:00:00+00:00", "max", "abc", "7"}));
  EXPECT_EQ(page_->tabs()->tabText(1), "Drill-down");
}

TEST_F(AnalyticsTest, TheDrilldownOfTheSelectedFigure) {
  load(workspace());
  // Each record becomes one line of JSON with its keys in the order sent and the umlaut unescaped,
  // and a blank line separates the records.
  page_->figures()->selectRow(0);
  EXPECT_EQ(page_->drilldown()->toPlainText(),
            "{\"name\": \"Anna\", \"seit\": 2019}\n\n{\"name\": \"Jörg\", \"aktiv\": true}");
  page_->figures()->selectRow(1);
  EXPECT_EQ(page_->drilldown()->toPlainText(), "Keine sichtbaren Detaildaten.");
  // The page does not switch to the tab by itself.
  EXPECT_EQ(page_->tabs()->currentIndex(), 0);
}

TEST_F(AnalyticsTest, AnAnswerWithoutListsOrKeysEmptiesTheTablesAndShowsDashes) {
  // The full answer is loaded first, so the empty tables below prove that old rows are removed and
  // not merely that none were added.
  load(workspace());
  load(Json::object());
  EXPECT_EQ(page_->info_label()->text(), "Stand - · Daten-Fingerprint -");
  EXPECT_EQ(page_->figures()->rowCount(), 0);
  EXPECT_EQ(page_->reports()->rowCount(), 0);
}

TEST_F(AnalyticsTest, EachBoardReportReloadsTheListThenConfirms) {
  load(workspace());
  server_.on("POST", "/v1/analytics/exports", FakeResponse::json(200, {{"id", 8}}));
  // A standing answer, because each export loads the list again. It is set after the first load,
  // which used the queued one.
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  button_of(*page_, "Vorstandsbericht exportieren")->click();
  // The second click comes before anything has settled, so two exports are under way at once and
  // neither may be dropped.
  button_of(*page_, "Vorstandsbericht exportieren")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(server_.requests_to("POST", "/v1/analytics/exports").size(), 2u);
  // One load from opening the page and one after each of the two exports make three.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 3u);
  EXPECT_EQ(boxes_, std::vector<QString>(2,
                                         "KavoDrell: Reproduzierbarer Vorstandsbericht wurde "
                                         "erzeugt."));
}

}  // namespace
}  // namespace kd::studio::test
