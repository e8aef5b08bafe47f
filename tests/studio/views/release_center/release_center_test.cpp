/*
 * Drives the release center page against a fake server and checks what the user would see and what
 * goes over the wire: labels, tables, message boxes, clipboard text and request bodies. The
 * fixture signs in and builds a fresh page for each test, but sends nothing; load() queues one
 * workspace answer, opens the page and waits until its tasks have settled. A change runs from a
 * button click through the on_dialog_ callback, which fills in the dialog, to a POST or PUT and
 * then, on success, a fresh GET of the workspace. Answers therefore have to be set up on the
 * server before the click that uses them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <chrono>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "../workspace_test_support.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/release_center/release_center_dashboard.hpp"
#include "studio/views/release_center/release_dialogs.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::RemoteWorkspace;
using views::release_center::AcceptanceDialog;
using views::release_center::DistributionConfigDialog;
using views::release_center::ReleaseCenterDashboard;

// Serves the first open and every reload alike, so counting the GETs to it tells whether a change
// led to a reload.
const char* const kWorkspace = "/v1/release-center";
// The parentheses matter: braces would select the character-list constructor and give a string of
// two characters instead of 64.
const std::string kFingerprint(64, 'a');
const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Mixes complete records with sparse ones: a null note beside a missing one, null instead of a
// device list, an empty colour, a size of zero. The expectations below depend on these gaps, so
// filling one in changes what several tests prove.
Json workspace() {
  return {
      {"gate",
       {{"ready", false},
        {"checks", Json::array({{{"ok", true}, {"label", "Backups geprüft"}},
                                {{"ok", false}, {"label", "Rollenabnahme"}}})}}},
      {"components", Json::array({{{"name", "studio"},
                                   {"version", "10.2.0"},
                                   {"channel", "stable"},
                                   {"reported_at", "2026-03-05T14:07:31+00:00"}}})},
      {"acceptances", Json::array({{{"role", "board"}, {"accepted", false}}})},
      {"review_checks",
       Json::array({{{"name", "load"}, {"passed", true}, {"evidence_fingerprint", kFingerprint}}})},
      {"blockers", Json::array({{{"title", "Migration"}, {"resolved", true}, {"note", nullptr}},
                                {{"title", "Restore"}, {"resolved", false}}})},
      {"handbooks", Json::array({{{"name", "Betrieb"}, {"bytes", 2048}, {"sha256", kSha}}})},
      {"packages", Json::array({{{"version", "10.2.0"},
                                 {"artifact", "kavodrell-10.2.0.zip"},
                                 {"channel", "pilot"},
                                 {"state", "registered"},
                                 {"bytes", 0},
                                 {"sha256", kSha}}})},
      {"devices", nullptr},
      {"distribution_config",
       {{"enabled", false},
        {"allowed_channel_ids", {"111", "222"}},
        {"required_role_ids", Json::array()},
        {"downloads_url", "https://downloads.kavodrell.de"},
        {"install_embed", {{"title", "Installieren"}, {"color", ""}}},
        {"program_embed", {{"color", "#123456"}}},
        {"programs", Json::array({{{"id", "tierheim"}, {"name", "Tierheim-Kasse"}}})}}},
      {"diagnostics", {{"version", "10.2.0"}, {"hinweis", "Prüfung läuft"}}},
  };
}

class ReleaseCenterTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"*"}, {"admin"});
    // Created after the sign-in, but not opened: each test decides when the first request leaves.
    page_ = RemoteWorkspace::create<ReleaseCenterDashboard>();
  }
  void TearDown() override {
    // Destroyed here because a member of this class would otherwise outlive PageTest::TearDown()
    // and be left with a base fixture that has already been taken down.
    page_.reset();
    PageTest::TearDown();
  }

  // The answer is queued before on_open(), which sends the GET. The ASSERT only leaves this
  // helper, so after a failure the calling test still runs on, with an unloaded page.
  void load(const Json& answer = workspace()) {
    server_.enqueue("GET", kWorkspace, FakeResponse::json(200, answer));
    page_->on_open();
    ASSERT_TRUE(settle(page_->tasks()));
  }

  // Looks the table up by its tab title, so renaming a tab breaks the tests that name it.
  views::common::RecordTable* table(const char* tab) const {
    return page_->tabs()->table(QString::fromUtf8(tab));
  }

  std::unique_ptr<ReleaseCenterDashboard> page_;
};

TEST_F(ReleaseCenterTest, NothingIsSentBeforeTheFirstOpen) {
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(page_->gate_label()->text(), "Noch nicht geladen");
  EXPECT_TRUE(page_->gate_label()->wordWrap());
}

TEST_F(ReleaseCenterTest, AnAnswerFillsTheGateAndTheSevenTables) {
  load();
  // The headline stands for "ready" being false; after it comes one mark and label per check, in
  // the order of the answer.
  EXPECT_EQ(page_->gate_label()->text(),
            "⚠ PRODUKTIVE ABNAHME NOCH NICHT VOLLSTAENDIG · ✓ Backups geprüft · ✗ Rollenabnahme");
  ASSERT_EQ(page_->tabs()->count(), 7);
  EXPECT_EQ(headers_of(table("Geraete")),
            QStringList({"Geraet", "Plattform", "Installiert", "Ziel", "Kanal", "Status"}));
  EXPECT_EQ(row_of(table("Versionen"), 0),
            QStringList({"studio", "10.2.0", "stable", "2026-03-05T14:07:31+00:00"}));
  // The record has only "role" and "accepted": the boolean appears as the text "False" and the two
  // absent values as empty cells.
  EXPECT_EQ(row_of(table("Rollenabnahme"), 0), QStringList({"board", "False", "", ""}));
  EXPECT_EQ(cell(table("RC-Pruefungen"), 0, 2), QString::fromStdString(kFingerprint.substr(0, 12)));
  // The first blocker has a null note and the second has none at all; both must give an empty
  // cell.
  EXPECT_EQ(column_of(table("Blocker"), 2), QStringList({"", ""}));
  EXPECT_EQ(row_of(table("Handbuecher"), 0), QStringList({"Betrieb", "2048", "0123456789abcdef"}));
  // A size of zero is a value and appears as "0", unlike a missing one. The 64-character digest is
  // cut to its first 16.
  EXPECT_EQ(row_of(table("Distribution"), 0),
            QStringList({"10.2.0", "kavodrell-10.2.0.zip", "pilot", "registered", "0",
                         "0123456789abcdef"}));
  // "devices" is null in the answer, which counts as an empty list.
  EXPECT_EQ(table("Geraete")->rowCount(), 0);
  // The payload stays exactly as received, nulls included; the shortening above affects the cells
  // only.
  EXPECT_EQ(page_->payload(), workspace());
}

TEST_F(ReleaseCenterTest, AFailedLoadWarnsAndKeepsWhatWasShown) {
  load();
  server_.enqueue("GET", kWorkspace, FakeResponse::json(403, {{"detail", "Keine Berechtigung."}}));
  page_->refresh();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell VPS: Keine Berechtigung."});
  // The row comes from the first load: the refused refresh clears neither the tables nor the gate
  // text.
  EXPECT_EQ(table("Versionen")->rowCount(), 1);
  EXPECT_TRUE(page_->gate_label()->text().endsWith("✗ Rollenabnahme"));
}

TEST_F(ReleaseCenterTest, AnAcceptanceIsSentThenTheReloadStartsBeforeTheSuccessBox) {
  load();
  // The cast to a reference throws if the button opened a dialog of another type.
  on_dialog_ = [](QDialog& dialog) {
    auto& form = dynamic_cast<AcceptanceDialog&>(dialog);
    form.field<QComboBox>("Rolle")->setCurrentIndex(2);
    form.field<QPlainTextEdit>("Abnahmenotiz")->setPlainText("  geprüft ");
    return int(QDialog::Accepted);
  };
  server_.enqueue("POST", "/v1/release-center/acceptances", FakeResponse::json(200, {}));
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, workspace()));
  std::vector<bool> reloading;
  // Takes over the recording into boxes_ and also samples, at the moment a box appears, whether
  // the "load" task is running. A single true therefore proves that the reload had started before
  // the success box.
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString& text) {
        boxes_.push_back(title + ": " + text);
        reloading.push_back(page_->tasks().busy("load"));
      });
  button_of(*page_, "Rollenabnahme")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Interne Abnahme dokumentieren"});
  // Index 2 of the role list is sent as "treasurer", and the note keeps its surrounding blanks.
  // "accepted" is true without the test having set it.
  EXPECT_EQ(
      bodies_to(server_, "POST", "/v1/release-center/acceptances"),
      (std::vector<Json>{{{"role", "treasurer"}, {"accepted", true}, {"note", "  geprüft "}}}));
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell: Rollenabnahme gespeichert."});
  EXPECT_EQ(reloading, std::vector<bool>{true});
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 2u);
}

TEST_F(ReleaseCenterTest, ACancelledDialogSendsNothingAndAFailedChangeDoesNotReload) {
  load();
  // No on_dialog_ is set yet, so this click stands for the cancelled dialog and must not lead to a
  // POST.
  button_of(*page_, "Update-Paket")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_TRUE(server_.requests_to("POST", "/v1/release-center/packages").empty());

  on_dialog_ = [](QDialog& dialog) {
    field_of<QLineEdit>(dialog, "Version")->setText("10.3.0");
    field_of<QComboBox>(dialog, "Kanal")->setCurrentIndex(1);
    return int(QDialog::Accepted);
  };
  server_.enqueue("POST", "/v1/release-center/packages",
                  FakeResponse::json(422, {{"detail", "SHA-256 fehlt."}}));
  button_of(*page_, "Update-Paket")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  // Fields left blank are sent as empty strings, not dropped, and the missing digest does not stop
  // the dialog: the refusal comes from the server's 422.
  EXPECT_EQ(bodies_to(server_, "POST", "/v1/release-center/packages"),
            (std::vector<Json>{{{"version", "10.3.0"},
                                {"artifact", ""},
                                {"sha256", ""},
                                {"channel", "preview"},
                                {"release_notes", ""}}}));
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell VPS: SHA-256 fehlt."});
  // The one GET is that of load(), so the refused change caused no reload.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
}

TEST_F(ReleaseCenterTest, BeforeTheFirstAnswerDiagnosticsAreAnEmptyObjectAndTheDialogHasDefaults) {
  button_of(*page_, "Diagnose kopieren")->click();
  EXPECT_EQ(clipboard_, std::vector<QString>{"{}"});
  EXPECT_TRUE(boxes_.empty());

  // No answer has arrived, so the payload holds no configuration and each field falls back to its
  // default.
  DistributionConfigDialog dialog(page_->payload());
  EXPECT_EQ(dialog.minimumSize(), QSize(820, 720));
  EXPECT_TRUE(dialog.field<QCheckBox>("Status")->isChecked());
  for (const char* name : {"Erlaubte Kanal-IDs", "Allgemeine Rollen-IDs", "Rollen nur fuer Studio",
                           "Rollen nur fuer Mobile", "Offizieller Downloadbereich", "Mobile-PWA",
                           "install_title", "install_image_url"}) {
    EXPECT_EQ(dialog.field<QLineEdit>(name)->text(), "") << name;
  }
  EXPECT_EQ(dialog.field<QLineEdit>("install_color")->text(), "#009cff");
  EXPECT_EQ(dialog.field<QLineEdit>("program_color")->text(), "#00c7c7");
  EXPECT_EQ(dialog.field<QPlainTextEdit>("programs")->toPlainText(), "[]");
  EXPECT_EQ(dialog.tabs()->tabText(0), "/install");
  EXPECT_EQ(dialog.tabs()->tabText(1), "/programm");
}

TEST_F(ReleaseCenterTest, TheDialogIsPrefilledFromTheLastAnswerAndDiagnosticsKeepUmlauts) {
  load();
  button_of(*page_, "Diagnose kopieren")->click();
  // The keys keep the order of the answer, "version" before "hinweis", where sorting would swap
  // them. The umlaut is copied as it is, not as an escape sequence.
  EXPECT_EQ(clipboard_, std::vector<QString>{
                            "{\n  \"version\": \"10.2.0\",\n  \"hinweis\": \"Prüfung läuft\"\n}"});

  DistributionConfigDialog dialog(page_->payload()["distribution_config"]);
  EXPECT_FALSE(dialog.field<QCheckBox>("Status")->isChecked());
  // The array of two IDs becomes one line of text joined with a comma and a blank; an empty array
  // gives an empty field.
  EXPECT_EQ(dialog.field<QLineEdit>("Erlaubte Kanal-IDs")->text(), "111, 222");
  EXPECT_EQ(dialog.field<QLineEdit>("Allgemeine Rollen-IDs")->text(), "");
  EXPECT_EQ(dialog.field<QLineEdit>("Offizieller Downloadbereich")->text(),
            "https://downloads.kavodrell.de");
  EXPECT_EQ(dialog.field<QLineEdit>("install_title")->text(), "Installieren");
  // The stored colour is an empty string, which yields the same default as a missing one; the
  // program colour below is set and wins over its default.
  EXPECT_EQ(dialog.field<QLineEdit>("install_color")->text(), "#009cff");
  EXPECT_EQ(dialog.field<QLineEdit>("program_color")->text(), "#123456");
  EXPECT_EQ(dialog.field<QPlainTextEdit>("programs")->toPlainText(),
            "[\n  {\n    \"id\": \"tierheim\",\n    \"name\": \"Tierheim-Kasse\"\n  }\n]");
  EXPECT_TRUE(dialog.field<QPlainTextEdit>("programs")
                  ->placeholderText()
                  .startsWith("[{\"id\": \"programm-id\""));
}

TEST_F(ReleaseCenterTest, TheProgramsFieldMustHoldAnArrayAndAFaultKeepsTheDialogOpen) {
  struct Case {
    const char* text;
    bool accepted;
    Json programs;
    // Read only for refused texts; accepted ones must raise no box, so it is null there.
    const char* warning;
  };
  // Blank text counts as an empty list, and "{}" is valid JSON of the wrong kind. The last text
  // breaks off after " 2" on its second line: the blank is column 1, the digit column 2, so the
  // fault is reported at column 3.
  const std::vector<Case> cases = {
      {"", true, Json::array(), nullptr},
      {" \n ", true, Json::array(), nullptr},
      {"[{\"id\": \"x\"}]", true, Json::array({{{"id", "x"}}}), nullptr},
      {"{}", false, nullptr, "Programmliste: Die Programmliste muss ein JSON-Array sein."},
      {"[1,\n 2", false, nullptr,
       "Programmliste: Der Text ist kein gültiges JSON (Zeile 2, Spalte 3)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    boxes_.clear();
    DistributionConfigDialog dialog(Json::object());
    // Has to be attached before accept(); a refused text must leave the count at 0, which shows
    // that the dialog did not close.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.field<QPlainTextEdit>("programs")->setPlainText(c.text);
    dialog.accept();
    EXPECT_EQ(accepted.count(), c.accepted ? 1 : 0);
    if (c.accepted) {
      EXPECT_EQ(dialog.payload()["programs"], c.programs);
      EXPECT_TRUE(boxes_.empty());
    } else {
      EXPECT_EQ(boxes_, std::vector<QString>{c.warning});
    }
  }
}

// Before the first workspace answer the dialog would offer, and save, the defaults over the
// stored configuration: the button waits for the answer.
TEST_F(ReleaseCenterTest, TheDistributionDialogWaitsForTheFirstWorkspaceAnswer) {
  server_.on("GET", kWorkspace, [](const kd::test::RecordedRequest&) {
    FakeResponse response = FakeResponse::json(200, workspace());
    // Holds the answer back long enough for the checks below to run while the first load is still
    // under way.
    response.delay = std::chrono::milliseconds(300);
    return response;
  });
  page_->on_open();
  EXPECT_FALSE(button_of(*page_, "Discord-Downloads")->isEnabled());
  // Qt ignores click() on a disabled button, so no dialog may have been recorded.
  button_of(*page_, "Discord-Downloads")->click();
  EXPECT_TRUE(dialogs_.empty());
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_TRUE(button_of(*page_, "Discord-Downloads")->isEnabled());
  EXPECT_TRUE(server_.requests_to("PUT", "/v1/release-center/distribution-config").empty());
}

// While a save of the configuration is on its way, and until the reload after it shows, the
// payload is older than what is stored: the dialog does not open on it (its untouched Save would
// write the old configuration back).
TEST_F(ReleaseCenterTest, TheDistributionDialogStaysClosedUntilTheReloadAfterItsSaveShows) {
  load();
  std::vector<QString> addresses;
  // Each opening adds the address it found, so the size of the list counts how often the dialog
  // was opened.
  on_dialog_ = [&](QDialog& dialog) {
    auto& form = dynamic_cast<DistributionConfigDialog&>(dialog);
    addresses.push_back(form.field<QLineEdit>("Offizieller Downloadbereich")->text());
    form.field<QLineEdit>("Offizieller Downloadbereich")->setText("https://neu.kavodrell.de");
    // Goes through the dialog's own accept() instead of just returning Accepted, so its check of
    // the programs field runs as it would for a user.
    form.accept();
    return form.result();
  };
  Json stored = workspace();
  stored["distribution_config"]["downloads_url"] = "https://neu.kavodrell.de";
  server_.on("PUT", "/v1/release-center/distribution-config", FakeResponse::json(200, {}));
  // Set only after load(), whose own GET would otherwise be held and never settle.
  server_.hold("PUT", "/v1/release-center/distribution-config");
  server_.hold("GET", kWorkspace);
  QPushButton* button = button_of(*page_, "Discord-Downloads");
  button->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  EXPECT_FALSE(button->isEnabled());
  // Called directly because clicking the disabled button would do nothing: the method itself has
  // to refuse as well.
  page_->configure_distribution();
  EXPECT_EQ(addresses.size(), 1u) << "while the save is on its way";

  // Swapped in before the PUT is released, so the reload that follows already finds the new
  // address.
  server_.on("GET", kWorkspace, FakeResponse::json(200, stored));
  server_.release(0);
  // The answer is handled on this thread, and the reload sent from there.
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  EXPECT_FALSE(button->isEnabled());
  page_->configure_distribution();
  EXPECT_EQ(addresses.size(), 1u) << "while the reload after it is on its way";

  server_.release_all();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(boxes_,
            std::vector<QString>{"KavoDrell: Discord-Downloads und Programme gespeichert."});
  EXPECT_TRUE(button->isEnabled());
  // Only records the address and rejects, so this second opening sends no further PUT.
  on_dialog_ = [&](QDialog& dialog) {
    auto& form = dynamic_cast<DistributionConfigDialog&>(dialog);
    addresses.push_back(form.field<QLineEdit>("Offizieller Downloadbereich")->text());
    return int(QDialog::Rejected);
  };
  button->click();
  // Exactly two openings: the first showed the old address, the second the one from the reload.
  // The two direct calls in between added nothing.
  EXPECT_EQ(addresses,
            (std::vector<QString>{"https://downloads.kavodrell.de", "https://neu.kavodrell.de"}));
}

TEST_F(ReleaseCenterTest, TheDistributionConfigurationIsSentAsTypedExceptTheAddresses) {
  load();
  on_dialog_ = [](QDialog& dialog) {
    auto& form = dynamic_cast<DistributionConfigDialog&>(dialog);
    form.field<QPlainTextEdit>("programs")->setPlainText("{}");
    form.accept();  // refused: the dialog stays open
    // Rejected is also the initial result of a QDialog, so this shows that the refused accept()
    // left it untouched.
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
    form.field<QPlainTextEdit>("programs")->setPlainText("");
    form.field<QLineEdit>("Mobile-PWA")->setText("  https://m.kavodrell.de  ");
    form.field<QLineEdit>("Rollen nur fuer Studio")->setText(" 5,6 ");
    form.accept();
    return form.result();
  };
  server_.enqueue("PUT", "/v1/release-center/distribution-config", FakeResponse::json(200, {}));
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, workspace()));
  button_of(*page_, "Discord-Downloads")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  const std::vector<Json> sent =
      bodies_to(server_, "PUT", "/v1/release-center/distribution-config");
  ASSERT_EQ(sent.size(), 1u);
  // The ID lists go out as the text in the fields, blanks included, not as arrays; only the
  // address is trimmed. The stored empty install colour is sent as the default the dialog showed,
  // and the blank programs text as an empty array.
  EXPECT_EQ(sent[0],
            (Json{{"enabled", false},
                  {"allowed_channel_ids", "111, 222"},
                  {"required_role_ids", ""},
                  {"studio_role_ids", " 5,6 "},
                  {"mobile_role_ids", ""},
                  {"downloads_url", "https://downloads.kavodrell.de"},
                  {"mobile_url", "https://m.kavodrell.de"},
                  {"system_requirements", ""},
                  {"installation_help", ""},
                  {"install_embed",
                   {{"title", "Installieren"},
                    {"description", ""},
                    {"color", "#009cff"},
                    {"image_url", ""}}},
                  {"program_embed",
                   {{"title", ""}, {"description", ""}, {"color", "#123456"}, {"image_url", ""}}},
                  {"programs", Json::array()}}));
  // The first box belongs to the refused "{}" while the dialog was open, the second to the save
  // that followed.
  EXPECT_EQ(boxes_,
            (std::vector<QString>{"Programmliste: Die Programmliste muss ein JSON-Array sein.",
                                  "KavoDrell: Discord-Downloads und Programme gespeichert."}));
}

}  // namespace
}  // namespace kd::studio::test
