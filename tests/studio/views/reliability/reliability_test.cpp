/*
 * Drives the reliability page and its two dialogs against a fake server and compares the requests
 * sent with what the widgets then show. A page test prepares the server's answer first, triggers
 * the page by opening, refreshing or clicking, and waits with settle until the page's tasks are
 * done; only then are tables, labels and collected message boxes read. The dialog tests need no
 * server: they build a dialog, fill fields found by their label and compare the payload it would
 * send.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "../workspace_test_support.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/reliability/reliability_dashboard.hpp"
#include "studio/views/reliability/reliability_dialogs.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::RemoteWorkspace;
using views::reliability::BackupDialog;
using views::reliability::LtsCheckDialog;
using views::reliability::ReliabilityDashboard;

const char* const kWorkspace = "/v1/reliability";

// Keeps one page per test. The sign-in comes before the page is created, so the page starts out
// with a session, and the page is destroyed before the base fixture takes its own state down.
class ReliabilityTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"*"}, {"admin"});
    page_ = RemoteWorkspace::create<ReliabilityDashboard>();
  }
  void TearDown() override {
    page_.reset();
    PageTest::TearDown();
  }

  // Looks a table up by the plain tab title, with a single "&", although the tab itself carries
  // the doubled form.
  views::common::RecordTable* table(const char* tab) const {
    return page_->tabs()->table(QString::fromUtf8(tab));
  }

  std::unique_ptr<ReliabilityDashboard> page_;
};

TEST_F(ReliabilityTest, MetricsNewestFirstWithUpToThreeLoadValues) {
  // The three samples carry three, two and no load values, and the later ones also lack other
  // keys. They arrive oldest first, so the expected rows run the other way round.
  const Json metrics = Json::array(
      {{{"captured_at", "2026-03-05T10:00:00+00:00"},
        {"disk_free_percent", 41.5},
        {"data_bytes", 1024},
        {"load_average", {0.5, 0.25, 1}}},
       {{"captured_at", "2026-03-05T11:00:00+00:00"},
        {"disk_free_percent", 40},
        {"load_average", {2.0, 1.5}}},
       {{"captured_at", "2026-03-05T12:00:00+00:00"}, {"load_average", Json::array()}}});
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, {{"metrics", metrics}}));
  page_->on_open();
  ASSERT_TRUE(settle(page_->tasks()));
  const auto* shown = table("Status & Metriken");
  // Shown with its "&", not as a shortcut mark.
  EXPECT_EQ(page_->tabs()->tabText(0), "Status && Metriken");
  EXPECT_EQ(headers_of(shown),
            QStringList({"Zeit", "Freier Speicher", "Daten", "Load 1m", "Load 5m", "Load 15m"}));
  ASSERT_EQ(shown->rowCount(), 3);
  // A missing percentage leaves the cell empty, without a lone "%" sign, and missing load values
  // are not shown as zero.
  EXPECT_EQ(row_of(shown, 0), QStringList({"2026-03-05T12:00:00+00:00", "", "", "", "", ""}));
  // Load values fill from the left: with 2.0 and 1.5 given, only the 15m cell stays empty.
  EXPECT_EQ(row_of(shown, 1),
            QStringList({"2026-03-05T11:00:00+00:00", "40 %", "", "2.0", "1.5", ""}));
  // Numbers keep the form they had in the answer: the integer 1 stays "1", while 2.0 in the row
  // above keeps its decimal.
  EXPECT_EQ(row_of(shown, 2),
            QStringList({"2026-03-05T10:00:00+00:00", "41.5 %", "1024", "0.5", "0.25", "1"}));
}

// Tells zero and false apart from absent: bytes 0 shows "0" and a false flag "False", while a
// missing key or a null leaves an empty cell. The fingerprint of 64 characters is cut to 12.
TEST_F(ReliabilityTest, FlagsShowAsTrueOrFalseAndFingerprintsAsTwelveCharacters) {
  const Json answer = {
      {"backup_runs", Json::array({{{"recorded_at", "t"},
                                    {"status", "completed"},
                                    {"bytes", 0},
                                    {"encrypted", true},
                                    {"external_copy", false},
                                    {"verified", false},
                                    {"evidence_fingerprint", std::string(64, 'f')}}})},
      {"jobs", Json::array({{{"kind", "backup"}, {"attempts", 2}, {"last_error", nullptr}}})}};
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, answer));
  page_->refresh();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(row_of(table("Backups"), 0),
            QStringList({"t", "completed", "0", "True", "False", "False", "ffffffffffff"}));
  // Only kind and attempts have a value here; the null last_error looks the same as the keys that
  // were left out.
  EXPECT_EQ(row_of(table("Hintergrundjobs"), 0), QStringList({"", "backup", "", "2", "", ""}));
  EXPECT_EQ(page_->tabs()->count(), 7);
  EXPECT_EQ(page_->tabs()->tabText(6), "10.x LTS");
}

TEST_F(ReliabilityTest, ACaptureIsShownLikeAWorkspaceAnswerWithoutABox) {
  // The answer to the POST already carries the gate and the metrics, so the page can show it
  // without loading the workspace again.
  server_.enqueue("POST", "/v1/reliability/metrics",
                  FakeResponse::json(200, {{"gate", {{"ready", true}}},
                                           {"metrics", Json::array({{{"captured_at", "neu"}}})}}));
  button_of(*page_, "↻ Metriken aktualisieren")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  // The capture sends no body at all, not even an empty JSON object.
  EXPECT_EQ(server_.requests_to("POST", "/v1/reliability/metrics")[0].body, "");
  EXPECT_EQ(page_->gate_label()->text(), "✅ BETRIEBS-GATE BEREIT · ");
  EXPECT_EQ(cell(table("Status & Metriken"), 0, 0), "neu");
  // No GET went out, so the new row can only come from the answer to the POST.
  EXPECT_TRUE(server_.requests_to("GET", kWorkspace).empty());
  EXPECT_TRUE(boxes_.empty());
}

// A capture is a change of its own: a load started after it (a return to the page) never drops
// its outcome, and its refusal shows.
TEST_F(ReliabilityTest, ARefusedCaptureShowsItsBoxAlthoughALoadFollowed) {
  // The refusal is held back for 300 ms so that the load from on_open starts while the capture is
  // still under way. Without the delay the refusal could be handled first and the overlap would go
  // untested.
  server_.on("POST", "/v1/reliability/metrics", [](const kd::test::RecordedRequest&) {
    FakeResponse response = FakeResponse::json(403, {{"detail", "Nur für die Administration."}});
    response.delay = std::chrono::milliseconds(300);
    return response;
  });
  server_.on("GET", kWorkspace, FakeResponse::json(200, {{"metrics", Json::array()}}));
  button_of(*page_, "↻ Metriken aktualisieren")->click();
  page_->on_open();
  ASSERT_TRUE(settle(page_->tasks()));
  // Proves that the load really went out; otherwise the box below would say nothing about the two
  // running together.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell VPS: Nur für die Administration."});
}

// The constructor's flag picks the mode: false documents a backup, true a restore drill. A field
// that belongs to the other mode is not there, and looking it up gives null.
TEST_F(ReliabilityTest, TheBackupDialogInItsTwoModes) {
  BackupDialog backup(false);
  EXPECT_EQ(backup.windowTitle(), "Backup-Lauf dokumentieren");
  // QSpinBox holds an int, so the largest size that can be entered is 2147483647 bytes, just under
  // 2 GiB.
  EXPECT_EQ(backup.field<QSpinBox>("Bytes")->maximum(), std::numeric_limits<int>::max());
  EXPECT_EQ(backup.field<QSpinBox>("Bytes")->minimum(), 0);
  EXPECT_EQ(backup.field<QLineEdit>("Nachweisreferenz")->placeholderText(),
            "Nicht-geheime Protokoll-/Ticketreferenz");
  EXPECT_EQ(backup.field<QLineEdit>("Backup-ID"), nullptr);
  BackupDialog restore(true);
  EXPECT_EQ(restore.windowTitle(), "Restore-Uebung dokumentieren");
  // 604800 seconds are 7 days of 86400 seconds.
  EXPECT_EQ(restore.field<QSpinBox>("RTO (Sekunden)")->maximum(), 604800);
  EXPECT_EQ(restore.field<QSpinBox>("Gepruefte Datensaetze")->maximum(), 100000000);
  EXPECT_EQ(restore.field<QSpinBox>("Bytes"), nullptr);

  // One filled dialog and the payload it must give. The completed flag is kept apart from fill
  // because both modes have that checkbox.
  struct Case {
    bool restore;
    bool completed;
    std::function<void(BackupDialog&)> fill;
    Json expected;
  };
  // The first case shows that the reference is passed on with its blanks and that unticked flags
  // are sent as false. In the second, isolated is true although fill never touches it.
  const std::vector<Case> cases = {
      {false,
       true,
       [](BackupDialog& d) {
         d.field<QSpinBox>("Bytes")->setValue(4096);
         d.field<QCheckBox>("Verschluesselt")->setChecked(true);
         d.field<QLineEdit>("Nachweisreferenz")->setText(" T-17 ");
       },
       {{"status", "completed"},
        {"evidence", " T-17 "},
        {"bytes", 4096},
        {"encrypted", true},
        {"external_copy", false},
        {"verified", false}}},
      {true,
       false,
       [](BackupDialog& d) {
         d.field<QLineEdit>("Backup-ID")->setText("b-9");
         d.field<QSpinBox>("RTO (Sekunden)")->setValue(900);
         d.field<QSpinBox>("Gepruefte Datensaetze")->setValue(12);
       },
       {{"status", "failed"},
        {"evidence", ""},
        {"backup_id", "b-9"},
        {"isolated", true},
        {"rto_seconds", 900},
        {"records_verified", 12}}},
  };
  for (const Case& c : cases) {
    BackupDialog dialog(c.restore);
    EXPECT_TRUE(dialog.field<QCheckBox>("Erfolgreich abgeschlossen")->isChecked());
    dialog.field<QCheckBox>("Erfolgreich abgeschlossen")->setChecked(c.completed);
    c.fill(dialog);
    // Compares the whole object, so a key of the other mode slipping in fails as well as a missing
    // one.
    EXPECT_EQ(dialog.payload(), c.expected);
  }
}

TEST_F(ReliabilityTest, ARestoreDrillIsSentThenReloadsAndConfirms) {
  // Stands in for the user: it runs when the dialog opens, and the returned code decides whether
  // the page sends the drill.
  on_dialog_ = [](QDialog& dialog) {
    field_of<QCheckBox>(dialog, "Erfolgreich abgeschlossen")->setChecked(false);
    return int(QDialog::Accepted);
  };
  server_.enqueue("POST", "/v1/reliability/restore-drills", FakeResponse::json(200, {}));
  server_.enqueue("GET", kWorkspace, FakeResponse::json(200, {}));
  button_of(*page_, "Restore-Uebung")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  const std::vector<Json> sent = bodies_to(server_, "POST", "/v1/reliability/restore-drills");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["status"], "failed");
  EXPECT_EQ(sent[0]["isolated"], true);
  // The page was never opened in this test, so this single GET is the reload after the drill was
  // stored.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell: Restore-Uebung gespeichert."});
}

TEST_F(ReliabilityTest, TheLtsCheckOffersSixKeysAndSendsItsFlag) {
  LtsCheckDialog dialog;
  auto* name = dialog.field<QComboBox>("Pruefung");
  ASSERT_EQ(name->count(), 6);
  EXPECT_EQ(name->currentText(), "api_contract");
  EXPECT_EQ(name->itemText(5), "security");
  // Index 4 is the fifth key, "restore", which the payload must carry as its name.
  name->setCurrentIndex(4);
  dialog.field<QCheckBox>("Bestanden")->setChecked(false);
  dialog.field<QLineEdit>("Nachweisreferenz")->setText("RB-3");
  EXPECT_EQ(dialog.payload(), (Json{{"name", "restore"}, {"passed", false}, {"evidence", "RB-3"}}));
}

}  // namespace
}  // namespace kd::studio::test
