/*
 * Drives the Discord page through its widgets while a fake server answers for a bot that is online
 * in two guilds. A status report selects a guild, the guild's snapshot fills the explorer, and
 * that in turn starts the loads of role panels, ticket configuration and tickets. Most tests build
 * the page alone, with such a long poll interval that later polls run only on request, and count
 * status signals to know when one has ended. Where the order of answers matters, they are held at
 * the server and released one by one. Two tests build the whole main window, to see which accounts
 * get the page and to take pictures of it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "core/session/session_manager.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/discord/channel_panel.hpp"
#include "studio/views/discord/dashboard_cards.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/discord_dashboard.hpp"
#include "studio/views/discord/inspector_panel.hpp"
#include "studio/views/discord/ticket_config_panel.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::discord::DiscordBotService;
using views::discord::DiscordDashboard;

// Larger than 2^53 (9007199254740992) and not a value a double can hold: near this size doubles
// lie 128 apart. An id that passed through a double on its way would therefore no longer match.
constexpr std::uint64_t kFirst = 901234567890123456ULL;
constexpr std::uint64_t kSecond = 55;
constexpr std::uint64_t kThird = 66;
// Long enough that only the polls a test asks for run.
constexpr int kQuiet = 600000;

// The figures are the same for each guild, so a test can tell guilds apart only by id and name.
Json guild(std::uint64_t id, const char* name) {
  return {
      {"id", id}, {"name", name}, {"member_count", 318}, {"channel_count", 9}, {"role_count", 4}};
}

// "online" follows from the state: it is true for "online" and false for "starting" or "stopped".
// The state is wrapped in a std::string because comparing two char pointers would compare
// addresses.
Json report(const char* state, Json guilds) {
  return {{"state", state},
          {"online", std::string(state) == "online"},
          {"latency_ms", 42},
          {"uptime_seconds", 93784},
          {"guilds", std::move(guilds)}};
}

std::string snapshot_path(std::uint64_t id) {
  return "/v1/guilds/" + std::to_string(id) + "/snapshot";
}

// Has a category, two text channels inside it, and a voice and a text channel outside. Only
// channel 101 is marked editable. The order matters: a later test changes entries 1 and 4,
// "regeln-und-news" and "allgemein", by index. Both guilds use the same channel ids.
Json snapshot(std::uint64_t id, const char* name) {
  return {{"guild", {{"id", id}, {"name", name}, {"member_count", 318}}},
          {"channels",
           Json::array({{{"id", 100}, {"name", "Info"}, {"type", "category"}},
                        {{"id", 101},
                         {"name", "regeln-und-news"},
                         {"type", "text"},
                         {"category_id", 100},
                         {"category_name", "Info"},
                         {"topic", "Bitte zuerst lesen"},
                         {"created_at", "2024-05-01T13:45:00+00:00"},
                         {"editable", true}},
                        {{"id", 102}, {"name", "tickets"}, {"type", "text"}, {"category_id", 100}},
                        {{"id", 103}, {"name", "Support Talk"}, {"type", "voice"}},
                        {{"id", 104}, {"name", "allgemein"}, {"type", "text"}}})},
          {"roles", Json::array({{{"id", 200}, {"name", "Moderation"}},
                                 {{"id", 201}, {"name", "Pflegestellen"}}})}};
}

// What the server answers for a bot online in two guilds.
void script_server(kd::test::FakeServer& server) {
  // These answers stand until replaced. A test that needs a different report for one poll queues
  // it on top, and the next poll gets this one again.
  server.on("GET", "/v1/status",
            FakeResponse::json(200, report("online", Json::array({guild(kFirst, "KavoDrell"),
                                                                  guild(kSecond, "Partner")}))));
  server.on("GET", "/v1/logs",
            FakeResponse::json(
                200, {{"entries", Json::array({{{"sequence", 1},
                                                {"timestamp", "2026-08-14T09:41:00.1+00:00"},
                                                {"level", "INFO"},
                                                {"message", "Bot verbunden als KavoDrell Core"}},
                                               {{"sequence", 2},
                                                {"timestamp", "2026-08-14T09:41:02.5+00:00"},
                                                {"level", "WARNING"},
                                                {"message", "Rate-Limit: 1,2 s gewartet"}}})},
                      {"latest_sequence", 2}}));
  server.on("GET", snapshot_path(kFirst), FakeResponse::json(200, snapshot(kFirst, "KavoDrell")));
  server.on("GET", snapshot_path(kSecond), FakeResponse::json(200, snapshot(kSecond, "Partner")));
  // The role ids 200 and 201 and the channel 104 are entries of snapshot(). The second panel
  // leaves out the optional fields and has no buttons.
  server.on(
      "GET", "/v1/role-panels",
      FakeResponse::json(
          200,
          {{"panels",
            Json::array({{{"id", "rp-1"},
                          {"name", "Tierliebe-Rollen"},
                          {"description", "Wähle, wofür du dich interessierst."},
                          {"color", 5793266},
                          {"footer", "KavoDrell Core • Kindness Carries Far"},
                          {"published_channel", 104},
                          {"buttons", Json::array({{{"id", "b1"},
                                                    {"label", "Hunde"},
                                                    {"emoji", "🐶"},
                                                    {"role_id", 200},
                                                    {"style", "primary"},
                                                    {"enabled", true}},
                                                   {{"id", "b2"},
                                                    {"label", "Katzen"},
                                                    {"emoji", "🐱"},
                                                    {"role_id", 201},
                                                    {"style", "success"},
                                                    {"enabled", true}}})}},
                         {{"id", "rp-2"}, {"name", "Ehrenamt"}, {"buttons", Json::array()}}})}}));
  // The category, role and channel ids point at entries of snapshot() too.
  server.on("GET", "/v1/ticket-config",
            FakeResponse::json(200, {{"ticket_category_id", 100},
                                     {"moderator_role_id", 200},
                                     {"ticket_log_channel_id", 102},
                                     {"panel_title", "Hilfe & Kontakt"},
                                     {"panel_description", "Öffne ein Ticket, wir melden uns."},
                                     {"panel_color", 39423},
                                     {"panel_published_channel", 104},
                                     {"missing_required", {"Archiv: Presse"}}}));
  // One ticket is unclaimed and one has a name in "claimed_by_name", which agrees with the
  // summary's 2 open and 1 unclaimed.
  server.on(
      "GET", "/v1/tickets",
      FakeResponse::json(200, {{"tickets", Json::array({{{"channel_id", 501},
                                                         {"channel_name", "ticket-anna"},
                                                         {"creator_name", "Anna Berger"},
                                                         {"type", "Mitgliedschaft"},
                                                         {"status", "Offen"}},
                                                        {{"channel_id", 502},
                                                         {"channel_name", "ticket-ben"},
                                                         {"creator_name", "Ben Krüger"},
                                                         {"type", "Tierleid"},
                                                         {"status", "Wartet auf Nutzer"},
                                                         {"claimed_by_name", "Max Muster"}}})},
                               {"summary", {{"open", 2}, {"unclaimed", 1}}}}));
}

// Holds the page and a spy on its bot service. A test calls make() itself, so it can change or
// hold answers before the first poll goes out.
class DiscordPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    script_server(server_);
    sign_in_server({"discord.read"});
  }
  // The page is shut down and destroyed before the base class takes its own things down. It is
  // null in the tests that use the main window and do not call make().
  void TearDown() override {
    if (page_) page_->shutdown();
    page_.reset();
    PageTest::TearDown();
  }

  // Waits for the status lines of `polls` polls of the page's bot service.
  ::testing::AssertionResult polled(std::size_t polls) {
    // The count runs from make() on and is not reset, so the first poll is 1 and each later poll
    // in a test needs the next number.
    return eventually([&] { return status_spy_->count() >= static_cast<int>(polls); });
  }
  void make() {
    page_ = std::make_unique<DiscordDashboard>(kQuiet);
    // Attached before the event loop runs again, so the first poll's signal cannot be missed.
    status_spy_ =
        std::make_unique<QSignalSpy>(page_->bot_service(), &DiscordBotService::statusChanged);
  }
  // Counts requests that reached the server, whether or not their answers have been shown.
  std::size_t snapshots(std::uint64_t id) const {
    return server_.requests_to("GET", snapshot_path(id)).size();
  }
  // In the order start, stop, restart, sync, which the expected lists follow.
  std::vector<bool> buttons() const {
    auto* card = page_->bot_card();
    return {card->start_button()->isEnabled(), card->stop_button()->isEnabled(),
            card->restart_button()->isEnabled(), card->sync_button()->isEnabled()};
  }

  std::unique_ptr<DiscordDashboard> page_;
  std::unique_ptr<QSignalSpy> status_spy_;
};

TEST_F(DiscordPageTest, TheFirstStateAndTheFirstReport) {
  make();
  // Before any report the page says offline but leaves all four buttons enabled.
  EXPECT_EQ(page_->bot_card()->status_value()->text(), "🔴 Offline");
  EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(page_->status_line()->text(), "Discord Control Center verbindet sich mit dem VPS ...");
  EXPECT_EQ(page_->tabs()->count(), 4);
  // Building the page sends nothing by itself; the first poll goes out once events are processed.
  EXPECT_TRUE(server_.requests().empty());

  ASSERT_TRUE(polled(1));
  EXPECT_EQ(buttons(), (std::vector<bool>{false, true, true, true}));
  // 93784 seconds are 86400 + 2 * 3600 + 3 * 60 + 4, hence one day and 2:03:04.
  EXPECT_EQ(page_->bot_card()->uptime_value()->text(), "1 day, 2:03:04");
  // Nobody has chosen a guild yet, so the first one listed is taken.
  EXPECT_EQ(page_->current_guild_id(), kFirst);
  // The snapshot fills the explorer and starts the three loads.
  ASSERT_TRUE(eventually([&] {
    // Asks for exactly one request of each kind, so the first report must not start a load twice.
    return page_->explorer()->summary()->text().startsWith("KavoDrell · ") &&
           server_.requests_to("GET", "/v1/tickets").size() == 1 &&
           server_.requests_to("GET", "/v1/role-panels").size() == 1 &&
           server_.requests_to("GET", "/v1/ticket-config").size() == 1;
  }));
  // Fractions of a second are cut, not rounded: 09:41:02.5 is shown as 09:41:02.
  EXPECT_EQ(page_->log()->view()->toPlainText(),
            "09:41:00 | INFO | Bot verbunden als KavoDrell Core\n"
            "09:41:02 | WARNING | Rate-Limit: 1,2 s gewartet");
  EXPECT_EQ(page_->server_card()->selector()->count(), 2);
}

TEST_F(DiscordPageTest, TheButtonsFollowTheStatusLine) {
  make();
  ASSERT_TRUE(polled(1));
  ASSERT_TRUE(eventually([&] { return snapshots(kFirst) == 1; }));
  // Queued for one poll only. The second poll reads "starting" with no guilds, and the third gets
  // the standing "online" report again.
  server_.enqueue("GET", "/v1/status", FakeResponse::json(200, report("starting", Json::array())));
  page_->bot_service()->update_status();
  ASSERT_TRUE(polled(2));
  // While the bot starts, only the start button stays enabled.
  EXPECT_EQ(buttons(), (std::vector<bool>{true, false, false, false}));
  // Without a guild the explorer's summary shows the bot's state instead of a guild name.
  EXPECT_EQ(page_->explorer()->summary()->text(), "🟡 Startet auf VPS …");
  EXPECT_FALSE(page_->current_guild_id());
  EXPECT_EQ(page_->server_card()->selector()->count(), 0);

  page_->bot_service()->update_status();
  ASSERT_TRUE(polled(3));
  // The stop button has to be enabled here, because click() does nothing on a disabled button.
  ASSERT_EQ(buttons(), (std::vector<bool>{false, true, true, true}));
  // A requested stop clears the guild views before any answer.
  server_.on("POST", "/v1/bot/stop", FakeResponse::json(200, report("stopped", Json::array())));
  // The checks that follow do not wait: the page has to change within the click itself, without
  // the help of the server's answer.
  page_->bot_card()->stop_button()->click();
  EXPECT_EQ(page_->bot_card()->status_value()->text(), "🟡 Bot wird beendet …");
  EXPECT_EQ(buttons(), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(page_->explorer()->summary()->text(), "🟡 Bot wird beendet …");
  EXPECT_EQ(page_->explorer()->tree()->topLevelItemCount(), 0);
  EXPECT_FALSE(page_->current_guild_id());
}

TEST_F(DiscordPageTest, AChosenGuildStaysChosenWhileItIsListed) {
  make();
  ASSERT_TRUE(polled(1));
  ASSERT_TRUE(eventually([&] { return snapshots(kFirst) == 1; }));
  // Entry 1 is "Partner". Changing the index from code reaches the page in the same way as a
  // choice by hand.
  page_->server_card()->selector()->setCurrentIndex(1);
  // The current guild changes at once, before its snapshot is here.
  EXPECT_EQ(page_->current_guild_id(), kSecond);
  ASSERT_TRUE(eventually([&] { return snapshots(kSecond) == 1; }));

  // Polls that list it again load nothing.
  for (std::size_t poll = 2; poll <= 3; ++poll) {
    page_->bot_service()->update_status();
    ASSERT_TRUE(polled(poll));
  }
  EXPECT_EQ(page_->server_card()->selector()->currentText(), "Partner");
  EXPECT_EQ(page_->current_guild_id(), kSecond);
  // The card's figures are the first guild's.
  EXPECT_EQ(page_->server_card()->guild_value()->text(), "KavoDrell");

  // A list without it loads the first guild of the new list.
  server_.on("GET", snapshot_path(kThird), FakeResponse::json(200, snapshot(kThird, "Dritte")));
  // The guild "Partner" is gone, and the one shown before it is still listed, but second. The page
  // must take the first entry of the new list and not go back to the earlier guild.
  server_.enqueue(
      "GET", "/v1/status",
      FakeResponse::json(
          200, report("online", Json::array({guild(kThird, "Dritte"), guild(kFirst, "KD")}))));
  page_->bot_service()->update_status();
  ASSERT_TRUE(polled(4));
  EXPECT_EQ(page_->current_guild_id(), kThird);
  ASSERT_TRUE(eventually([&] { return snapshots(kThird) == 1; }));

  // An empty list loads nothing.
  server_.enqueue("GET", "/v1/status", FakeResponse::json(200, report("online", Json::array())));
  page_->bot_service()->update_status();
  ASSERT_TRUE(polled(5));
  EXPECT_EQ(page_->server_card()->selector()->count(), 0);
  // One load for each of the three guilds. The repeated polls and the empty list added none.
  EXPECT_EQ(snapshots(kFirst) + snapshots(kSecond) + snapshots(kThird), 3u);
}

TEST_F(DiscordPageTest, OpeningFilteringAndAChannelSave) {
  make();
  ASSERT_TRUE(polled(1));
  // The first request for tickets comes from the guild's snapshot, the second from opening the
  // page.
  ASSERT_TRUE(eventually([&] { return server_.requests_to("GET", "/v1/tickets").size() == 1; }));
  page_->on_open();
  ASSERT_TRUE(eventually([&] { return server_.requests_to("GET", "/v1/tickets").size() == 2; }));

  // Says whether a filter context leads to the tickets tab and loads the tickets once more.
  struct Case {
    Json context;
    bool tickets;
  };
  const std::vector<Case> cases = {
      {{{"filters", {{"tab", "tickets"}, {"status", "open"}}}}, true},
      {{{"filters", {{"tab", "panels"}}}}, false},
      {Json::object(), false},
  };
  // Two loads so far. The first case raises this to 3, and the other two leave it there.
  std::size_t expected = 2;
  for (const Case& c : cases) {
    // Goes back to the first tab, so the tab left by the case before cannot pass for this one's.
    page_->tabs()->setCurrentIndex(0);
    page_->apply_filter(c.context);
    if (c.tickets) ++expected;
    EXPECT_EQ(page_->tabs()->currentWidget() == page_->tickets(), c.tickets);
    ASSERT_TRUE(
        eventually([&] { return server_.requests_to("GET", "/v1/tickets").size() == expected; }));
  }

  // A failure shows in the status line, once the loads under way have ended.
  ASSERT_TRUE(eventually([&] {
    // The role panels were asked for once in all: opening the page loaded the tickets again, but
    // not the panels. The green status line has to be there first, since a success text that came
    // later would replace the failure.
    return server_.requests_to("GET", "/v1/role-panels").size() == 1 &&
           page_->tickets()->ticket_list()->topLevelItemCount() == 2 &&
           page_->status_line()->text().startsWith("🟢");
  }));
  // The queued 503 goes to the next request for tickets, so no earlier load may still be running.
  page_->control_service()->wait_for_done();
  server_.enqueue("GET", "/v1/tickets", FakeResponse::json(503, {{"detail", "Bot nicht bereit"}}));
  page_->on_open();
  ASSERT_TRUE(eventually([&] { return page_->status_line()->text() == "🔴 Bot nicht bereit"; }));

  // After a channel save the guild is loaded again.
  ASSERT_TRUE(eventually([&] { return snapshots(kFirst) == 1; }));
  // The signal is sent by hand, without a request to save, to test only how the page reacts to it.
  Q_EMIT page_->control_service()->channelSaved({{"id", 101}, {"name", "regeln"}}, 0);
  ASSERT_TRUE(eventually([&] { return snapshots(kFirst) == 2; }));
}

// A snapshot that arrives after another guild was chosen is not shown, and the inspector saves a
// channel in the guild of the tree it comes from.
TEST_F(DiscordPageTest, ASnapshotForAGuildNoLongerChosenIsDropped) {
  // Held answers are numbered in the order their requests arrive, and a release does not renumber
  // them: 0 is the first guild's snapshot, 1 the second's.
  server_.hold("GET", snapshot_path(kFirst));
  server_.hold("GET", snapshot_path(kSecond));
  server_.on("PATCH", "/v1/guilds/" + std::to_string(kSecond) + "/channels/101",
             FakeResponse::json(200, {{"id", 101}, {"name", "regeln"}}));
  make();
  // Counts answers as the service reports them, including the one the page drops. That is how the
  // test knows the late snapshot has really been delivered before it checks that nothing changed.
  QSignalSpy snapshots_in(page_->control_service(),
                          &views::discord::DiscordControlCenterService::snapshotLoaded);
  ASSERT_TRUE(polled(1));
  ASSERT_TRUE(server_.wait_for_held(1));
  page_->server_card()->selector()->setCurrentIndex(1);
  ASSERT_TRUE(server_.wait_for_held(2));
  // The newer request is answered first, so the first guild's snapshot arrives when it is already
  // out of date.
  server_.release(1);
  ASSERT_TRUE(eventually([&] { return snapshots_in.count() == 1; }));
  server_.release(0);
  ASSERT_TRUE(eventually([&] { return snapshots_in.count() == 2; }));
  EXPECT_TRUE(page_->explorer()->summary()->text().startsWith("Partner · "));
  EXPECT_EQ(page_->server_card()->selector()->currentText(), "Partner");
  EXPECT_EQ(page_->current_guild_id(), kSecond);

  // The first guild is chosen again; until its snapshot is here the tree is the second guild's.
  page_->server_card()->selector()->setCurrentIndex(0);
  // This answer stays held, so the selector already names the first guild while the tree still
  // holds the second guild's channels.
  ASSERT_TRUE(server_.wait_for_held(3));
  // The search has to be recursive because the channel sits below its category.
  page_->explorer()->tree()->setCurrentItem(page_->explorer()->tree()->findItems(
      "# regeln-und-news", Qt::MatchExactly | Qt::MatchRecursive)[0]);
  page_->inspector()->field("Name")->setText("regeln");
  page_->inspector()->save_button()->click();
  // Both guilds have a channel 101, so only the guild id in the path tells whether the save went
  // to the right one.
  ASSERT_TRUE(eventually([&] {
    return !server_.requests_to("PATCH", "/v1/guilds/" + std::to_string(kSecond) + "/channels/101")
                .empty();
  }));
  EXPECT_TRUE(server_.requests_to("PATCH", "/v1/guilds/" + std::to_string(kFirst) + "/channels/101")
                  .empty());
}

// A guild snapshot asked for before a channel save's answer would put the channel back as it was
// before that save (and empty the inspector that shows the answer); the reload after the save
// shows it instead.
TEST_F(DiscordPageTest, ASnapshotAskedForBeforeAChannelSaveIsNotShown) {
  const std::string channels = "/v1/guilds/" + std::to_string(kFirst) + "/channels/";
  for (const char* channel : {"101", "104"}) {
    // Answers with the saved fields as they were sent, plus the channel's id and the mark that it
    // can be edited, so the inspector gets the new name back.
    server_.on("PATCH", channels + channel, [channel](const kd::test::RecordedRequest& request) {
      Json answer = request.json();
      answer["id"] = std::stoull(channel);
      answer["editable"] = true;
      return FakeResponse::json(200, answer);
    });
  }
  Json base = snapshot(kFirst, "KavoDrell");
  // Entry 4 is "allgemein", which snapshot() does not mark as editable; this test has to save it
  // as well.
  base["channels"][4]["editable"] = true;
  server_.on("GET", snapshot_path(kFirst), FakeResponse::json(200, base));
  // Three states of the guild: "base" before the saves, "first" after the first one and "both"
  // after the second.
  Json first = base;
  first["channels"][1]["name"] = "regeln";
  Json both = first;
  both["channels"][4]["name"] = "treffpunkt";
  make();
  ASSERT_TRUE(polled(1));
  ASSERT_TRUE(eventually([&] {
    return page_->explorer()->summary()->text().startsWith("KavoDrell · ") &&
           page_->tickets()->ticket_list()->topLevelItemCount() == 2;
  }));
  // The loads from the page's start must be over, or one of them could take an answer queued below
  // for the reloads.
  page_->control_service()->wait_for_done();
  ASSERT_TRUE(eventually([&] { return page_->control_service()->idle(); }));
  // The first reload gets the guild with one change, the second with both. The hold keeps each of
  // them back until it is released.
  server_.enqueue("GET", snapshot_path(kFirst), FakeResponse::json(200, first));
  server_.enqueue("GET", snapshot_path(kFirst), FakeResponse::json(200, both));
  server_.hold("GET", snapshot_path(kFirst));
  QTreeWidget* tree = page_->explorer()->tree();
  const auto choose = [tree](const char* label) {
    // Looks the item up by its label each time and keeps no pointer to it, because a new snapshot
    // fills the tree again.
    tree->setCurrentItem(tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive)[0]);
  };
  choose("# regeln-und-news");
  page_->inspector()->field("Name")->setText("regeln");
  page_->inspector()->save_button()->click();
  // A held snapshot means that the first save has been answered and the reload after it has been
  // sent.
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 1; }));
  // The reload after the first save's answer is on its way when the second save's answer comes.
  choose("# allgemein");
  page_->inspector()->field("Name")->setText("treffpunkt");
  page_->inspector()->save_button()->click();
  // The second save's answer has now come as well and has asked for a reload of its own.
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  ASSERT_EQ(page_->inspector()->field("Name")->text(), "treffpunkt");

  // Created only now, so it sees nothing but the two held reloads.
  QSignalSpy snapshots_in(page_->control_service(),
                          &views::discord::DiscordControlCenterService::snapshotLoaded);
  server_.release(0);
  // wait() runs the event loop until the signal arrives, so the page has had its chance to show
  // the old snapshot before the next check.
  ASSERT_TRUE(snapshots_in.wait());
  // The snapshot just delivered still calls channel 104 "allgemein". Had it been shown, the
  // inspector would no longer have the saved name.
  EXPECT_EQ(page_->inspector()->field("Name")->text(), "treffpunkt");
  server_.release(1);
  ASSERT_TRUE(snapshots_in.wait());
  // The second reload was asked for after both answers, so it is shown, and it has both new names.
  EXPECT_FALSE(tree->findItems("# treffpunkt", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
  EXPECT_FALSE(tree->findItems("# regeln", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
}

// Nothing of the control centre before the first opening; closed with its load held, the page
// shows nothing of the answer.
TEST_F(DiscordPageTest, AClosedPageShowsNoAnswerItHeld) {
  // A stopped bot lists no guilds, so no snapshot starts the loads. The only request for tickets
  // is then the one from on_open().
  server_.on("GET", "/v1/status", FakeResponse::json(200, report("stopped", Json::array())));
  server_.hold("GET", "/v1/tickets");
  make();
  ASSERT_TRUE(polled(1));
  EXPECT_TRUE(server_.requests_to("GET", "/v1/tickets").empty());
  page_->on_open();
  ASSERT_TRUE(server_.wait_for_held(1));
  // Kept from before the shutdown, to compare with the text after the answer.
  const QString status = page_->status_line()->text();
  // Comes before the release, so the answer meets a page that is already closed. TearDown() calls
  // shutdown() again, which means that it has to accept a second call.
  page_->shutdown();
  server_.release_all();
  // The worker ends first, then a result queued for this thread gets its chance to be delivered;
  // without both steps the checks would come too early to mean anything.
  page_->control_service()->wait_for_done();
  QCoreApplication::processEvents();
  EXPECT_EQ(page_->tickets()->ticket_list()->topLevelItemCount(), 0);
  // The list still says that it is loading, because neither a result nor a failure has reached it.
  EXPECT_EQ(page_->tickets()->summary()->text(), "Wird geladen …");
  EXPECT_EQ(page_->status_line()->text(), status);
}

// The bot status is asked for from the window's build on, before the page is first opened, for a
// server account that may see the page; a guest, a local session and an account without
// "discord.read" send nothing for it (the guest's and the local session's device holds another
// account's saved tokens).
TEST_F(DiscordPageTest, ThePollStartsWithTheWindow) {
  struct Case {
    const char* name;
    std::function<void()> sign_in;
    bool polls;
  };
  // "*" includes "discord.read" for a server account. The same "*" in a local session does not
  // start the poll, so the kind of session counts as well as the rights.
  const std::vector<Case> cases = {
      {"discord.read",
       [this] {
         sign_in_server({"studio.use", "discord.read"});
       },
       true},
      {"everything", [this] { sign_in_server({"*"}); }, true},
      {"without discord.read", [this] { sign_in_server({"studio.use"}); }, false},
      {"guest", [this] { sign_in_guest(); }, false},
      {"local", [this] { sign_in_local({"*"}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the session of the one before.
    core::SessionManager::logout();
    c.sign_in();
    // The windows of earlier cases have polled too; their requests must not count here.
    server_.clear_requests();
    views::main_window::MainWindow window(views::page_factories());
    // The poll belongs to the page, so the page has to be built along with the window for exactly
    // the accounts that poll.
    EXPECT_EQ(window.built_page(QStringLiteral("discord")) != nullptr, c.polls);
    if (c.polls) {
      ASSERT_TRUE(eventually([&] { return !server_.requests_to("GET", "/v1/status").empty(); }));
    } else {
      // There is nothing to wait for when no request is expected, so the event loop gets 50 rounds
      // in which a poll could go out.
      for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
      EXPECT_TRUE(server_.requests_to("GET", "/v1/status").empty());
    }
    // Nobody opened a page: the window was never shown.
    EXPECT_EQ(window.current_page(), QString("dashboard"));
    // Although the dashboard is the current page, it has not loaded its data either.
    EXPECT_TRUE(server_.requests_to("GET", "/v1/dashboard/workspace").empty());
  }
}

// The page in the main window: the Discord button for "discord.read" only, and each tab filled
// from the server in both themes.
TEST_F(DiscordPageTest, InTheMainWindow) {
  theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, {{"base", Json::object()}}));
  // The other pages in the window may ask for things this test has no answer for; they get an
  // empty success.
  server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  sign_in_server({"studio.use"});
  {
    // In a block of its own, so this window is gone before the next account signs in.
    views::main_window::MainWindow window(views::page_factories());
    ASSERT_NE(window.sidebar()->button("discord"), nullptr);
    // The button exists but is hidden. isHidden() is used because isVisible() is false for any
    // widget in a window that has not been shown.
    EXPECT_TRUE(window.sidebar()->button("discord")->isHidden());
  }
  // The second message has angle brackets, a line break and an attachment, so the pictures show
  // how the live view draws them.
  server_.on(
      "GET", "/v1/guilds/" + std::to_string(kFirst) + "/channels/101/live",
      FakeResponse::json(
          200,
          {{"channel", {{"name", "regeln-und-news"}, {"type", "text"}}},
           {"messages",
            Json::array({{{"author", {{"display_name", "Anna Berger"}}},
                          {"created_at", "2026-08-14T09:41:00+00:00"},
                          {"content", "Willkommen! Bitte lest die Regeln 🐾"}},
                         {{"author", {{"display_name", "KavoDrell Core"}}},
                          {"created_at", "2026-08-14T09:42:10+00:00"},
                          {"content", "Pflegestelle gesucht <dringend>\nZwei Kitten"},
                          {"attachments", Json::array({{{"url", "https://cdn.example.org/k.jpg"},
                                                        {"filename", "kitten.jpg"}}})}}})}}));
  server_.on("GET", "/v1/tickets/501",
             FakeResponse::json(
                 200, {{"messages", Json::array({{{"author", {{"display_name", "Anna Berger"}}},
                                                  {"created_at", "2026-08-14T10:02:00+00:00"},
                                                  {"content", "Ich möchte Mitglied werden."}}})}}));
  sign_in_server({"studio.use", "discord.read"});
  for (const char* theme : {"kavodrell", "artic"}) {
    // Set before the window is built, so its widgets are created under this theme.
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    auto window = std::make_unique<views::main_window::MainWindow>(views::page_factories());
    ASSERT_NE(window->sidebar()->button("discord"), nullptr);
    EXPECT_FALSE(window->sidebar()->button("discord")->isHidden());
    window->resize(1440, 960);
    window->show();
    window->change_module(QStringLiteral("discord"));
    auto* page = dynamic_cast<DiscordDashboard*>(window->page(QStringLiteral("discord")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(eventually(
        [&] {
          // The server lists two tickets and two role panels. findChild() returns the first list
          // widget it finds under the page. The limit is raised to five seconds because the whole
          // window has to load.
          return page->tickets()->ticket_list()->topLevelItemCount() == 2 &&
                 page->findChild<QListWidget*>()->count() == 2 &&
                 page->tickets()->status_line()->text().startsWith("🟡");
        },
        std::chrono::seconds(5)));
    // A channel with its live view, a ticket with its history.
    page->explorer()->tree()->setCurrentItem(page->explorer()->tree()->findItems(
        "# regeln-und-news", Qt::MatchExactly | Qt::MatchRecursive)[0]);
    // Ticket 501 is the one with a history on the server; a request for 502 would get only the
    // empty fallback.
    page->tickets()->ticket_list()->setCurrentItem(page->tickets()->ticket_list()->topLevelItem(0));
    ASSERT_TRUE(eventually([&] {
      // Live view and history arrive separately, and both must be there before the pictures are
      // taken.
      return page->explorer()->live_title()->text() == "Live: regeln-und-news" &&
             !page->tickets()->history()->toPlainText().isEmpty();
    }));
    // Two pictures of each tab, one at the window's own size and one at 1200 x 700. The test
    // checks only that the files exist; it does not compare them.
    for (int tab = 0; tab < page->tabs()->count(); ++tab) {
      page->tabs()->setCurrentIndex(tab);
      EXPECT_TRUE(std::filesystem::exists(
          grab(*window, "discord-tab" + std::to_string(tab) + "-" + theme)));
      EXPECT_TRUE(std::filesystem::exists(
          grab(*window, "discord-tab" + std::to_string(tab) + "-1200-" + theme, QSize(1200, 700))));
    }
    // The ticket configuration is an inner tab that the loop does not reach, so it gets its own
    // two pictures.
    page->tickets()->inner_tabs()->setCurrentIndex(1);
    // The loop ended on the last tab, so the tickets tab has to be chosen again.
    page->tabs()->setCurrentWidget(page->tickets());
    EXPECT_TRUE(
        std::filesystem::exists(grab(*window, std::string("discord-tab2-config-") + theme)));
    EXPECT_TRUE(std::filesystem::exists(
        grab(*window, std::string("discord-tab2-config-1200-") + theme, QSize(1200, 700))));
    // Destroys this window before the theme changes for the next round.
    window.reset();
  }
  // The theme is shared by the whole process and would otherwise stay at "artic" for the tests
  // that follow.
  theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
}

}  // namespace
}  // namespace kd::studio::test
