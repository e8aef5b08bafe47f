/*
 * Runs RegisterDialog against a fake HTTP server, from filled fields to the request, the message
 * box and the registered signal. Answers are enqueued before submit, which returns while the
 * request is still running; finish then waits and lets the result arrive. Message boxes go to a
 * handler that records them in events_, so nothing blocks and their order can be compared. The
 * later tests destroy the dialog in the middle of this sequence.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remote_shell_fixture.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/register_dialog.hpp"

namespace kd::studio::test {
namespace {

using dialogs::MessageBoxes;
using dialogs::RegisterDialog;
using kd::test::FakeResponse;

constexpr const char* REGISTER = "/v1/auth/register";

class RegisterDialogTest : public RemoteShellTest {
 protected:
  void SetUp() override {
    RemoteShellTest::SetUp();
    connect();
    // Each box becomes one line of kind, title and text, for instance "warning Registrierung:
    // ...", which the tests compare as a whole.
    MessageBoxes::set_handler(
        [this](MessageBoxes::Kind kind, QWidget*, const QString& title, const QString& text) {
          events_.push_back(QString(kind == MessageBoxes::Kind::Warning ? "warning " : "info ") +
                            title + ": " + text);
        });
  }

  void TearDown() override {
    // The handler captures this fixture, or locals of a test that installed its own, so it must be
    // removed before they are used again by a later box.
    MessageBoxes::set_handler(nullptr);
    RemoteShellTest::TearDown();
  }

  // The user name carries blanks on purpose, so that a test can see whether the dialog alters it
  // on the way to the server.
  static void fill(RegisterDialog& dialog, const QString& password, const QString& repeat) {
    dialog.username_field()->setText(" neu ");
    dialog.display_name_field()->setText("Neue Person");
    dialog.email_field()->setText("neu@example.org");
    dialog.password_field()->setText(password);
    dialog.repeat_field()->setText(repeat);
  }

  // The order matters: the attempt has to end first, and only then can the event loop deliver its
  // outcome to the dialog. This also works when no attempt was started.
  static void finish(RegisterDialog& dialog) {
    dialog.wait_for_attempt();
    QCoreApplication::processEvents();
  }

  std::vector<QString> events_;
};

TEST_F(RegisterDialogTest, DifferentPasswordsSendNothing) {
  RegisterDialog dialog;
  fill(dialog, "geheim-geheim-1", "geheim-geheim-2");
  QTest::mouseClick(dialog.submit_button(), Qt::LeftButton);
  finish(dialog);
  EXPECT_EQ(events_,
            std::vector<QString>{"warning Registrierung: Die Passwörter stimmen nicht überein."});
  EXPECT_TRUE(server_.requests_to("POST", REGISTER).empty());
}

TEST_F(RegisterDialogTest, TheServersRefusalIsShownAndTheDialogStays) {
  FakeResponse refusal =
      FakeResponse::json(400, {{"detail", "Das Passwort muss mindestens 12 Zeichen haben."}});
  // The delay keeps the request running long enough to observe the disabled button and to call
  // submit a second time.
  refusal.delay = std::chrono::milliseconds(100);
  server_.enqueue("POST", REGISTER, refusal);
  RegisterDialog dialog;
  QSignalSpy registered(&dialog, &RegisterDialog::registered);
  fill(dialog, "kurz", "kurz");
  dialog.submit();
  EXPECT_FALSE(dialog.submit_button()->isEnabled());
  EXPECT_EQ(dialog.submit_button()->text(), "Konto wird erstellt …");
  dialog.submit();  // a second click while the first runs
  finish(dialog);
  EXPECT_EQ(events_, std::vector<QString>{"warning Registrierung: Das Passwort muss mindestens 12 "
                                          "Zeichen haben."});
  EXPECT_EQ(registered.size(), 0);
  EXPECT_TRUE(dialog.submit_button()->isEnabled());
  EXPECT_EQ(dialog.submit_button()->text(), "Konto erstellen");
  // A refusal leaves the input in place, so the user can correct it instead of filling in the form
  // again.
  EXPECT_EQ(dialog.password_field()->text(), "kurz");
  const auto sent = server_.requests_to("POST", REGISTER);
  // Exactly one request proves that the second submit was ignored. It is an ASSERT because sent[0]
  // is read next.
  ASSERT_EQ(sent.size(), 1u);
  const kit::Json body = sent[0].json();
  EXPECT_EQ(body["username"], " neu ");  // as typed, not trimmed
  EXPECT_EQ(body["display_name"], "Neue Person");
  EXPECT_EQ(body["email"], "neu@example.org");
  EXPECT_EQ(body["password"], "kurz");
}

TEST_F(RegisterDialogTest, SuccessInformsThenHandsOverTheAnswer) {
  const kit::Json payload = {{"access_token", "access-neu"},
                             {"refresh_token", "refresh-neu"},
                             {"user", {{"id", "u-9"}, {"username", "neu"}, {"roles", {"guest"}}}}};
  server_.enqueue("POST", REGISTER, FakeResponse::json(200, payload));
  RegisterDialog dialog;
  // The signal is written to the same list as the boxes, so one comparison proves that the
  // information box comes before the handover.
  QObject::connect(&dialog, &RegisterDialog::registered, [this](const kit::Json& answer) {
    events_.push_back(QString("registered ") + QString::fromStdString(answer["user"]["id"]));
  });
  fill(dialog, "lang-genug-123", "lang-genug-123");
  dialog.submit();
  finish(dialog);
  EXPECT_EQ(events_, (std::vector<QString>{"info Registrierung: Das KavoDrell-Konto wurde "
                                           "erstellt. Du kannst Discord nun im Profil verknüpfen.",
                                           "registered u-9"}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The session is loaded from the stored configuration, which shows that the new token was saved
  // and not just passed along in the signal.
  EXPECT_EQ(link::RemoteControlConfig::load().session_tokens().first, "access-neu");
}

// The login window goes while one of the dialog's boxes is open (its child, the dialog goes along):
// nothing of the dialog is touched afterwards and nobody is handed the answer.
TEST_F(RegisterDialogTest, AnOpenerGoneInsideABoxTakesTheDialogAndItsAnswer) {
  struct Case {
    const char* name;
    const char* repeat;
    std::optional<FakeResponse> answer;  // none: nothing is sent
  };
  const std::vector<Case> cases = {
      {"the success box", "lang-genug-123",
       FakeResponse::json(200, {{"access_token", "access-neu"},
                                {"refresh_token", "refresh-neu"},
                                {"user", {{"id", "u-9"}, {"username", "neu"}}}})},
      {"the refusal box", "lang-genug-123",
       FakeResponse::json(400, {{"detail", "Benutzername vergeben."}})},
      {"the box of different passwords", "anders", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) server_.enqueue("POST", REGISTER, *c.answer);
    // A raw pointer, because the box handler deletes the opener and, through Qt's parent relation,
    // the dialog with it. The two QPointers become null at that moment, which makes the deletion
    // testable.
    auto* opener = new QWidget();
    QPointer<RegisterDialog> dialog = new RegisterDialog(opener);
    QPointer<QWidget> gone = opener;
    int registered = 0;
    QObject::connect(dialog, &RegisterDialog::registered, [&registered] { ++registered; });
    int boxes = 0;
    // Installed anew in each round because it refers to that round's locals. Should a second box
    // open, deleting the null pointer does nothing, but the count of boxes gives it away.
    MessageBoxes::set_handler([&](MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
      ++boxes;
      delete gone.data();
    });
    fill(*dialog, "lang-genug-123", c.repeat);
    dialog->submit();
    // With different passwords the box opens inside submit, so the dialog is already gone here.
    // Otherwise it may vanish within finish, which does not use its reference after the wait.
    if (dialog) finish(*dialog);
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(registered, 0);
  }
}

TEST_F(RegisterDialogTest, ClosingDuringAHangingAttemptReturnsAtOnceAndTakesNothing) {
  server_.enqueue("POST", REGISTER,
                  hanging(FakeResponse::json(200, {{"access_token", "access-9"},
                                                   {"refresh_token", "refresh-9"},
                                                   {"user", {{"id", "neu"}}}})));
  auto dialog = std::make_unique<RegisterDialog>();
  fill(*dialog, "geheim-geheim-1", "geheim-geheim-1");
  dialog->submit();
  // Destroying the dialog earlier might catch the attempt before anything was sent, so the test
  // first waits until a request has reached the server.
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(3)));
  // The destructor is what is timed: staying below 500 ms means that it does not wait for the
  // hanging answer.
  EXPECT_LT(duration_of([&] { dialog.reset(); }), std::chrono::milliseconds(500));
  // Gives a late result the chance to arrive, so the empty event list means more than that nothing
  // was processed yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(events_.empty());
  // The stored session keeps its earlier token; "access-9" from the abandoned attempt must not
  // replace it.
  EXPECT_EQ(saved_access_token(), "access-1");
}

}  // namespace
}  // namespace kd::studio::test
