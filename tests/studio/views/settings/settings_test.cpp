/*
 * Drives the settings page inside a real main window against a scripted HTTP server, then checks
 * the requests it sent, the texts it shows and the state it stored. A test scripts its answers
 * (on() gives a standing answer for a route, enqueue() gives answers used up in order), signs in,
 * and then opens the page, which loads the session list. Work started by a click or a direct call
 * runs as tasks of the page, so settle() has to come before the results are read. PIN,
 * preferences, session and remote configuration are reached through static calls and do not belong
 * to the window, so they are set up and cleared separately from it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "core/session/session_manager.hpp"
#include "link/remote_config.hpp"
#include "link/studio_audit.hpp"
#include "link/user_preferences.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/theme/theme_loader.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/settings/settings_dashboard.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "studio/widgets/user/kd_profile_header_mini.hpp"
#include "studio/widgets/user/kd_user_menu.hpp"
#include "studio/widgets/user/kd_user_panel.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using services::LocalPin;
using views::main_window::MainWindow;
using views::main_window::PageFactories;
using views::main_window::StudioPage;
using views::settings::SettingsDashboard;
using namespace std::chrono_literals;

const char* const kSessions = "/v1/auth/sessions";
const char* const kStart = "/v1/auth/discord/start";
// Ends in the flow id that start_answer() hands out, so a poll counts here when the page has taken
// "flow-1" from the start answer.
const char* const kPoll = "/v1/auth/discord/poll/flow-1";

// A null authorize_url leaves the key out altogether instead of sending a JSON null, which is how
// the table of failing links gets its answer without an address.
Json start_answer(const Json& authorize_url) {
  Json answer = {{"flow_id", "flow-1"}, {"poll_token", "poll-1"}};
  if (!authorize_url.is_null()) answer["authorize_url"] = authorize_url;
  return answer;
}

// What the server answers once the member has signed in on Discord: the board role, with it the
// members page, and the linked Discord name.
Json completed_answer() {
  // Differs on purpose from the sign-in that precedes it: "members.read" is new and the access
  // token is "access-2", so a test can tell a replaced session from the old one.
  return {{"status", "completed"},
          {"result",
           {{"user",
             {{"id", 7},
              {"username", "max"},
              {"display_name", "Max Vorstand"},
              {"email", "max@example.org"},
              {"roles", {"member", "board"}},
              {"discord", {{"linked", true}, {"username", "maxi#42"}}}}},
            {"capabilities", {"studio.use", "members.read"}},
            {"access_token", "access-2"},
            {"refresh_token", "refresh-2"}}}};
}

// Takes the response by value and hands back the delayed copy, so it can be wrapped around a
// freshly built answer inside an enqueue() call.
FakeResponse slow(FakeResponse response, std::chrono::milliseconds delay) {
  response.delay = delay;
  return response;
}

class SettingsTest : public PageTest {
 protected:
  // The window goes first, so no page is alive while the PIN is cleared and pending audit events
  // are drained. The base fixture is taken down last.
  void TearDown() override {
    window_.reset();
    LocalPin::clear();
    link::StudioAudit::drain();
    PageTest::TearDown();
  }

  // The settings page in a main window that also has a members page (shown only with
  // "members.read"); the Discord poll ticks every 5 ms.
  SettingsDashboard& open() {
    PageFactories factories;
    // The key is the name later passed to page() and change_module(); the 5 ms are the poll
    // interval of the Discord link, short enough for several ticks to fall into one slow answer.
    factories["settings"] = [] { return std::make_unique<SettingsDashboard>(5ms); };
    factories["members"] = [] { return std::make_unique<StudioPage>(); };
    window_ = std::make_unique<MainWindow>(factories);
    // Keeps the window's own timer from firing in the middle of a test and adding work the test
    // did not ask for.
    window_->update_timer()->stop();
    auto* page = dynamic_cast<SettingsDashboard*>(window_->page("settings"));
    EXPECT_NE(page, nullptr);
    // Building the page asks nothing; its first opening asks for the sessions.
    EXPECT_TRUE(page->tasks().idle());
    // Has to come after the idle check above, because this call starts the first session request;
    // the settle() that follows waits for its answer, so tests begin with a loaded list.
    window_->change_module("settings");
    EXPECT_TRUE(settle(page->tasks()));
    return *page;
  }

  QString notice() const { return window_->statusBar()->currentMessage(); }

  // Waits until the Discord link has ended: no poll, no call, the timer stopped.
  ::testing::AssertionResult link_ended(SettingsDashboard& page) {
    // Both conditions are needed: between two ticks the tasks are idle while the timer still runs,
    // and during a poll the tasks are busy. The second lambda pumps the event loop, without which
    // neither timer ticks nor queued results would be handled while waiting. It gives up after 5
    // s.
    return kd::test::eventually(
        [&] { return !page.poll_timer()->isActive() && page.tasks().idle(); },
        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 5s, "the link's end");
  }

  // Owns the window and through it the page, so a reference returned by open() is valid until this
  // is reset.
  std::unique_ptr<MainWindow> window_;
};

// Follows a successful link from the click to the new session: one start request, three polls,
// then new tokens, permissions, names and roles in a window that is not rebuilt.
TEST_F(SettingsTest, TheDiscordLinkPollsOneAtATimeUntilCompletedAndSignsInAgain) {
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  server_.on("POST", kStart,
             FakeResponse::json(200, start_answer("https://discord.com/oauth2/authorize?s=1")));
  // Each poll takes far longer than a tick: ticks meanwhile must not poll again.
  server_.enqueue("POST", kPoll, slow(FakeResponse::json(200, {{"status", "pending"}}), 40ms));
  // With 40 ms per answer and a tick every 5 ms, about eight ticks fall into one poll. If they
  // polled too, the count of exactly three requests further down would not hold.
  server_.enqueue("POST", kPoll, slow(FakeResponse::json(200, {{"status", "pending"}}), 40ms));
  server_.enqueue("POST", kPoll, slow(FakeResponse::json(200, completed_answer()), 40ms));
  // Without "members.read" the members button exists but is hidden, which gives the later check
  // something to change.
  sign_in_server({"studio.use"}, {"member"});
  SettingsDashboard& page = open();
  ASSERT_FALSE(window_->sidebar()->button("members") == nullptr);
  EXPECT_TRUE(window_->sidebar()->button("members")->isHidden());

  page.discord_button()->click();
  // Checked before any event is processed, so the button has to be disabled within the click
  // itself; a second click cannot start a second flow.
  EXPECT_FALSE(page.discord_button()->isEnabled());
  // Covers the start request. The polls are driven by the timer, so their end is awaited
  // separately with link_ended().
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(opened_urls_, std::vector<QUrl>{QUrl("https://discord.com/oauth2/authorize?s=1")});
  ASSERT_TRUE(link_ended(page));

  const auto start = server_.requests_to("POST", kStart);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].json(),
            (Json{{"mode", "link"}, {"device_id", "device-1"}, {"device_name", "Vereinslaptop"}}));
  const auto polls = server_.requests_to("POST", kPoll);
  ASSERT_EQ(polls.size(), 3u);
  for (const auto& poll : polls) {
    EXPECT_EQ(poll.json(), (Json{{"poll_token", "poll-1"}}));
    // A poll identifies itself by the poll token in its body and must not carry the access token
    // of the current session.
    EXPECT_FALSE(poll.bearer().has_value());
  }

  EXPECT_TRUE(page.discord_button()->isEnabled());
  EXPECT_TRUE(core::SessionManager::remember_me());
  EXPECT_EQ(saved_access_token(), "access-2");
  // The capabilities of the completed answer replace the old ones, and the sidebar follows at
  // once: the button hidden at the start is now shown.
  EXPECT_TRUE(core::SessionManager::permissions().count("members.read"));
  EXPECT_FALSE(window_->sidebar()->button("members")->isHidden());
  EXPECT_EQ(window_->sidebar()->user_panel()->name()->text(), "Max Vorstand");
  EXPECT_EQ(window_->user_menu()->header()->display_name()->text(), "Max Vorstand");
  // Role keys are shown by their German names: "member" becomes "Mitglied" and "board" becomes
  // "Vorstand".
  EXPECT_TRUE(page.account_label()->text().contains("Rollen: Mitglied, Vorstand"));
  EXPECT_TRUE(page.account_label()->text().contains("Discord: maxi#42"));
  // The account card reloads the session list.
  EXPECT_EQ(server_.requests_to("GET", kSessions).size(), 2u);
  EXPECT_EQ(notice(), "🟢 Discord wurde verknüpft und die Rollen wurden aktualisiert.");
}

// How a link attempt ends when it does not complete; no case leaves the button disabled.
TEST_F(SettingsTest, AFailedLinkStopsAndEnablesTheButtonAgain) {
  // All cases run on the same page, one after another, so a case also shows that the failure
  // before it left the page able to start a new link.
  struct Case {
    const char* name;
    FakeResponse start;
    std::vector<FakeResponse> polls;
    // Whether the sign-in address was handed on to be opened. It is true for the cases that go on
    // to poll and false for those that end at the start answer.
    bool opened;
    std::size_t poll_count;
    const char* notice;
  };
  // The first four cases end before a poll, the other four during polling. Plain http is refused
  // for "discord.example" but accepted for 127.0.0.1. A final status without "error" gives the
  // general text, one with "error" shows that text, and a failed request shows the server's
  // "detail".
  const std::vector<Case> cases = {
      {"failed start",
       FakeResponse::json(400, {{"detail", "Discord ist nicht eingerichtet."}}),
       {},
       false,
       0,
       "🔴 Discord ist nicht eingerichtet."},
      {"plain http to another host is never opened",
       FakeResponse::json(200, start_answer("http://discord.example/authorize")),
       {},
       false,
       0,
       "🔴 Die Discord-Anmeldeseite konnte nicht geöffnet werden."},
      {"no authorize_url",
       FakeResponse::json(200, start_answer(nullptr)),
       {},
       false,
       0,
       "🔴 Die Discord-Anmeldeseite konnte nicht geöffnet werden."},
      {"a script address",
       FakeResponse::json(200, start_answer("javascript:alert(1)")),
       {},
       false,
       0,
       "🔴 Die Discord-Anmeldeseite konnte nicht geöffnet werden."},
      {"another status without error",
       FakeResponse::json(200, start_answer("http://127.0.0.1:8123/authorize")),
       {FakeResponse::json(200, {{"status", "pending"}}),
        FakeResponse::json(200, {{"status", "expired"}})},
       true,
       2,
       "🔴 Discord-Verknüpfung fehlgeschlagen."},
      {"another status with error",
       FakeResponse::json(200, start_answer("https://discord.com/a")),
       {FakeResponse::json(200, {{"status", "denied"}, {"error", "Zugriff verweigert."}})},
       true,
       1,
       "🔴 Zugriff verweigert."},
      {"a failed poll",
       FakeResponse::json(200, start_answer("https://discord.com/a")),
       {FakeResponse::json(404, {{"detail", "Anmeldung abgelaufen."}})},
       true,
       1,
       "🔴 Anmeldung abgelaufen."},
      {"completed without tokens",
       FakeResponse::json(200, start_answer("https://discord.com/a")),
       {FakeResponse::json(200, {{"status", "completed"}, {"result", {{"user", {{"id", 7}}}}}})},
       true,
       1,
       "🔴 Die Anmeldung lieferte keine vollständige Sitzung."},
  };
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  sign_in_server({"studio.use"});
  SettingsDashboard& page = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests and opened addresses are collected across the whole test; clearing both makes the
    // counts below belong to this case alone.
    server_.clear_requests();
    opened_urls_.clear();
    server_.enqueue("POST", kStart, c.start);
    for (const FakeResponse& poll : c.polls) server_.enqueue("POST", kPoll, poll);
    // Called directly instead of through the button, so the start does not depend on the button's
    // state; that state is checked at the end of the case.
    page.start_discord_link();
    ASSERT_TRUE(settle(page.tasks()));
    ASSERT_TRUE(link_ended(page));
    EXPECT_EQ(opened_urls_.size(), c.opened ? 1u : 0u);
    EXPECT_EQ(server_.requests_to("POST", kPoll).size(), c.poll_count);
    EXPECT_TRUE(page.discord_button()->isEnabled());
    EXPECT_EQ(notice(), QString::fromUtf8(c.notice));
    // No failure may touch the session already in use. This matters most for "completed without
    // tokens", where the server reports success but the answer cannot form a session.
    EXPECT_EQ(core::SessionManager::permissions(), core::PermissionSet{"studio.use"});
  }
}

// The label holds rich text, with <br> between lines, so names and error texts from the server
// have to be escaped before they are put in. "<b>Handy</b>" must appear as typed and not as bold
// text.
TEST_F(SettingsTest, TheSessionListShowsTheServersAnswerEscaped) {
  struct Case {
    const char* name;
    FakeResponse answer;
    const char* text;
  };
  // Missing fields have fallbacks: no device name reads "Gerät", no last_seen_at reads
  // "unbekannt", and the "(dieses Gerät)" mark appears for the entry with "current" set. An empty
  // list and a refused request have texts of their own.
  const std::vector<Case> cases = {
      {"this device and another",
       FakeResponse::json(200, {{"sessions",
                                 {{{"device_name", "Vereinslaptop"},
                                   {"current", true},
                                   {"last_seen_at", "2026-08-14T09:41:00+00:00"}},
                                  {{"device_name", "<b>Handy</b>"}}}}}),
       "• Vereinslaptop (dieses Gerät)<br>&nbsp;&nbsp;zuletzt: 2026-08-14T09:41:00+00:00<br>"
       "• &lt;b&gt;Handy&lt;/b&gt;<br>&nbsp;&nbsp;zuletzt: unbekannt"},
      {"a nameless device", FakeResponse::json(200, {{"sessions", {Json::object()}}}),
       "• Gerät<br>&nbsp;&nbsp;zuletzt: unbekannt"},
      {"empty", FakeResponse::json(200, {{"sessions", Json::array()}}), "Keine aktive Sitzung."},
      {"failure", FakeResponse::json(403, {{"detail", "Nicht <erlaubt>"}}),
       "Sitzungen nicht verfügbar: Nicht &lt;erlaubt&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case before the window is built, because opening the page is what fetches
    // the list.
    server_.on("GET", kSessions, c.answer);
    sign_in_server({"studio.use"}, {"member"}, {{"display_name", "<i>Max</i>"}});
    SettingsDashboard& page = open();
    EXPECT_EQ(page.sessions_label()->text(), QString::fromUtf8(c.text));
    EXPECT_TRUE(page.account_label()->text().startsWith("<b>&lt;i&gt;Max&lt;/i&gt;</b><br>"));
    // Closes this case's window before the next turn signs in again and builds a new one.
    window_.reset();
  }
}

// Two requests overlap and their answers are due in reverse order: the first after 300 ms, the
// second at once. The late "Alt" must not overwrite "Neu".
TEST_F(SettingsTest, OnlyTheNewestSessionAnswerIsShown) {
  server_.enqueue("GET", kSessions,
                  slow(FakeResponse::json(200, {{"sessions", {{{"device_name", "Alt"}}}}}), 300ms));
  server_.enqueue("GET", kSessions,
                  FakeResponse::json(200, {{"sessions", {{{"device_name", "Neu"}}}}}));
  sign_in_server({"studio.use"});
  PageFactories factories;
  factories["settings"] = [] { return std::make_unique<SettingsDashboard>(); };
  // Built by hand because open() waits until the page is idle, which would let the slow first
  // answer arrive before the second request is sent.
  window_ = std::make_unique<MainWindow>(factories);
  auto& page = *dynamic_cast<SettingsDashboard*>(window_->page("settings"));
  window_->change_module("settings");
  // The opening also tells the server about the page: wait for the sessions request itself.
  ASSERT_TRUE(eventually([&] { return server_.requests_to("GET", kSessions).size() == 1; }));
  page.refresh_sessions_button()->click();
  // Waits for the page to be idle again, so the label is read when neither request is outstanding.
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(server_.requests_to("GET", kSessions).size(), 2u);
  EXPECT_EQ(page.sessions_label()->text(), "• Neu<br>&nbsp;&nbsp;zuletzt: unbekannt");
}

// A local sign-in leaves no saved server session, so the list shows the reason in place of
// entries. The Discord button stays visible, unlike for the guest.
TEST_F(SettingsTest, ALocalSessionWithoutSavedSessionCannotListSessions) {
  sign_in_local();
  SettingsDashboard& page = open();
  EXPECT_EQ(page.sessions_label()->text(),
            "Sitzungen nicht verfügbar: Keine KavoDrell-Sitzung gespeichert. Bitte erneut "
            "anmelden.");
  EXPECT_FALSE(page.discord_button()->isHidden());
}

// The guest has no account on the server: what needs one is hidden or disabled, while the PIN and
// the preferences are kept locally and still work.
TEST_F(SettingsTest, TheGuestHasNoServerSessionButAPinAndPreferences) {
  sign_in_guest();
  SettingsDashboard& page = open();
  EXPECT_TRUE(page.discord_button()->isHidden());
  EXPECT_EQ(page.sessions_label()->text(), "Gastmodus besitzt keine Server-Sitzung.");
  EXPECT_FALSE(page.refresh_sessions_button()->isEnabled());
  EXPECT_FALSE(page.revoke_button()->isEnabled());
  // Both methods are called directly, past the hidden and disabled buttons, to show that they
  // refuse the guest themselves. The empty request list then covers the page's opening as well.
  page.load_sessions();
  page.start_discord_link();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(page.admin_card()->isHidden());

  // The guest locks only with a PIN.
  page.pin_input()->setText("654321");
  page.save_pin_button()->click();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_TRUE(LocalPin::configured());
  page.auto_lock()->setValue(30);
  page.save_preferences();
  EXPECT_EQ(link::UserPreferences::get("auto_lock_minutes"), 30);
  // The fixture collects the texts of message boxes in boxes_; an empty list means that neither
  // saving the PIN nor saving the preferences raised one.
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

// Tries the edges of the rule of 6 to 12 digits: 5 and 13 digits and a letter in sixth place are
// refused, exactly 6 and exactly 12 digits are stored.
TEST_F(SettingsTest, ThePinRuleIsCheckedAndAValidPinStored) {
  struct Case {
    const char* pin;
    bool stored;
  };
  sign_in_server({"studio.use"});
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  SettingsDashboard& page = open();
  EXPECT_EQ(page.pin_state()->text(), "Noch keine lokale PIN eingerichtet.");
  for (const Case& c : {Case{"12345", false}, Case{"1234567890123", false}, Case{"12345a", false},
                        Case{"123456", true}, Case{"123456789012", true}}) {
    SCOPED_TRACE(c.pin);
    // Removes the PIN of the previous case, so configured() tells whether this very case stored
    // one.
    LocalPin::clear();
    boxes_.clear();
    page.pin_input()->setText(c.pin);
    page.save_pin();
    // The button is disabled as soon as save_pin() returns, for a refused PIN too, and comes back
    // once the page's tasks are done.
    EXPECT_FALSE(page.save_pin_button()->isEnabled());
    ASSERT_TRUE(settle(page.tasks()));
    EXPECT_TRUE(page.save_pin_button()->isEnabled());
    EXPECT_EQ(LocalPin::configured(), c.stored);
    if (c.stored) {
      EXPECT_TRUE(LocalPin::verify(c.pin));
      EXPECT_EQ(boxes_, std::vector<QString>{});
      EXPECT_TRUE(page.pin_input()->text().isEmpty());
      EXPECT_EQ(page.pin_state()->text(), "PIN ist eingerichtet.");
      EXPECT_EQ(notice(), "🟢 Lokale Studio-PIN gespeichert.");
    } else {
      EXPECT_EQ(boxes_, std::vector<QString>{
                            "Lokale PIN: Die lokale PIN muss aus 6 bis 12 Ziffern bestehen."});
    }
  }
  // The last case stored a PIN, so there is one to remove here.
  page.clear_pin_button()->click();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_FALSE(LocalPin::configured());
  EXPECT_EQ(page.pin_state()->text(), "Noch keine lokale PIN eingerichtet.");
  EXPECT_EQ(notice(), "🟢 Lokale Studio-PIN entfernt.");
}

// The PIN's work goes in order: a removal asked for while a PIN is being stored comes after it,
// and a PIN typed meanwhile stays in the field.
TEST_F(SettingsTest, APinTypedWhileTheLastIsStoredStaysAndARemovalWaitsItsTurn) {
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  sign_in_server({"studio.use"});
  SettingsDashboard& page = open();
  // A valid PIN whose storing is still under way when the next lines change the field and ask for
  // the removal.
  page.pin_input()->setText("123456");
  page.save_pin_button()->click();
  EXPECT_FALSE(page.clear_pin_button()->isEnabled());
  page.pin_input()->setText("6543");
  // Called directly because the button is disabled while the PIN is being stored; the request must
  // be queued and not dropped.
  page.clear_pin();
  ASSERT_TRUE(settle(page.tasks()));
  // A successful save normally empties the field. Here the text is no longer the one that was
  // saved, so it has to be left alone.
  EXPECT_EQ(page.pin_input()->text(), "6543");
  EXPECT_FALSE(LocalPin::configured());
  EXPECT_EQ(page.pin_state()->text(), "Noch keine lokale PIN eingerichtet.");
  EXPECT_EQ(notice(), "🟢 Lokale Studio-PIN entfernt.");
  EXPECT_TRUE(page.save_pin_button()->isEnabled());
  EXPECT_TRUE(page.clear_pin_button()->isEnabled());
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

// A page closed inside its own box leaves nothing running: the removal waiting behind the
// refused PIN never runs.
TEST_F(SettingsTest, APageClosedInsideItsBoxLeavesNothingRunning) {
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  sign_in_server({"studio.use"});
  SettingsDashboard& page = open();
  // Stored beforehand as a marker: it still verifies at the end only if the waiting removal did
  // not run and "12" was not stored in its place.
  LocalPin::set("111111");
  int boxes = 0;
  // The handler stands in for the box and destroys the window, and with it the page, while the
  // page's own code is still waiting for the box to return.
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
        ++boxes;
        window_.reset();
      });
  page.pin_input()->setText("12");
  // Two digits break the 6 to 12 rule, so this raises the box; the removal requested next is
  // queued behind it.
  page.save_pin();
  page.clear_pin();
  // Waits on the window pointer and not on page.tasks(), since the page is gone once the handler
  // has run.
  ASSERT_TRUE(eventually([&] { return window_ == nullptr; }));
  // Gives anything still queued the chance to run, so that a leftover removal would show up in the
  // checks below.
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(LocalPin::verify("111111"));
}

TEST_F(SettingsTest, ThePreferencesAreSavedInOneGoAndApplyAtOnce) {
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  server_.on("POST", "/v1/audit/event", FakeResponse::json(200));
  sign_in_server({"studio.use"});
  // Set before the page is built, because the page reads the stored values at that moment. Keys
  // left out, such as the theme and the sound switches, show their defaults.
  preferences({{"language", "xx"}, {"sound_volume", 70}, {"auto_lock_minutes", 20}});
  SettingsDashboard& page = open();
  // Stored values and defaults at build; an unknown language reads "Deutsch".
  EXPECT_EQ(page.language_combo()->currentText(), "Deutsch");
  EXPECT_EQ(page.sound_volume()->value(), 70);
  EXPECT_EQ(page.auto_lock()->value(), 20);
  EXPECT_TRUE(page.sound_enabled()->isChecked());
  EXPECT_FALSE(page.quiet_mode()->isChecked());
  EXPECT_EQ(page.theme_combo()->currentText(), "kavodrell");
  // cleanText() leaves out the spin box's prefix and suffix, so this compares the bare number.
  EXPECT_EQ(page.auto_lock()->cleanText(), "20");

  page.theme_combo()->setCurrentText("artic");
  page.language_combo()->setCurrentIndex(1);
  page.sound_enabled()->setChecked(false);
  page.sound_volume()->setValue(30);
  page.sound_bot()->setChecked(false);
  page.quiet_mode()->setChecked(true);
  page.auto_lock()->setValue(0);
  EXPECT_EQ(page.auto_lock()->text(), "Deaktiviert");
  page.update_check()->setChecked(false);
  // The 20 stored minutes have the idle lock running, so the later check that it stopped shows the
  // effect of the save.
  ASSERT_TRUE(window_->idle_timer()->isActive());
  page.save_preferences_button()->click();

  const Json stored = link::UserPreferences::all();
  // sound_notifications and sound_system were not touched above; they are expected with their
  // default, true, because a save writes the untouched settings too.
  const Json expected = {{"theme", "artic"},
                         {"language", "en"},
                         {"sound_enabled", false},
                         {"sound_volume", 30},
                         {"sound_notifications", true},
                         {"sound_system", true},
                         {"sound_bot", false},
                         {"quiet_mode", true},
                         {"auto_lock_minutes", 0},
                         {"automatic_update_check", false}};
  // Compares key by key, so further stored preferences do not matter. A missing key reads as null
  // and fails with its name in the message.
  for (const auto& [key, value] : expected.items()) {
    EXPECT_EQ(stored.value(key, Json()), value) << key;
  }
  EXPECT_EQ(theme::ThemeManager::current_theme(), "artic");
  // 0 minutes switch the idle lock off at once.
  EXPECT_FALSE(window_->idle_timer()->isActive());
  EXPECT_EQ(notice(), "🟢 Persönliche Darstellung, Sounds und Sperrzeit gespeichert.");

  page.auto_lock()->setValue(240);
  page.save_preferences();
  EXPECT_TRUE(window_->idle_timer()->isActive());
  // The timer counts in milliseconds: 240 minutes are 240 * 60 * 1000 = 14,400,000 ms.
  EXPECT_EQ(window_->idle_timer()->interval(), 240 * 60 * 1000);

  // Audit events are sent in the background; draining first makes sure both have reached the
  // server before its requests are read.
  link::StudioAudit::drain();
  std::vector<kd::test::RecordedRequest> events;
  for (const auto& event : server_.requests_to("POST", "/v1/audit/event")) {
    // Other actions are reported to the same path, so the two saves are picked out by their action
    // name.
    if (event.json().value("action", "") == "studio.preferences.update") events.push_back(event);
  }
  ASSERT_EQ(events.size(), 2u);
  // The detail text is compared literally, including the capital letter in "False". It names four
  // of the settings, not all that were saved.
  EXPECT_EQ(events[0].json(), (Json{{"action", "studio.preferences.update"},
                                    {"detail",
                                     "theme=artic; language=en; sounds=False; "
                                     "auto_lock=0"}}));
  EXPECT_EQ(events[1].json().value("detail", ""),
            "theme=artic; language=en; sounds=False; auto_lock=240");
}

// With every page built and styled, setting the application's style sheet again took seconds: a
// save with the theme unchanged sets none and answers at once (the benchmark gives the figure;
// the bound here is generous), a changed theme is applied.
TEST_F(SettingsTest, ASaveWithTheThemeUnchangedAnswersAtOnceWithEveryPageBuilt) {
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  server_.on("POST", "/v1/audit/event", FakeResponse::json(200));
  sign_in_server({"*"}, {"admin"});
  preferences({{"sound_enabled", false}});
  // Hands the theme manager the running application, so a theme change really sets its style
  // sheet; this is undone at the end of the test.
  theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  theme::ThemeManager::set_theme("artic");
  window_ = std::make_unique<MainWindow>(views::page_factories());
  window_->update_timer()->stop();
  for (const auto& [key, factory] : views::page_factories()) {
    // ensurePolished() applies the style to a page without showing it. page() may return null for
    // a key, and such a page is passed over.
    if (StudioPage* built = window_->page(key)) built->ensurePolished();
  }
  window_->resize(1200, 700);
  window_->show();
  window_->change_module("settings");
  auto& page = *dynamic_cast<SettingsDashboard*>(window_->page("settings"));
  ASSERT_TRUE(settle(page.tasks()));
  ASSERT_EQ(page.theme_combo()->currentText(), "artic");

  // Counts the style changes reaching one widget. Qt sends StyleChange to widgets when the
  // application's style sheet is set, so zero events means that the save set none. Returning false
  // lets the event continue to the widget.
  struct StyleChanges : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::StyleChange) ++count;
      return false;
    }
  } changes;
  page.save_preferences_button()->installEventFilter(&changes);
  const auto took = duration_of([&] { page.save_preferences_button()->click(); });
  EXPECT_LT(took, 1500ms);
  EXPECT_EQ(changes.count, 0);
  EXPECT_EQ(notice(), "🟢 Persönliche Darstellung, Sounds und Sperrzeit gespeichert.");

  page.theme_combo()->setCurrentText("kavodrell");
  page.save_preferences_button()->click();
  // At least one and not exactly one, since a single theme change may reach the button as several
  // events.
  EXPECT_GE(changes.count, 1);
  EXPECT_EQ(qApp->styleSheet(), theme::ThemeLoader::load());
  EXPECT_EQ(theme::ThemeManager::current_theme(), "kavodrell");

  // The application outlives the test, so its style sheet and the theme manager's pointer are
  // reset. The window goes first; otherwise clearing the sheet would restyle the built pages once
  // more.
  window_.reset();
  qApp->setStyleSheet(QString());
  theme::ThemeManager::initialize(nullptr);
}

// Walks through the order of the control card: check the address, save it, then ask /v1/session
// with it. A refused address stops before the save and sends nothing.
TEST_F(SettingsTest, TheControlAddressIsSavedOnlyWhenValidAndThenTested) {
  struct Case {
    std::string address;
    // The answer to the connection test; nullopt marks an address for which no request may go out.
    std::optional<FakeResponse> session;
    bool saved;
    const char* status;
  };
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  sign_in_server({"*"}, {"admin"});
  SettingsDashboard& page = open();
  EXPECT_FALSE(page.admin_card()->isHidden());
  EXPECT_EQ(page.control_url()->text(), QString::fromStdString(server_.url()));
  EXPECT_EQ(page.control_url()->placeholderText(), "https://control.kavodrell.de");
  // The address with a trailing "/" is expected back without it. Missing fields read "unbekannt".
  // The 401 case still counts as saved, because the save comes before the test and is not taken
  // back.
  const std::vector<Case> cases = {
      {"", std::nullopt, false, "🔴 Die Control-URL darf nicht leer sein."},
      {"ftp://example.org", std::nullopt, false,
       "🔴 Bitte eine vollständige HTTP(S)-Adresse eintragen."},
      {"http://example.org", std::nullopt, false,
       "🔴 Persönliche Zugriffsschlüssel dürfen nur über HTTPS übertragen werden."},
      {server_.url() + "/", FakeResponse::json(200, {{"username", "max"}, {"version", "4.2.0"}}),
       true, "🟢 Verbunden als max – Server 4.2.0."},
      {server_.url(), FakeResponse::json(200, Json::object()), true,
       "🟢 Verbunden als unbekannt – Server unbekannt."},
      {server_.url(), FakeResponse::json(401, {{"detail", "Token abgelaufen."}}), true,
       "🔴 Token abgelaufen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Another address in the file tells a saved one from an untouched one.
    link::RemoteControlConfig("https://old.example.org", "max", "device-1", "Vereinslaptop").save();
    server_.clear_requests();
    if (c.session) server_.enqueue("GET", "/v1/session", *c.session);
    page.control_url()->setText(QString::fromStdString(c.address));
    page.control_button()->click();
    ASSERT_TRUE(settle(page.tasks()));
    const link::RemoteControlConfig config = link::RemoteControlConfig::load();
    EXPECT_EQ(config.url(), c.saved ? server_.url() : "https://old.example.org");
    // Changing the address must keep the rest of the configuration, shown here by the device id.
    EXPECT_EQ(config.device_id(), "device-1");
    EXPECT_EQ(page.control_status()->text(), QString::fromUtf8(c.status));
    EXPECT_EQ(server_.requests_to("GET", "/v1/session").size(), c.session ? 1u : 0u);
    EXPECT_TRUE(page.control_button()->isEnabled());
  }
  // The tokens stay as they were.
  EXPECT_EQ(saved_access_token(), "access-1");
}

TEST_F(SettingsTest, OnlyAdministratorsSeeAndUseTheControlAddress) {
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  // Holds the "*" permission but the role "board": the card depends on the administrator role, not
  // on the permissions.
  sign_in_server({"*"}, {"board"});
  SettingsDashboard& page = open();
  EXPECT_TRUE(page.admin_card()->isHidden());
  page.control_url()->setText("https://elsewhere.example.org");
  // Called past the hidden card, so the method has to check the role itself. The address stays as
  // it was and no status text appears.
  page.save_control_url();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(link::RemoteControlConfig::load().url(), server_.url());
  EXPECT_TRUE(page.control_status()->text().isEmpty());
}

// The three queued answers are used in order: a count of 2, a success without "revoked", which
// reads as 0, and a refusal whose detail is shown.
TEST_F(SettingsTest, SigningOutTheOtherSessionsReportsTheCountAndReloads) {
  server_.on("GET", kSessions, FakeResponse::json(200, {{"sessions", Json::array()}}));
  server_.enqueue("POST", "/v1/auth/sessions/revoke-all",
                  FakeResponse::json(200, {{"revoked", 2}}));
  server_.enqueue("POST", "/v1/auth/sessions/revoke-all", FakeResponse::json(200));
  server_.enqueue("POST", "/v1/auth/sessions/revoke-all",
                  FakeResponse::json(400, {{"detail", "Nicht möglich."}}));
  sign_in_server({"studio.use"});
  SettingsDashboard& page = open();
  for (const char* expected :
       {"🟢 2 Sitzung(en) abgemeldet.", "🟢 0 Sitzung(en) abgemeldet.", "🔴 Nicht möglich."}) {
    page.revoke_button()->click();
    ASSERT_TRUE(settle(page.tasks()));
    EXPECT_EQ(notice(), QString::fromUtf8(expected));
  }
  // keep_current tells the server to spare the session that sends the request, so the page stays
  // signed in.
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/sessions/revoke-all")[0].json(),
            (Json{{"keep_current", true}}));
  // The build's load and one after each success.
  EXPECT_EQ(server_.requests_to("GET", kSessions).size(), 3u);
}

// The page may go inside its sound library (the window closed meanwhile): the dialog goes with it
// and is not freed a second time.
TEST_F(SettingsTest, APageClosedInsideItsSoundLibraryLeavesNothingBehind) {
  sign_in_server({"*"}, {"admin"});
  auto page = std::make_unique<SettingsDashboard>();
  int asked = 0;
  // Runs where the dialog would be waiting for the user and destroys the page from there.
  // Returning Accepted sends open_sound_library() on along its accepting path although its page no
  // longer exists.
  on_dialog_ = [&](QDialog&) {
    ++asked;
    page.reset();
    return int(QDialog::Accepted);
  };
  page->open_sound_library();
  // Lets events left over from the closed dialog run, so that an access to the destroyed page
  // would happen within this test.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(page, nullptr);
}

}  // namespace
}  // namespace kd::studio::test
