/*
 * Drives the fundraising panel of the finance page against a scripted server. Tests press buttons
 * by caption, answer dialogs through on_dialog_ and the answer queues, and then check the recorded
 * requests, the collected boxes and the table texts. The fixture serves a year, opens the page and
 * settles the panel's tasks first, so a test body starts with filled tables and a selected first
 * row. A reply has to be registered before the click that needs it, and settle_panel has to run
 * before results are read, because the panel works through tasks.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "finance_fixture.hpp"
#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/finance/fundraising_dialogs.hpp"
#include "studio/views/finance/fundraising_panel.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::finance::FinanceDashboard;
using views::finance::FundraisingPanel;
using views::finance::GrantDialog;
using views::finance::ProjectDialog;

// The UTF-8 byte order mark. The export test expects exactly one of them at the start of a file,
// whether or not the server's text already had it.
const std::string kMark = "\xEF\xBB\xBF";

// Collects what the user sees in one row. Each cell needs an item, even a blank one: item()
// returns null for a cell that was never set, and the result is used unchecked.
QStringList row(const views::common::RecordTable& table, int index) {
  QStringList texts;
  for (int column = 0; column < table.columnCount(); ++column) {
    texts.append(table.item(index, column)->text());
  }
  return texts;
}

class FundraisingTest : public FinanceTest {
 protected:
  // The year is served before the page opens, so that the loads started by opening find their
  // replies; settling comes last, because it waits for those loads.
  void SetUp() override {
    FinanceTest::SetUp();
    serve_year();
    page_ = open_page();
    settle_panel();
  }
  // The page goes before the base fixture is torn down. Left to the destructor, it would outlive
  // that step, since gtest calls TearDown before it destroys the fixture object.
  void TearDown() override {
    page_.reset();
    FinanceTest::TearDown();
  }
  FundraisingPanel& panel() { return *page_->fundraising(); }
  // A fatal assertion leaves only the function it stands in. If settling fails here, the failure
  // is recorded but the calling test goes on.
  void settle_panel() { ASSERT_TRUE(settle(page_->fundraising()->tasks())); }
  // Opening the page already loads the workspace, so tests note this count first and compare the
  // growth, not the absolute number.
  std::size_t workspace_loads() const {
    return server_.requests_to("GET", "/v1/finance/fundraising/workspace").size();
  }

  std::unique_ptr<FinanceDashboard> page_;
  // gtest builds a new fixture object for each test, so files written by one test are not seen by
  // the next.
  kd::test::TempDir folder_;
};

TEST_F(FundraisingTest, TheWorkspaceFillsCardsAndTables) {
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(server_.requests_to("GET", "/v1/finance/fundraising/workspace")[0].param("year"),
            std::to_string(page_->year()));
  // Counts appear as plain numbers, while sums use the German form with a point for thousands and
  // a comma for cents.
  EXPECT_EQ(panel().card_value("donor_count")->text(), "3");
  EXPECT_EQ(panel().card_value("donation_total")->text(), "1.300,00 €");
  EXPECT_EQ(panel().card_value("receipt_review_count")->text(), "0");
  EXPECT_EQ(panel().project_list().size(), 2u);

  // Empty for absent, 0 and false; money always shown.
  EXPECT_EQ(row(*panel().donors(), 1),
            (QStringList{"Jana Kraus", "", "", "Ja", "Nein", "", "0,00 €"}));
  EXPECT_EQ(row(*panel().donations(), 0),
            (QStringList{"S-2026-014", "2026-09-03", "Familie Berger", "1.250,00 €", "Katzenhaus",
                         "Neues Katzenhaus", "Vorhanden"}));
  EXPECT_EQ(row(*panel().donations(), 1).last(), "Offen");
  // The last four amounts belong together: 1.250,00 + 10.000,00 - 4.200,50 = 7.049,50 €. The
  // 25.000,00 € plays no part in that sum.
  EXPECT_EQ(row(*panel().projects(), 0),
            (QStringList{"Neues Katzenhaus", "active", "25.000,00 €", "1.250,00 €", "10.000,00 €",
                         "4.200,50 €", "7.049,50 €"}));
  EXPECT_EQ(row(*panel().receipts(), 0),
            (QStringList{"ZB-2026-0007", "Freigegeben", "1", "Familie Berger", "2026-09-03",
                         "1.250,00 €", "2026-09-20 14:07"}));
  // Only the first two columns matter here: a receipt without a number says so in words instead of
  // leaving the cell blank.
  EXPECT_EQ(row(*panel().receipts(), 1).mid(0, 2),
            (QStringList{"noch nicht vergeben", "Korrigiert"}));
  // A status without a German label is shown as the server sent it, here "archived", rather than
  // hidden.
  EXPECT_EQ(row(*panel().receipts(), 2).mid(0, 2),
            (QStringList{"noch nicht vergeben", "archived"}));
  EXPECT_EQ(row(*panel().grants(), 0),
            (QStringList{"Kastrationsprogramm", "Stiftung Tierhilfe", "waiting", "12.000,00 €",
                         "10.000,00 €", "2026-11-30", "", "Altes Projekt"}));
  // Every filling selects the first row.
  for (const auto* table : {panel().donors(), panel().donations(), panel().projects(),
                            panel().receipts(), panel().grants()}) {
    // The fatal check comes first because two empty optionals compare equal, so the comparison
    // below could pass with nothing selected.
    ASSERT_TRUE(table->selected_record().has_value());
    EXPECT_EQ(table->selected_record(), table->record(0));
  }
}

TEST_F(FundraisingTest, AChangeReloadsThePanelOnlyAndAFailureSaysSo) {
  server_.on("PATCH", "/v1/finance/donors/dn-1", FakeResponse::json(200));
  server_.on(
      "POST", "/v1/finance/fundraising/receipts",
      FakeResponse::json(400, {{"detail", "Anonyme Spenden erhalten keine Bescheinigung."}}));
  // Both counts are taken after the setup and before the first click, so the checks below see only
  // what the two changes cause.
  const std::size_t dashboards = server_.requests_to("GET", "/v1/finance/dashboard").size();
  const std::size_t loads = workspace_loads();
  // Plays the user while the dialog is open; the value returned is the dialog's outcome. The int()
  // keeps the lambda from returning the enum type.
  on_dialog_ = [](QDialog& dialog) {
    // Casting to a reference throws std::bad_cast if another kind of dialog opens, so the test
    // cannot pass on the wrong one.
    auto& form = dynamic_cast<views::common::FormDialog&>(dialog);
    EXPECT_EQ(form.field<QLineEdit>("Name")->text(), "Familie Berger");
    form.field<QLineEdit>("Telefon")->setText("  040 999  ");
    return int(QDialog::Accepted);
  };
  click(panel(), "Spender bearbeiten");
  settle_panel();
  const auto edited = server_.requests_to("PATCH", "/v1/finance/donors/dn-1");
  ASSERT_EQ(edited.size(), 1u);
  // The whole form is sent, not just the changed field. The phone number loses its outer spaces
  // but keeps the inner one, and blank fields go out as empty strings, not null.
  EXPECT_EQ(edited[0].json(), (Json{{"name", "Familie Berger"},
                                    {"email", "berger@example.org"},
                                    {"address", ""},
                                    {"phone", "040 999"},
                                    {"notes", ""},
                                    {"anonymous", false},
                                    {"recurring", true}}));
  EXPECT_EQ(workspace_loads(), loads + 1);
  EXPECT_EQ(server_.requests_to("GET", "/v1/finance/dashboard").size(), dashboards);

  // Nothing is selected by hand: the reload after the edit filled the tables again and chose their
  // first rows, which makes d-1 the donation in question.
  click(panel(), "Bescheinigungsentwurf");
  settle_panel();
  EXPECT_EQ(server_.requests_to("POST", "/v1/finance/fundraising/receipts")[0].json(),
            (Json{{"donation_id", "d-1"}}));
  EXPECT_EQ(boxes_, std::vector<QString>{"Spenden & Fördermittel: Die Änderung konnte nicht "
                                         "gespeichert werden:\n\nAnonyme Spenden erhalten keine "
                                         "Bescheinigung."});
  // Still one more than at the start: the refused receipt caused no reload, only the box with the
  // server's detail.
  EXPECT_EQ(workspace_loads(), loads + 1);
}

TEST_F(FundraisingTest, ReceiptActionsAndTheirReasons) {
  for (const char* action : {"submit", "correct"}) {
    server_.on("POST", std::string("/v1/finance/fundraising/receipts/r-9/") + action,
               FakeResponse::json(200));
  }
  // Each action waits for the reload of the one before.
  click(panel(), "Zur Prüfung");
  settle_panel();
  // One answer for each of the three clicks below: blank, cancelled and a real reason. Only the
  // last may lead to a request.
  text_answers_ = {QStringLiteral("   "), std::nullopt, QStringLiteral(" Betrag falsch ")};
  for (int attempt = 0; attempt < 3; ++attempt) {
    click(panel(), "Korrigieren");
    settle_panel();
  }
  // Submitting sends an empty reason without asking for one; the three text questions counted
  // below all come from the correction button.
  EXPECT_EQ(server_.requests_to("POST", "/v1/finance/fundraising/receipts/r-9/submit")[0].json(),
            (Json{{"reason", ""}}));
  ASSERT_EQ(text_requests_.size(), 3u);
  EXPECT_EQ(text_requests_[0].title, "Begründung");
  EXPECT_EQ(text_requests_[0].label, "Grund für Korrektur/Aufhebung:");
  const auto corrected =
      server_.requests_to("POST", "/v1/finance/fundraising/receipts/r-9/correct");
  ASSERT_EQ(corrected.size(), 1u);
  // The blank check ignores spaces, but the accepted reason keeps them, unlike the trimmed form
  // fields in the other tests.
  EXPECT_EQ(corrected[0].json(), (Json{{"reason", " Betrag falsch "}}));
}

// A status or project link the dialog's list lacks stays what it was when the field is untouched.
TEST_F(FundraisingTest, UnlistedValuesSurviveAnUntouchedEdit) {
  const Json projects = panel().project_list();
  ProjectDialog project(projects[1]);
  EXPECT_EQ(project.field<QComboBox>("Status")->currentText(), "on_hold");
  EXPECT_EQ(project.payload()["status"], "on_hold");
  // For comparison, a listed status shows its German label, while the unlisted "on_hold" above
  // stands in the box as it is.
  EXPECT_EQ(ProjectDialog(projects[0]).field<QComboBox>("Status")->currentText(), "Aktiv");
  EXPECT_EQ(ProjectDialog().payload()["status"], "planned");

  // value() throws if the grants table is empty, so missing test data cannot go unnoticed.
  const Json grant = panel().grants()->record(0).value();
  GrantDialog edit(projects, grant);
  const Json payload = edit.payload();
  EXPECT_EQ(payload["status"], "waiting");
  EXPECT_EQ(payload["project_id"], "p-9");
  // Amounts leave the dialog as strings with a point and two decimals: the table's 12.000,00 €
  // becomes "12000.00".
  EXPECT_EQ(payload["amount_requested"], "12000.00");
  EXPECT_EQ(payload["next_deadline"], "2026-11-30");
  auto* link = edit.field<QComboBox>("Projekt");
  EXPECT_EQ(link->itemText(0), "Keinem Projekt zuordnen");
  EXPECT_EQ(link->itemText(1), "Neues Katzenhaus");
  // Picking an entry ends the preservation: the unlisted p-9 gives way to the empty id of the
  // first entry.
  link->setCurrentIndex(0);
  EXPECT_EQ(edit.payload()["project_id"], "");
  // Without a grant to edit, the dialog falls back to its own defaults, and an untouched amount
  // counts as "0.00", not as blank.
  const Json fresh = GrantDialog(projects).payload();
  EXPECT_EQ(fresh["status"], "draft");
  EXPECT_EQ(fresh["project_id"], "");
  EXPECT_EQ(fresh["amount_approved"], "0.00");
}

TEST_F(FundraisingTest, ANewDonationAndAGrantsEvidence) {
  server_.on("POST", "/v1/finance/donations", FakeResponse::json(200));
  server_.on("POST", "/v1/finance/grants/g-1/evidence", FakeResponse::json(200));
  on_dialog_ = [](QDialog& dialog) {
    auto& form = dynamic_cast<views::common::FormDialog&>(dialog);
    // One handler serves both dialogs. field() gives null when the form has no such field, and
    // only the donation form has "Spender", so this tells them apart.
    if (auto* donor = form.field<QLineEdit>("Spender")) {
      donor->setText(" Petra Hansen ");
      form.field<QLineEdit>("Betrag")->setText("25");
      form.field<views::common::DateEdit>("Datum")->set_date(QDate(2026, 10, 1));
      // Index 1 is the first real project and must arrive as p-1 in the request.
      form.field<QComboBox>("Projekt / Kampagne")->setCurrentIndex(1);
      form.field<QCheckBox>("Wiederkehrende Spende")->setChecked(true);
    } else {
      form.field<QLineEdit>("Bezeichnung")->setText("Verwendungsnachweis ");
      form.field<QCheckBox>("Bereits eingereicht")->setChecked(true);
    }
    return int(QDialog::Accepted);
  };
  click(panel(), "Spende erfassen");
  settle_panel();
  click(panel(), "Nachweis hinzufügen");
  settle_panel();
  EXPECT_EQ(dialogs_, (std::vector<QString>{"Spende erfassen", "Nachweis hinzufügen"}));
  // "25" is completed to "25.00" and the donor is trimmed. The account "bank" was not set in the
  // handler, so it is the form's own choice.
  EXPECT_EQ(server_.requests_to("POST", "/v1/finance/donations")[0].json(),
            (Json{{"donor", "Petra Hansen"},
                  {"donor_email", ""},
                  {"donor_address", ""},
                  {"amount", "25.00"},
                  {"date", "2026-10-01"},
                  {"purpose", ""},
                  {"restriction", ""},
                  {"project_id", "p-1"},
                  {"anonymous", false},
                  {"recurring", true},
                  {"account_id", "bank"}}));
  EXPECT_EQ(server_.requests_to("POST", "/v1/finance/grants/g-1/evidence")[0].json(),
            (Json{{"label", "Verwendungsnachweis"},
                  {"reference", ""},
                  {"due_date", ""},
                  {"submitted", true}}));
}

TEST_F(FundraisingTest, WithoutASelectionNothingIsAsked) {
  for (auto* table : {panel().donors(), panel().donations(), panel().projects(), panel().receipts(),
                      panel().grants()}) {
    // The setup leaves the first row selected in each table. Qt keeps the current cell apart from
    // the selection, so both are cleared.
    table->clearSelection();
    table->setCurrentCell(-1, -1);
  }
  for (const char* text : {"Spender bearbeiten", "Bescheinigungsentwurf", "Projekt bearbeiten",
                           "Mittelverwendung erfassen", "Zur Prüfung", "Freigeben", "Korrigieren",
                           "Aufheben", "Förderakte bearbeiten", "Nachweis hinzufügen"}) {
    click(panel(), QString::fromUtf8(text));
  }
  settle_panel();
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_TRUE(text_requests_.empty());
  EXPECT_EQ(changes(), 0u);
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

TEST_F(FundraisingTest, ThePackageIsWrittenIntoTheChosenFolder) {
  Json files = Json::object();
  // One name points to the parent folder. The file is expected under its last part,
  // foerderakten.csv, inside the chosen folder.
  for (const char* name : {"spender.csv", "spenden.csv", "projekte.csv", "bescheinigungen.csv",
                           "../foerderakten.csv"}) {
    files[name] = "a;b\r\n1;2\r\n";
  }
  // This text brings its own byte order mark, while the CSV texts above have none, so both cases
  // of the export are covered.
  files["hinweis.txt"] = kMark + "Bitte prüfen.\r\n";
  server_.on("GET", "/v1/finance/fundraising/export/" + std::to_string(page_->year()),
             FakeResponse::json(200, {{"files", files}}));
  // An empty path stands for a cancelled folder dialog: nothing is written and no box appears.
  folder_answers_ = {QString()};
  click(panel(), "5.3-Fachpaket exportieren");
  settle_panel();
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  EXPECT_EQ(boxes_, std::vector<QString>{});

  folder_answers_ = {QString::fromStdString(folder_.path().string())};
  click(panel(), "5.3-Fachpaket exportieren");
  settle_panel();
  // Five CSV files and the notice make six.
  EXPECT_EQ(boxes_, std::vector<QString>{"Spenden & Fördermittel: 6 Dateien wurden exportiert."});
  // Binary mode keeps the \r\n pairs as they are on disk; text mode would change them on Windows.
  std::ifstream notice(folder_.path() / "hinweis.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notice), {}), kMark + "Bitte prüfen.\r\n");
  std::ifstream grants(folder_.path() / "foerderakten.csv", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(grants), {}), kMark + "a;b\r\n1;2\r\n");

  // A folder in a file's place: the box names the file.
  fs::remove(folder_.path() / "spenden.csv");
  // The exported file has to go first, since a folder cannot be created over it. The inner folder
  // keeps the new one from being empty, so it cannot simply be removed to make room.
  fs::create_directories(folder_.path() / "spenden.csv" / "belegt");
  folder_answers_ = {QString::fromStdString(folder_.path().string())};
  boxes_.clear();
  click(panel(), "5.3-Fachpaket exportieren");
  settle_panel();
  ASSERT_EQ(boxes_.size(), 1u);
  // Only the start is compared, up to the full path; what follows it is left open.
  EXPECT_TRUE(
      boxes_[0].startsWith("Spenden & Fördermittel: Der Export ist fehlgeschlagen:\n\nDie "
                           "Datei " +
                           QString::fromStdString((folder_.path() / "spenden.csv").string())))
      << boxes_[0].toStdString();
}

}  // namespace
}  // namespace kd::studio::test
