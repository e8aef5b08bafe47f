/*
 * Checks that text sent by a server is shown exactly as written, in real message boxes and in the
 * labels of the login window, the search dialog, the lock screen and the update dialog. The sample
 * text is kLink, which holds an HTML anchor. The label tests look at both the string and the text
 * format, because a QLabel returns its markup unchanged from text() even when it draws it as a
 * link. Refusals come from the fake server, while the update dialog gets its values directly as
 * JSON.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "core/application/app_info.hpp"
#include "remote_shell_fixture.hpp"
#include "studio/dialogs/global_search_dialog.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/lock/lock_screen.hpp"
#include "studio/login/login_window.hpp"
#include "studio/services/update_service.hpp"

namespace kd::studio::test {
namespace {

using dialogs::MessageBoxes;
using kd::test::FakeResponse;

// A server's detail that Qt would take for a link to a local file.
const QString kLink = QStringLiteral(R"(<a href="file:///x">x</a>)");

// The shape of each refused answer below: the link sits in "detail".
kit::Json refusal() { return {{"detail", kLink.toStdString()}}; }

class ServerTextTest : public RemoteShellTest {
 protected:
  void TearDown() override {
    // The unlock case signs a user in. That session ends here, while the test's credential store
    // is still in place, since the base class removes it.
    core::SessionManager::logout();
    RemoteShellTest::TearDown();
  }
};

TEST_F(ServerTextTest, ARealBoxShowsTheDetailAsWritten) {
  for (const auto kind : {MessageBoxes::Kind::Information, MessageBoxes::Kind::Warning,
                          MessageBoxes::Kind::Critical}) {
    // Starts with the wrong format and an empty text, so a box that was never found fails both
    // checks.
    Qt::TextFormat format = Qt::RichText;
    QString shown;
    // The box is modal: look at it from inside its own event loop, then close it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      // Qt's own object name for the label that holds a message box's text.
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        format = label->textFormat();
        shown = label->text();
      }
      box->accept();
    });
    const QString title = QStringLiteral("KavoDrell VPS");
    // No handler is set in this test, so a real box opens and the call blocks until the timer's
    // lambda accepts it. That is why the timer is started first.
    if (kind == MessageBoxes::Kind::Information) MessageBoxes::information(nullptr, title, kLink);
    if (kind == MessageBoxes::Kind::Warning) MessageBoxes::warning(nullptr, title, kLink);
    if (kind == MessageBoxes::Kind::Critical) MessageBoxes::critical(nullptr, title, kLink);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, kLink);
  }
}

TEST_F(ServerTextTest, LabelsShowTheServersTextAsWritten) {
  std::vector<QString> boxes;
  // Keeps boxes off the screen; a real modal one would stop the test until somebody closed it.
  record_boxes(boxes);
  connect();
  struct Case {
    const char* name;
    // Brings one widget into its state and returns the label to check. It runs inside the loop,
    // not while the table is built, so each queued answer is met by its own case's request.
    std::function<QLabel*()> show;
    QString expected;
  };
  login::LoginWindow login;
  dialogs::GlobalSearchDialog search;
  // Declared before the lock screen that is given its address: locals are destroyed in reverse
  // order, so the window outlives it.
  QWidget window;
  lock::LockScreen lock(&window);
  services::UpdateDialog update(
      kit::Json{{"version", kLink.toStdString()}, {"channel", kLink.toStdString()}});
  const std::vector<Case> cases = {
      {"sign-in refused",
       [&] {
         server_.enqueue("POST", "/v1/auth/login", FakeResponse::json(403, refusal()));
         login.login_field()->setText("max");
         login.password_field()->setText("falsch");
         login.sign_in_with_password();
         // Waiting comes first and processing events second, so an outcome queued for the GUI
         // thread has reached the label before it is read. The search and unlock cases do the
         // same.
         login.wait_for_calls();
         QCoreApplication::processEvents();
         return login.status();
       },
       QStringLiteral("Anmeldung fehlgeschlagen: ") + kLink},
      {"search refused",
       [&] {
         // Lets a call already under way end first, so it cannot take the answer queued for this
         // search.
         search.wait_for_calls();
         server_.enqueue("GET", "/v1/search", FakeResponse::json(400, refusal()));
         search.field()->setText("Anna");
         search.search();
         search.wait_for_calls();
         QCoreApplication::processEvents();
         return search.status();
       },
       kLink},
      {"unlock refused",
       [&] {
         // The display name carries the link too, so the lock screen has two labels to check: the
         // name here and the status through the loop.
         core::SessionManager::login({{"id", "u9"}, {"display_name", kLink.toStdString()}}, {},
                                     {"*"}, false, "remote");
         server_.enqueue("POST", "/v1/auth/unlock", FakeResponse::json(403, refusal()));
         lock.activate();
         EXPECT_EQ(lock.name_label()->textFormat(), Qt::PlainText);
         lock.field()->setText("falsch");
         lock.try_unlock();
         lock.wait_for_check();
         QCoreApplication::processEvents();
         return lock.status();
       },
       kLink},
      {"update version", [&] { return update.findChild<QLabel*>(QStringLiteral("UpdateHeading")); },
       QStringLiteral("KavoDrell Studio ") + kLink + QStringLiteral(" ist verfügbar")},
      {"update channel",
       [&] { return update.findChild<QLabel*>(QStringLiteral("UpdateInstalled")); },
       QStringLiteral("Installiert: ") +
           QString::fromUtf8(core::AppInfo::VERSION.data(),
                             static_cast<qsizetype>(core::AppInfo::VERSION.size())) +
           QStringLiteral(" · Kanal: ") + kLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QLabel* label = c.show();
    // findChild returns null when there is no label of that name; the test stops here instead of
    // reading through it.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), c.expected);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
}

}  // namespace
}  // namespace kd::studio::test
