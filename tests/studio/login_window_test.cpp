/*
 * Drives the login window through its ways in: password with an optional second factor, Discord,
 * guest, registration and the exchange of an emergency key. Three fixtures build on each other:
 * the first records boxes, prompts and opened addresses, the second scripts the Discord flow, the
 * third completes that flow while a modal is open. Answers come in through the event loop, so
 * tests either settle() or wait with until(). Who got in is read from the process-wide
 * SessionManager and the saved token. Where two sign-ins race, the server holds both answers and
 * the test releases them in the order it wants.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/session/session_manager.hpp"
#include "remote_shell_fixture.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/register_dialog.hpp"
#include "studio/login/login_window.hpp"

namespace kd::studio::test {
namespace {

using dialogs::Prompts;
using dialogs::SystemBrowser;
using kd::test::FakeResponse;
using kd::test::RecordedRequest;
using login::LoginWindow;

constexpr const char* LOGIN = "/v1/auth/login";
constexpr const char* DISCORD_START = "/v1/auth/discord/start";
// Ends with the flow id that the scripted start answer hands out; the two have to match or the
// polls miss their handler.
constexpr const char* DISCORD_POLL = "/v1/auth/discord/poll/flow-1";
constexpr const char* EXCHANGE = "/v1/auth/legacy/exchange";

// Both tokens carry the id, so a saved token or a bearer header tells whose session it is: "u-1"
// gives "access-u-1".
kit::Json session_payload(const std::string& id) {
  return {{"access_token", "access-" + id},
          {"refresh_token", "refresh-" + id},
          {"user", {{"id", id}, {"username", id}, {"roles", {"member"}}}}};
}

// Empty when nobody is signed in, so a comparison with an expected id fails plainly.
std::string signed_in_id() {
  const auto member = core::SessionManager::current_member();
  return member ? core::SessionManager::remote_profile().value("id", std::string()) : std::string();
}

class LoginWindowTest : public RemoteShellTest {
 protected:
  void SetUp() override {
    RemoteShellTest::SetUp();
    connect();
    record_boxes(boxes_);
    // Takes the answers in order. Once they are used up the prompt counts as cancelled, so an
    // unexpected prompt cannot block a test.
    Prompts::set_text_handler([this](const Prompts::TextRequest& request) {
      prompts_.push_back(request.title + ": " + request.label +
                         (request.masked ? " (masked)" : ""));
      std::optional<QString> answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.erase(answers_.begin());
      }
      return answer;
    });
    // Returning true reports the address as opened, without starting a browser.
    SystemBrowser::set_handler([this](const QUrl& url) {
      opened_.push_back(url.toString());
      return true;
    });
    // Built last, when the connection and all handlers are in place.
    window_.emplace();
    success_.emplace(&*window_, &LoginWindow::login_success);
  }

  void TearDown() override {
    // The spy goes before the window it watches, and both go while prompts and browser calls are
    // still caught.
    success_.reset();
    window_.reset();
    Prompts::set_text_handler(nullptr);
    SystemBrowser::set_handler(nullptr);
    core::SessionManager::logout();
    RemoteShellTest::TearDown();
  }

  // Ends the running calls and delivers their answers; repeated, as an answer may start a call.
  void settle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
      window_->wait_for_calls();
      QCoreApplication::processEvents();
    }
  }

  void type(const QString& login, const QString& password) {
    window_->login_field()->setText(login);
    window_->password_field()->setText(password);
  }

  std::optional<LoginWindow> window_;
  // Declared after the window, so it is also destroyed before it.
  std::optional<QSignalSpy> success_;
  std::vector<QString> boxes_;
  std::vector<QString> prompts_;
  // An entry without a value is a prompt the user cancels.
  std::vector<std::optional<QString>> answers_;
  std::vector<QString> opened_;
};

TEST_F(LoginWindowTest, EmptyFieldsSendNothing) {
  // A login of spaces counts as empty, so the check comes after trimming.
  const std::vector<std::pair<QString, QString>> cases = {{"", "pw"}, {"   ", "pw"}, {"max", ""}};
  for (const auto& [login, password] : cases) {
    type(login, password);
    window_->sign_in_with_password();
  }
  settle();
  EXPECT_EQ(boxes_.size(), cases.size());
  EXPECT_EQ(boxes_[0], "Anmeldung: Bitte Benutzername/E-Mail und Passwort eintragen.");
  // Covers every path, not just the login's.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LoginWindowTest, SecondFactorRetryReusesLoginAndPasswordWithTheTrimmedCode) {
  // The two answers are used in order: the first request is asked for a code, the second is let
  // in.
  server_.enqueue("POST", LOGIN, FakeResponse::json(200, {{"two_factor_required", true}}));
  server_.enqueue("POST", LOGIN, FakeResponse::json(200, session_payload("u-1")));
  window_->remember_box()->setChecked(false);
  answers_ = {QString(" 123456 ")};
  // The spaces around the login are dropped, those of the password are kept, since they may belong
  // to it.
  type("  max@example.org ", " pass wort ");
  QTest::keyClick(window_->password_field(), Qt::Key_Return);
  // Button and status change during the key press itself, before the event loop runs, so a second
  // Return cannot slip in between.
  EXPECT_FALSE(window_->login_button()->isEnabled());
  EXPECT_EQ(window_->status()->text(), "Anmeldung wird geprüft …");
  settle();
  const auto sent = server_.requests_to("POST", LOGIN);
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.json()["login"], "max@example.org");
    EXPECT_EQ(request.json()["password"], " pass wort ");
  }
  // The first request sends an empty code instead of leaving the field out.
  EXPECT_EQ(sent[0].json()["second_factor"], "");
  EXPECT_EQ(sent[1].json()["second_factor"], "123456");
  EXPECT_EQ(prompts_, std::vector<QString>{"Zwei-Faktor-Authentifizierung: Authenticator-Code "
                                           "oder einen einmaligen Wiederherstellungscode "
                                           "eingeben:"});
  EXPECT_EQ(success_->size(), 1);
  EXPECT_EQ(signed_in_id(), "u-1");
  // The unticked box still counts after the detour through the prompt.
  EXPECT_FALSE(core::SessionManager::remember_me());
}

TEST_F(LoginWindowTest, ABlankSecondFactorEndsTheSignIn) {
  server_.on("POST", LOGIN, FakeResponse::json(200, {{"two_factor_required", true}}));
  // Only spaces: after trimming nothing is left, which ends the sign-in like a cancelled prompt.
  // The single request above the status check shows that no blank code is sent.
  answers_ = {QString("   ")};
  type("max", "pw");
  window_->sign_in_with_password();
  settle();
  EXPECT_EQ(server_.requests_to("POST", LOGIN).size(), 1u);
  EXPECT_EQ(window_->status()->text(), "Zwei-Faktor-Anmeldung abgebrochen.");
  EXPECT_TRUE(window_->login_button()->isEnabled());
  EXPECT_EQ(success_->size(), 0);

  // A wrong code fails the sign-in: the password is gone as after any refusal.
  server_.enqueue("POST", LOGIN, FakeResponse::json(200, {{"two_factor_required", true}}));
  // Answers the retry that carries the code. Queued answers go before the standing one, which
  // would ask for a code again.
  server_.enqueue("POST", LOGIN, FakeResponse::json(401, {{"detail", "Code ungültig."}}));
  answers_ = {QString("000000")};
  type("max", "pw");
  window_->sign_in_with_password();
  settle();
  EXPECT_EQ(window_->password_field()->text(), "");
  EXPECT_EQ(success_->size(), 0);
}

TEST_F(LoginWindowTest, ARefusalIsShownAndThePasswordForgotten) {
  server_.on("POST", LOGIN, FakeResponse::json(401, {{"detail", "Anmeldedaten ungültig."}}));
  type("max", "falsch");
  window_->sign_in_with_password();
  settle();
  // The status names the failure before the server's text; the box shows that text alone.
  EXPECT_EQ(window_->status()->text(), "Anmeldung fehlgeschlagen: Anmeldedaten ungültig.");
  EXPECT_EQ(boxes_, std::vector<QString>{"Anmeldung: Anmeldedaten ungültig."});
  // The login stays for the next try, only the password has to be typed again.
  EXPECT_EQ(window_->login_field()->text(), "max");
  EXPECT_EQ(window_->password_field()->text(), "");
  EXPECT_TRUE(window_->login_button()->isEnabled());
  EXPECT_FALSE(core::SessionManager::is_logged_in());
}

class DiscordLoginTest : public LoginWindowTest {
 protected:
  void SetUp() override {
    LoginWindowTest::SetUp();
    server_.on(
        "POST", DISCORD_START,
        FakeResponse::json(200, {{"flow_id", "flow-1"},
                                 {"poll_token", "poll-1"},
                                 {"authorize_url", "https://discord.example/authorize?x=1"}}));
    // Polls come due every 5 ms, far faster than a slow answer returns, so any overlap of two
    // polls would show.
    window_->poll_timer().setInterval(5);
  }

  // Answers the polls in order, each after a pause, and records how many ran at once.
  void script_polls(std::vector<kit::Json> answers, std::chrono::milliseconds delay) {
    // The handler outlives this call, so it keeps its own copy of the answers.
    server_.on("POST", DISCORD_POLL, [this, answers, delay](const RecordedRequest& request) {
      const int now = ++in_flight_;
      int seen = most_in_flight_.load();
      // Raises the highest count seen without a lock. A failed exchange loads the current value
      // into seen, and the loop ends once that is no lower than now.
      while (now > seen && !most_in_flight_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(delay);
      EXPECT_EQ(request.json()["poll_token"], "poll-1");
      // The last answer repeats when the script is used up: with four answers the fifth poll gets
      // index 3 again. The list must not be empty, as size() - 1 would wrap around.
      const std::size_t index = std::min(polls_++, answers.size() - 1);
      --in_flight_;
      return FakeResponse::json(200, answers[index]);
    });
  }

  // Runs the event loop until the condition holds or a few seconds have passed.
  static bool until(const std::function<bool()>& done) {
    // At most 400 waits of 10 ms, about four seconds. The condition is checked before each wait,
    // so one that already holds costs no time.
    for (int i = 0; i < 400 && !done(); ++i) QTest::qWait(10);
    return done();
  }

  std::atomic<int> in_flight_{0};
  // The most polls that ran at the same time; 1 means that none overlapped.
  std::atomic<int> most_in_flight_{0};
  std::size_t polls_ = 0;
};

TEST_F(DiscordLoginTest, PollsOneAtATimeUntilCompleted) {
  const kit::Json pending = {{"status", "pending"}};
  // Three pending answers and the completed one make the four polls counted below. Each takes 40
  // ms, time for about eight ticks of the timer, and none of those ticks may start another poll.
  script_polls({pending,
                pending,
                pending,
                {{"status", "completed"}, {"result", session_payload("discord-7")}}},
               std::chrono::milliseconds(40));
  window_->remember_box()->setChecked(false);
  window_->sign_in_with_discord();
  EXPECT_EQ(window_->status()->text(), "Discord-Anmeldung wird vorbereitet …");
  ASSERT_TRUE(until([this] { return success_->size() > 0; }));
  // Long enough for a dozen ticks, so a timer that kept running after the sign-in would show up as
  // a fifth poll.
  QTest::qWait(60);
  settle();
  EXPECT_EQ(opened_, std::vector<QString>{"https://discord.example/authorize?x=1"});
  EXPECT_EQ(server_.requests_to("POST", DISCORD_POLL).size(), 4u);
  EXPECT_EQ(most_in_flight_.load(), 1);
  EXPECT_FALSE(window_->poll_timer().isActive());
  EXPECT_EQ(success_->size(), 1);
  EXPECT_EQ(signed_in_id(), "discord-7");
  EXPECT_FALSE(core::SessionManager::remember_me());
}

TEST_F(DiscordLoginTest, AnEndedFlowShowsItsErrorAndFreesTheButton) {
  struct Case {
    kit::Json answer;
    const char* status;
  };
  // The first answer brings no error text and gets the general message; the second one's own text
  // is shown as it is.
  const std::vector<Case> cases = {
      {{{"status", "expired"}}, "Discord-Anmeldung fehlgeschlagen."},
      {{{"status", "denied"}, {"error", "Zugriff verweigert."}}, "Zugriff verweigert."},
  };
  for (const auto& c : cases) {
    polls_ = 0;
    script_polls({c.answer}, std::chrono::milliseconds(0));
    window_->sign_in_with_discord();
    // The button is locked while the flow runs, so its release marks the end.
    ASSERT_TRUE(until([this] { return window_->discord_button()->isEnabled(); }));
    EXPECT_EQ(window_->status()->text(), c.status);
    EXPECT_FALSE(window_->poll_timer().isActive());
  }
  EXPECT_EQ(success_->size(), 0);
}

TEST_F(DiscordLoginTest, OnlyAWebAddressReachesTheBrowser) {
  // Replaces the fixture's start answer. A file address would make the desktop open or run
  // something local, so it must end the flow before the browser or a poll is reached.
  server_.on("POST", DISCORD_START,
             FakeResponse::json(200, {{"flow_id", "flow-1"},
                                      {"poll_token", "poll-1"},
                                      {"authorize_url", "file:///usr/bin/xterm"}}));
  window_->sign_in_with_discord();
  settle();
  // Time for several ticks, in case the timer had been started after all.
  QTest::qWait(30);
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(window_->status()->text(), "Discord-Anmeldung fehlgeschlagen.");
  EXPECT_FALSE(window_->poll_timer().isActive());
  EXPECT_TRUE(window_->discord_button()->isEnabled());
  EXPECT_TRUE(server_.requests_to("POST", DISCORD_POLL).empty());
}

TEST_F(DiscordLoginTest, ALateCompletedPollAfterAPasswordSignInIsIgnored) {
  // The poll takes 300 ms so that it is still under way when the password sign-in has finished.
  script_polls({{{"status", "completed"}, {"result", session_payload("discord-7")}}},
               std::chrono::milliseconds(300));
  server_.on("POST", LOGIN, FakeResponse::json(200, session_payload("u-1")));
  window_->sign_in_with_discord();
  ASSERT_TRUE(until([this] { return window_->polling(); }));
  // The running flow locks its own button but leaves the password sign-in open.
  EXPECT_FALSE(window_->discord_button()->isEnabled());
  EXPECT_TRUE(window_->login_button()->isEnabled());
  type("max", "pw");
  window_->sign_in_with_password();
  ASSERT_TRUE(until([this] { return success_->size() > 0; }));
  // Waits for the late poll too; its completed answer must change nothing in the checks below.
  settle();
  QTest::qWait(50);
  EXPECT_EQ(server_.requests_to("POST", DISCORD_POLL).size(), 1u);
  EXPECT_EQ(success_->size(), 1);
  EXPECT_EQ(signed_in_id(), "u-1");
}

// A sign-in whose answer comes after the window took another way in: the saved token stays the
// shown account's, and the late answer's session is ended on the server.
TEST_F(DiscordLoginTest, TheSavedTokenIsTheShownAccountsWhicheverAnswerComesLate) {
  struct Case {
    const char* name;
    bool poll_first;  // the Discord poll's answer is released before the password's
    const char* shown;
    const char* revoked;
  };
  const std::vector<Case> cases = {
      {"the poll completes after a password sign-in", false, "u-1", "access-discord-7"},
      {"the password answer after a Discord sign-in", true, "discord-7", "access-u-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect();
    core::SessionManager::logout();
    // Destroys the last round's window before the new one is built. The interval and the spy
    // belong to a window and have to be set up again.
    window_.emplace();
    window_->poll_timer().setInterval(5);
    success_.emplace(&*window_, &LoginWindow::login_success);
    // The checks below count requests, so those of the round before must not be among them.
    server_.clear_requests();
    server_.on("POST", DISCORD_POLL,
               FakeResponse::json(
                   200, {{"status", "completed"}, {"result", session_payload("discord-7")}}));
    server_.on("POST", LOGIN, FakeResponse::json(200, session_payload("u-1")));
    // The late session is looked up as the one marked current and then deleted by its id. Both
    // calls need the late token itself, since the server tells by the token which session is
    // current.
    server_.on("GET", "/v1/auth/sessions",
               FakeResponse::json(200, {{"sessions", {{{"id", "s-late"}, {"current", true}}}}}));
    server_.on("DELETE", "/v1/auth/sessions/s-late", FakeResponse::empty());
    server_.hold("POST", DISCORD_POLL);
    server_.hold("POST", LOGIN);
    // Held requests are numbered from here: the poll becomes held, the login held + 1. With held
    // at 0 the first case releases 1 and then 0, the second case 0 and then 1.
    const std::size_t held = server_.held_count();

    window_->sign_in_with_discord();
    // The poll must be held before the password is sent, or the two numbers could change places.
    ASSERT_TRUE(until([this, held] { return server_.held_count() == held + 1; }));
    type("max", "pw");
    window_->sign_in_with_password();
    ASSERT_TRUE(server_.wait_for_held(held + 2));
    server_.release(c.poll_first ? held : held + 1);
    // The answer released first decides who is signed in; the other one comes only after that.
    ASSERT_TRUE(until([this] { return success_->size() == 1; }));
    server_.release(c.poll_first ? held + 1 : held);
    settle();
    EXPECT_EQ(success_->size(), 1);
    EXPECT_EQ(signed_in_id(), c.shown);
    // A late answer that wrote its token over this one would leave the window showing one account
    // and the store holding another.
    EXPECT_EQ(saved_access_token(), std::string("access-") + c.shown);
    // Ending the late session takes calls of its own, which settle() need not cover.
    ASSERT_TRUE(until(
        [this] { return !server_.requests_to("DELETE", "/v1/auth/sessions/s-late").empty(); }));
    const auto revoked = server_.requests_to("DELETE", "/v1/auth/sessions/s-late");
    ASSERT_EQ(revoked.size(), 1u);
    // The deletion is sent with the late session's own token: in the first case that is
    // access-discord-7, while u-1 stays signed in.
    EXPECT_EQ(revoked[0].bearer(), c.revoked);
  }
}

// The window as the studio runs it: deleted when closed, closed on its sign-in. A Discord poll
// completes while one of the window's modals is open; the sign-in waits for the modal, and exactly
// one sign-in results.
class LoginWindowModalTest : public DiscordLoginTest {
 protected:
  // Names the modal that is open when the poll completes. It also decides how inside() recognises
  // that the poll's answer has been dealt with.
  enum class Way { SecondFactor, EmergencyName, EmergencyKey, Refusal, Mismatch, Registration };

  struct Case {
    const char* name;
    Way way;
    // The title and text of the modal inside which the poll completes.
    const char* modal;
    // The id expected to be signed in at the end, and so the token expected in the store.
    const char* signed_in;
  };

  void SetUp() override {
    DiscordLoginTest::SetUp();
    // The base fixture's window lives inside an optional. The tests here need windows on the heap
    // that delete themselves, so this one goes first.
    window_.reset();
    success_.reset();
    Prompts::set_text_handler([this](const Prompts::TextRequest& request) {
      // Runs before the answer is taken: the poll completes while the prompt is still open, and
      // the user answers it only afterwards.
      inside(request.title + ": " + request.label);
      std::optional<QString> answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.erase(answers_.begin());
      }
      return answer;
    });
    dialogs::MessageBoxes::set_handler(
        [this](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString& text) {
          boxes_.push_back(title + ": " + text);
          inside(title + ": " + text);
        });
    server_.on("POST", DISCORD_POLL,
               FakeResponse::json(
                   200, {{"status", "completed"}, {"result", session_payload("discord-7")}}));
    server_.on("GET", "/v1/auth/sessions",
               FakeResponse::json(200, {{"sessions", {{{"id", "s-late"}, {"current", true}}}}}));
    server_.on("DELETE", "/v1/auth/sessions/s-late", FakeResponse::empty());
    // Keeps the poll unanswered until the modal under test is open.
    server_.hold("POST", DISCORD_POLL);
  }

  void TearDown() override {
    // Null when the window has already deleted itself, and then this does nothing. It matters for
    // a test that stopped early with its window still open.
    delete window_ptr_.data();
    DiscordLoginTest::TearDown();
  }

  LoginWindow* make_window() {
    auto* window = new LoginWindow();
    // The window deletes itself on closing, so it must come from new and nobody else may own it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->poll_timer().setInterval(5);
    // The count lives in the fixture because the window, and a spy's reason to exist, are gone
    // soon after. With the window as context the connection ends together with it.
    QObject::connect(window, &LoginWindow::login_success, window, [this, window] {
      ++signed_in_;
      window->close();
    });
    // Becomes null by itself when the window is deleted, which is how inside() and the test notice
    // its end.
    window_ptr_ = window;
    return window;
  }

  // Stands for the modal's own event loop while `modal_` is open: the held poll is answered,
  // and the loop runs until its answer has been handled (or, for an answer nobody takes, until
  // its session has been ended on the server).
  void inside(const QString& modal) {
    // Acts on the awaited modal only, and once. In the emergency key case the user name prompt
    // comes first and passes through here untouched.
    if (modal != modal_ || entered_) return;
    entered_ = true;
    server_.release(held_);
    // Three ways to be done: the window is gone, the session the registration made unwanted has
    // been deleted on the server, or the window has stopped polling.
    const auto handled = [this] {
      if (!window_ptr_) return true;
      if (way_ == Way::Registration) {
        return !server_.requests_to("DELETE", "/v1/auth/sessions/s-late").empty();
      }
      return !window_ptr_->polling();
    };
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      // As a modal's loop does: what was closed meanwhile goes now.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (handled()) loop.quit();
    });
    check.start(1);
    // A poll that is never handled ends the loop after three seconds, and the checks after it fail
    // instead of the test hanging.
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    // Taken while the modal is still open: a window deleted by now would have pulled the ground
    // from under the code that waits for the modal.
    alive_inside_ = !window_ptr_.isNull();
  }

  QPointer<LoginWindow> window_ptr_;
  // The number of the held poll.
  std::size_t held_ = 0;
  QString modal_;
  Way way_ = Way::SecondFactor;
  bool entered_ = false;
  bool alive_inside_ = false;
  int signed_in_ = 0;
};

TEST_F(LoginWindowModalTest, APollCompletedInsideAModalWaitsForIt) {
  // In all cases but the last the poll's session wins, because the modal's own way in has not
  // signed anyone in yet.
  const std::vector<Case> cases = {
      {"the second-factor prompt", Way::SecondFactor,
       "Zwei-Faktor-Authentifizierung: Authenticator-Code oder einen einmaligen "
       "Wiederherstellungscode eingeben:",
       "discord-7"},
      {"the emergency user name prompt", Way::EmergencyName,
       "Notfallzugang übernehmen: Bisheriger persönlicher Benutzername:", "discord-7"},
      {"the emergency key prompt", Way::EmergencyKey,
       "Notfallzugang übernehmen: Persönlicher Zugriffsschlüssel:", "discord-7"},
      {"the refusal box", Way::Refusal, "Anmeldung: Anmeldedaten ungültig.", "discord-7"},
      {"the registration's box of different passwords", Way::Mismatch,
       "Registrierung: Die Passwörter stimmen nicht überein.", "discord-7"},
      // The registration has taken the session: the poll's answer is ended, not taken.
      {"the registration's success box", Way::Registration,
       "Registrierung: Das KavoDrell-Konto wurde erstellt. Du kannst Discord nun im Profil "
       "verknüpfen.",
       "neu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect();
    core::SessionManager::logout();
    server_.clear_requests();
    // The next held request is this round's poll, so the present count is its number.
    held_ = server_.held_count();
    modal_ = QString::fromUtf8(c.modal);
    way_ = c.way;
    entered_ = false;
    alive_inside_ = false;
    signed_in_ = 0;
    answers_.clear();
    LoginWindow* window = make_window();
    window->sign_in_with_discord();
    ASSERT_TRUE(until([this] { return server_.held_count() == held_ + 1; }));
    QPointer<dialogs::RegisterDialog> dialog;
    switch (c.way) {
      case Way::SecondFactor:
        server_.on("POST", LOGIN, FakeResponse::json(200, {{"two_factor_required", true}}));
        // A usable code, so only the waiting Discord sign-in can be the reason that no second
        // login request follows.
        answers_ = {QString("123456")};
        window->login_field()->setText("max");
        window->password_field()->setText("pw");
        window->sign_in_with_password();
        break;
      case Way::EmergencyName:
      case Way::EmergencyKey:
        server_.on("POST", EXCHANGE, FakeResponse::json(200, session_payload("admin")));
        // Both emergency cases use the same answers and differ only in the prompt that completes
        // the poll. As name and key are both given, the exchange would go out if the completed
        // poll did not stop it.
        answers_ = {QString("alt-admin"), QString("kd-schluessel")};
        ASSERT_TRUE(until([window] { return window->login_button()->isEnabled(); }));
        window->exchange_emergency_access();
        break;
      case Way::Refusal:
        server_.on("POST", LOGIN, FakeResponse::json(401, {{"detail", "Anmeldedaten ungültig."}}));
        window->login_field()->setText("max");
        window->password_field()->setText("pw");
        window->sign_in_with_password();
        break;
      case Way::Mismatch:
      case Way::Registration:
        server_.on("POST", "/v1/auth/register", FakeResponse::json(200, session_payload("neu")));
        // Kept in a guarded pointer, as the dialog is expected to be gone together with the
        // window.
        dialog = window->open_registration();
        ASSERT_TRUE(dialog);
        dialog->password_field()->setText("lang-genug-123");
        // A different text leads to the box about passwords that differ, the same text to the
        // request and the success box.
        dialog->repeat_field()->setText(c.way == Way::Mismatch ? "anders" : "lang-genug-123");
        dialog->submit();
        break;
    }
    // entered_ proves that the expected modal did open; the null pointer proves that the window
    // closed and was deleted after it.
    ASSERT_TRUE(eventually([this] { return entered_ && window_ptr_.isNull(); }))
        << "entered " << entered_;
    EXPECT_TRUE(alive_inside_) << "the window went while its modal was open";
    EXPECT_TRUE(dialog.isNull());
    // More than one would mean that the poll and the modal's way in had both signed in.
    EXPECT_EQ(signed_in_, 1);
    EXPECT_EQ(signed_in_id(), c.signed_in);
    EXPECT_EQ(saved_access_token(), std::string("access-") + c.signed_in);
    // Nothing that would have followed the modal went out.
    EXPECT_EQ(server_.requests_to("POST", LOGIN).size(),
              c.way == Way::SecondFactor || c.way == Way::Refusal ? 1u : 0u);
    EXPECT_TRUE(server_.requests_to("POST", EXCHANGE).empty());
    server_.release_all();
    // Set again after the release, so the next round's poll waits just as the first one did.
    server_.hold("POST", DISCORD_POLL);
  }
}

TEST_F(LoginWindowTest, GuestSignsInWithoutARequest) {
  QTest::mouseClick(window_->guest_button(), Qt::LeftButton);
  // Checked before the event loop runs again: the guest is signed in within the click.
  EXPECT_EQ(success_->size(), 1);
  EXPECT_TRUE(core::SessionManager::is_logged_in());
  EXPECT_EQ(signed_in_id(), "guest");
  // Gives a request sent late the chance to arrive before the check.
  settle();
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LoginWindowTest, ARegistrationIsAlwaysRemembered) {
  server_.on("POST", "/v1/auth/register", FakeResponse::json(200, session_payload("neu")));
  // Unticked on purpose: the registration remembers its session regardless of the box.
  window_->remember_box()->setChecked(false);
  QPointer<dialogs::RegisterDialog> dialog = window_->open_registration();
  ASSERT_TRUE(dialog);
  dialog->password_field()->setText("lang-genug-123");
  dialog->repeat_field()->setText("lang-genug-123");
  dialog->submit();
  // The registration call is the dialog's own, so the test waits on the dialog and not on the
  // window.
  dialog->wait_for_attempt();
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Registrierung: Das KavoDrell-Konto wurde erstellt."));
  EXPECT_EQ(success_->size(), 1);
  EXPECT_EQ(signed_in_id(), "neu");
  EXPECT_TRUE(core::SessionManager::remember_me());
}

TEST_F(LoginWindowTest, EmergencyExchangeAsksTwiceAndKeepsTheRememberChoice) {
  server_.on("POST", EXCHANGE, FakeResponse::json(200, session_payload("admin")));
  window_->remember_box()->setChecked(false);
  // The name is given and the key prompt cancelled; the whole exchange ends there without a
  // request.
  answers_ = {QString("alt-admin"), std::nullopt};
  window_->exchange_emergency_access();  // the key prompt is cancelled
  // The second try asks for the name again, since nothing is kept from the cancelled one.
  answers_ = {QString("alt-admin"), QString("kd-schluessel")};
  window_->exchange_emergency_access();
  EXPECT_EQ(window_->status()->text(), "Notfallzugang wird in eine sichere Sitzung umgewandelt …");
  settle();
  EXPECT_EQ(prompts_, (std::vector<QString>{
                          "Notfallzugang übernehmen: Bisheriger persönlicher Benutzername:",
                          "Notfallzugang übernehmen: Persönlicher Zugriffsschlüssel: (masked)",
                          "Notfallzugang übernehmen: Bisheriger persönlicher Benutzername:",
                          "Notfallzugang übernehmen: Persönlicher Zugriffsschlüssel: (masked)"}));
  const auto sent = server_.requests_to("POST", EXCHANGE);
  // Four prompts but a single request, the one of the completed try.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["token"], "kd-schluessel");
  EXPECT_EQ(success_->size(), 1);
  EXPECT_EQ(signed_in_id(), "admin");
  EXPECT_FALSE(core::SessionManager::remember_me());
}

TEST_F(LoginWindowTest, ClosingDuringAHangingSignInReturnsAtOnceAndSignsNobodyIn) {
  server_.enqueue("POST", LOGIN, hanging(FakeResponse::json(200, session_payload("u7"))));
  // A window of the test's own, as it is destroyed halfway through while the fixture's stays.
  auto window = std::make_unique<LoginWindow>();
  window->login_field()->setText("max");
  window->password_field()->setText("geheim");
  window->sign_in_with_password();
  // Makes sure that the sign-in is under way at the server when the window goes.
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(3)));
  // Destroying the window must not wait for the hanging answer; half a second leaves room for a
  // slow machine.
  EXPECT_LT(duration_of([&] { window.reset(); }), std::chrono::milliseconds(500));
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(core::SessionManager::is_logged_in());
  // The token from before the try. A late answer that still got through would have left access-u7
  // here.
  EXPECT_EQ(saved_access_token(), "access-1");
}

}  // namespace
}  // namespace kd::studio::test
