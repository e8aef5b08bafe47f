/*
 * Runs the integrations page against the fake server that comes with PageTest and checks what the
 * page shows, sends and reloads. A test queues answers for the workspace GET and, where something
 * is created, for a POST; it then acts on the page and lets its tasks settle before it reads
 * tables, boxes or recorded requests. Dialogs and message boxes are answered by handlers, so a
 * handler is also the place where a test can count requests or destroy the page in the middle of
 * an action.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QUrl>

#include <chrono>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "../workspace_test_support.hpp"
#include "core/logging/logger.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/integrations/integration_dialogs.hpp"
#include "studio/views/integrations/integrations_dashboard.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::RemoteWorkspace;
using views::integrations::AccountDialog;
using views::integrations::IntegrationsDashboard;
using views::integrations::WebhookDialog;

// The path of a page load. The tests count GET requests to it to tell whether, and when, the page
// has loaded again.
const char* const kWorkspace = "/v1/integrations";
// Its last six characters are the ones in the first account's token_hint in workspace(). The hint
// may therefore appear on the page while a search for the whole token must find nothing.
const char* const kToken = "kdi_7Rk2vQ9xLmP4sT8wZ1yB6nC3";

// One answer with the gaps a row has to cope with: the first account has an empty expiry and a
// null last use, the second has no scopes, no token_hint key and a rate limit of 0. The webhook
// has one flag on and one off, so swapped columns would show.
Json workspace() {
  return {{"accounts", Json::array({{{"name", "Tierheim-Kasse"},
                                     {"scopes", {"status.read", "events.write"}},
                                     {"token_hint", "…yB6nC3"},
                                     {"expires_at", ""},
                                     {"rate_limit_per_minute", 60},
                                     {"last_used_at", nullptr}},
                                    {{"name", "Newsletter"},
                                     {"scopes", Json::array()},
                                     {"expires_at", "2026-12-31T23:59:59+00:00"},
                                     {"rate_limit_per_minute", 0},
                                     {"last_used_at", "2026-03-05T09:12:00+00:00"}}})},
          {"webhooks", Json::array({{{"name", "Test"},
                                     {"url", "https://sandbox.kavodrell.invalid/webhook"},
                                     {"events", {"integration.test"}},
                                     {"sandbox", true},
                                     {"active", false}}})},
          {"logs", Json::array({{{"at", "2026-03-05T09:12:00+00:00"},
                                 {"integration_id", "acc-1"},
                                 {"action", "request"},
                                 {"result", "ok"},
                                 {"actor", "Tierheim-Kasse"}}})},
          {"documentation", {{"base_path", "/v1/integration"}, {"scopes", {"status.read"}}}}};
}

// Holds the page through a pointer, so that a test can destroy it in the middle of an action and
// build another one.
class IntegrationsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"integrations.read"}, {"admin"});
    page_ = RemoteWorkspace::create<IntegrationsDashboard>();
  }
  void TearDown() override {
    // The page has to go here: as a member of the fixture it would otherwise live on until after
    // the base class has torn down its own part.
    page_.reset();
    PageTest::TearDown();
  }

  views::common::RecordTable* table(const char* tab) const {
    return page_->tabs()->table(QString::fromUtf8(tab));
  }

  // Every text the page shows in its tables and its documentation.
  QString everything_shown() const {
    QStringList texts = {page_->documentation()->toPlainText()};
    for (const char* tab : {"Technische Konten", "Webhooks", "Protokoll"}) {
      for (int row = 0; row < table(tab)->rowCount(); ++row) {
        // Appending a list adds its cells one by one. The line break put between them by the join
        // keeps a search from matching text that runs from one cell into the next.
        texts.append(row_of(table(tab), row));
      }
    }
    return texts.join('\n');
  }

  std::unique_ptr<IntegrationsDashboard> page_;
};

TEST_F(IntegrationsTest, AccountsWebhooksLogAndTheDocumentationInOneLine) {
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, workspace()));
  page_->on_open();
  ASSERT_TRUE(settle(page_->tasks()));
  // An empty expiry and a null last use both show as a dash, while the missing token_hint and the
  // limit of 0 in the next row leave their cells empty.
  EXPECT_EQ(
      row_of(table("Technische Konten"), 0),
      QStringList({"Tierheim-Kasse", "status.read, events.write", "…yB6nC3", "-", "60", "-"}));
  EXPECT_EQ(row_of(table("Technische Konten"), 1),
            QStringList({"Newsletter", "", "", "2026-12-31T23:59:59+00:00", "",
                         "2026-03-05T09:12:00+00:00"}));
  EXPECT_EQ(row_of(table("Webhooks"), 0),
            QStringList({"Test", "https://sandbox.kavodrell.invalid/webhook", "integration.test",
                         "ja", "nein"}));
  EXPECT_EQ(row_of(table("Protokoll"), 0),
            QStringList({"2026-03-05T09:12:00+00:00", "acc-1", "request", "ok", "Tierheim-Kasse"}));
  // The documentation is the JSON itself on one line, with a space after each colon and comma. An
  // answer without that key, as in the second load below, shows an empty object and not the text
  // of the load before.
  EXPECT_EQ(page_->documentation()->toPlainText(),
            "{\"base_path\": \"/v1/integration\", \"scopes\": [\"status.read\"]}");
  EXPECT_EQ(page_->tabs()->tabText(3), "API-Dokumentation");

  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, Json::object()));
  page_->refresh();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(page_->documentation()->toPlainText(), "{}");
}

TEST_F(IntegrationsTest, TheTwoRequestsAsTheDialogsBuildThem) {
  AccountDialog account;
  EXPECT_EQ(account.field<QLineEdit>("Scopes")->text(), "status.read,events.write");
  EXPECT_EQ(account.field<QSpinBox>("Anfragen/Minute")->value(), 60);
  EXPECT_EQ(account.field<QSpinBox>("Anfragen/Minute")->minimum(), 1);
  EXPECT_EQ(account.field<QSpinBox>("Anfragen/Minute")->maximum(), 600);
  account.field<QLineEdit>("Name")->setText(" Kasse ");
  // Splitting at the commas gives four parts: "status.read" with spaces around it, a blank,
  // "events.write" and an empty end. Trimming and dropping the empty ones leaves two scopes. The
  // name is not treated this way: " Kasse " keeps its spaces in the payload.
  account.field<QLineEdit>("Scopes")->setText(" status.read , ,events.write,");
  EXPECT_EQ(account.payload(), (Json{{"name", " Kasse "},
                                     {"scopes", {"status.read", "events.write"}},
                                     {"expires_at", ""},
                                     {"rate_limit_per_minute", 60}}));

  WebhookDialog webhook;
  // The preset address lies under the reserved top-level domain .invalid, which never resolves, so
  // a webhook saved with the preset reaches no real host.
  const QUrl url(webhook.field<QLineEdit>("URL")->text());
  EXPECT_TRUE(url.host().endsWith(".invalid")) << url.host().toStdString();
  EXPECT_EQ(url.path(), "/webhook");
  // An empty text must become an empty array, not an array holding one empty string. The payload
  // is also built with an empty name; the dialog's payload() refuses neither.
  webhook.field<QLineEdit>("Ereignisse")->setText("");
  EXPECT_EQ(webhook.payload(), (Json{{"name", ""},
                                     {"url", url.toString().toStdString()},
                                     {"events", Json::array()},
                                     {"sandbox", true},
                                     {"active", true}}));
}

TEST_F(IntegrationsTest, TheTokenIsShownOnceThenTheReloadShowsOnlyItsHint) {
  std::vector<QString> log_lines;
  // The handler writes into a local vector by reference and the logger's signals outlive the test,
  // so the connection has to be cut before the vector goes out of scope.
  const QMetaObject::Connection listening =
      QObject::connect(&core::Logger::signals(), &core::LoggerSignals::message,
                       [&](const QString&, const QString& line) { log_lines.push_back(line); });
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, workspace()));
  page_->on_open();
  ASSERT_TRUE(settle(page_->tasks()));

  on_dialog_ = [](QDialog& dialog) {
    field_of<QLineEdit>(dialog, "Name")->setText("Kasse");
    return int(QDialog::Accepted);
  };
  server_.enqueue("POST", "/v1/integrations/accounts",
                  FakeResponse::json(200, {{"account", {{"name", "Kasse"}}}, {"token", kToken}}));
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, workspace()));
  // Holds the number of workspace loads at the moment the box opens. A 1 means that only the load
  // from on_open() has been sent and the reload is still waiting behind the box.
  std::vector<std::size_t> loads_at_box;
  // This handler has to fill boxes_ itself, because the check after the click reads the box text
  // from there.
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString& text) {
        boxes_.push_back(title + ": " + text);
        loads_at_box.push_back(server_.requests_to("GET", kWorkspace).size());
      });
  button_of(*page_, "Technisches Konto")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  QObject::disconnect(listening);

  EXPECT_EQ(boxes_,
            std::vector<QString>{QString("Zugriffsschluessel – nur jetzt sichtbar: ") + kToken});
  // The page loads again only once the box is closed.
  EXPECT_EQ(loads_at_box, std::vector<std::size_t>{1});
  // One load from on_open() and one after the token box.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 2u);
  EXPECT_FALSE(everything_shown().contains(kToken));
  // Finding the hint proves that the tables were filled and read; without it the search for the
  // token above could pass on an empty page.
  EXPECT_TRUE(everything_shown().contains("…yB6nC3"));
  for (const QString& line : log_lines) EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
}

// The POST succeeds but its answer has no token key. The box keeps its title and says that none
// came, and the reload follows all the same. There was no on_open() before, so the single GET is
// that reload.
TEST_F(IntegrationsTest, AnAnswerWithoutTokenSaysSoAndStillReloads) {
  on_dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
  server_.enqueue("POST", "/v1/integrations/accounts", FakeResponse::json(200, {{"id", "a"}}));
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, workspace()));
  page_->create_account();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(boxes_,
            std::vector<QString>{"Zugriffsschluessel – nur jetzt sichtbar: Kein Token erhalten."});
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
}

TEST_F(IntegrationsTest, AWebhookIsSavedThenReloadsOrShowsTheRefusal) {
  on_dialog_ = [](QDialog& dialog) {
    field_of<QLineEdit>(dialog, "Name")->setText("Probe");
    // A blank text is trimmed away and sent as an empty array. The dialog lets it pass, so the
    // refusal shown in the box is the server's own text from the 422 answer.
    field_of<QLineEdit>(dialog, "Ereignisse")->setText(" ");
    return int(QDialog::Accepted);
  };
  server_.enqueue("POST", "/v1/integrations/webhooks",
                  FakeResponse::json(422, {{"detail", "Mindestens ein Ereignis angeben."}}));
  button_of(*page_, "Sandbox-Webhook")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(bodies_to(server_, "POST", "/v1/integrations/webhooks")[0]["events"], Json::array());
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell VPS: Mindestens ein Ereignis angeben."});
  EXPECT_TRUE(server_.requests_to("GET", kWorkspace).empty());

  // The dialog handler stays in place, so the second click sends the same input; only the server's
  // answer differs. The boxes are cleared so that the comparison sees the new one alone.
  boxes_.clear();
  server_.enqueue("POST", "/v1/integrations/webhooks", FakeResponse::json(200, {}));
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, workspace()));
  button_of(*page_, "Sandbox-Webhook")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell: Sandbox-Webhook gespeichert."});
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
}

// The page may go inside its dialogs and inside the box that shows a new token (the window closed
// meanwhile): nothing of the page is touched afterwards, nothing is sent and nothing reloads.
TEST_F(IntegrationsTest, APageClosedInsideItsDialogsOrTheTokenBoxLeavesNothingBehind) {
  struct Site {
    const char* button;
    const char* path;
    bool in_box = false;  // the dialog saved, the page goes in the box that follows
  };
  int asked = 0;
  bool in_box = false;
  // The page is destroyed while its dialog is still running, and the dialog still reports
  // Accepted, so the calling code goes on as if the user had confirmed. The dialog is not used
  // after the reset, as it may have gone with the page. In the box round the dialog passes
  // uncounted.
  on_dialog_ = [&](QDialog& dialog) {
    field_of<QLineEdit>(dialog, "Name")->setText("Kasse");
    if (in_box) return int(QDialog::Accepted);
    ++asked;
    page_.reset();
    return int(QDialog::Accepted);
  };
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString& text) {
        boxes_.push_back(title + ": " + text);
        ++asked;
        page_.reset();
      });
  for (const Site& site : {Site{"Technisches Konto", "/v1/integrations/accounts"},
                           Site{"Sandbox-Webhook", "/v1/integrations/webhooks"},
                           Site{"Technisches Konto", "/v1/integrations/accounts", true}}) {
    SCOPED_TRACE(site.button);
    asked = 0;
    in_box = site.in_box;
    boxes_.clear();
    server_.clear_requests();
    // The round before has destroyed its page. Only the first round works on the one from SetUp().
    if (!page_) page_ = RemoteWorkspace::create<IntegrationsDashboard>();
    // Only this round gets as far as sending. The GET answer is there so that a reload by mistake
    // would be served and counted rather than fail for lack of an answer.
    if (site.in_box) {
      server_.enqueue("POST", site.path, FakeResponse::json(200, {{"token", kToken}}));
      server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
    }
    button_of(*page_, site.button)->click();
    // In the first two rounds the page goes during the click; in the third it goes only when the
    // POST answer has come back and the box opens.
    ASSERT_TRUE(eventually([&] { return page_ == nullptr; }, std::chrono::seconds(5)));
    // Gives calls that are still queued for the destroyed page a chance to run before the counts
    // are checked.
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(server_.requests_to("POST", site.path).size(), site.in_box ? 1u : 0u);
    EXPECT_TRUE(server_.requests_to("GET", kWorkspace).empty());
  }
}

}  // namespace
}  // namespace kd::studio::test
