/*
 * Drives the security centre page against a scripted server and compares what its tables show,
 * cell by cell, as text. A test queues the answers first, then opens the page or clicks a button,
 * and lets the page's tasks settle before it looks at anything. Dialogs are filled in by a
 * callback of the base fixture, which also records dialog titles and message boxes.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "../page_test.hpp"
#include "../workspace_test_support.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/security_center/security_center_dashboard.hpp"
#include "studio/views/security_center/security_dialogs.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::RemoteWorkspace;
using views::security_center::PrivacyDialog;
using views::security_center::ReviewDialog;
using views::security_center::SecurityCenterDashboard;

const char* const kWorkspace = "/v1/security-center";

class SecurityCenterTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The session comes before the page, so the page is created for a user who is already signed
    // in.
    sign_in_server({"*"}, {"admin"});
    page_ = RemoteWorkspace::create<SecurityCenterDashboard>();
  }
  // The page goes first, while the server and the session of the base fixture still stand.
  void TearDown() override {
    page_.reset();
    PageTest::TearDown();
  }

  // Can be called repeatedly on one page, each time with a fresh answer. A failed assertion in
  // here ends load() only, not the test that called it.
  void load(const Json& answer) {
    server_.enqueue("GET", kWorkspace, FakeResponse::json(200, answer));
    page_->on_open();
    ASSERT_TRUE(settle(page_->tasks()));
  }

  // Tables are found by the tab's visible title, so a renamed tab breaks the lookup.
  views::common::RecordTable* table(const char* tab) const {
    return page_->tabs()->table(QString::fromUtf8(tab));
  }

  std::unique_ptr<SecurityCenterDashboard> page_;
};

TEST_F(SecurityCenterTest, RetentionInTheAnswersOrderSecretsAndCampaigns) {
  // Written as text so the key order is the server's, not the test's.
  const std::string answer = R"({
    "retention": {"members": {"days": 3650, "legal_basis": "§ 147 AO"},
                  "chat": {"days": 0},
                  "audit": {"legal_basis": "Nachweis"}},
    "secret_inventory": [
      {"name": "SMTP_PASSWORD", "configured": true, "hint": "gesetzt", "value_exposed": true},
      {"name": "BOT_TOKEN", "configured": false}],
    "recertifications": [
      {"name": "Q1", "due_date": "2026-04-01", "status": "open", "subjects": ["anna", "ben"]},
      {"name": "Q2", "status": "draft", "subjects": []}]
  })";
  server_.enqueue("GET", kWorkspace, FakeResponse::text(200, answer, "application/json"));
  page_->on_open();
  ASSERT_TRUE(settle(page_->tasks()));
  const auto* retention = table("Aufbewahrung");
  EXPECT_EQ(column_of(retention, 0), QStringList({"members", "chat", "audit"}));
  EXPECT_EQ(row_of(retention, 0), QStringList({"members", "3650", "§ 147 AO"}));
  // A period of 0 days is shown blank, the same as a value the server left out.
  EXPECT_EQ(row_of(retention, 1), QStringList({"chat", "", ""}));
  // The last column turns on value_exposed: true gives "WARNUNG", and the entry below, which lacks
  // the field, gives "NEIN".
  EXPECT_EQ(row_of(table("Geheimnisse"), 0),
            QStringList({"SMTP_PASSWORD", "ja", "gesetzt", "WARNUNG"}));
  EXPECT_EQ(row_of(table("Geheimnisse"), 1), QStringList({"BOT_TOKEN", "nein", "", "NEIN"}));
  // Subjects appear as their number: two names give "2", while the empty list of the second
  // campaign gives a blank cell, not "0".
  EXPECT_EQ(row_of(table("Rollen-Rezertifizierung"), 0),
            QStringList({"Q1", "2026-04-01", "open", "2", ""}));
  EXPECT_EQ(cell(table("Rollen-Rezertifizierung"), 1, 3), "");
}

TEST_F(SecurityCenterTest, TheAuditChainIsAlwaysOneRow) {
  struct Case {
    const char* name;
    Json answer;
    QStringList row;
  };
  // True is shown as "True"; false, zero and missing values are all blank. So 412 entries read
  // "412" but 0 entries read "", and an answer without any chain still yields a row of four empty
  // cells.
  const std::vector<Case> cases = {
      {"missing", Json::object(), {"", "", "", ""}},
      {"intact",
       {{"audit_chain", {{"valid", true}, {"entries", 412}, {"sealed", true}}}},
       {"True", "412", "True", ""}},
      {"broken",
       {{"audit_chain", {{"valid", false}, {"entries", 3}, {"error", "Kette bei 2 gebrochen"}}}},
       {"", "3", "", "Kette bei 2 gebrochen"}},
      {"empty", {{"audit_chain", {{"valid", true}, {"entries", 0}}}}, {"True", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.answer);
    const auto* chain = table("Audit-Integritaet");
    // The cases share one page, so this also shows that a new load replaces the row of the
    // previous one.
    ASSERT_EQ(chain->rowCount(), 1);
    EXPECT_EQ(row_of(chain, 0), c.row);
  }
  EXPECT_EQ(headers_of(table("Audit-Integritaet")),
            QStringList({"Kette gueltig", "Eintraege", "HMAC-versiegelt", "Fehler"}));
}

TEST_F(SecurityCenterTest, ThePrivacyRequestAndTheExternalReviewAreSentAsTyped) {
  PrivacyDialog privacy;
  ASSERT_EQ(privacy.field<QComboBox>("Art")->count(), 4);
  EXPECT_EQ(privacy.field<QComboBox>("Art")->currentText(), "access");
  // Index 3 is the last of the four kinds and goes out as "deletion".
  privacy.field<QComboBox>("Art")->setCurrentIndex(3);
  // The surrounding spaces are deliberate input: the payload must keep them untrimmed.
  privacy.field<QLineEdit>("Betroffene Person")->setText(" Erika ");
  privacy.field<QPlainTextEdit>("Beschreibung")->setPlainText("Bitte löschen");
  EXPECT_EQ(privacy.payload(),
            (Json{{"type", "deletion"}, {"subject", " Erika "}, {"description", "Bitte löschen"}}));

  on_dialog_ = [](QDialog& dialog) {
    // Casting to a reference throws std::bad_cast if the button opens some other dialog. The
    // reference field is left alone here and is therefore expected as an empty string.
    auto& review = dynamic_cast<ReviewDialog&>(dialog);
    review.field<QLineEdit>("Pruefstelle")->setText("DSB extern");
    review.field<QLineEdit>("Pruefdatum")->setText("März 2026");
    return int(QDialog::Accepted);
  };
  // Both answers are queued before the click, since the page posts the review and then reloads the
  // workspace.
  server_.enqueue("POST", "/v1/security-center/external-review", FakeResponse::json(200, {}));
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, {}));
  button_of(*page_, "Externe Pruefung")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Externe Pruefung dokumentieren"});
  EXPECT_EQ(bodies_to(server_, "POST", "/v1/security-center/external-review"),
            (std::vector<Json>{
                {{"reviewer", "DSB extern"}, {"reference", ""}, {"reviewed_at", "März 2026"}}}));
  // The page was not opened in this test, so the single GET is the reload after the post.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell: Externe Pruefung dokumentiert."});
}

}  // namespace
}  // namespace kd::studio::test
