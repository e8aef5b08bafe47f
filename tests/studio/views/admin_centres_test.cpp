// The shapes the release, reliability and security centres share: their gate line and their two
// rules for table cells.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "page_test.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/release_center/release_center_dashboard.hpp"
#include "studio/views/reliability/reliability_dashboard.hpp"
#include "studio/views/security_center/security_center_dashboard.hpp"
#include "support/wait.hpp"
#include "workspace_test_support.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::RemoteWorkspace;
using views::release_center::ReleaseCenterDashboard;
using views::reliability::ReliabilityDashboard;
using views::security_center::SecurityCenterDashboard;

// The tests run signed in with the grant "*" and the role "admin". PageTest::SetUp has to run
// first, because the sign-in uses the server that the base fixture provides.
class AdminCentresTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"*"}, {"admin"});
  }

  // Opens the page against one answer of its workspace.
  template <class Page>
  std::unique_ptr<Page> opened(const char* path, const Json& answer) {
    // The answer is queued before on_open, since opening the page starts the load that takes it.
    server_.enqueue("GET", path, FakeResponse::json(200, answer));
    auto page = RemoteWorkspace::create<Page>();
    page->on_open();
    // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function.
    // After a failed wait the caller still gets the page and its own checks run.
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }
};

// One answer carries all cases as a list, so the row number in each table is also the index into
// the cases. The two pages differ only for false and 0: the release page shows "False" and "0",
// the security page an empty cell.
TEST_F(AdminCentresTest, CellsAsSentOnTheReleasePageAndEmptyWhenFalseOnTheSecurityPage) {
  struct Case {
    const char* name;
    std::function<void(Json&)> set;
    const char* as_sent;
    const char* empty_when_false;
  };
  const std::vector<Case> cases = {
      {"missing", [](Json&) {}, "", ""},
      {"null", [](Json& v) { v = nullptr; }, "", ""},
      {"false", [](Json& v) { v = false; }, "False", ""},
      {"true", [](Json& v) { v = true; }, "True", "True"},
      {"0", [](Json& v) { v = 0; }, "0", ""},
      {"12", [](Json& v) { v = 12; }, "12", "12"},
      {"12.0", [](Json& v) { v = 12.0; }, "12.0", "12.0"},
      {"text", [](Json& v) { v = "offen"; }, "offen", "offen"},
  };
  Json blockers = Json::array();
  Json requests = Json::array();
  for (const Case& c : cases) {
    Json blocker = {{"title", c.name}};
    Json request = {{"created_at", c.name}};
    // The setter needs a reference to a value inside the record, which would put the key there.
    // Skipping it keeps "missing" different from "null". The name is turned into a std::string
    // because comparing two char pointers would compare addresses.
    if (std::string(c.name) != "missing") {
      c.set(blocker["resolved"]);
      c.set(request["status"]);
    }
    blockers.push_back(blocker);
    requests.push_back(request);
  }
  auto release = opened<ReleaseCenterDashboard>("/v1/release-center", {{"blockers", blockers}});
  auto security =
      opened<SecurityCenterDashboard>("/v1/security-center", {{"privacy_requests", requests}});
  const auto* resolved = release->tabs()->table("Blocker");
  const auto* status = security->tabs()->table("Betroffenenrechte");
  // These stop the test on a wrong count, because the loop below reads a cell in every expected
  // row.
  ASSERT_EQ(resolved->rowCount(), int(cases.size()));
  ASSERT_EQ(status->rowCount(), int(cases.size()));
  for (int row = 0; row < int(cases.size()); ++row) {
    SCOPED_TRACE(cases[row].name);
    EXPECT_EQ(cell(resolved, row, 1), QString::fromUtf8(cases[row].as_sent));
    EXPECT_EQ(cell(status, row, 3), QString::fromUtf8(cases[row].empty_when_false));
  }
}

TEST_F(AdminCentresTest, GateLinesWithAndWithoutAGate) {
  const Json gate = {{"ready", true},
                     {"checks", Json::array({{{"ok", true}, {"label", "Verschlüsselung"}},
                                             {{"ok", false}, {"label", "Restore <b>geübt</b>"}}})}};
  // Each check adds a separator, a mark for its "ok" value and its label, in the order sent. The
  // tags in the second label have to come through as typed characters.
  const QString checks = " · ✓ Verschlüsselung · ✗ Restore <b>geübt</b>";
  struct Case {
    const char* name;
    std::function<QString(const Json&)> line;
    QString ready;
    QString open;
  };
  const std::vector<Case> cases = {
      {"release",
       [&](const Json& answer) {
         // The page is a temporary that lives until the end of this statement. That is long
         // enough, because text() hands back a QString of its own.
         return opened<ReleaseCenterDashboard>("/v1/release-center", answer)->gate_label()->text();
       },
       "✅ KAVODRELL ONE PRODUKTIONSGATE BEREIT", "⚠ PRODUKTIVE ABNAHME NOCH NICHT VOLLSTAENDIG"},
      {"reliability",
       [&](const Json& answer) {
         return opened<ReliabilityDashboard>("/v1/reliability", answer)->gate_label()->text();
       },
       "✅ BETRIEBS-GATE BEREIT", "⚠ BETRIEBSNACHWEISE OFFEN"},
      {"security",
       [&](const Json& answer) {
         return opened<SecurityCenterDashboard>("/v1/security-center", answer)
             ->gate_label()
             ->text();
       },
       "✅ PRODUKTIONS-GATE BEREIT", "⚠ EXTERNE PRUEFUNG/RESTPUNKTE OFFEN"},
  };
  // Each line is built twice from a fresh page, so the second result can't keep anything of the
  // first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line({{"gate", gate}}), c.ready + checks);
    // An answer without a gate counts as not ready. The separator after the heading stays even
    // though no check follows it.
    EXPECT_EQ(c.line(Json::object()), c.open + " · ");
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(AdminCentresTest, TheGateLabelIsPlainTextAndOnlyTheSecurityLineDoesNotWrap) {
  auto security = RemoteWorkspace::create<SecurityCenterDashboard>();
  EXPECT_EQ(security->gate_label()->text(), "");
  EXPECT_FALSE(security->gate_label()->wordWrap());
  EXPECT_EQ(security->gate_label()->textFormat(), Qt::PlainText);
  auto reliability = RemoteWorkspace::create<ReliabilityDashboard>();
  EXPECT_EQ(reliability->gate_label()->text(), "Noch nicht geladen");
  EXPECT_TRUE(reliability->gate_label()->wordWrap());
  // Neither page was opened, so the texts above are those of a page before its first load, and
  // creating a page must not send a request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AdminCentresTest, TheHeaderMovesItsButtonsBelowTheHeadingRatherThanCutItOff) {
  QWidget page;
  // The header is a child of the page on the stack, which deletes it; the test must not.
  auto* header = new views::common::PageHeader(
      "🚀 Release & Administration",
      {{"Rollenabnahme", [] {}}, {"RC-Pruefung", [] {}}, {"Diagnose kopieren", [] {}}}, &page);
  page.show();
  // The layout reacts to a new size through events, so they are processed before one_row() or a
  // width is read.
  const auto resize = [&](int width) {
    header->resize(width, header->sizeHint().height());
    QCoreApplication::processEvents();
  };
  const int wide = header->title()->sizeHint().width() + 600;
  resize(wide);
  EXPECT_TRUE(header->one_row());
  // The narrowest width the header admits to is the hardest case: the buttons must have moved
  // down, and the title must still get its full width.
  resize(header->minimumSizeHint().width());
  EXPECT_FALSE(header->one_row());
  EXPECT_GE(header->title()->width(), header->title()->sizeHint().width());
  // Stacked rows need only the width of the wider one. With a title of 300 and buttons of 400 the
  // minimum may be 400, not 700.
  EXPECT_LE(header->minimumSizeHint().width(),
            std::max(header->title()->sizeHint().width(),
                     header->buttons().back()->parentWidget()->sizeHint().width()));
  // Widening again shows that the change of layout also works backwards.
  resize(wide);
  EXPECT_TRUE(header->one_row());
}

TEST_F(AdminCentresTest, AReloadAfterAChangeIsNotOverwrittenByAnEarlierLoadEndingLate) {
  // The first load's answer is held back until the reload after the change has been shown.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic, because the handler counts on another thread while the test thread polls the value.
  std::atomic<int> loads{0};
  server_.on("GET", "/v1/security-center", [&](const kd::test::RecordedRequest&) {
    // fetch_add returns the count before the call, so only the first load sees 0. It waits and
    // then answers with an empty list, while later loads answer with one row.
    if (loads.fetch_add(1) == 0) {
      // The wait has a limit, so the handler returns even if the release never comes.
      released.wait_for(std::chrono::seconds(5));
      return FakeResponse::json(200, {{"privacy_requests", Json::array()}});
    }
    return FakeResponse::json(
        200, {{"privacy_requests", Json::array({{{"type", "access"}, {"subject", "Erika"}}})}});
  });
  server_.on("POST", "/v1/security-center/privacy-requests", FakeResponse::json(200, {}));
  on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  auto page = RemoteWorkspace::create<SecurityCenterDashboard>();
  page->on_open();
  // The held request is in its handler before the second one is sent, so the first call of
  // the handler is the older load.
  ASSERT_TRUE(kd::test::eventually([&] { return loads.load() == 1; },
                                   [] { std::this_thread::yield(); }, std::chrono::seconds(3),
                                   "the first request"));
  page->create_privacy();
  const auto* requests = page->tabs()->table("Betroffenenrechte");
  // Events are processed while waiting, as the answer reaches the table through the event loop.
  // One row can only come from the second load.
  ASSERT_TRUE(
      kd::test::eventually([&] { return requests->rowCount() == 1; },
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); },
                           std::chrono::seconds(5), "the reload after the change"));
  // Only now may the older answer go out. If the page accepted it, its empty list would clear the
  // row, so the table is checked after all tasks have settled.
  release.set_value();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(loads.load(), 2);
  // The record has only a type and a subject; the other three cells stay empty.
  EXPECT_EQ(row_of(requests, 0), QStringList({"", "access", "Erika", "", ""}));
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell: Datenschutzanfrage revisionssicher erfasst."});
}

}  // namespace
}  // namespace kd::studio::test
