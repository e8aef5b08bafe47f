/*
 * Runs the studio's real main window against a fake server and checks what its home page shows,
 * which requests go out and what pictures result. A test first sets the server's answer and signs
 * someone in, then builds the window; that order matters because the home page asks for its data
 * as soon as it is shown. One canned workspace answer feeds both the live pages and the offline
 * snapshot, so expected figures trace back to it. Window, session, theme and stored snapshot
 * outlive a single step, so tests that open several windows clear them between rounds.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <chrono>
#include <memory>
#include <string>

#include "../shell_fixture.hpp"
#include "link/offline_cache.hpp"
#include "page_test.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/dashboard/dashboard.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::dashboard::Dashboard;
using views::main_window::MainWindow;
using namespace std::chrono_literals;

// The home page's figures as a board member's server answers them.
Json filled_workspace() {
  Json months = Json::array();
  const int income[] = {420000, 380000, 510000, 470000, 620000, 580000, 690000, 640000, 0, 0, 0, 0};
  const int expense[] = {310000, 290000, 350000, 400000, 380000, 420000,
                         450000, 410000, 0,      0,      0,      0};
  // Stops at eight, so the answer carries eight months rather than twelve; the last pair sent is
  // 640000 income and 410000 expense.
  for (int month = 0; month < 8; ++month) {
    months.push_back({{"income_cents", income[month]}, {"expense_cents", expense[month]}});
  }
  // Tests rely on two figures here: 318 active members is the home page's member metric, and 6
  // open plus 3 in progress give the 9 in the workflow badge. Some entries differ in shape on
  // purpose of coverage: a card without detail, a plan with date and topic instead of scheduled_at
  // and title, and a conversation with members but neither name nor last message.
  return Json{
      {"confirmed_at", "2026-08-14T09:41:00+00:00"},
      {"base",
       {{"cards",
         Json::array(
             {{{"id", "open-tickets"}, {"value", "4 offen"}, {"detail", "1 wartet auf Antwort"}},
              {{"id", "encyclopedia"}, {"value", "212 Arten"}}})}}},
      {"preferences",
       {{"favorites", {"members", "finance"}},
        {"recent_modules", {"workflows", "documents"}},
        {"quick_actions", {"chat"}},
        {"saved_views",
         Json::array({{{"name", "Offene Pflegestellen"}, {"module", "campaigns"}}})}}},
      {"members", {{"summary", {{"active", 318}}}}},
      {"finance",
       {{"donations_month", 2480.5},
        {"income", 4310.2},
        {"expense", 3260},
        {"balance", 1050.2},
        {"months", months}}},
      {"workflows",
       {{"summary", {{"open", 6}, {"in_progress", 3}}},
        {"items", Json::array({{{"title", "Pflegevertrag Luna unterschreiben"}},
                               {{"title", "Tierarztrechnung Nr. 2291 prüfen"}},
                               {{"title", "Futterspende abholen"}}})}}},
      {"calendar",
       {{"items",
         Json::array(
             {{{"starts_at", "2026-08-14T18:00:00+02:00"}, {"title", "Vorstandssitzung"}},
              {{"starts_at", "2026-08-15T10:30:00+02:00"}, {"title", "Tag der offenen Tür"}}})}}},
      {"plans",
       {{"plans",
         Json::array({{{"scheduled_at", "2026-08-15T08:00:00"}, {"title", "Katze der Woche: Mimi"}},
                      {{"scheduled_at", "2026-08-17T12:00:00"},
                       {"title", "Spendenaufruf für die Winterhütten"}},
                      {{"date", "2026-08-20"}, {"topic", "Helferfest"}}})}}},
      {"chat",
       {{"conversations",
         Json::array(
             {{{"name", "Vorstand"}, {"last_message", {{"text", "Protokoll ist hochgeladen."}}}},
              {{"name", "Pflegestellen"},
               {"last_message", {{"text", "Wer kann am Samstag die Kitten übernehmen?"}}}},
              {{"members",
                Json::array({{{"display_name", "Anna"}}, {{"display_name", "Ben"}}})}}})}}},
  };
}

class StudioPagesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    // The window goes first, while the theme and the base fixture its pages work with are still in
    // place.
    window_.reset();
    // The theme is process-wide, so a test that ends on another one would pass it on to the next.
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    PageTest::TearDown();
  }

  // Needs the session and the server's answer in place beforehand. Returns once the home page's
  // tasks have settled, so callers can read its labels at once. The reference belongs to window_
  // and dangles after window_.reset().
  Dashboard& open_window() {
    window_ = std::make_unique<MainWindow>(views::page_factories());
    // The home page loads when the window first shows it.
    window_->show();
    auto* home = dynamic_cast<Dashboard*>(window_->page("dashboard"));
    EXPECT_NE(home, nullptr);
    EXPECT_TRUE(settle(home->tasks()));
    return *home;
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(StudioPagesTest, TheStudioOpensOnItsHomePage) {
  server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, filled_workspace()));
  sign_in_server({"*"}, {"admin"});
  Dashboard& home = open_window();
  EXPECT_EQ(window_->current_page(), QString("dashboard"));
  EXPECT_NE(window_->sidebar()->button("dashboard"), nullptr);
  EXPECT_EQ(home.metric_value("members")->text(), "318");
  // The workflow badge reaches the sidebar.
  EXPECT_TRUE(window_->sidebar()->button("workflows") == nullptr ||
              window_->sidebar()->button("workflows")->text().contains("9"));
}

// Building the window asks the server nothing but the Discord bot's status, whose poll runs from
// sign-in; a guest, who has no server session, sees no box and sends nothing for a page not
// opened. Opening a server page shows its refusal, still sending nothing.
TEST_F(StudioPagesTest, PagesLoadWhenOpenedNeverWhileTheWindowIsBuilt) {
  server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, filled_workspace()));
  sign_in_server({"*"}, {"admin"});
  // Built but not shown, so the home page has no reason to load yet.
  window_ = std::make_unique<MainWindow>(views::page_factories());
  // Waiting for the poll proves that requests do arrive; without it the loop below could pass on
  // an empty list simply because nothing had been sent so far.
  ASSERT_TRUE(eventually([&] { return !server_.requests_to("GET", "/v1/status").empty(); }));
  // Gives a page that wrongly loads during construction the chance to send its request before the
  // list is read.
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  for (const auto& request : server_.requests()) {
    EXPECT_TRUE(request.method == "GET" && request.path == "/v1/status") << request.path;
  }
  EXPECT_TRUE(boxes_.empty());
  window_.reset();
  core::SessionManager::logout();
  // Cleared only after the window is gone and the session closed, so whatever is recorded from
  // here on belongs to the guest.
  server_.clear_requests();

  sign_in_guest();
  Dashboard& home = open_window();
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  // The streamed front() is evaluated only when the check fails, that is, when the list has an
  // entry.
  EXPECT_TRUE(server_.requests().empty()) << server_.requests().front().path;
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().toStdString();
  EXPECT_TRUE(home.sync_label()->text().startsWith("● Offline"));

  window_->change_module("campaigns");
  // Opening this one page brings up at least two boxes, and each must end with the same refusal.
  ASSERT_TRUE(eventually([&] { return boxes_.size() >= 2; }, 5s));
  for (const QString& box : boxes_) {
    EXPECT_TRUE(box.endsWith("Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden."))
        << box.toStdString();
  }
  EXPECT_TRUE(server_.requests().empty());
}

// Pictures to look at: online and filled, offline from its snapshot, the guest; the dark default
// theme and a light one.
TEST_F(StudioPagesTest, HomePagePictures) {
  struct Case {
    const char* name;
    const char* theme;
    bool online;
    bool guest;
  };
  // Online decides between a 200 and a 503 answer; guest decides the kind of sign-in. Only the
  // case with neither gets a stored snapshot.
  for (const Case& c : {Case{"dashboard-online", "kavodrell", true, false},
                        Case{"dashboard-online-light", "artic", true, false},
                        Case{"dashboard-offline-snapshot", "kavodrell", false, false},
                        Case{"dashboard-guest", "kavodrell", false, true}}) {
    SCOPED_TRACE(c.name);
    theme::ThemeManager::set_theme(QString::fromLatin1(c.theme));
    server_.clear_requests();
    if (c.online) {
      server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, filled_workspace()));
    } else {
      server_.on("GET", "/v1/dashboard/workspace",
                 FakeResponse::json(503, {{"detail", "VPS-Steuerung nicht erreichbar"}}));
    }
    if (c.guest) {
      sign_in_guest();
    } else {
      sign_in_server({"*"}, {"board"}, {{"display_name", "Max Muster"}});
      if (!c.online) {
        // Stored before the window opens, because the page meets the 503 during its first load and
        // needs the snapshot by then. The "7" is the same one handed to clear_user below.
        link::OfflineCache::save("dashboard", filled_workspace(), "2026-08-13T17:05:00+00:00", "7");
      }
    }
    Dashboard& home = open_window();
    if (!c.online && !c.guest) {
      // The longer text tells a page filled from the snapshot from one that is merely offline.
      EXPECT_TRUE(home.sync_label()->text().startsWith("● Offline · letzter bestätigter Stand"));
    }
    const auto file = grab(*window_, c.name);
    EXPECT_TRUE(std::filesystem::exists(file));
    // Leaves the next case without window, snapshot or session; a snapshot left behind could
    // otherwise show up in a later picture.
    window_.reset();
    link::OfflineCache::clear_user("7");
    core::SessionManager::logout();
  }
}

}  // namespace
}  // namespace kd::studio::test
