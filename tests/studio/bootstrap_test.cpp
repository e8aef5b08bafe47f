/*
 * Drives the studio's start from stored state to a visible window, with a fake server, a temporary
 * database and real widgets. A start tries a saved session and opens the main window, or else
 * shows the login window; signing in, continuing as a guest and logging out move between the two.
 * A restart is played by destroying the Bootstrap, logging out of the process-wide session and
 * starting again, so only what was stored carries over. Tests that stand for a killed process skip
 * the window's close. Message boxes are collected in boxes_ instead of being shown.
 */
#include "studio/bootstrap/bootstrap.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/credentials/credential_store.hpp"
#include "core/database/database_manager.hpp"
#include "core/session/session_manager.hpp"
#include "core/settings/settings_service.hpp"
#include "core/system/paths.hpp"
#include "kit/fs.hpp"
#include "link/remote_config.hpp"
#include "link/user_preferences.hpp"
#include "remote_shell_fixture.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/lock/lock_screen.hpp"
#include "studio/login/login_window.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using bootstrap::Bootstrap;
using views::main_window::PageFactories;
using views::main_window::StudioPage;

// One message box as the handler received it. The parent is kept for comparison only, as the
// widget may be gone by the time it is looked at.
struct Box {
  QWidget* parent;
  QString title;
  QString text;
};

// A single empty page is enough to build a main window, which keeps these tests independent of
// what real pages load.
PageFactories dashboard_only() {
  return {{"dashboard", [] { return std::make_unique<StudioPage>(); }}};
}

// Makes the building of the main window fail. The lambda needs its explicit return type, because a
// body that only throws would be deduced as returning void.
PageFactories broken_dashboard() {
  return {{"dashboard",
           []() -> std::unique_ptr<StudioPage> { throw std::runtime_error("Dashboard kaputt"); }}};
}

class BootstrapTest : public RemoteShellTest {
 protected:
  void SetUp() override {
    RemoteShellTest::SetUp();
    // Has to come before the first start or settings call, so that everything is stored in the
    // temporary database.
    core::database::ConnectionManager::use_file(database_.path() / "kavodrell.db");
    // Replaces the display of message boxes, as a modal box would wait for a click that never
    // comes. The handler captures the fixture, so TearDown has to take it out again.
    dialogs::MessageBoxes::set_handler([this](dialogs::MessageBoxes::Kind, QWidget* parent,
                                              const QString& title, const QString& text) {
      boxes_.push_back({parent, title, text});
    });
  }
  void TearDown() override {
    // The windows go first, while the session, the database and the message box handler they may
    // still use are in place.
    bootstrap_.reset();
    dialogs::MessageBoxes::set_handler(nullptr);
    core::SessionManager::logout();
    core::database::ConnectionManager::use_file(std::nullopt);
    std::error_code ignored;
    // Removes the failure report so that a later test cannot find this one's; a missing file is no
    // error here.
    fs::remove(Bootstrap::start_failure_log(), ignored);
    RemoteShellTest::TearDown();
  }

  // run() returns once the start is done, without entering an event loop, so a test drives events
  // itself. The new Bootstrap is constructed before the assignment destroys an old one; tests that
  // start twice therefore reset bootstrap_ first.
  Bootstrap& start(PageFactories pages = dashboard_only()) {
    bootstrap_ = std::make_unique<Bootstrap>(std::move(pages));
    bootstrap_->run();
    return *bootstrap_;
  }

  // The server's answer to the session request of a remembered account.
  void accept_saved_session() {
    kd::test::FakeResponse response;
    // This user has no password_configured entry. The lock test depends on that for its last
    // start, so adding one here would change its outcome.
    response.body = R"({"user": {"id": "u1", "username": "max"}, "capabilities": ["*"]})";
    server_.on("GET", "/v1/session", response);
  }

  static std::string setting(const char* category, const char* key) {
    // The fallback text marks a setting that is not stored at all, so it cannot pass for a stored
    // value.
    return core::settings::SettingsService::value(category, key).value_or("<fehlt>");
  }

  static bool tokens_saved() {
    // Loads the configuration anew, so the answer reflects what the next start would find and not
    // what a running object still holds.
    return !link::RemoteControlConfig::load().session_tokens().first.empty();
  }

  kd::test::TempDir database_;
  std::unique_ptr<Bootstrap> bootstrap_;
  std::vector<Box> boxes_;
};

TEST_F(BootstrapTest, AFirstStartWritesTheDefaultsAndShowsTheLoginWindow) {
  // No server is connected and no session saved, so the start has nothing to restore and goes
  // straight to the login window.
  Bootstrap& started = start();
  ASSERT_NE(started.login(), nullptr);
  EXPECT_TRUE(started.login()->isVisible());
  EXPECT_EQ(started.window(), nullptr);
  EXPECT_FALSE(core::SessionManager::is_logged_in());
  EXPECT_EQ(setting("ui", "theme"), "dark");
  EXPECT_EQ(setting("ui", "language"), "de");
  EXPECT_EQ(setting("media", "thumbnail_size"), "180");
  EXPECT_EQ(setting("discord", "autostart"), "false");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(BootstrapTest, AFirstStartLeavesTheBotSettingsFileWithItsDefaults) {
  start();
  const fs::path file = core::KDPaths::data() / "settings.json";
  ASSERT_TRUE(fs::exists(file));
  const kit::Json settings = kit::Json::parse(kit::read_text_file_or_throw(file));
  // Collects the keys in the order they have in the file; the comparison below fails for a missing
  // or extra key and for a changed order.
  std::vector<std::string> ids;
  for (const auto& [id, value] : settings.items()) ids.push_back(id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"server_name", "organization", "footer", "instagram_token",
                                      "instagram_app_id", "instagram_app_secret", "debug",
                                      "member_role", "verify_channel", "verify_message"}));
  EXPECT_EQ(settings["instagram_token"], "");
  EXPECT_EQ(settings["instagram_app_secret"], "");
  EXPECT_EQ(settings["server_name"], "KavoDrell");
}

TEST_F(BootstrapTest, DefaultsNeverReplaceAStoredValue) {
  // The settings below are stored before any Bootstrap has run, so the database has to be set up
  // by hand.
  core::database::DatabaseManager::initialize();
  core::settings::SettingsService::set_value("ui", "theme", "artic");
  core::settings::SettingsService::set_value("discord", "autostart", "");
  start();
  EXPECT_EQ(setting("ui", "theme"), "artic");
  EXPECT_EQ(setting("discord", "autostart"), "");
  // This setting was not stored beforehand, so its default must still be filled in beside the
  // values that were kept.
  EXPECT_EQ(setting("ui", "language"), "de");
}

TEST_F(BootstrapTest, ASavedSessionTheServerAcceptsOpensTheMainWindow) {
  connect();
  accept_saved_session();
  Bootstrap& started = start();
  ASSERT_NE(started.window(), nullptr);
  EXPECT_TRUE(started.window()->isVisible());
  EXPECT_EQ(started.login(), nullptr);
  EXPECT_EQ(core::SessionManager::source(), "remote");
  // A session restored from saved tokens counts as remembered, although nobody ticked the box in
  // this run.
  EXPECT_TRUE(core::SessionManager::remember_me());
  const auto requests = server_.requests_to("GET", "/v1/session");
  // One request is enough for the restore, and it has to carry the token that was saved.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bearer(), "access-1");
}

TEST_F(BootstrapTest, AFailedRestoreShowsTheLoginWindowAndKeepsTheTokens) {
  struct Case {
    const char* name;
    std::optional<kd::test::FakeResponse> answer;
    bool reachable;
  };
  kd::test::FakeResponse refused;
  refused.status = 500;
  refused.body = R"({"detail": "kaputt"})";
  kd::test::FakeResponse no_session;
  // Valid JSON, but a list where a session object is expected.
  no_session.body = "[1, 2]";
  const std::vector<Case> cases = {
      {"unreachable", std::nullopt, false},
      {"refused", refused, true},
      {"not a session", no_session, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reachable) {
      connect();
      server_.on("GET", "/v1/session", *c.answer);
    } else {
      // Nothing answers on this port, so the call fails before any reply; the fake server
      // therefore counts 0 requests for this case.
      link::RemoteControlConfig config("http://127.0.0.1:1", "max", "device-1", "Vereinslaptop");
      config.save();
      config.save_session("access-1", "refresh-1");
    }
    // Whatever session the process held is reset.
    core::SessionManager::login(kit::Json{{"id", 7}}, {}, {"members.read"});
    // Empties the request log so that the count below belongs to this case alone.
    server_.clear_requests();
    Bootstrap& started = start();
    EXPECT_EQ(server_.requests_to("GET", "/v1/session").size(), c.reachable ? 1u : 0u);
    ASSERT_NE(started.login(), nullptr);
    EXPECT_EQ(started.window(), nullptr);
    EXPECT_FALSE(core::SessionManager::is_logged_in());
    // None of these answers says that the tokens are invalid, so they stay for a later start to
    // try again.
    EXPECT_TRUE(tokens_saved());
    EXPECT_TRUE(boxes_.empty());
    // Ends this case's start before the next one builds its own Bootstrap.
    bootstrap_.reset();
  }
}

TEST_F(BootstrapTest, AMainWindowThatFailsIsReportedAndTheLoginWindowFollows) {
  connect();
  accept_saved_session();
  // The server accepts the session, so the start gets as far as building the main window, where
  // the dashboard factory throws.
  Bootstrap& started = start(broken_dashboard());
  EXPECT_EQ(started.window(), nullptr);
  ASSERT_NE(started.login(), nullptr);
  const std::string report = kit::read_text_file(Bootstrap::start_failure_log()).value_or("");
  // The report has to name the exception's type as well as its text.
  EXPECT_NE(report.find("std::runtime_error: Dashboard kaputt"), std::string::npos) << report;
  ASSERT_EQ(boxes_.size(), 1u);
  // No window existed when the start failed, so this box has no parent; after the failed sign-in
  // below it belongs to the login window.
  EXPECT_EQ(boxes_[0].parent, nullptr);
  EXPECT_EQ(boxes_[0].title, "KavoDrell Studio konnte nicht gestartet werden");
  EXPECT_EQ(boxes_[0].text, "Das Hauptfenster konnte nicht aufgebaut werden.\n\nFehlerbericht:\n" +
                                QString::fromStdString(Bootstrap::start_failure_log().string()));

  // A sign-in that fails the same way leaves the login window open, ready for another try.
  login::LoginWindow* login = started.login();
  // Runs into the same throwing factory, this time from an open login window.
  login->continue_as_guest();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].parent, login);
  EXPECT_EQ(started.login(), login);
  EXPECT_TRUE(login->isVisible());
  // The guest session is set before the main window is built and stays when that fails; the window
  // must therefore accept another try while somebody is already signed in.
  EXPECT_TRUE(core::SessionManager::is_logged_in());
  const std::size_t before = boxes_.size();
  login->continue_as_guest();
  // One more box per try shows that the second attempt was really made and not blocked by the
  // first.
  EXPECT_EQ(boxes_.size(), before + 1);
}

TEST_F(BootstrapTest, AStudioClosedWhileLockedOpensAtTheLockScreen) {
  connect();
  kd::test::FakeResponse with_password;
  // With a password configured, the lock screen has a way to be opened, so the lock is worth
  // restoring at the next start.
  with_password.body = R"({"user": {"id": "u1", "username": "max", "password_configured": true},
                           "capabilities": ["*"]})";
  server_.on("GET", "/v1/session", with_password);
  server_.on("POST", "/v1/auth/unlock",
             kd::test::FakeResponse::json(401, {{"detail", "Passwort falsch."}}));
  Bootstrap& first = start();
  ASSERT_NE(first.window(), nullptr);
  first.window()->lock_studio();
  ASSERT_TRUE(first.window()->locked());
  lock::LockScreen* screen = first.window()->lock_screen();
  // A wait of one minute is still running after the restart, so the unlock button can be checked
  // without depending on the speed of the test.
  screen->set_retry_delay([](int) { return std::chrono::minutes(1); });
  screen->field()->setText("falsch");
  screen->try_unlock();
  screen->wait_for_check();
  // The wrong password is counted once the result of the check reaches the GUI side, so the test
  // keeps polling even after the check has ended.
  ASSERT_TRUE(eventually([&] { return screen->failed_attempts() == 1; }));
  // The title bar's close button, then a new start.
  first.window()->close();
  bootstrap_.reset();
  // Stands for the end of the process: the session in memory goes, while the saved tokens must
  // stay, as the next line checks.
  core::SessionManager::logout();
  EXPECT_TRUE(tokens_saved());

  Bootstrap& second = start();
  // The saved session opens the main window and not the login window, but the window comes up
  // locked.
  ASSERT_NE(second.window(), nullptr);
  EXPECT_EQ(second.login(), nullptr);
  EXPECT_TRUE(second.window()->locked());
  EXPECT_TRUE(second.window()->lock_screen()->isVisible());
  // A visible lock screen alone would leave the pages reachable by keyboard, so the stack and the
  // sidebar must be disabled as well.
  EXPECT_FALSE(second.window()->stack()->isEnabled());
  EXPECT_FALSE(second.window()->sidebar()->isEnabled());
  // The back-off goes on where it stopped (the wait cut to the longest the back-off gives).
  EXPECT_EQ(second.window()->lock_screen()->failed_attempts(), 1);
  EXPECT_FALSE(second.window()->lock_screen()->button()->isEnabled());
  bootstrap_.reset();
  core::SessionManager::logout();

  // A lock that nothing can open any more (no PIN, no password) ends in a new sign-in.
  accept_saved_session();
  // The lock is still stored, but the user in the server's answer no longer has a password and no
  // PIN was ever set.
  Bootstrap& third = start();
  EXPECT_EQ(third.window(), nullptr);
  ASSERT_NE(third.login(), nullptr);
  EXPECT_FALSE(core::SessionManager::is_logged_in());
  // The tokens must go too, or each further start would end at the same lock that cannot be
  // opened.
  EXPECT_FALSE(tokens_saved());
}

// Keeps every entry but the session's state (the lock) once it is told to refuse that.
class StateRefusingStore final : public core::CredentialStore {
 public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    return entries_.read(service, account);
  }
  void write(std::string_view service, std::string_view account, std::string_view secret) override {
    // Only accounts that end in ":state" are refused. Tokens can still be written and removed, so
    // the test meets a lock that cannot be stored and not a store that fails altogether.
    if (refuse_state && account.ends_with(":state")) {
      throw core::CredentialError("Der Speicher ist voll.");
    }
    entries_.write(service, account, secret);
  }
  bool remove(std::string_view service, std::string_view account) override {
    return entries_.remove(service, account);
  }

  // Off at first, so that connecting and starting can store what they need; the test switches it
  // on just before it locks the studio.
  std::atomic<bool> refuse_state = false;

 private:
  core::MemoryCredentialStore entries_;
};

// A lock that cannot be kept with the session would be gone after a kill, and the next start
// would open unlocked: the server session ends at once instead, behind the lock screen.
TEST_F(BootstrapTest, ALockThatCannotBeKeptEndsTheServerSessionAtOnce) {
  // The test keeps its own share of the store, so it can change the flag after handing the store
  // over.
  const auto store = std::make_shared<StateRefusingStore>();
  // Has to come before connect(), so that the session's tokens are saved in this store.
  core::set_credential_store(store);
  connect();
  server_.on("GET", "/v1/session",
             kd::test::FakeResponse::json(
                 200, {{"user", {{"id", "u1"}, {"username", "max"}, {"password_configured", true}}},
                       {"capabilities", {"*"}}}));
  // Ending the session takes two steps: this list tells which id is the current one, and the
  // DELETE below then names it.
  server_.on(
      "GET", "/v1/auth/sessions",
      kd::test::FakeResponse::json(200, {{"sessions", {{{"id", "s1"}, {"current", true}}}}}));
  server_.on("DELETE", "/v1/auth/sessions/s1", kd::test::FakeResponse::json(200));
  Bootstrap& first = start();
  ASSERT_NE(first.window(), nullptr);
  // From here on the lock's state cannot be stored, while the tokens already saved remain in the
  // store.
  store->refuse_state = true;
  first.window()->lock_studio();
  EXPECT_TRUE(first.window()->locked());
  EXPECT_TRUE(first.window()->lock_screen()->isVisible());
  // Checked without any waiting: the tokens must be gone when lock_studio() returns, because the
  // process could be killed right after it.
  EXPECT_FALSE(tokens_saved());
  // The server ends the session the saved token belonged to.
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("DELETE", "/v1/auth/sessions/s1").empty(); }));
  // The request carries the old token although it is no longer stored, so it has to be taken over
  // before the stored tokens are cleared.
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/auth/sessions/s1")[0].bearer(), "access-1");

  // Killed while locked (no close), then started again: the login window, never unlocked.
  bootstrap_.reset();
  core::SessionManager::logout();
  Bootstrap& second = start();
  EXPECT_EQ(second.window(), nullptr);
  ASSERT_NE(second.login(), nullptr);
  EXPECT_FALSE(core::SessionManager::is_logged_in());
}

TEST_F(BootstrapTest, AnUnrememberedSignInLeavesNothingForTheNextStart) {
  // Both turns take the same steps and differ only in the box, so any difference at the second
  // start comes from it.
  for (const bool remember : {false, true}) {
    SCOPED_TRACE(remember);
    // Stores the server and the device but no session, so the first start shows the login window
    // in either turn.
    link::RemoteControlConfig(server_.url(), "", "device-1", "Vereinslaptop").save();
    server_.enqueue(
        "POST", "/v1/auth/login",
        kd::test::FakeResponse::json(
            200, {{"access_token", "access-9"},
                  {"refresh_token", "refresh-9"},
                  {"user", {{"id", "u9"}, {"username", "max"}, {"roles", {"member"}}}}}));
    // The server would accept the saved token in both turns. A login window at the second start
    // therefore means that the token was not tried, and not that it was refused.
    accept_saved_session();
    Bootstrap& first = start();
    ASSERT_NE(first.login(), nullptr);
    first.login()->remember_box()->setChecked(remember);
    first.login()->login_field()->setText("max");
    first.login()->password_field()->setText("geheim");
    first.login()->sign_in_with_password();
    first.login()->wait_for_calls();
    // The sign-in ends on the server's answer, and the main window opens only once events are
    // handled.
    ASSERT_TRUE(eventually([&] { return first.window() != nullptr; }));
    // Even an unremembered sign-in stores its tokens while the studio runs, so dropping them
    // cannot be left to a proper close.
    EXPECT_TRUE(tokens_saved());
    // The process ends without the window's close (killed, a power cut): nothing is cleaned up.
    bootstrap_.reset();
    core::SessionManager::logout();
    // Forgets the requests of the first start, so that the check below sees only those of the
    // second.
    server_.clear_requests();

    Bootstrap& second = start();
    if (remember) {
      ASSERT_NE(second.window(), nullptr);
      EXPECT_TRUE(tokens_saved());
    } else {
      EXPECT_EQ(second.window(), nullptr);
      ASSERT_NE(second.login(), nullptr);
      EXPECT_FALSE(core::SessionManager::is_logged_in());
      // The leftover tokens are dropped without asking the server about them first.
      EXPECT_TRUE(server_.requests_to("GET", "/v1/session").empty());
      EXPECT_FALSE(tokens_saved());
    }
    bootstrap_.reset();
    core::SessionManager::logout();
  }
}

// "Als Gast fortfahren" while a password sign-in is on its way: its late answer stores nothing
// (killed before the window's close, the next start must not open that account) and its server
// session is ended.
TEST_F(BootstrapTest, AGuestLeavesNothingOfAPasswordAnswerThatCameLate) {
  link::RemoteControlConfig(server_.url(), "", "device-1", "Vereinslaptop").save();
  server_.on("POST", "/v1/auth/login",
             kd::test::FakeResponse::json(
                 200, {{"access_token", "access-9"},
                       {"refresh_token", "refresh-9"},
                       {"user", {{"id", "u9"}, {"username", "max"}, {"roles", {"member"}}}}}));
  server_.on(
      "GET", "/v1/auth/sessions",
      kd::test::FakeResponse::json(200, {{"sessions", {{{"id", "s-9"}, {"current", true}}}}}));
  server_.on("DELETE", "/v1/auth/sessions/s-9", kd::test::FakeResponse::empty());
  accept_saved_session();
  // Holds the answer back until release(0), which fixes the order: the guest continues first, the
  // password answer comes second.
  server_.hold("POST", "/v1/auth/login");
  Bootstrap& first = start();
  // Closed (deleted later) once the main window is up.
  login::LoginWindow* login = first.login();
  ASSERT_NE(login, nullptr);
  login->login_field()->setText("max");
  login->password_field()->setText("geheim");
  login->sign_in_with_password();
  // Makes sure the sign-in request has reached the server; without this wait the guest could
  // continue before there was an answer to be late.
  ASSERT_TRUE(server_.wait_for_held(1));
  login->continue_as_guest();
  ASSERT_NE(first.window(), nullptr);
  EXPECT_TRUE(core::SessionManager::is_guest());
  // The answer arrives while the main window is up and the login window not yet gone.
  server_.release(0);
  // The login window still exists at this point, because its deferred deletion needs an event loop
  // and none has run since it was closed.
  login->wait_for_calls();
  EXPECT_FALSE(tokens_saved());
  // This wait sleeps between its checks and handles no Qt events, so the revoke has to go out
  // without help from the GUI's event loop.
  ASSERT_TRUE(kd::test::eventually(
      [this] { return !server_.requests_to("DELETE", "/v1/auth/sessions/s-9").empty(); },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }, std::chrono::seconds(5),
      "the revoke of the late session"));
  // The token comes from the late answer, which shows that this very session was ended although
  // nothing of it was stored.
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/auth/sessions/s-9")[0].bearer(), "access-9");
  bootstrap_.reset();
  core::SessionManager::logout();

  Bootstrap& second = start();
  EXPECT_EQ(second.window(), nullptr);
  ASSERT_NE(second.login(), nullptr);
  EXPECT_FALSE(core::SessionManager::is_logged_in());
  // With no tokens stored there is nothing to restore, so the second start must not even ask the
  // server.
  EXPECT_TRUE(server_.requests_to("GET", "/v1/session").empty());
}

// A preferences file that cannot be read (a number beyond a double) gives the defaults: the main
// window opens, and the next write keeps the damaged file beside a valid one.
TEST_F(BootstrapTest, APreferencesFileWithAnUnreadableNumberStillOpensTheMainWindow) {
  connect();
  accept_saved_session();
  const std::string damaged = R"({"version": 1, "users": {"u1": {"auto_lock_minutes": 1e999}}})";
  kit::AtomicWriteOptions options;
  // The preferences folder may not exist yet, as nothing has been written there before this point.
  options.create_parent_directories = true;
  kit::atomic_write(link::UserPreferences::path(), damaged, options);
  Bootstrap& started = start();
  ASSERT_NE(started.window(), nullptr);
  EXPECT_TRUE(started.window()->isVisible());
  EXPECT_TRUE(boxes_.empty());
  // The default for the very entry that could not be read.
  EXPECT_EQ(link::UserPreferences::get("auto_lock_minutes"), 15);

  // Reading leaves the damaged file where it is; this first write has to put it aside before a
  // valid file takes its place.
  link::UserPreferences::set("theme", "ocean");
  EXPECT_EQ(link::UserPreferences::get("theme"), "ocean");
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(link::UserPreferences::path().parent_path())) {
    if (entry.path().filename().string().starts_with("user_preferences.json.corrupt-")) {
      EXPECT_EQ(kit::read_text_file(entry.path()).value_or(""), damaged);
      // Removes the copy so that it does not turn up in the folder during a later test.
      fs::remove(entry.path());
      ++kept;
    }
  }
  // Exactly one copy: the reads before the write must not have put aside copies of their own.
  EXPECT_EQ(kept, 1);
}

TEST_F(BootstrapTest, LogOutReturnsToANewLoginWindowAndBack) {
  Bootstrap& started = start();
  started.login()->continue_as_guest();
  // The log-out gives the window up, so a QPointer is used, which becomes null instead of dangling
  // if the window is deleted.
  QPointer<views::main_window::MainWindow> first = started.window();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(started.login(), nullptr);

  first->logout();
  // The login window has to be there when logout() returns, as no events are handled in between.
  ASSERT_NE(started.login(), nullptr);
  EXPECT_TRUE(started.login()->isVisible());
  EXPECT_EQ(started.window(), nullptr);
  EXPECT_FALSE(core::SessionManager::is_logged_in());

  started.login()->continue_as_guest();
  ASSERT_NE(started.window(), nullptr);
  // Once the first window is deleted, data() is null and the check holds by itself; while it still
  // exists, the new window must be a different object.
  EXPECT_NE(started.window(), first.data());
  EXPECT_TRUE(started.window()->isVisible());
}

// Qt ends a running event loop by default when the last window closes. Going from one window to
// the other must not set that off, so this test needs a real exec().
TEST_F(BootstrapTest, ALogOutDoesNotEndTheRunningStudio) {
  Bootstrap& started = start();
  bool still_running = false;
  QTimer act;
  act.setSingleShot(true);
  // Runs as soon as the loop does: a guest signs in and logs out at once, which replaces the login
  // window by the main window and back.
  QObject::connect(&act, &QTimer::timeout, [&] {
    started.login()->continue_as_guest();
    started.window()->logout();
  });
  QTimer look;
  look.setSingleShot(true);
  // Fires only if the loop is still alive after 300 ms. Had the log-out ended it, exec() would
  // return earlier and the flag would stay false.
  QObject::connect(&look, &QTimer::timeout, [&] {
    still_running = true;
    // Ends the loop on purpose, or exec() would never return while the login window is open.
    QCoreApplication::exit(0);
  });
  act.start(0);
  look.start(300);
  QApplication::exec();
  EXPECT_TRUE(still_running);
  ASSERT_NE(started.login(), nullptr);
  EXPECT_TRUE(started.login()->isVisible());
}

}  // namespace
}  // namespace kd::studio::test
