/*
 * Runs the dashboard page against a fake server and checks what it shows, sends and stores. A test
 * sets the server's answers and signs in, then opens the page, waits until its background tasks
 * are idle and reads the labels, grids, signals and recorded requests. The order matters, because
 * opening the page starts the workspace request at once. The offline snapshot cache links the
 * tests of failed loads: a good answer is kept there for the signed-in member, and a later failure
 * falls back to it. Message boxes and dialogs are recorded by the fixture, and a test can answer a
 * dialog through on_dialog_.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../../shell_fixture.hpp"
#include "../page_test.hpp"
#include "core/remote/roles.hpp"
#include "core/system/paths.hpp"
#include "link/offline_cache.hpp"
#include "studio/dialogs/global_search_dialog.hpp"
#include "studio/views/dashboard/dashboard.hpp"
#include "studio/views/dashboard/dashboard_customize_dialog.hpp"
#include "studio/views/dashboard/overview_chart.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::dashboard::Dashboard;
using namespace std::chrono_literals;

// The path whose GET answers the tests set and whose requests workspace_requests() counts.
const char* const kWorkspace = "/v1/dashboard/workspace";

// Each key must name a frame of the page, because visible_widgets() dereferences widget_frame()
// for it.
const std::vector<QString> kAllWidgets = {"members",     "animals",   "donations",        "tickets",
                                          "plans",       "workflows", "finance-overview", "tasks",
                                          "social-plan", "community", "finance-summary",  "media",
                                          "chat"};

// A full workspace answer as the server sends it.
Json workspace() {
  // The entries vary in shape so that one answer reaches several branches: money as a number or as
  // comma text, workflow items with title or name, plans with scheduled_at or date, and chats with
  // or without a name. Later tests change a copy of this object.
  return Json{
      {"confirmed_at", "2026-03-05T13:07:00+00:00"},
      {"base",
       {{"role", "admin"},
        {"cards",
         Json::array({{{"id", "open-tickets"}, {"value", "3 offen"}, {"detail", "2 dringend"}},
                      {{"id", "encyclopedia"}, {"value", "128 Arten"}}})}}},
      {"preferences",
       {{"favorites", {"members"}},
        {"recent_modules", {"workflows"}},
        {"quick_actions", {"chat"}}}},
      {"members", {{"summary", {{"active", 42}}}}},
      {"finance",
       {{"donations_month", 250.5},
        {"income", 1234.56},
        {"expense", "200,00"},
        {"balance", -34.5},
        {"months", Json::array({{{"income_cents", 100000}, {"expense_cents", 40000}},
                                {{"income_cents", 50000}, {"expense_cents", 80000}}})}}},
      {"workflows",
       {{"summary", {{"open", 2}, {"in_progress", 3}}},
        {"items",
         Json::array({{{"title", "Tierarztrechnung prüfen"}}, {{"name", "Pflegestelle"}}})}}},
      {"calendar",
       {{"items", Json::array({{{"starts_at", "2026-03-05T18:30:00+01:00"}, {"title", "Vorstand"}},
                               {{"starts_at", "2026-03-06"}}})}}},
      {"plans",
       {{"plans",
         Json::array({{{"scheduled_at", "2026-03-07T09:00:00"}, {"title", "Katzen der Woche"}},
                      {{"date", "2026-03-09"}, {"topic", "Spendenaufruf"}}})}}},
      {"chat",
       {{"conversations",
         Json::array({{{"name", "<img src=x>"}, {"last_message", {{"text", "Hallo <b>Team</b>"}}}},
                      {{"members", Json::array({{{"display_name", "Anna"}},
                                                {{"username", "ben"}},
                                                {{"username", "cem"}}})}}})}}},
  };
}

// Adds a fixed time zone, page opening and readers for widget texts to the page fixture. The
// server, the recorded boxes and the dialogs come from the base class.
class DashboardTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // A fixed time zone for the time texts.
    qputenv("TZ", "UTC");
    // Makes the C library read TZ again; without it a zone read earlier could stay in use and
    // shift the expected times.
    tzset();
  }

  // The page as the window opens it: building it loads nothing, its opening does.
  std::unique_ptr<Dashboard> open_page() {
    // The server answer and the sign-in must be in place before this is called, since on_open()
    // starts the load. It uses EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value.
    auto page = std::make_unique<Dashboard>();
    EXPECT_TRUE(page->tasks().idle());
    page->on_open();
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }

  // isHidden() reads the frame's own hidden state, so it works although the page is never shown;
  // isVisible() would be false for every frame here.
  std::set<QString> visible_widgets(const Dashboard& page) {
    std::set<QString> visible;
    for (const QString& key : kAllWidgets) {
      if (!page.widget_frame(key)->isHidden()) visible.insert(key);
    }
    return visible;
  }

  // Collects the labels in the order findChildren() walks them, so the comparisons check the order
  // of the entries too.
  static QStringList texts_of(QWidget* row) {
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>()) texts.append(label->text());
    return texts;
  }

  static QStringList quick_buttons(const Dashboard& page) {
    QStringList texts;
    for (QPushButton* button : page.quick_access()->findChildren<QPushButton*>()) {
      texts.append(button->text());
    }
    return texts;
  }

  // A file where the snapshot folder belongs, so the folder cannot be made.
  static void block_snapshot_folder() {
    // Whatever was stored there goes as well, so neither an older snapshot can be read nor a new
    // one written until unblock_snapshot_folder() removes the file.
    std::filesystem::remove_all(core::KDPaths::cache() / "offline");
    std::ofstream(core::KDPaths::cache() / "offline") << "x";
  }
  static void unblock_snapshot_folder() {
    std::filesystem::remove(core::KDPaths::cache() / "offline");
  }

  // Counts from the last clear_requests(), or from the start of the test when there was none.
  std::size_t workspace_requests() const { return server_.requests_to("GET", kWorkspace).size(); }
};

TEST_F(DashboardTest, SyncStatesAsOneTable) {
  // arrange runs before the page is built; the other fields are what the opened page must show and
  // how many workspace requests it may send.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString text;
    const char* colour;
    std::size_t requests;
    QString tickets;
  };
  // Keeps a snapshot for the given owner with its own confirmation time. The offline text must
  // show that time, 01.02.2026 08:00, and not the one inside the payload.
  const auto snapshot = [](const char* owner) {
    Json payload = workspace();
    payload["members"]["summary"]["active"] = 9;
    link::OfflineCache::save("dashboard", payload, "2026-02-01T08:00:00+00:00", owner);
  };
  // The detail text belongs to the expected label only where no snapshot can be shown; with a
  // snapshot the label gives its time instead.
  const auto offline = [this] {
    server_.on("GET", kWorkspace, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  };
  // The moderator and the member sign in with the same capability and differ only in role, yet the
  // ticket metric reads "Keine offenen" for one and a dash for the other. The guest has a working
  // server answer ready and still must send no request.
  const std::vector<Case> cases = {
      {"local", [this] { sign_in_local({"members.view"}); },
       "● Synchronisiert · bestätigter Stand unbekannt", "#20bfa9", 0, "–"},
      {"online",
       [this] {
         server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
         sign_in_server({"*"}, {"admin"});
       },
       "● Synchronisiert · bestätigter Stand 05.03.2026 13:07", "#20bfa9", 1, "3 offen"},
      {"offline with snapshot",
       [&] {
         offline();
         sign_in_server({"*"}, {"admin"});
         snapshot("7");
       },
       "● Offline · letzter bestätigter Stand 01.02.2026 08:00", "#ffb74d", 1, "3 offen"},
      {"offline without snapshot",
       [&] {
         offline();
         sign_in_server({"tickets.read"}, {"moderator"});
       },
       "● Offline · noch kein bestätigter VPS-Stand · Wartung läuft", "#ef5350", 1,
       "Keine offenen"},
      {"another member's snapshot",
       [&] {
         offline();
         sign_in_server({"tickets.read"}, {"member"});
         snapshot("8");
       },
       "● Offline · noch kein bestätigter VPS-Stand · Wartung läuft", "#ef5350", 1, "–"},
      {"guest",
       [this] {
         server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
         sign_in_guest();
       },
       "● Offline · noch kein bestätigter VPS-Stand", "#ef5350", 0, "–"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is shared by all rounds, so without this the request counts would add up.
    server_.clear_requests();
    // The online round leaves a snapshot for member 7; if it stayed, the round without a snapshot
    // would find one.
    link::OfflineCache::clear_user("7");
    link::OfflineCache::clear_user("8");
    c.arrange();
    auto page = open_page();
    EXPECT_EQ(page->sync_label()->text(), c.text);
    EXPECT_TRUE(page->sync_label()->styleSheet().contains(c.colour));
    EXPECT_EQ(workspace_requests(), c.requests);
    EXPECT_EQ(page->metric_value("tickets")->text(), c.tickets);
    EXPECT_FALSE(page->refreshing());
    // A failed load is reported in the sync label, never in a message box.
    EXPECT_TRUE(boxes_.empty());
    // Ends the session so that the next round starts from its own sign-in.
    core::SessionManager::logout();
  }
}

TEST_F(DashboardTest, AFreshAnswerIsSavedAsTheMembersSnapshotAndShown) {
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  // The cache is read directly, which proves that the answer was stored under the member's id and
  // not merely shown.
  const auto envelope = link::OfflineCache::load("dashboard", "7");
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ((*envelope)["confirmed_at"], "2026-03-05T13:07:00+00:00");
  EXPECT_EQ((*envelope)["payload"]["members"]["summary"]["active"], 42);

  EXPECT_EQ(page->metric_value("members")->text(), "42");
  EXPECT_EQ(page->metric_value("animals")->text(), "128 Arten");
  // 250.5 lies exactly between two euros and goes to the even one, 250.
  EXPECT_EQ(page->metric_value("donations")->text(), "250 €");
  EXPECT_EQ(page->metric_value("plans")->text(), "2");
  // The open and in-progress counts are added: 2 + 3 = 5.
  EXPECT_EQ(page->metric_value("workflows")->text(), "5");
  EXPECT_EQ(page->metric_detail("tickets")->text(), "2 dringend");
  // Income 1234.56 rounds up to 1.235, the text "200,00" is read as 200, and the balance of -34.5
  // is a tie that goes to the even -34.
  EXPECT_EQ(page->legend()->text(), "Einnahmen 1.235 €   ·   Ausgaben 200 €   ·   Ergebnis -34 €");
  EXPECT_EQ(page->finance_text()->text(), "Einnahmen  1.235 €\nAusgaben   200 €\nErgebnis   -34 €");
  EXPECT_EQ(page->community_text()->text(), "3 offen\n2 dringend");
  // The count is that of the planned posts, two in this answer, and not a count of media.
  EXPECT_EQ(page->media_text()->text(),
            "2 geplante Social-Inhalte\nBilder, Videos und Dokumente zentral verwalten");
  // Calendar entries come before workflow items. The start time is shown as written, 18:30,
  // although its +01:00 offset would make it 17:30 in the test's zone. The second entry has only a
  // date, so its time stays blank and its title falls back to "Vereinstermin".
  EXPECT_EQ(texts_of(page->tasks_column()),
            (QStringList{"◷ 18:30  Vorstand", "◷   Vereinstermin", "○ Tierarztrechnung prüfen",
                         "○ Pflegestelle"}));
  // Only the date part of scheduled_at is shown; the second plan takes its date and text from date
  // and topic.
  EXPECT_EQ(texts_of(page->plan_row()),
            (QStringList{"2026-03-07", "Katzen der Woche", "2026-03-09", "Spendenaufruf"}));
  // Chat names and texts are data, never markup.
  EXPECT_EQ(texts_of(page->chat_row()),
            (QStringList{"<b>&lt;img src=x&gt;</b><br>Hallo &lt;b&gt;Team&lt;/b&gt;",
                         "<b>Anna, ben</b><br>Noch keine Nachricht"}));
  EXPECT_EQ(page->chart()->months().size(), 2u);
}

TEST_F(DashboardTest, AFailedSnapshotWriteStillShowsTheFreshAnswer) {
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  sign_in_server({"*"}, {"admin"});
  // Blocked after the sign-in and before the page opens, so the load itself succeeds and only the
  // write of the snapshot fails.
  block_snapshot_folder();
  auto page = open_page();
  // The time comes from the answer itself, so the label does not depend on the stored copy.
  EXPECT_EQ(page->sync_label()->text(), "● Synchronisiert · bestätigter Stand 05.03.2026 13:07");
  EXPECT_EQ(page->metric_value("members")->text(), "42");
  unblock_snapshot_folder();
}

TEST_F(DashboardTest, TheRefreshEndsEvenWhenNoSnapshotCanBeRead) {
  // The request fails and the blocked folder offers no snapshot either, which leaves the page with
  // both of its sources gone.
  server_.on("GET", kWorkspace, FakeResponse::json(500, {{"detail", "kaputt"}}));
  sign_in_server({"*"}, {"admin"});
  block_snapshot_folder();
  auto page = open_page();
  EXPECT_FALSE(page->refreshing());
  EXPECT_EQ(page->sync_label()->text(), "● Offline · noch kein bestätigter VPS-Stand · kaputt");
  // The second refresh shows that the first one really ended: a refresh still marked as running
  // would swallow it and the count would stay at 1.
  page->refresh();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(workspace_requests(), 2u);
  unblock_snapshot_folder();
}

TEST_F(DashboardTest, ATickOrAClickDuringARefreshSendsNothing) {
  // The delay keeps the first request open while the timer, the button and a second opening each
  // ask for another refresh.
  server_.on("GET", kWorkspace, [](const kd::test::RecordedRequest&) {
    FakeResponse response = FakeResponse::json(200, workspace());
    response.delay = 300ms;
    return response;
  });
  sign_in_server({"*"}, {"admin"});
  // Built by hand because open_page() waits for the load to end, and here it must still be
  // running.
  Dashboard page;
  page.on_open();
  EXPECT_TRUE(page.refreshing());
  // Emits the timer's signal directly instead of waiting out the 60000 ms interval.
  QMetaObject::invokeMethod(page.refresh_timer(), "timeout");
  page.sync_button()->click();
  page.on_open();
  ASSERT_TRUE(settle(page.tasks()));
  // Three more triggers came while the first request was open, and none of them was sent or queued
  // for later.
  EXPECT_EQ(workspace_requests(), 1u);
  EXPECT_EQ(page.refresh_timer()->interval(), 60000);
  EXPECT_TRUE(page.refresh_timer()->isActive());
}

TEST_F(DashboardTest, MoneyAsWholeEuros) {
  struct Case {
    Json value;
    const char* text;
  };
  // Going through cents would turn 3.499 into 3.50 and then 4, and 1.495 into 1.50 and then 2. The
  // other way round, 4.500001 would become the tie 4.50 and fall to 4, although it lies above the
  // middle and must give 5.
  for (const Case& c : {Case{1234.56, "1.235 €"}, Case{"1234,5", "1.234 €"}, Case{2.5, "2 €"},
                        Case{3.5, "4 €"}, Case{"1.234,50", "1.234 €"}, Case{-1234.56, "-1.235 €"},
                        Case{-2.5, "-2 €"}, Case{nullptr, "0 €"}, Case{"", "0 €"},
                        Case{"abc", "0 €"}, Case{0, "0 €"}, Case{1234567, "1.234.567 €"},
                        // Rounded once, from the exact text: never to cents first.
                        Case{3.499, "3 €"}, Case{1.495, "1 €"}, Case{"3,499", "3 €"},
                        Case{4.5, "4 €"}, Case{4.500001, "5 €"}}) {
    EXPECT_EQ(Dashboard::_money(c.value), QString::fromUtf8(c.text)) << c.value.dump();
  }
}

TEST_F(DashboardTest, TimeTexts) {
  // An offset is converted to the local zone, which is UTC here: 14:07 at +01:00 becomes 13:07.
  EXPECT_EQ(Dashboard::_format_time("2026-03-05T14:07:00+01:00"), "05.03.2026 13:07");
  // Fractions of a second are accepted and dropped.
  EXPECT_EQ(Dashboard::_format_time("2026-03-05T14:07:00.123456+00:00"), "05.03.2026 14:07");
  // A time without an offset keeps its clock reading.
  EXPECT_EQ(Dashboard::_format_time("2026-03-05T14:07:00"), "05.03.2026 14:07");
  // Empty, unreadable and null values all end in the same word, so the sync label always has
  // something to show.
  EXPECT_EQ(Dashboard::_format_time(""), "unbekannt");
  EXPECT_EQ(Dashboard::_format_time("gestern"), "unbekannt");
  EXPECT_EQ(Dashboard::_format_time(nullptr), "unbekannt");
}

TEST_F(DashboardTest, WidgetVisibilityByCapability) {
  using core::remote::capabilities_for;
  // Takes the capabilities from the role table itself, so the expected widgets below follow that
  // table; a change to a role there can change the result of its case.
  const auto caps = [](const char* role) {
    const auto set = capabilities_for({role});
    return std::vector<std::string>(set.begin(), set.end());
  };
  struct Case {
    const char* name;
    std::function<void()> sign_in;
    std::set<QString> visible;
  };
  // The local session sees none of the widgets even with members.view and finance.view granted,
  // while the guest still sees the animals.
  const std::vector<Case> cases = {
      {"admin",
       [this] { sign_in_server({"*"}, {"admin"}); },
       {kAllWidgets.begin(), kAllWidgets.end()}},
      {"board",
       [&] { sign_in_server(caps("board"), {"board"}); },
       {"members", "animals", "tickets", "workflows", "tasks", "community", "chat"}},
      {"treasurer",
       [&] { sign_in_server(caps("treasurer"), {"treasurer"}); },
       {"animals", "donations", "workflows", "finance-overview", "tasks", "finance-summary",
        "chat"}},
      {"member",
       [&] { sign_in_server(caps("member"), {"member"}); },
       {"animals", "plans", "social-plan", "chat"}},
      {"guest", [this] { sign_in_guest(); }, {"animals"}},
      {"local",
       [this] {
         sign_in_local({"members.view", "finance.view"});
       },
       {}},
  };
  // The answer is the same for every role, so the differences come from the session alone.
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.sign_in();
    auto page = open_page();
    EXPECT_EQ(visible_widgets(*page), c.visible);
    core::SessionManager::logout();
  }

  // Hidden wins over "*".
  Json hidden = workspace();
  // The admin's "*" would show all thirteen widgets; the two hidden ones must be missing, which
  // leaves eleven.
  hidden["preferences"]["hidden_widgets"] = {"chat", "members"};
  server_.on("GET", kWorkspace, FakeResponse::json(200, hidden));
  // The loop ended with a logout, so a new session is needed here.
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  std::set<QString> expected(kAllWidgets.begin(), kAllWidgets.end());
  expected.erase("chat");
  expected.erase("members");
  EXPECT_EQ(visible_widgets(*page), expected);
}

TEST_F(DashboardTest, TheLocalSessionShowsItsFallbackAndCannotCustomise) {
  sign_in_local({"members.view"});
  auto page = std::make_unique<Dashboard>();
  // No settle() follows: a local session sends nothing, and the fallback must be in place as soon
  // as on_open() returns.
  page->on_open();
  EXPECT_TRUE(page->quick_access()->findChildren<QPushButton*>().isEmpty());
  EXPECT_EQ(page->metric_value("animals")->text(), "Verfügbar");
  page->customize_button()->click();
  // The click ends in this notice, recorded as title and text, and no dialog opens.
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "Persönliches Dashboard: Die Synchronisation persönlicher Einstellungen "
                        "benötigt eine VPS-Anmeldung."}));
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DashboardTest, TheWorkflowBadgeFollowsEveryOutcome) {
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  sign_in_server({"*"}, {"admin"});
  Dashboard page;
  // The spy must be connected before on_open(), or the signal of the first load would be missed;
  // that is why open_page() is not used.
  QSignalSpy badge(&page, &Dashboard::workflow_badge_changed);
  page.on_open();
  ASSERT_TRUE(settle(page.tasks()));
  ASSERT_EQ(badge.size(), 1);
  EXPECT_EQ(badge.at(0).at(0).toLongLong(), 5);
  // Hands the fallback content straight to the handler of a finished load. The badge must go to 0
  // and not keep the 5 of the earlier answer.
  page._loaded(true, page._fallback());
  EXPECT_EQ(badge.last().at(0).toLongLong(), 0);
}

// Each case gives the two workflow counts and the sum that both the badge and the metric must
// show.
TEST_F(DashboardTest, CountsPastAWholeNumberCountAsNone) {
  struct Case {
    Json open;
    Json in_progress;
    long long shown;
  };
  // A count too large to hold is left out and the other still counts: 1e29 and 3 give 3. The
  // literal 9007199254740993.0 is itself stored as 9007199254740992, 2 to the power of 53, and is
  // left out as well. The pair of largest 64-bit integers gives 0 instead of an overflowing sum,
  // and 2.9 is cut to 2, so with 3 it gives 5.
  for (const Case& c : {Case{1e29, 3, 3}, Case{-1e29, 3, 3}, Case{9007199254740993.0, 1, 1},
                        Case{9223372036854775807LL, 9223372036854775807LL, 0}, Case{2.9, 3, 5}}) {
    // Names the failing pair, since the cases have no names of their own.
    SCOPED_TRACE(c.open.dump() + " + " + c.in_progress.dump());
    Json answer = workspace();
    answer["workflows"]["summary"] = {{"open", c.open}, {"in_progress", c.in_progress}};
    server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
    sign_in_server({"*"}, {"admin"});
    Dashboard page;
    QSignalSpy badge(&page, &Dashboard::workflow_badge_changed);
    page.on_open();
    ASSERT_TRUE(settle(page.tasks()));
    ASSERT_EQ(badge.size(), 1);
    EXPECT_EQ(badge.at(0).at(0).toLongLong(), c.shown);
    EXPECT_EQ(page.metric_value("workflows")->text(), QString::number(c.shown));
  }
}

TEST_F(DashboardTest, QuickAccessCollectsEightModulesThenFourViews) {
  struct Case {
    const char* name;
    Json preferences;
    QStringList buttons;
  };
  // Twelve favourites are four more than the row takes; "documents" is the eighth and the last to
  // get a button.
  Json twelve = Json::array();
  for (const char* key :
       {"notifications", "members", "workflows", "encyclopedia", "discord", "finance", "chat",
        "documents", "media", "drellfeed", "profile", "roles"}) {
    twelve.push_back(key);
  }
  // Six views against the four that are shown; only the first four names may appear.
  Json six_views = Json::array();
  for (int view = 1; view <= 6; ++view) {
    six_views.push_back({{"name", "Ansicht " + std::to_string(view)}, {"module", "members"}});
  }
  // Favourites come first, then recent modules, then quick actions. In the example "workflows" is
  // both a favourite and a recent module and gets one button, so five keys make four buttons.
  const std::vector<Case> cases = {
      {"the example",
       {{"favorites", {"members", "workflows"}},
        {"recent_modules", {"workflows", "profile"}},
        {"quick_actions", {"chat"}}},
       {"★ Mitglieder", "★ Workflow-Center", "★ Profile", "★ Studio Chat"}},
      {"twelve keys",
       {{"favorites", twelve}},
       {"★ Benachrichtigungen", "★ Mitglieder", "★ Workflow-Center", "★ Tier-Enzyklopädie",
        "★ Discord", "★ Finanzen", "★ Studio Chat", "★ Dokumente"}},
      {"views alone",
       {{"saved_views", six_views}},
       {"⌕ Ansicht 1", "⌕ Ansicht 2", "⌕ Ansicht 3", "⌕ Ansicht 4"}},
      {"nothing", Json::object(), {}},
  };
  sign_in_server({"*"}, {"admin"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = workspace();
    // Replaces the preferences completely, so the favourites and recent modules of workspace()
    // cannot add buttons to a case.
    answer["preferences"] = c.preferences;
    server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
    auto page = open_page();
    EXPECT_EQ(quick_buttons(*page), c.buttons);
    // The lead label only with module buttons.
    EXPECT_EQ(page->quick_access()->findChild<QLabel*>() != nullptr,
              !c.buttons.isEmpty() && c.buttons.front().startsWith("★"));
  }
}

TEST_F(DashboardTest, SavedViewsOpenTheSearchOrTheirModule) {
  Json answer = workspace();
  // One view for each way out: a global search, a module with a filter, and a view that names no
  // module.
  answer["preferences"]["saved_views"] =
      Json::array({{{"name", "Suche"}, {"query", "Katze"}, {"filters", {{"global_search", true}}}},
                   {{"name", "Aktive"},
                    {"module", "members"},
                    {"query", ""},
                    {"filters", {{"status", "active"}}}},
                   {{"name", "Ohne Ziel"}}});
  server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  QSignalSpy contexts(page.get(), &Dashboard::navigation_context_requested);
  const auto button = [&](const QString& text) {
    for (QPushButton* each : page->quick_access()->findChildren<QPushButton*>()) {
      if (each->text() == text) return each;
    }
    // The cast gives both returns the same type, which a lambda without a declared return type
    // needs.
    return static_cast<QPushButton*>(nullptr);
  };

  button("⌕ Suche")->click();
  // The click has already returned, so the search stays open beside the page's own code and is
  // found as a child of the page.
  auto* search = page->findChild<dialogs::GlobalSearchDialog*>();
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->field()->text(), "Katze");
  search->close();
  // Opening the search is not a navigation, so no context may have been sent by now.
  EXPECT_EQ(contexts.size(), 0);

  button("⌕ Aktive")->click();
  button("⌕ Ohne Ziel")->click();
  ASSERT_EQ(contexts.size(), 2);
  EXPECT_EQ(contexts.at(0).at(0).toString(), "members");
  // The saved view travels whole as the context, so its status filter reaches the receiver
  // together with the module name.
  EXPECT_EQ(contexts.at(0).at(1).value<Json>(), answer["preferences"]["saved_views"][1]);
  // Without a module the view leads back to the dashboard.
  EXPECT_EQ(contexts.at(1).at(0).toString(), "dashboard");
}

TEST_F(DashboardTest, MetricValuesNavigateWithTheirContext) {
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  // The page has two navigation signals: one carries a context for the target page, the other only
  // the page's name. A spy on each shows which one a click uses.
  QSignalSpy contexts(page.get(), &Dashboard::navigation_context_requested);
  QSignalSpy pages(page.get(), &Dashboard::navigation_requested);
  page->metric_value("donations")->click();
  ASSERT_EQ(contexts.size(), 1);
  EXPECT_EQ(contexts.at(0).at(0).toString(), "finance");
  // The context carries the filters behind the number: the donations tab and the current month,
  // not just the finance page.
  EXPECT_EQ(contexts.at(0).at(1).value<Json>(),
            (Json{{"module", "finance"},
                  {"query", ""},
                  {"filters", {{"tab", "donations"}, {"period", "month"}}}}));
  page->bell_button()->click();
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages.at(0).at(0).toString(), "workflows");
}

TEST_F(DashboardTest, EmptyAndMissingParts) {
  // A member count of 0 and an empty finance object are both present but without content; nearly
  // everything else, confirmed_at included, is absent.
  Json answer = {{"members", {{"summary", {{"active", 0}}}}}, {"finance", Json::object()}};
  server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  EXPECT_EQ(page->sync_label()->text(), "● Synchronisiert · bestätigter Stand unbekannt");
  // A count of zero is a real value and shows as 0. The dash is for a missing part, as the last
  // check shows once "members" is gone.
  EXPECT_EQ(page->metric_value("members")->text(), "0");
  EXPECT_EQ(page->metric_value("donations")->text(), "–");
  EXPECT_EQ(page->metric_value("animals")->text(), "Verfügbar");
  EXPECT_EQ(page->metric_value("workflows")->text(), "0");
  // An empty finance object is treated like one the member may not see, so the legend and the
  // panel show the notice instead of zero amounts.
  EXPECT_EQ(page->legend()->text(), "Finanzübersicht nur für Administration und Kassenwart");
  EXPECT_EQ(page->finance_text()->text(), "Vertraulicher Bereich\nAdministration und Kassenwart");
  EXPECT_EQ(texts_of(page->tasks_column()),
            QStringList{"Heute keine Termine oder offenen Aufgaben"});
  EXPECT_EQ(texts_of(page->plan_row()), QStringList{"Noch keine geplanten Beiträge"});
  EXPECT_EQ(texts_of(page->chat_row()),
            QStringList{"Noch keine Chats – starte eine private Nachricht oder Gruppe."});
  EXPECT_TRUE(page->chart()->months().empty());
  // The snapshot carries the time of saving when the answer has none.
  const auto envelope = link::OfflineCache::load("dashboard", "7");
  ASSERT_TRUE(envelope.has_value());
  // Only that a time is there can be checked, because it depends on when the test runs.
  EXPECT_FALSE((*envelope)["confirmed_at"].get<std::string>().empty());

  // The second answer goes to the same page, so the old 0 must also be cleared and not just never
  // set.
  answer.erase("members");
  server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
  page->refresh();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->metric_value("members")->text(), "–");
}

TEST_F(DashboardTest, WidgetOrderPlacesThePanels) {
  Json answer = workspace();
  // One list orders several grids: each takes its own panels from it in turn, and panels the list
  // does not name follow afterwards.
  answer["preferences"]["widget_order"] = {"tasks", "chat", "media", "plans", "finance-overview"};
  server_.on("GET", kWorkspace, FakeResponse::json(200, answer));
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  // Returns row, column, row span and column span. A widget that is not in the grid leaves all
  // four at zero and so fails on the spans.
  const auto position = [](QGridLayout* grid, QWidget* widget) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
    return std::vector<int>{row, column, rows, columns};
  };
  // The first panel of the main grid gets the large place of two rows by two columns;
  // "finance-overview" is named next and goes beside it, and the unnamed "social-plan" fills the
  // place below.
  EXPECT_EQ(position(page->main_grid(), page->widget_frame("tasks")),
            (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(position(page->main_grid(), page->widget_frame("finance-overview")),
            (std::vector<int>{0, 2, 1, 1}));
  EXPECT_EQ(position(page->main_grid(), page->widget_frame("social-plan")),
            (std::vector<int>{1, 2, 1, 1}));
  // "chat" stands before "media" in the list, yet "media" has the first cell of this grid.
  EXPECT_EQ(position(page->lower_grid(), page->widget_frame("media")),
            (std::vector<int>{0, 0, 1, 1}));
  // "plans" is the only metric in the list, so it moves to the front and "members", not named,
  // comes second.
  EXPECT_EQ(position(page->metric_grid(), page->widget_frame("plans")),
            (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(position(page->metric_grid(), page->widget_frame("members")),
            (std::vector<int>{0, 1, 1, 1}));
}

TEST_F(DashboardTest, TheChartReadsTwelveMonthsByPosition) {
  views::dashboard::OverviewChart chart;
  // The plot area depends on the size of the widget, so the size is set before any points are
  // computed.
  chart.resize(500, 260);
  Json seven = Json::array();
  for (int month = 0; month < 7; ++month) {
    // Income rises from 1000 to 7000 while expenses stay at 500, so the last income value is the
    // largest of both lines.
    seven.push_back({{"income_cents", 1000 * (month + 1)}, {"expense_cents", 500}});
  }
  chart.set_months(seven);
  EXPECT_EQ(chart.line_points("income_cents").size(), 7);
  EXPECT_DOUBLE_EQ(chart.scale_maximum(), 7000);
  const QRectF plot = chart.plot_area();
  // Twelve months have eleven gaps between them. The seventh month has index 6 and lies at 6/11 of
  // the width, so a short year does not stretch to the right edge.
  EXPECT_DOUBLE_EQ(chart.line_points("income_cents").last().x(),
                   plot.left() + plot.width() * 6 / 11);
  // The last value equals the scale's maximum and therefore touches the top of the plot.
  EXPECT_DOUBLE_EQ(chart.line_points("income_cents").last().y(), plot.top());

  Json fourteen = Json::array();
  for (int month = 0; month < 14; ++month) {
    // Two months too many, with the peak in the last one and no expenses at all. Both lines must
    // still have twelve points, and the peak of 99000 must set the scale.
    fourteen.push_back({{"income_cents", month == 13 ? 99000 : 1000}});
  }
  chart.set_months(fourteen);
  EXPECT_EQ(chart.line_points("income_cents").size(), 12);
  EXPECT_EQ(chart.line_points("expense_cents").size(), 12);
  EXPECT_DOUBLE_EQ(chart.scale_maximum(), 99000);
  chart.set_months(Json::array());
  // With no months the maximum is 1 and not 0.
  EXPECT_DOUBLE_EQ(chart.scale_maximum(), 1);
  EXPECT_TRUE(chart.line_points("income_cents").isEmpty());
}

TEST_F(DashboardTest, CustomisingSavesOnThePagesPoolAndAppliesTheAnswer) {
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  // The server's answer differs from what the untouched dialog sends: it hides "chat" and has
  // "finance" as its favourite. That makes it visible which of the two the page takes over.
  const Json stored = {{"widget_order", Json::array()}, {"hidden_widgets", {"chat"}},
                       {"favorites", {"finance"}},      {"quick_actions", Json::array()},
                       {"saved_views", Json::array()},  {"recent_modules", Json::array()}};
  // The queued answers are used in order: the first save succeeds, the second is refused.
  server_.enqueue("PATCH", "/v1/dashboard/preferences", FakeResponse::json(200, stored));
  server_.enqueue("PATCH", "/v1/dashboard/preferences",
                  FakeResponse::json(422, {{"detail", "Ungültige Widget-Reihenfolge."}}));
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  Json sent;
  // Runs when the page opens the dialog and its return value is the dialog's result. The cast to a
  // reference throws if any other dialog turns up.
  on_dialog_ = [&](QDialog& dialog) {
    auto& customize = dynamic_cast<views::dashboard::DashboardCustomizeDialog&>(dialog);
    sent = customize.values();
    return int(QDialog::Accepted);
  };
  page->customize_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(server_.requests_to("PATCH", "/v1/dashboard/preferences").size(), 1u);
  // The request body must be exactly what the dialog's values() gave, with nothing added.
  EXPECT_EQ(server_.requests_to("PATCH", "/v1/dashboard/preferences")[0].json(), sent);
  // The page keeps the answer and not the values it sent, and applies it at once without loading
  // the workspace again.
  EXPECT_EQ(page->preferences(), stored);
  EXPECT_TRUE(page->widget_frame("chat")->isHidden());
  EXPECT_EQ(quick_buttons(*page), QStringList{"★ Finanzen"});

  page->customize_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  // A refused save shows the server's detail in a box and leaves the earlier preferences in force.
  EXPECT_EQ(boxes_, std::vector<QString>{"Dashboard speichern: Ungültige Widget-Reihenfolge."});
  EXPECT_EQ(page->preferences(), stored);

  // Cancelling sends nothing.
  on_dialog_ = [](QDialog&) { return int(QDialog::Rejected); };
  page->customize_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  // Still the two earlier saves, although the dialog was opened three times.
  EXPECT_EQ(server_.requests_to("PATCH", "/v1/dashboard/preferences").size(), 2u);
  EXPECT_EQ(dialogs_, (std::vector<QString>(3, "Persönliches Dashboard")));
}

// Before the first workspace answer the dialog would show empty defaults, and an untouched Save
// would replace what the member stored: "Dashboard anpassen" waits for an answer, or for a kept
// snapshot shown in its place; a failed first load without one shows nothing to customise.
TEST_F(DashboardTest, CustomisingWaitsForTheFirstAnswerOrAKeptSnapshot) {
  // A snapshot left for this member would count as an answer and enable the button too early.
  link::OfflineCache::clear_user("7");
  sign_in_server({"*"}, {"admin"});
  // Accepts any dialog, so one that opened too early would send a save and be caught by the last
  // check.
  on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  server_.on("GET", kWorkspace, FakeResponse::json(503, {{"detail", "Wartung"}}));
  auto page = std::make_unique<Dashboard>();
  EXPECT_FALSE(page->customize_button()->isEnabled());
  page->on_open();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(page->sync_label()->text().startsWith("● Offline · noch kein bestätigter"));
  EXPECT_FALSE(page->customize_button()->isEnabled()) << "a failed first load without a snapshot";
  // Called directly because a click on a disabled button does nothing: the method must refuse by
  // itself as well.
  page->_customize();

  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  // Keeps the next request unanswered until release_all(), which gives the test time to look at
  // the page in between.
  server_.hold("GET", kWorkspace);
  page->refresh();
  ASSERT_TRUE(server_.wait_for_held(1));
  EXPECT_FALSE(page->customize_button()->isEnabled()) << "the first answer on its way";
  page->_customize();
  // Neither of the two direct calls opened a dialog, after the failure or during the wait.
  EXPECT_TRUE(dialogs_.empty());
  server_.release_all();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(page->customize_button()->isEnabled());

  // The answer was kept: a page whose first load fails shows it, and that counts.
  server_.on("GET", kWorkspace, FakeResponse::json(503, {{"detail", "Wartung"}}));
  // A new page with no answer of its own; the snapshot kept by the previous one is all it has to
  // show.
  page = open_page();
  EXPECT_TRUE(page->sync_label()->text().startsWith("● Offline · letzter bestätigter Stand"));
  EXPECT_TRUE(page->customize_button()->isEnabled());
  EXPECT_TRUE(server_.requests_to("PATCH", "/v1/dashboard/preferences").empty());
}

// A refresh sent while the customisation dialog is open and answered after the save: its old
// preferences never come back, the refresh runs again; while the save is on its way the dialog
// does not open on the preferences it replaces.
TEST_F(DashboardTest, ARefreshSentBeforeACustomisationNeverBringsTheOldPreferencesBack) {
  const Json stored = {{"widget_order", Json::array()}, {"hidden_widgets", {"chat"}},
                       {"favorites", {"finance"}},      {"quick_actions", Json::array()},
                       {"saved_views", Json::array()},  {"recent_modules", Json::array()}};
  // What the server would send after the save: the same workspace with the stored preferences.
  Json newer = workspace();
  newer["preferences"] = stored;
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  server_.on("PATCH", "/v1/dashboard/preferences", FakeResponse::json(200, stored));
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  // Held only after the first load, so the page starts with the old preferences already shown.
  server_.hold("GET", kWorkspace);
  server_.hold("PATCH", "/v1/dashboard/preferences");
  on_dialog_ = [&](QDialog& dialog) {
    // The timer's refresh goes out while the dialog is open.
    page->refresh();
    // Waits until the old refresh has reached the server before the answer is changed; otherwise
    // that refresh could already get the new preferences.
    EXPECT_TRUE(server_.wait_for_held(1));
    server_.on("GET", kWorkspace, FakeResponse::json(200, newer));
    auto& customize = dynamic_cast<views::dashboard::DashboardCustomizeDialog&>(dialog);
    // The dialog was filled from the old preferences, so the two sets really differ and the later
    // comparisons mean something.
    EXPECT_NE(customize.values()["hidden_widgets"], stored["hidden_widgets"]);
    return int(QDialog::Accepted);
  };
  page->customize_button()->click();
  // Two requests are now waiting: the old refresh and the save.
  ASSERT_TRUE(server_.wait_for_held(2));
  EXPECT_FALSE(page->customize_button()->isEnabled());
  // Both guards are checked here: the disabled button and the method's own refusal.
  page->_customize();
  EXPECT_EQ(dialogs_.size(), 1u) << "no dialog while the save is on its way";

  // Lets the save through first while the old refresh is still held, the order in which old
  // preferences could overwrite new ones.
  server_.release(1);
  // Polls instead of using settle(), because the held refresh keeps the page's tasks busy.
  ASSERT_TRUE(eventually([&] { return page->preferences() == stored; }));
  server_.release_all();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->preferences(), stored);
  EXPECT_TRUE(page->widget_frame("chat")->isHidden());
  // The first load, the refresh sent during the dialog, and its repeat after the save.
  EXPECT_EQ(workspace_requests(), 3u) << "the old refresh ran again";

  // An untouched customisation sends what is stored.
  on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  page->customize_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  const auto saves = server_.requests_to("PATCH", "/v1/dashboard/preferences");
  ASSERT_EQ(saves.size(), 2u);
  // If the old preferences had come back, this untouched save would have written them over the
  // stored ones.
  EXPECT_EQ(saves[1].json()["hidden_widgets"], stored["hidden_widgets"]);
  EXPECT_EQ(saves[1].json()["favorites"], stored["favorites"]);
}

// The member's snapshot was kept before this session's customisation: a failed refresh that shows
// it keeps the customised preferences, and the next untouched customisation sends those.
TEST_F(DashboardTest, ASnapshotShownAfterACustomisationKeepsItsPreferences) {
  // Starts without a snapshot, so the one shown later is the one this page's first load keeps.
  link::OfflineCache::clear_user("7");
  const Json stored = {{"widget_order", Json::array()}, {"hidden_widgets", {"chat"}},
                       {"favorites", {"finance"}},      {"quick_actions", Json::array()},
                       {"saved_views", Json::array()},  {"recent_modules", Json::array()}};
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  server_.on("PATCH", "/v1/dashboard/preferences", FakeResponse::json(200, stored));
  sign_in_server({"*"}, {"admin"});
  auto page = open_page();
  on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  page->customize_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  // From here on the page and the kept snapshot disagree: the snapshot still has "members" as
  // favourite and hides nothing.
  ASSERT_EQ(page->preferences(), stored);

  server_.on("GET", kWorkspace, FakeResponse::json(503, {{"detail", "Wartung"}}));
  page->refresh();
  ASSERT_TRUE(settle(page->tasks()));
  // Confirms that the snapshot is really on show, since otherwise the next checks would prove
  // nothing.
  EXPECT_TRUE(page->sync_label()->text().startsWith("● Offline · letzter bestätigter Stand"));
  // The figures may be older, but the preferences stay those of the last save.
  EXPECT_EQ(page->preferences(), stored);
  EXPECT_TRUE(page->widget_frame("chat")->isHidden());
  page->customize_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  const auto saves = server_.requests_to("PATCH", "/v1/dashboard/preferences");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].json()["hidden_widgets"], stored["hidden_widgets"]);
}

TEST_F(DashboardTest, TheGuestSendsNothingAndCannotCustomise) {
  // No answer is set on the server, because a guest's page must not ask for one, neither on
  // opening nor on refresh.
  sign_in_guest();
  auto page = open_page();
  page->refresh();
  page->customize_button()->click();
  EXPECT_TRUE(server_.requests().empty());
  // The one box comes from the click on customising; the opening and the refresh stay silent.
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(page->metric_value("animals")->text(), "Verfügbar");
}

TEST_F(DashboardTest, TheUserLabelAndGreetingEscapeTheName) {
  // The name contains markup, which must arrive as visible text in both labels.
  sign_in_server({"*"}, {"admin"}, {{"display_name", "<i>Max</i>"}});
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  auto page = open_page();
  EXPECT_TRUE(page->user_label()->text().contains("&lt;i&gt;Max&lt;/i&gt;"));
  EXPECT_TRUE(page->greeting_label()->text().contains("&lt;i&gt;Max&lt;/i&gt;"));
  // The role "admin" is shown by its readable title.
  EXPECT_TRUE(page->user_label()->text().contains("Administrator"));
}

// The page may go inside its customising dialog (the window closed meanwhile): the dialog goes
// with it, nothing of the page is read afterwards and nothing is saved.
TEST_F(DashboardTest, APageClosedInsideItsCustomisingLeavesNothingBehind) {
  sign_in_server({"*"}, {"admin"});
  server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  std::unique_ptr<Dashboard> page = open_page();
  int asked = 0;
  // Destroys the page while its own _customize() is still running, then reports the dialog as
  // accepted, so a page that went on would try to save.
  on_dialog_ = [&](QDialog&) {
    ++asked;
    page.reset();
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(page->customize_button()->isEnabled());
  page->_customize();
  // Gives queued events several chances to run, so that a late access to the page or a late save
  // would show up here.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(asked, 1);
  // Shows that the page went inside the dialog and not at the end of the test.
  EXPECT_EQ(page, nullptr);
  EXPECT_TRUE(server_.requests_to("PATCH", "/v1/dashboard/preferences").empty());
}

}  // namespace
}  // namespace kd::studio::test
