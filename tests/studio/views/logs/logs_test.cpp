/*
 * Checks the activity log page: which filters it sends, how it turns entries into rows and what
 * its status line says. Each test prepares audit answers or removes the saved session, triggers a
 * load and waits for the page's tasks before reading the table. Failures are expected in the
 * status line, not in message boxes. The last test holds one answer back to prove that a late,
 * older one does not replace newer rows.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../page_test.hpp"
#include "../workspace_test_support.hpp"
#include "link/remote_config.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/logs/logs_dashboard.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::logs::LogsDashboard;

const char* const kAudit = "/v1/audit";

// Builds one audit entry. Only the fields the tests tell apart are parameters; role, action and
// detail are fixed.
Json entry(const char* timestamp, const char* username, const char* result) {
  return {{"timestamp", timestamp},    {"username", username}, {"role", "admin"},
          {"action", "member.update"}, {"result", result},     {"detail", "id=7"}};
}

// The page is a plain member, so it is built before SetUp() signs in. It can therefore depend on
// the session only when it loads, not in its constructor.
class LogsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"audit.read"}, {"admin"});
  }

  LogsDashboard page_;
};

TEST_F(LogsTest, TheFiltersAreTrimmedAndTheTimeIsCutToTheSecond) {
  EXPECT_EQ(page_.status_label()->text(), "");
  EXPECT_EQ(page_.table()->rowCount(), 0);
  EXPECT_EQ(headers_of(page_.table()),
            QStringList({"Zeit", "Benutzer", "Rolle", "Aktion", "Ergebnis", "Details"}));
  server_.enqueue(
      "GET", kAudit,
      FakeResponse::json(200, {{"entries", Json::array({entry("2026-03-05T14:07:31.123456+00:00",
                                                              "max", "failed")})}}));
  page_.user_filter()->setText("  max  ");
  // Entry 2 of the box is the one that sends "failed" as the result filter, as the request check
  // below shows.
  page_.result_box()->setCurrentIndex(2);
  page_.refresh_button()->click();
  // Read right after the click, before any events are processed: the text and the disabled button
  // have to be set within the click itself.
  EXPECT_EQ(page_.status_label()->text(), "Aktivitäten werden geladen …");
  // One load at a time from the button.
  EXPECT_FALSE(page_.refresh_button()->isEnabled());
  ASSERT_TRUE(settle(page_.tasks()));
  const auto requests = server_.requests_to("GET", kAudit);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].param("username"), "max");
  EXPECT_EQ(requests[0].param("action"), "");
  EXPECT_EQ(requests[0].param("result"), "failed");
  EXPECT_EQ(requests[0].param("limit"), "250");
  // "2026-03-05T14:07:31.123456+00:00" loses its fraction and offset, and the T becomes a space.
  // The hour stays 14, so the time is shown as sent and not converted to local time.
  EXPECT_EQ(row_of(page_.table(), 0), QStringList({"2026-03-05 14:07:31", "max", "admin",
                                                   "member.update", "failed", "id=7"}));
  EXPECT_EQ(page_.status_label()->text(), "1 Aktivität(en) angezeigt.");
  EXPECT_TRUE(page_.refresh_button()->isEnabled());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogsTest, AnEmptyAnswerShowsNoRowsAndAFailureKeepsTheRows) {
  server_.enqueue("GET", kAudit, FakeResponse::json(200, {{"entries", Json::array()}}));
  page_.on_open();
  ASSERT_TRUE(settle(page_.tasks()));
  EXPECT_EQ(page_.status_label()->text(), "0 Aktivität(en) angezeigt.");

  // This timestamp is a bare date of ten characters, shorter than the cut to the second. It must
  // come through unchanged.
  server_.enqueue("GET", kAudit,
                  FakeResponse::json(
                      200, {{"entries", Json::array({entry("2026-03-05", "anna", "completed")})}}));
  page_.on_open();
  ASSERT_TRUE(settle(page_.tasks()));
  server_.enqueue("GET", kAudit, FakeResponse::json(403, {{"detail", "Nur für Administration."}}));
  page_.on_open();
  ASSERT_TRUE(settle(page_.tasks()));
  EXPECT_EQ(page_.status_label()->text(), "Protokoll nicht verfügbar: Nur für Administration.");
  // The row from the load before is still there: a failed load changes the status line but does
  // not empty the table.
  EXPECT_EQ(column_of(page_.table(), 0), QStringList({"2026-03-05"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogsTest, WithoutASavedSessionTheStatusLineSaysSo) {
  // Removes what SetUp() has saved. The page already exists, so the message proves that the
  // session is looked up at the time of the load.
  std::filesystem::remove(link::RemoteControlConfig::path());
  page_.refresh();
  ASSERT_TRUE(settle(page_.tasks()));
  EXPECT_EQ(page_.status_label()->text(),
            "Protokoll nicht verfügbar: Keine KavoDrell-Sitzung gespeichert. Bitte erneut "
            "anmelden.");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogsTest, ADelayedOlderAnswerIsDroppedBehindANewerOne) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  // The first call is held until the test releases it, the next is answered at once. The wait ends
  // after five seconds, so a test that stops early does not block the handler for good. The
  // counter is atomic because handler and test use it from different threads.
  server_.on("GET", kAudit, [&](const kd::test::RecordedRequest&) {
    if (calls.fetch_add(1) == 0) {
      released.wait_for(std::chrono::seconds(5));
      return FakeResponse::json(200, {{"entries", Json::array({entry("alt", "alt", "")})}});
    }
    return FakeResponse::json(200, {{"entries", Json::array({entry("neu", "neu", "")})}});
  });
  page_.refresh();
  // The held request is in its handler before the second one is sent, so the first call of
  // the handler is the older load.
  ASSERT_TRUE(kd::test::eventually([&] { return calls.load() == 1; },
                                   [] { std::this_thread::yield(); }, std::chrono::seconds(3),
                                   "the first request"));
  page_.refresh();
  // Unlike the wait above, this one has to process events, since the answer reaches the table
  // through the event loop.
  ASSERT_TRUE(
      kd::test::eventually([&] { return page_.table()->rowCount() == 1; },
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); },
                           std::chrono::seconds(5), "the newer answer"));
  // The newer row is already shown, so the older answer now arrives last. The table must keep
  // "neu" and not change to "alt".
  release.set_value();
  ASSERT_TRUE(settle(page_.tasks()));
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(column_of(page_.table(), 1), QStringList({"neu"}));
  EXPECT_EQ(page_.status_label()->text(), "1 Aktivität(en) angezeigt.");
}

}  // namespace
}  // namespace kd::studio::test
