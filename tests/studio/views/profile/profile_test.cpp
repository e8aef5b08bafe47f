/*
 * Exercises the profile view, its security and appearance pages and the avatar dialog through
 * their real buttons, with the server, prompts, boxes and file choosers answered by the test. A
 * typical test signs in first, because the pages take the member's data when they are built, then
 * queues the answers, acts, settles the tasks and compares requests, boxes and stored state.
 * Pictures, theme, PIN and the installed handlers live outside the pages, so tests that change
 * them have to put them back. Several tests destroy a page or dialog from inside its own box,
 * prompt or picker to show that the rest of the action stops there.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../page_test.hpp"
#include "core/logging/logger.hpp"
#include "core/session/session_manager.hpp"
#include "link/studio_audit.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/media_picker.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/services/avatar_service.hpp"
#include "studio/services/background_service.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/profile/appearance_page.hpp"
#include "studio/views/profile/avatar_dialog.hpp"
#include "studio/views/profile/info_pages.hpp"
#include "studio/views/profile/profile_header.hpp"
#include "studio/views/profile/profile_navigation.hpp"
#include "studio/views/profile/profile_view.hpp"
#include "studio/views/profile/security_page.hpp"
#include "studio/widgets/badges/kd_role_badge.hpp"
#include "studio/widgets/containers/kd_card.hpp"
#include "studio/widgets/properties/kd_property.hpp"
#include "studio/widgets/user/kd_avatar.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using services::AvatarService;
using services::BackgroundService;
using views::profile::AppearancePage;
using views::profile::AvatarDialog;
using views::profile::ProfileView;
using views::profile::SecurityPage;

// Adds picture files and clean picture stores to the page fixture. The avatar and background
// services are single instances shared by the tests, so what one test stored would otherwise be
// found by the next under the same member id.
class ProfileTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    clean_pictures();
  }
  void TearDown() override {
    // Work still running in the background ends first: a late download could store a picture after
    // the cleaning, and a late audit event would need the server that the base takes down. The
    // event pass then delivers what that work left queued.
    link::StudioAudit::drain();
    AvatarService::instance().wait_for_downloads();
    QCoreApplication::processEvents();
    clean_pictures();
    PageTest::TearDown();
  }

  // The error code makes a folder that does not exist yet count as empty instead of throwing. The
  // avatar cache is emptied along with the files, since both serve the same members.
  static void clean_pictures() {
    std::error_code ignored;
    for (const fs::path* dir : {&AvatarService::instance().storage().avatar_dir(),
                                &BackgroundService::instance().root()}) {
      for (const auto& entry : fs::directory_iterator(*dir, ignored)) fs::remove(entry, ignored);
    }
    AvatarService::instance().clear_cache();
  }

  // Writes a plain picture of the given size and returns its path. A second call with the same
  // name overwrites the first file, so a test that needs two pictures at once must name them
  // apart.
  QString picture(int width, int height, const std::string& name = "picture.png") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor("#2a9d8f"));
    const fs::path file = files_.path() / name;
    image.save(q(file), "PNG");
    return q(file);
  }

  // The file exists and has a picture's ending, so it can be chosen; it fails only when it is
  // decoded.
  QString unreadable() {
    const fs::path file = files_.path() / "kaputt.png";
    std::ofstream(file) << "kein Bild";
    return q(file);
  }

  kd::test::TempDir files_;
};

// --- the frame
// ------------------------------------------------------------------------------------

TEST_F(ProfileTest, TheHeaderShowsTheMembersDatesAndRoles) {
  // An empty `login` means that the header has no such label, which differs from a label without
  // text. The security page shows a line in both cases.
  struct Case {
    const char* name;
    Json profile;
    const char* since;
    std::optional<QString> login;
    const char* security_login;
  };
  // The same time stamps are cut differently: the header keeps the date of created_at (10
  // characters) and last_login up to the minute (16 characters), while the security page shows
  // last_login as it came.
  const std::vector<Case> cases = {
      {"both dates",
       {{"created_at", "2025-11-02T08:15:00+01:00"}, {"last_login", "2026-03-05T14:07:33+01:00"}},
       "Mitglied seit: 2025-11-02",
       QString("Letzter Login: 2026-03-05T14:07"),
       "Letzter Login: 2026-03-05T14:07:33+01:00"},
      {"no dates", Json::object(), "Mitglied seit: nicht verfügbar", std::nullopt,
       "Letzter Login: Unbekannt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signing in again before the view is built gives each case its own profile; the view goes at
    // the end of the round.
    sign_in_server({"*"}, {"admin", "board", "member"}, c.profile);
    ProfileView view;
    EXPECT_EQ(view.header()->member_since()->text(), QString::fromUtf8(c.since));
    if (c.login) {
      // Stops here when the label is missing, because the next line reads through the pointer.
      ASSERT_NE(view.header()->last_login(), nullptr);
      EXPECT_EQ(view.header()->last_login()->text(), *c.login);
    } else {
      EXPECT_EQ(view.header()->last_login(), nullptr);
    }
    EXPECT_EQ(view.security_page()->last_login()->text(), QString::fromUtf8(c.security_login));
    EXPECT_EQ(view.header()->display_name()->text(), "Max Muster");
    EXPECT_EQ(view.header()->username()->text(), "@max");
    EXPECT_EQ(view.header()->badges()->findChildren<widgets::badges::KDRoleBadge*>().size(), 3);
  }
}

TEST_F(ProfileTest, TheNavigationSwitchesSubPagesWithoutRebuildingThem) {
  sign_in_server({"*"});
  ProfileView view;
  EXPECT_EQ(view.stack()->currentWidget(), view.general_page());
  EXPECT_EQ(view.navigation()->selected(), "general");
  // Kept for the last check, which finds the same widget at index 1 after several switches; a
  // rebuilt page would have another address.
  QWidget* security = view.security_page();
  view.navigation()->button("security")->click();
  EXPECT_EQ(view.stack()->currentWidget(), security);
  view.navigation()->select_page("activity");
  EXPECT_EQ(view.stack()->currentWidget(), view.activity_page());
  // The colour marks the selected button and must also leave the one selected before.
  EXPECT_TRUE(view.navigation()->button("activity")->styleSheet().contains("#2196F3"));
  EXPECT_FALSE(view.navigation()->button("security")->styleSheet().contains("#2196F3"));
  view.change_page("appearance");
  EXPECT_EQ(view.stack()->currentWidget(), view.appearance_page());
  // An unknown key is ignored and the current page stays.
  view.change_page("nirgends");
  EXPECT_EQ(view.stack()->currentWidget(), view.appearance_page());
  EXPECT_EQ(view.stack()->widget(1), security);
}

TEST_F(ProfileTest, TheGeneralCardsEditOnlyWhatTheyShow) {
  sign_in_server({"*"});
  ProfileView view;
  auto* card = view.general_page()->personal_card();
  auto* name = view.general_page()->display_name();
  card->edit_button()->click();
  name->editor()->setText("Maxi");
  card->save_button()->click();
  // The saved text becomes the value that a later cancel returns to: "Anders" is dropped for
  // "Maxi", not for the name from the session.
  EXPECT_EQ(name->get_value(), "Maxi");
  card->edit_button()->click();
  name->editor()->setText("Anders");
  card->cancel_button()->click();
  EXPECT_EQ(name->get_value(), "Maxi");
  // Saving a card changes what the card shows, but neither the session's member nor the server.
  EXPECT_EQ(core::SessionManager::current_member()->value("display_name", ""), "Max Muster");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ProfileTest, ServerTextsInTheAccountCardAreEscaped) {
  // The three values contain markup characters, and the summary is a label that reads markup. They
  // must come out as text, so "a&b" appears as "a&amp;b" in the label's source.
  sign_in_server({"*"}, {"member"},
                 {{"display_name", "<img src=x>"},
                  {"email", "a&b@example.org"},
                  {"discord", {{"linked", true}, {"username", "<b>maxi</b>"}}}});
  ProfileView view;
  EXPECT_EQ(view.account_page()->summary()->text(),
            "<b>&lt;img src=x&gt;</b><br>Benutzername: max<br>E-Mail: a&amp;b@example.org<br>"
            "Rollen: Mitglied<br>Discord: &lt;b&gt;maxi&lt;/b&gt;");
  // The header reaches the same result another way: a plain text label does not interpret markup,
  // so its name needs no escaping.
  EXPECT_EQ(view.header()->display_name()->textFormat(), Qt::PlainText);
}

TEST_F(ProfileTest, OnlyTheProfileBackgroundRepaintsThePage) {
  sign_in_server({"*"});
  ProfileView view;
  EXPECT_TRUE(view.background().isNull());
  auto& backgrounds = BackgroundService::instance();
  // The view is open while the service changes, so this shows that a change to another background
  // does not reach it.
  ASSERT_TRUE(backgrounds.set_background("lock", picture(400, 300)));
  EXPECT_TRUE(view.background().isNull());
  ASSERT_TRUE(backgrounds.set_background("profile", picture(640, 360)));
  // The view follows the service without being rebuilt, and a picture of this size is kept
  // unscaled.
  EXPECT_EQ(view.background().size(), QSize(640, 360));
  // The page paints it (under the band) at any size without failing.
  grab(view, "profile-background-unit", QSize(900, 700));
  backgrounds.delete_background("profile");
  EXPECT_TRUE(view.background().isNull());
}

// --- security
// -------------------------------------------------------------------------------------

// Every line the logger writes while the test runs.
class LogLines {
 public:
  // With a direct connection the lambda runs in the thread that logs, so lines from background
  // work are caught at once and without an event loop. That is also why the list needs the mutex.
  LogLines() {
    connection_ = QObject::connect(
        &core::Logger::signals(), &core::LoggerSignals::message, &core::Logger::signals(),
        [this](const QString&, const QString& line) {
          QMutexLocker lock(&mutex_);
          lines_.push_back(line);
        },
        Qt::DirectConnection);
  }
  // The receiver in the connection is the logger's own object, which outlives this one. Without
  // the disconnect a later line would call a lambda whose `this` is gone.
  ~LogLines() { QObject::disconnect(connection_); }
  // Finds the text anywhere in a line, also as part of a longer word.
  bool mention(const QString& secret) {
    QMutexLocker lock(&mutex_);
    for (const QString& line : lines_) {
      if (line.contains(secret)) return true;
    }
    return false;
  }

 private:
  QMetaObject::Connection connection_;
  QMutex mutex_;
  std::vector<QString> lines_;
};

TEST_F(ProfileTest, TheSecondFactorAndPasswordFlows) {
  // One row is one press of a button, with the prompts' and the server's answers prepared and the
  // traces it may leave.
  struct Case {
    const char* name;
    bool enabled;  // two_factor_enabled at build
    std::function<void(SecurityPage&)> action;
    // Handed out one per prompt. When they run out the next prompt counts as cancelled, so {"alt"}
    // enters the current password and cancels the new one.
    std::vector<std::optional<QString>> answers;
    std::vector<std::pair<std::string, FakeResponse>> script;  // path, answer
    // A null body means that just the path of this request is compared.
    std::vector<std::pair<std::string, Json>> sent;            // path, body
    std::vector<QString> boxes;
    std::vector<QString> clipboard;
    // The text of the two-factor state once the action is over.
    const char* state;
  };
  const auto password = [](SecurityPage& page) { page.password_button()->click(); };
  const auto setup = [](SecurityPage& page) { page.setup_button()->click(); };
  const auto disable = [](SecurityPage& page) { page.disable_button()->click(); };
  const std::string kPassword = "/v1/auth/password";
  const std::string kSetup = "/v1/auth/2fa/setup";
  const std::string kConfirm = "/v1/auth/2fa/confirm";
  const std::string kDisable = "/v1/auth/2fa/disable";
  const QString kConnect =
      "Authenticator verbinden: Der Einrichtungsschlüssel wurde in die Zwischenablage kopiert.\n\n"
      "Schlüssel: %1\n\nDiesen Schlüssel in einer Authenticator-App eintragen und anschließend den "
      "dort angezeigten Code bestätigen.";
  const QString kActivated =
      "2FA aktiviert: Zwei-Faktor-Authentifizierung ist aktiviert.\n\nDie einmaligen "
      "Wiederherstellungscodes wurden in die Zwischenablage kopiert. Bitte offline und sicher "
      "aufbewahren:\n\n%1";
  // A cancelled prompt ends the action before its next request. In the full set-up, " 123456 " is
  // trimmed before it is sent, and the clipboard gets the key first and then the codes joined by a
  // line break. Blank codes count as cancelled, whereas blank passwords are passed on for the
  // server to judge. A missing manual_key or recovery_codes reads as empty text and does not stop
  // the action.
  const std::vector<Case> cases = {
      {"password: current cancelled", false, password, {}, {}, {}, {}, {}, "Nicht aktiviert"},
      {"password: new cancelled", false, password, {"alt"}, {}, {}, {}, {}, "Nicht aktiviert"},
      {"password: repeat cancelled",
       false,
       password,
       {"alt", "neu-geheim-1234"},
       {},
       {},
       {},
       {},
       "Nicht aktiviert"},
      {"password: different new ones",
       false,
       password,
       {"alt", "neu-geheim-1234", "neu-geheim-1235"},
       {},
       {},
       {"Passwort ändern: Die neuen Passwörter stimmen nicht überein."},
       {},
       "Nicht aktiviert"},
      {"password: changed, empty ones too",
       false,
       password,
       {"", "", ""},
       {{kPassword, FakeResponse::json(200)}},
       {{kPassword, {{"current_password", ""}, {"new_password", ""}}}},
       {"Passwort ändern: Passwort wurde geändert."},
       {},
       "Nicht aktiviert"},
      {"password: refused",
       false,
       password,
       {"alt", "kurz", "kurz"},
       {{kPassword, FakeResponse::json(400, {{"detail", "Mindestens 12 Zeichen."}})}},
       {{kPassword, {{"current_password", "alt"}, {"new_password", "kurz"}}}},
       {"Passwort ändern: Mindestens 12 Zeichen."},
       {},
       "Nicht aktiviert"},
      {"setup: code cancelled",
       false,
       setup,
       {},
       {{kSetup, FakeResponse::json(200, {{"manual_key", "JBSWY3DP"}})}},
       {{kSetup, nullptr}},
       {kConnect.arg("JBSWY3DP")},
       {"JBSWY3DP"},
       "Nicht aktiviert"},
      {"setup: blank code, no manual_key",
       false,
       setup,
       {"   "},
       {{kSetup, FakeResponse::json(200)}},
       {{kSetup, nullptr}},
       {kConnect.arg("")},
       {""},
       "Nicht aktiviert"},
      {"setup and confirm: the codes on the clipboard",
       false,
       setup,
       {" 123456 "},
       {{kSetup, FakeResponse::json(200, {{"manual_key", "JBSWY3DP"}})},
        {kConfirm, FakeResponse::json(200, {{"recovery_codes", {"r-1111", "r-2222"}}})}},
       {{kSetup, nullptr}, {kConfirm, {{"code", "123456"}}}},
       {kConnect.arg("JBSWY3DP"), kActivated.arg("r-1111\nr-2222")},
       {"JBSWY3DP", "r-1111\nr-2222"},
       "Aktiviert"},
      {"confirm without recovery_codes",
       false,
       setup,
       {"123456"},
       {{kSetup, FakeResponse::json(200, {{"manual_key", "K"}})},
        {kConfirm, FakeResponse::json(200)}},
       {{kSetup, nullptr}, {kConfirm, {{"code", "123456"}}}},
       {kConnect.arg("K"), kActivated.arg("")},
       {"K", ""},
       "Aktiviert"},
      {"a wrong code",
       false,
       setup,
       {"000000"},
       {{kSetup, FakeResponse::json(200, {{"manual_key", "K"}})},
        {kConfirm, FakeResponse::json(400, {{"detail", "Der Code ist ungültig."}})}},
       {{kSetup, nullptr}, {kConfirm, {{"code", "000000"}}}},
       {kConnect.arg("K"), "Zwei-Faktor-Authentifizierung: Der Code ist ungültig."},
       {"K"},
       "Nicht aktiviert"},
      {"a failed setup",
       false,
       setup,
       {},
       {{kSetup, FakeResponse::json(409, {{"detail", "2FA ist bereits aktiv."}})}},
       {{kSetup, nullptr}},
       {"Zwei-Faktor-Authentifizierung: 2FA ist bereits aktiv."},
       {},
       "Nicht aktiviert"},
      {"disable: code cancelled", true, disable, {}, {}, {}, {}, {}, "Aktiviert"},
      {"disable: blank code", true, disable, {"  "}, {}, {}, {}, {}, "Aktiviert"},
      {"disable: password cancelled", true, disable, {"123456"}, {}, {}, {}, {}, "Aktiviert"},
      {"disable: switched off",
       true,
       disable,
       {" 654321 ", "geheim"},
       {{kDisable, FakeResponse::json(200)}},
       {{kDisable, {{"code", "654321"}, {"password", "geheim"}}}},
       {"2FA deaktiviert: Zwei-Faktor-Authentifizierung wurde deaktiviert."},
       {},
       "Nicht aktiviert"},
      {"disable: refused",
       true,
       disable,
       {"654321", ""},
       {{kDisable, FakeResponse::json(400, {{"detail", "Falscher Code."}})}},
       {{kDisable, {{"code", "654321"}, {"password", ""}}}},
       {"Zwei-Faktor-Authentifizierung: Falscher Code."},
       {},
       "Aktiviert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    boxes_.clear();
    clipboard_.clear();
    // Replaces the whole queue, so an answer left over from a failed case cannot slip into this
    // one.
    text_answers_.assign(c.answers.begin(), c.answers.end());
    // The queued answers are used in order, which lets one case script the set-up and the
    // confirmation after it.
    for (const auto& [path, response] : c.script) server_.enqueue("POST", path, response);
    sign_in_server({"*"}, {"member"}, {{"two_factor_enabled", c.enabled}});
    // Starts after the sign-in, so the lines it collects belong to this page and its action.
    LogLines log;
    SecurityPage page;
    c.action(page);
    ASSERT_TRUE(settle(page.tasks()));

    const auto requests = server_.requests();
    // The loop below indexes both lists, so unequal lengths have to stop the test here. It also
    // catches a request that should not have been sent.
    ASSERT_EQ(requests.size(), c.sent.size());
    for (std::size_t index = 0; index < c.sent.size(); ++index) {
      EXPECT_EQ(requests[index].path, c.sent[index].first);
      if (!c.sent[index].second.is_null()) {
        EXPECT_EQ(requests[index].json(), c.sent[index].second);
      }
    }
    EXPECT_EQ(boxes_, c.boxes);
    EXPECT_EQ(clipboard_, c.clipboard);
    EXPECT_EQ(page.two_factor_state()->text(), QString::fromUtf8(c.state));
    // Exactly one of the two buttons is offered, depending on the state. isHidden is asked because
    // the page is not shown here: isVisible would be false for both.
    const bool enabled = page.two_factor_state()->text() == "Aktiviert";
    EXPECT_EQ(page.setup_button()->isHidden(), enabled);
    EXPECT_EQ(page.disable_button()->isHidden(), !enabled);
    // Both must be usable again after success, failure and cancelling alike, or the user could not
    // retry.
    EXPECT_TRUE(page.setup_button()->isEnabled());
    EXPECT_TRUE(page.disable_button()->isEnabled());
    // The texts cover typed passwords, the set-up key, a recovery code and a typed code. They are
    // looked for in each case, also where they do not occur.
    for (const char* secret : {"neu-geheim-1234", "geheim", "JBSWY3DP", "r-1111", "654321"}) {
      EXPECT_FALSE(log.mention(secret)) << secret;
    }
  }
}

TEST_F(ProfileTest, ASetUpWaitsForTheConfirmationOnItsWay) {
  // While a confirmation is on its way a second set-up would start a second confirmation, which
  // the page's single flight would drop without a word.
  std::promise<void> release;
  // A shared future can be copied, which the handler needs because std::function must be copyable.
  std::shared_future<void> released = release.get_future().share();
  // Lets the waiting handler go when a failed ASSERT leaves the test early. On the normal way the
  // promise is already set, and the second set_value throws the exception that is swallowed here.
  struct Release {
    std::promise<void>& promise;
    ~Release() {
      try {
        promise.set_value();
      } catch (const std::future_error&) {
      }
    }
  } guard{release};
  server_.enqueue("POST", "/v1/auth/2fa/setup", FakeResponse::json(200, {{"manual_key", "K"}}));
  // Holds the confirmation back until the test lets it go, so the page stays in the state between
  // request and answer for as long as the checks need.
  server_.on("POST", "/v1/auth/2fa/confirm", [released](const kd::test::RecordedRequest&) {
    released.wait();
    return FakeResponse::json(200, {{"recovery_codes", {"r-1"}}});
  });
  text_answers_ = {"123456"};
  sign_in_server({"*"}, {"member"}, {{"two_factor_enabled", false}});
  SecurityPage page;
  page.setup_button()->click();
  // Waits until the request has reached the server; before that the set-up could still be in its
  // first step.
  ASSERT_TRUE(
      eventually([&] { return !server_.requests_to("POST", "/v1/auth/2fa/confirm").empty(); }));
  EXPECT_FALSE(page.setup_button()->isEnabled());
  // A click on a disabled button does nothing in Qt. The count of one set-up request below proves
  // it.
  page.setup_button()->click();
  release.set_value();
  ASSERT_TRUE(settle(page.tasks()));
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/2fa/setup").size(), 1u);
  EXPECT_EQ(page.two_factor_state()->text(), "Aktiviert");
  // The button is hidden by now but enabled again, so it works once the second factor has been
  // switched off.
  EXPECT_TRUE(page.setup_button()->isEnabled());
}

TEST_F(ProfileTest, TheKeyAndTheCodesLeaveTheClipboardAfterThirtySeconds) {
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
  // Collects the delayed clearings instead of waiting for them, so the test can check the delay
  // and run them itself.
  dialogs::Clipboard::set_scheduler(
      [&](std::chrono::milliseconds delay, std::function<void()> clear) {
        scheduled.emplace_back(delay, std::move(clear));
      });
  server_.enqueue("POST", "/v1/auth/2fa/setup", FakeResponse::json(200, {{"manual_key", "K"}}));
  server_.enqueue("POST", "/v1/auth/2fa/confirm",
                  FakeResponse::json(200, {{"recovery_codes", {"r-1", "r-2"}}}));
  text_answers_ = {"123456"};
  sign_in_server({"*"}, {"member"}, {{"two_factor_enabled", false}});
  SecurityPage page;
  page.setup_button()->click();
  ASSERT_TRUE(settle(page.tasks()));
  // One clearing for the key and one for the codes, in that order.
  ASSERT_EQ(scheduled.size(), 2u);
  // Clearing removes just the text it was scheduled for. The first finds the codes where the key
  // was and leaves them; the second finds its own text and empties the clipboard, which adds the
  // single "" at the end.
  for (const auto& [delay, clear] : scheduled) {
    EXPECT_EQ(delay, std::chrono::seconds(30));
    clear();
  }
  // The key was already replaced by the codes; the codes go.
  EXPECT_EQ(clipboard_, (std::vector<QString>{"K", "r-1\nr-2", ""}));
  // The scheduler refers to the local list, so it has to be taken out before that list goes.
  dialogs::Clipboard::set_scheduler(nullptr);
}

// The page may go inside each of its boxes and prompts: nothing more is asked or sent then.
TEST_F(ProfileTest, ASecurityPageClosedInsideItsBoxesAndPromptsGoesQuietly) {
  // A lasting answer and not a queued one, because two set-ups run in this test.
  server_.on("POST", "/v1/auth/2fa/setup", FakeResponse::json(200, {{"manual_key", "K"}}));
  sign_in_server({"*"}, {"member"}, {{"two_factor_enabled", false}});
  auto page = std::make_unique<SecurityPage>();
  // Inside the box that shows the set-up's key: the code is never asked for.
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) { page.reset(); });
  page->setup_button()->click();
  ASSERT_TRUE(eventually([&] { return page == nullptr; }));
  EXPECT_TRUE(text_requests_.empty());
  // Puts the recording handler back. With the closing one still in place, the set-up case below
  // would lose its page in the key's box and would not reach the prompt.
  record_boxes(boxes_);

  // Inside the first prompt of each action that asks.
  dialogs::Prompts::set_text_handler([&](const dialogs::Prompts::TextRequest& request) {
    text_requests_.push_back(request);
    page.reset();
    return std::optional<QString>("123456");
  });
  struct Case {
    const char* name;
    bool enabled;
    std::function<void(SecurityPage&)> action;
  };
  const std::vector<Case> cases = {
      {"the password's first prompt", false,
       [](SecurityPage& shown) { shown.password_button()->click(); }},
      {"the set-up's code prompt", false,
       [](SecurityPage& shown) { shown.setup_button()->click(); }},
      {"the disabling's first prompt", true,
       [](SecurityPage& shown) { shown.disable_button()->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in_server({"*"}, {"member"}, {{"two_factor_enabled", c.enabled}});
    page = std::make_unique<SecurityPage>();
    // The list grows over the cases, so the number of prompts is taken as a difference. A password
    // change asks up to three times, and exactly one question may come here.
    const std::size_t asked = text_requests_.size();
    c.action(*page);
    ASSERT_TRUE(eventually([&] { return page == nullptr; }));
    EXPECT_EQ(text_requests_.size(), asked + 1);
  }
  // Gives late work a chance to run before the checks that nothing was sent.
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  // Two set-ups were started: the one closed in its box and the one closed in its code prompt.
  // Neither went on to a confirmation.
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/2fa/setup").size(), 2u);
  for (const char* path : {"/v1/auth/password", "/v1/auth/2fa/confirm", "/v1/auth/2fa/disable"}) {
    EXPECT_TRUE(server_.requests_to("POST", path).empty()) << path;
  }
}

TEST_F(ProfileTest, TheSecurityCardsShowThePinState) {
  sign_in_server({"*"});
  // A new page is built for each reading, since the PIN was set after the first one; the temporary
  // lives until the end of the statement, long enough to read its label.
  EXPECT_EQ(SecurityPage().pin_state()->text(),
            "Nicht eingerichtet – unter Einstellungen konfigurierbar.");
  services::LocalPin::set("246810");
  EXPECT_EQ(SecurityPage().pin_state()->text(), "Eingerichtet");
  // The PIN is stored outside the page and would still be set for what runs next.
  services::LocalPin::clear();
}

// --- appearance
// -----------------------------------------------------------------------------------

TEST_F(ProfileTest, BackgroundsAreStoredScaledAndPreviewed) {
  sign_in_server({"*"});
  AppearancePage page;
  QLabel* preview = page.preview("profile");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->text(), "Kein eigenes Hintergrundbild ausgewählt");

  // A large picture is reduced to a width of 2560 with its proportions kept: 3000 * 2560 / 5000 =
  // 1536. One that is already smaller is not enlarged.
  struct Case {
    int width, height;
    QSize stored;
  };
  for (const Case& c : {Case{5000, 3000, QSize(2560, 1536)}, Case{800, 600, QSize(800, 600)}}) {
    open_file_answers_.push_back(picture(c.width, c.height));
    page.choose_background_file("profile");
    // Reads the stored file itself, so the result does not depend on what the preview shows.
    QImageReader stored(q(BackgroundService::instance().path("profile")));
    EXPECT_EQ(stored.size(), c.stored);
    EXPECT_TRUE(preview->text().isEmpty());
    // The preview has one size for both pictures, whatever their proportions.
    EXPECT_EQ(preview->pixmap().size(), QSize(760, 150));
  }
  // The lock card is a card of its own.
  EXPECT_EQ(page.preview("lock")->text(), "Kein eigenes Hintergrundbild ausgewählt");

  page.remove_background("profile");
  EXPECT_EQ(preview->text(), "Kein eigenes Hintergrundbild ausgewählt");
  EXPECT_TRUE(preview->pixmap().isNull());
  // Removing what was never set is fine; cancelling the file dialog changes nothing.
  page.remove_background("lock");
  // No file answer is queued here, so the chooser is cancelled. The single box below therefore
  // belongs to the unreadable picture that follows.
  page.choose_background_file("lock");
  open_file_answers_.push_back(unreadable());
  page.choose_background_file("lock");
  EXPECT_EQ(boxes_, std::vector<QString>{
                        "Hintergrundbild: Das gewählte Bild konnte nicht gespeichert werden."});
  EXPECT_FALSE(fs::exists(BackgroundService::instance().path("lock")));
}

TEST_F(ProfileTest, TheMediaLibraryPickerOffersOnlyImages) {
  sign_in_server({"*"});
  auto picker = std::make_shared<ScriptedMediaPicker>();
  // The page asks for the current picker when it needs one, so the scripted one is installed here
  // and changed between the calls.
  dialogs::MediaPicker::set_instance(picker);
  AppearancePage page;

  // The scripted library starts with no entries, so the page answers with a box and does not open
  // the picker.
  page.choose_background_from_library("lock");
  EXPECT_EQ(boxes_, std::vector<QString>{
                        "Studio-Mediathek: In der Mediathek befinden sich noch keine Bilder."});
  ASSERT_EQ(picker->requests.size(), 1u);  // counted, never shown
  EXPECT_EQ(picker->requests[0].types, QStringList{"image"});
  EXPECT_FALSE(picker->requests[0].multiple);
  EXPECT_EQ(picker->requests[0].title, "Hintergrund aus der Studio-Mediathek auswählen");

  picker->entries = 2;
  picker->answer = std::nullopt;  // cancelled
  page.choose_background_from_library("lock");
  EXPECT_FALSE(fs::exists(BackgroundService::instance().path("lock")));
  // Two pictures come back although one was asked for. Their sizes differ, so the stored 300 x 200
  // proves that the first was taken. The second needs its own file name, or it would overwrite the
  // first.
  picker->answer =
      std::vector<dialogs::PickedMedia>{{"m1", "Wiese", "wiese.png", picture(300, 200)},
                                        {"m2", "Meer", "meer.png", picture(10, 10, "meer.png")}};
  page.choose_background_from_library("lock");
  EXPECT_EQ(QImageReader(q(BackgroundService::instance().path("lock"))).size(), QSize(300, 200));
  EXPECT_FALSE(page.preview("lock")->pixmap().isNull());
}

// A library picker that runs `inside` while it is open and then answers `answer`.
class ClosingPicker final : public dialogs::MediaPicker {
 public:
  // One entry is enough to get the page past its check for an empty library and into pick.
  int entry_count(const dialogs::MediaPickRequest&) override { return 1; }
  std::optional<std::vector<dialogs::PickedMedia>> pick(const dialogs::MediaPickRequest&) override {
    // Runs before the answer is returned, so the caller gets pictures at a moment when its page
    // may already be gone.
    inside();
    return answer;
  }
  std::function<void()> inside;
  std::vector<dialogs::PickedMedia> answer;
};

// The page may go inside its avatar dialog or the library's picker (the window closed
// meanwhile): nothing of the page is touched afterwards, no box is shown.
TEST_F(ProfileTest, AnAppearancePageClosedInsideItsDialogsLeavesNothingBehind) {
  sign_in_server({"*"});
  std::unique_ptr<AppearancePage> page;
  int asked = 0;
  // Shared by the dialog and the picker, and counted so that the test can tell that the place was
  // really reached.
  const auto close = [&] {
    ++asked;
    page.reset();
  };
  // Reports success from the closed dialog, because after a rejected one the page would have
  // little left to do.
  on_dialog_ = [&](QDialog&) {
    close();
    return int(QDialog::Accepted);
  };
  auto picker = std::make_shared<ClosingPicker>();
  picker->inside = close;
  // A picture that cannot be stored: the page would warn over itself.
  picker->answer = {{"m1", "Kaputt", "kaputt.png", unreadable()}};
  dialogs::MediaPicker::set_instance(picker);
  // The two ways in which the page waits for somebody else's window.
  const std::vector<std::pair<const char*, std::function<void(AppearancePage&)>>> sites = {
      {"avatar", [](AppearancePage& shown) { shown.open_avatar_dialog(); }},
      {"library", [](AppearancePage& shown) { shown.choose_background_from_library("lock"); }},
  };
  for (const auto& [name, act] : sites) {
    SCOPED_TRACE(name);
    asked = 0;
    page = std::make_unique<AppearancePage>();
    act(*page);
    // Lets calls that were posted to the page be delivered, so that a late use of it would happen
    // inside the test.
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(page, nullptr);
  }
  // The closing picker refers to local variables of this test, so it is replaced before they go.
  dialogs::MediaPicker::set_instance(std::make_shared<ScriptedMediaPicker>());
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_FALSE(fs::exists(BackgroundService::instance().path("lock")));
}

TEST_F(ProfileTest, TheThemeAppliesAtOnce) {
  sign_in_server({"*"});
  AppearancePage page;
  EXPECT_EQ(page.theme_combo()->currentText(), "kavodrell");
  // Choosing an entry is enough: the theme and the stored preference change without a save button.
  page.theme_combo()->setCurrentText("artic");
  EXPECT_EQ(theme::ThemeManager::current_theme(), "artic");
  EXPECT_EQ(preference("theme"), "artic");
  // The current theme is static and would otherwise colour the tests after this one.
  theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
}

TEST_F(ProfileTest, RemovingTheAvatarOnThePageIsLocalOnly) {
  sign_in_server({"*"});
  // Stored before the page is built, so the page starts with a picture that can be seen to vanish.
  ASSERT_TRUE(AvatarService::instance().set_avatar("7", picture(64, 64)));
  AppearancePage page;
  EXPECT_FALSE(page.avatar()->pixmap().isNull());
  page.remove_avatar();
  EXPECT_TRUE(page.avatar()->pixmap().isNull());
  EXPECT_FALSE(AvatarService::instance().avatar_exists("7"));
  // Audit events are sent in the background. Without the drain an event on its way would be missed
  // and the list would be empty too early.
  link::StudioAudit::drain();
  EXPECT_TRUE(server_.requests().empty());
}

// --- the avatar dialog
// ----------------------------------------------------------------------------

class AvatarDialogTest : public ProfileTest {
 protected:
  // Opens the dialog from the page; `fill` works it like a person and answers its result.
  void run_dialog(AppearancePage& page, const std::function<void(AvatarDialog&)>& fill) {
    // Takes the place of the modal loop: the dialog is worked, its tasks are finished while it
    // still exists, and its result is returned to the page as if a person had closed it. The
    // lambda returns a value, so it uses EXPECT and an explicit return where a test would use
    // ASSERT.
    on_dialog_ = [&](QDialog& dialog) {
      auto* avatar = dynamic_cast<AvatarDialog*>(&dialog);
      EXPECT_NE(avatar, nullptr);
      if (avatar == nullptr) return int(QDialog::Rejected);
      fill(*avatar);
      EXPECT_TRUE(settle(avatar->tasks()));
      // Copied while the dialog is alive, because the tests compare it after the page's call has
      // returned.
      last_result_ = avatar->result();
      return last_result_;
    };
    page.open_avatar_dialog();
    // Audit events must have arrived before a test reads audit_events.
    link::StudioAudit::drain();
  }

  // Matches neither Accepted (1) nor Rejected (0), so a dialog that did not open cannot pass for a
  // result.
  int last_result_ = -1;

  // The bodies of the audit requests in the order in which the server lists them.
  std::vector<Json> audit_events() const {
    std::vector<Json> events;
    for (const auto& request : server_.requests_to("POST", "/v1/audit/event")) {
      events.push_back(request.json());
    }
    return events;
  }
};

TEST_F(AvatarDialogTest, AServerSessionUploadsThenStoresLocally) {
  server_.on("POST", "/v1/profile/avatar",
             FakeResponse::json(200, {{"user", {{"avatar_reference", "avatars/7.webp"}}}}));
  sign_in_server({"*"});
  AppearancePage page;
  run_dialog(page, [&](AvatarDialog& dialog) {
    // The middle 300 x 300 of this picture is what remains, enlarged to 512 x 512 when it is
    // stored.
    open_file_answers_.push_back(picture(900, 300));
    dialog.select_image();
    // Choosing a file changes the preview at once; the upload waits for the save button.
    EXPECT_FALSE(dialog.avatar()->preview().isNull());
    dialog.save_button()->click();
    // Everything waits for the server meanwhile.
    EXPECT_TRUE(dialog.busy());
    EXPECT_FALSE(dialog.save_button()->isEnabled());
    EXPECT_FALSE(dialog.cancel_button()->isEnabled());
    // Closing is refused during the upload, and the signal tells this more surely than the result,
    // which is Rejected before the dialog ends anyway.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.reject();
    EXPECT_EQ(finished.count(), 0);
  });
  ASSERT_EQ(dialogs_, std::vector<QString>{"Avatar ändern"});
  const auto uploads = server_.requests_to("POST", "/v1/profile/avatar");
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].parts.size(), 1u);
  // A wide picture is kept as its centred square of 512 px.
  EXPECT_EQ(QImageReader(q(AvatarService::instance().avatar_path("7"))).size(), QSize(512, 512));
  EXPECT_FALSE(page.avatar()->pixmap().isNull());
  // The session takes the new reference from the server's answer, so pages built later see it
  // without signing in again.
  EXPECT_EQ(core::SessionManager::current_member()->value("avatar_reference", ""),
            "avatars/7.webp");
  EXPECT_EQ(audit_events(),
            (std::vector<Json>{{{"action", "studio.avatar.update"}, {"detail", ""}}}));
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

TEST_F(AvatarDialogTest, WhatSavingSendsAndStores) {
  // `upload` decides two things: whether a file is chosen and, in a server session, what the
  // server answers. `unreadable` swaps the chosen file for one that cannot be decoded.
  struct Case {
    const char* name;
    bool remote;
    std::optional<FakeResponse> upload;  // nothing: no file chosen
    bool unreadable;
    std::size_t uploads;
    bool stored;
    bool accepted;
    std::vector<QString> boxes;
    std::size_t audits;
  };
  // The order of the steps shows in the rows: decoding comes before sending, and sending before
  // storing. An unreadable file therefore causes no request, and a refused upload leaves no local
  // picture. None of the rows completes an upload to the server, so the audit count is zero
  // throughout.
  const std::vector<Case> cases = {
      {"no file chosen", true, std::nullopt, false, 0, false, true, {}, 0},
      {"a local avatar without audit", false, FakeResponse::json(200), false, 0, true, true, {}, 0},
      {"a failed upload changes nothing locally",
       true,
       FakeResponse::json(413, {{"detail", "Datei zu groß."}}),
       false,
       1,
       false,
       false,
       {"Avatar ändern: Das Profilbild konnte nicht zentral gespeichert werden:\n\nDatei zu groß."},
       0},
      {"an unreadable file sends nothing",
       true,
       FakeResponse::json(200),
       true,
       0,
       false,
       false,
       {"Avatar ändern: Das gewählte Bild konnte nicht als Avatar gespeichert werden."},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share two member ids, so a picture from the round before would make `stored` true
    // by accident.
    clean_pictures();
    server_.clear_requests();
    boxes_.clear();
    if (c.remote) {
      sign_in_server({"*"});
    } else {
      // The local session gets a reachable server too, so an upload count of zero comes from the
      // kind of session and not from a missing connection.
      connect();
      sign_in_local();
    }
    if (c.upload && c.remote) server_.enqueue("POST", "/v1/profile/avatar", *c.upload);
    // The ids that the two sign-in helpers give their members; local pictures are kept under them.
    const QString member = c.remote ? "7" : "1";
    AppearancePage page;
    run_dialog(page, [&](AvatarDialog& dialog) {
      if (c.upload) {
        open_file_answers_.push_back(c.unreadable ? unreadable() : picture(200, 200));
        dialog.select_image();
        // Choosing accepts the unreadable file as well; the failure is reported when it is saved.
        EXPECT_FALSE(dialog.chosen_file().isEmpty());
      }
      dialog.save_avatar();
    });
    EXPECT_EQ(server_.requests_to("POST", "/v1/profile/avatar").size(), c.uploads);
    EXPECT_EQ(AvatarService::instance().avatar_exists(member), c.stored);
    EXPECT_EQ(boxes_, c.boxes);
    EXPECT_EQ(audit_events().size(), c.audits);
    // After a failure the dialog stays open for another try, which reads as Rejected here.
    EXPECT_EQ(last_result_, c.accepted ? QDialog::Accepted : QDialog::Rejected);
  }
}

// A dialog closed inside its own failure box leaves nothing running and stores nothing.
TEST_F(AvatarDialogTest, ADialogClosedInsideItsBoxGoesQuietly) {
  server_.on("POST", "/v1/profile/avatar", FakeResponse::json(413, {{"detail", "Datei zu groß."}}));
  sign_in_server({"*"});
  // Built without the page and run_dialog, because run_dialog would still use the dialog after it
  // was destroyed in its box.
  auto dialog = std::make_unique<AvatarDialog>(*core::SessionManager::current_member());
  int boxes = 0;
  // Counts the boxes itself, since it replaces the handler that fills boxes_.
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
        ++boxes;
        dialog.reset();
      });
  open_file_answers_.push_back(picture(200, 200));
  dialog->select_image();
  dialog->save_avatar();
  ASSERT_TRUE(eventually([&] { return dialog == nullptr; }));
  // Time for leftovers of the closed dialog to show up, as a second box or a stored picture.
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(AvatarService::instance().avatar_exists("7"));
}

TEST_F(AvatarDialogTest, RemovingDeletesOnTheServerFirst) {
  // `removed` stands for both the local picture and the signal, which must agree.
  struct Case {
    const char* name;
    bool remote;
    std::optional<FakeResponse> answer;
    bool removed;
    std::vector<QString> boxes;
    std::vector<Json> audits;
  };
  const std::vector<Case> cases = {
      {"server session",
       true,
       FakeResponse::json(200, {{"avatar_reference", nullptr}}),
       true,
       {},
       {{{"action", "studio.avatar.remove"}, {"detail", ""}}}},
      {"refused",
       true,
       FakeResponse::json(500, {{"detail", "Speicher nicht erreichbar."}}),
       false,
       {"Avatar entfernen: Das zentrale Profilbild konnte nicht entfernt werden:\n\nSpeicher "
        "nicht erreichbar."},
       {}},
      {"local session", false, std::nullopt, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    boxes_.clear();
    if (c.remote) {
      // The member starts with a reference, so its disappearance after the removal can be told
      // from one that was not there.
      sign_in_server({"*"}, {"member"}, {{"avatar_reference", "avatars/7.webp"}});
    } else {
      sign_in_local();
    }
    // Replaces the answer of the case before, so the second row gets its refusal.
    if (c.answer) server_.on("DELETE", "/v1/profile/avatar", *c.answer);
    const QString member = c.remote ? "7" : "1";
    // Both outcomes need a picture to start with: it has to go after a success and stay after a
    // refusal.
    ASSERT_TRUE(AvatarService::instance().set_avatar(member, picture(64, 64)));
    AppearancePage page;
    bool signalled = false;
    run_dialog(page, [&](AvatarDialog& dialog) {
      // Connected before the press, as the signal may come at any time after it. The page relies
      // on it to reload its picture, so it must stay silent when nothing was removed.
      QObject::connect(&dialog, &AvatarDialog::avatar_changed, [&] { signalled = true; });
      dialog.remove_button()->click();
    });
    // A local session deletes its picture without asking the server, although the server is
    // running.
    EXPECT_EQ(server_.requests_to("DELETE", "/v1/profile/avatar").empty(), !c.remote);
    EXPECT_EQ(AvatarService::instance().avatar_exists(member), !c.removed);
    EXPECT_EQ(signalled, c.removed);
    EXPECT_EQ(boxes_, c.boxes);
    EXPECT_EQ(audit_events(), c.audits);
    // The session forgets the reference once the server has agreed. A missing key passes as well,
    // because the default given here is null.
    if (c.remote && c.removed) {
      EXPECT_TRUE(
          core::SessionManager::current_member()->value("avatar_reference", Json()).is_null());
    }
  }
}

}  // namespace
}  // namespace kd::studio::test
