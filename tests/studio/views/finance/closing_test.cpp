/*
 * Drives the month closing, the bank import, the exports and the tax table of the finance page
 * against a fake server. A test sets the server's replies and queues the user's answers, clicks,
 * lets the page's tasks settle, and then compares the requests, message boxes and shown texts.
 * Answers have to be queued before the click that uses them, and requests are counted only after
 * settling. Where the order of replies matters, a Gate holds some of them back until the test
 * opens it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "finance_fixture.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/finance/closing_tab.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kit::Json;
using views::finance::ClosingTab;
using views::finance::FinanceDashboard;

// The UTF-8 byte order mark. The bank import removes it from the file's text, while the export
// writes it as the server sent it.
const std::string kMark = "\xEF\xBB\xBF";

// Binary mode leaves the mark and the line ends as they are on disk. A file that cannot be opened
// reads as empty text, so a comparison with expected content fails.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns each row into one line, so a whole table can be compared at once. Every cell needs an
// item, since item() returns null for a cell without one.
QStringList cells(const views::common::RecordTable& table) {
  QStringList texts;
  for (int row = 0; row < table.rowCount(); ++row) {
    QStringList line;
    for (int column = 0; column < table.columnCount(); ++column) {
      line.append(table.item(row, column)->text());
    }
    texts.append(line.join(" | "));
  }
  return texts;
}

class ClosingTest : public FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    // The replies have to stand before a test opens the page, because opening it already loads
    // data.
    serve_year();
  }
  void TearDown() override {
    // As a member, page_ would live until the fixture object is destroyed, which is after the base
    // class has torn down what the page works with.
    page_.reset();
    FinanceTest::TearDown();
  }
  void open(const std::vector<std::string>& roles = {"treasurer"}) { page_ = open_page(roles); }
  ClosingTab& closing() { return *page_->closing(); }
  std::string period() const { return page_->closing()->period().toStdString(); }
  // A failed assertion leaves only this helper; the test that called it goes on.
  void settle_page() { ASSERT_TRUE(settle(page_->tasks())); }

  std::unique_ptr<FinanceDashboard> page_;
  kd::test::TempDir folder_;
};

TEST_F(ClosingTest, TheSummarySaysWhatTheCheckFound) {
  open();
  // The page starts with the current month. The month is padded to two digits, so March gives
  // "03", as the paths on the server need it.
  EXPECT_EQ(closing().period(), QStringLiteral("%1-%2")
                                    .arg(QDate::currentDate().year())
                                    .arg(QDate::currentDate().month(), 2, 10, QLatin1Char('0')));
  EXPECT_EQ(closing().summary()->text(),
            "Monat " + closing().period() +
                " · Status: offen\n42 Festbuchungen · Einnahmen 5.019,90 € · Ausgaben 3.525,00 € · "
                "Ergebnis 1.494,90 €\nBlocker: 2 Buchungen sind noch Entwürfe.\nHinweise: 1 "
                "Buchung ohne Beleg. Bankabgleich offen.");
  EXPECT_EQ(cells(*closing().audit()),
            (QStringList{"BLOCKER | transactions.draft | 2 Buchungen sind noch Entwürfe.",
                         "WARNING | bank.unreconciled | Bankabgleich offen."}));

  struct Case {
    Json preview;
    const char* summary;
  };
  // Each preview lacks some keys: missing counts and amounts show as zero, and the lines for
  // blockers and warnings appear only when there are any. The result is taken from balance and not
  // worked out from the other two amounts: "-12,5" shows as -12,50 € beside 0,00 € and 0,00 €.
  const std::vector<Case> cases = {
      {Json{{"period", "2026-02"}, {"locked", true}, {"blockers", Json::array({"A.", "B."})}},
       "Monat 2026-02 · Status: GESPERRT\n0 Festbuchungen · Einnahmen 0,00 € · Ausgaben 0,00 € · "
       "Ergebnis 0,00 €\nBlocker: A. B."},
      {Json{{"period", "2026-02"}, {"transaction_count", 3}, {"warnings", Json::array({"W."})}},
       "Monat 2026-02 · Status: offen\n3 Festbuchungen · Einnahmen 0,00 € · Ausgaben 0,00 € · "
       "Ergebnis 0,00 €\nHinweise: W."},
      {Json{{"period", "2026-02"}, {"balance", "-12,5"}},
       "Monat 2026-02 · Status: offen\n0 Festbuchungen · Einnahmen 0,00 € · Ausgaben 0,00 € · "
       "Ergebnis -12,50 €\nKeine technischen Beanstandungen gefunden."},
  };
  for (const Case& c : cases) {
    closing().show_preview(c.preview);
    EXPECT_EQ(closing().summary()->text(), QString::fromUtf8(c.summary)) << c.preview.dump();
  }
  // An empty list of issues still gives one row, so that a finished check can be told from a table
  // not yet filled.
  closing().show_audit(Json{{"issues", Json::array()}});
  EXPECT_EQ(cells(*closing().audit()),
            QStringList{"OK | Technische Prüfung | Keine Blocker oder Warnungen gefunden."});
}

TEST_F(ClosingTest, LockingNeedsTheNoteAndAYes) {
  server_.on("POST", "/v1/finance/periods/2026-03/lock", FakeResponse::json(200));
  open();
  // The index counts from zero, so 2 is March. Month and year together make the period, and each
  // change loads anew, hence the settling before it is checked.
  closing().month()->setCurrentIndex(2);
  page_->year_box()->setValue(2026);
  settle_page();
  ASSERT_EQ(period(), "2026-03");
  // Cancelled note; a note, then No; an empty note, then Yes.
  text_answers_ = {std::nullopt, QStringLiteral("Kasse gezählt"), QString()};
  // Three clicks but only two answers: the cancelled note ends the first click before the question
  // is asked.
  question_answers_ = {false, true};
  for (int click_count = 0; click_count < 3; ++click_count) {
    click(closing(), "Monat abschließen");
  }
  settle_page();
  ASSERT_EQ(text_requests_.size(), 3u);
  EXPECT_EQ(text_requests_[0].title, "Monatsabschluss");
  EXPECT_EQ(text_requests_[0].label, "Abschlussnotiz (optional)");
  EXPECT_EQ(questions_, std::vector<QString>(2,
                                             "Monatsabschluss: Den Monat 2026-03 verbindlich "
                                             "sperren?\n\nDanach sind Buchungen in diesem "
                                             "Monat nicht mehr änderbar."));
  const auto locked = server_.requests_to("POST", "/v1/finance/periods/2026-03/lock");
  ASSERT_EQ(locked.size(), 1u);
  // The empty note belongs to the third click. "Kasse gezählt" was refused with No and must not
  // reach the server.
  EXPECT_EQ(locked[0].json(), (Json{{"note", ""}}));
}

TEST_F(ClosingTest, OnlyAnAdministratorUnlocksAndOnlyWithAReason) {
  open();
  // Without the administrator's role the button is not created at all, rather than disabled; the
  // loop below makes sure that no other button offers the same.
  EXPECT_EQ(closing().unlock_button(), nullptr);
  for (const QPushButton* shown : closing().findChildren<QPushButton*>()) {
    EXPECT_NE(shown->text(), "Monat entsperren");
  }
  page_.reset();

  open({"admin"});
  ASSERT_NE(closing().unlock_button(), nullptr);
  // The path needs the period the page has chosen, so this reply can be set only after the page is
  // open.
  const std::string path = "/v1/finance/periods/" + period() + "/unlock";
  server_.on("POST", path, FakeResponse::json(200));
  // Blanks alone count as no reason, and the second request is cancelled, so one of three clicks
  // sends something. The reason goes out as typed, with the blanks around it.
  text_answers_ = {QStringLiteral("  "), std::nullopt, QStringLiteral(" Nachbuchung Tierarzt ")};
  for (int click_count = 0; click_count < 3; ++click_count) closing().unlock_button()->click();
  settle_page();
  EXPECT_EQ(text_requests_.back().label, "Begründung (wird protokolliert)");
  const auto unlocked = server_.requests_to("POST", path);
  ASSERT_EQ(unlocked.size(), 1u);
  EXPECT_EQ(unlocked[0].json(), (Json{{"reason", " Nachbuchung Tierarzt "}}));
  EXPECT_TRUE(questions_.empty());
}

// Two month changes while the first month's answers are still on their way: only the month
// selected is shown, also when the other one's answers arrive last.
TEST_F(ClosingTest, OnlyTheSelectedMonthIsShown) {
  open();
  page_->year_box()->setValue(2026);
  settle_page();
  // January is loaded completely before the gate is put in place, so the requests held later are
  // February's alone.
  closing().month()->setCurrentIndex(0);
  settle_page();
  Gate gate;
  // Each handler keeps its own handle on the gate and waits only for February, so March can be
  // answered in the meantime.
  server_.fallback([held = gate.opened()](const kd::test::RecordedRequest& request) {
    if (request.path == "/v1/finance/periods/2026-02/preview") held.wait();
    return period_or_missing(request);
  });
  // The two months get different audits: March has no issues and shows as a single OK row, so late
  // rows from February would be noticed in the table.
  server_.on("GET", "/v1/finance/audit",
             [held = gate.opened()](const kd::test::RecordedRequest& request) {
               if (request.param("period") == "2026-02") {
                 held.wait();
                 return FakeResponse::json(200, FinanceYear::audit());
               }
               return FakeResponse::json(200, {{"issues", Json::array()}});
             });
  // No events are processed between the two changes, so February's answers cannot be shown before
  // March is selected.
  closing().month()->setCurrentIndex(1);
  closing().month()->setCurrentIndex(2);
  // Settling is not possible here, because February's tasks are still waiting at the gate. The
  // events are processed by hand until March is shown.
  ASSERT_TRUE(kd::test::eventually(
      [&] { return closing().summary()->text().startsWith("Monat 2026-03 "); },
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 5s, "March"));
  // Now February's answers arrive last. They have to be taken in and dropped, which is why the
  // page settles before the texts are checked again.
  gate.open();
  settle_page();
  EXPECT_TRUE(closing().summary()->text().startsWith("Monat 2026-03 "));
  EXPECT_EQ(closing().audit()->rowCount(), 1);
  EXPECT_EQ(closing().audit()->item(0, 0)->text(), "OK");
  // A month change loads the closing only.
  EXPECT_EQ(server_.requests_to("GET", "/v1/finance/periods/2026-02/preview").size(), 1u);
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

TEST_F(ClosingTest, TheAccountIsChosenByItsPlaceInTheList) {
  // Two accounts of one name: the second one's id goes out.
  server_.on(
      "GET", "/v1/finance/configuration",
      FakeResponse::json(200, {{"accounts", Json::array({{{"id", "bank"}, {"name", "Konto"}},
                                                         {{"id", "spar"}, {"name", "Konto"}}})}}));
  server_.on("POST", "/v1/finance/accounts/spar/reconcile", FakeResponse::json(200));
  open();
  // The answer is a position in the list. Looking up the id by the name "Konto" would find "bank"
  // first and reconcile the wrong account.
  item_answers_ = {1};
  text_answers_ = {QStringLiteral("2026-03-31")};
  on_dialog_ = [](QDialog& dialog) {
    return type_and_return(dialog,
                           *dynamic_cast<views::common::FormDialog&>(dialog).field<QLineEdit>(
                               "Kontostand laut Auszug (EUR)"),
                           "1.234,56");
  };
  click(closing(), "Kontostand abgleichen");
  settle_page();
  ASSERT_EQ(text_requests_.size(), 1u);
  EXPECT_EQ(text_requests_[0].label, "Stichtag (JJJJ-MM-TT)");
  // The date field starts with today in the form the label asks for; the test's answer replaces
  // it.
  EXPECT_EQ(text_requests_[0].text, QDate::currentDate().toString("yyyy-MM-dd"));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Kontostand abgleichen"});
  const auto sent = server_.requests_to("POST", "/v1/finance/accounts/spar/reconcile");
  ASSERT_EQ(sent.size(), 1u);
  // The balance goes out as text with a point and two decimals, and the reference left empty is
  // sent as empty text, not left out.
  EXPECT_EQ(sent[0].json(), (Json{{"statement_date", "2026-03-31"},
                                  {"statement_balance", "1234.56"},
                                  {"reference", ""}}));
}

// The statement's balance is read by the German rule, so that the server never takes "10.000"
// for ten euros; it may be negative, and what the rule refuses sends nothing.
TEST_F(ClosingTest, TheBalanceIsSentAsTyped) {
  server_.on("POST", "/v1/finance/accounts/bank/reconcile", FakeResponse::json(200));
  open();
  struct Case {
    const char* typed;
    const char* sent;  // nullptr: refused
    const char* refusal = "Der Betrag ist ungültig.";
  };
  // A point before exactly three digits groups thousands, so "10.000" is ten thousand; before one
  // digit it is the decimal sign, so "-12.5" becomes "-12.50". A comma before the point fits
  // neither reading and is refused.
  for (const Case& c :
       {Case{"10.000", "10000.00"}, Case{"-12.5", "-12.50"}, Case{"-1.234,50 €", "-1234.50"},
        Case{"1,234.56", nullptr}, Case{"1e3", nullptr},
        // Nothing typed is no balance: the form stays open, nothing is written.
        Case{"", nullptr, "Bitte einen Betrag eintragen."},
        Case{"   ", nullptr, "Bitte einen Betrag eintragen."}}) {
    SCOPED_TRACE(c.typed);
    boxes_.clear();
    // The server keeps the requests of the earlier rounds, so each round compares with the count
    // from before it.
    const std::size_t before =
        server_.requests_to("POST", "/v1/finance/accounts/bank/reconcile").size();
    // Each round uses up its answers, so they are queued again for the next one.
    item_answers_ = {0};
    text_answers_ = {QStringLiteral("2026-03-31")};
    on_dialog_ = [&](QDialog& dialog) {
      auto* field = dynamic_cast<views::common::FormDialog&>(dialog).field<QLineEdit>(
          "Kontostand laut Auszug (EUR)");
      const int result = type_and_return(dialog, *field, QString::fromUtf8(c.typed));
      if (!c.sent) {
        // A refused text stays in the field, so that it can be corrected instead of typed again.
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));
      }
      return result;
    };
    click(closing(), "Kontostand abgleichen");
    settle_page();
    const auto sent = server_.requests_to("POST", "/v1/finance/accounts/bank/reconcile");
    if (c.sent) {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back().json()["statement_balance"], c.sent);
      EXPECT_EQ(boxes_, std::vector<QString>{});
    } else {
      EXPECT_EQ(sent.size(), before);
      EXPECT_EQ(boxes_, std::vector<QString>{QStringLiteral("Kontostand abgleichen: ") +
                                             QString::fromUtf8(c.refusal)});
    }
  }
}

TEST_F(ClosingTest, WithoutTheConfigurationTheBalanceCheckDoesNothing) {
  // The configuration's reply is held back, so the page knows no account. For the same reason the
  // test does not wait for the page to settle.
  server_.on("GET", "/v1/finance/configuration", hanging(FakeResponse::json(200)));
  sign_in_server({"finance.read"});
  FinanceDashboard page;
  page.on_open();
  click(*page.closing(), "Kontostand abgleichen");
  // The bank import still asks for its file first.
  const fs::path file = folder_.path() / "umsatz.csv";
  std::ofstream(file) << "Datum;Betrag\n";
  open_file_answers_ = {QString::fromStdString(file.string())};
  click(*page.journal(), "CSV importieren");
  // This single box comes from the import. The balance check before it ended without a message,
  // and the empty text_requests_ below shows that it did not ask for a date either.
  EXPECT_EQ(boxes_, std::vector<QString>{"Bankimport: Kein aktives Finanzkonto vorhanden."});
  EXPECT_TRUE(text_requests_.empty());
}

// The preview and the commit carry the same text and account: the file's text without its
// mark, also when a second file was chosen while the first one's preview was on its way.
TEST_F(ClosingTest, TheBankImportCommitsWhatWasPreviewed) {
  Gate gate;
  server_.on("POST", "/v1/finance/bank-import/preview",
             [held = gate.opened()](const kd::test::RecordedRequest& request) {
               const Json body = request.json();
               // The prefix matches only when the mark has been removed from the content, so the
               // hold itself depends on that.
               if (body.value("content", "").starts_with("erste")) held.wait();
               // The reply names no count of faulty lines, which the question below shows as 0.
               return FakeResponse::json(200, {{"total", 3},
                                               {"ready", 2},
                                               {"duplicates", 1},
                                               {"privacy", "IBAN werden gekürzt gespeichert."}});
             });
  server_.on("POST", "/v1/finance/bank-import/commit", FakeResponse::json(200));
  open();
  const fs::path first = folder_.path() / "erste.csv";
  const fs::path second = folder_.path() / "zweite.csv";
  std::ofstream(first, std::ios::binary) << kMark + "erste;Datei\r\n";
  std::ofstream(second, std::ios::binary) << kMark + "zweite;Datei\r\nÄrger;1\r\n";
  open_file_answers_ = {QString::fromStdString(first.string()),
                        QString::fromStdString(second.string())};
  item_answers_ = {0, 1};
  // Two answers are queued although one question is expected: if the first file's preview asked as
  // well, its Yes would lead to a second commit and be counted.
  question_answers_ = {true, true};
  click(*page_->journal(), "CSV importieren");
  // The second file may be chosen only once the first preview has reached the server; otherwise
  // the order of the two requests would not be certain.
  ASSERT_TRUE(kd::test::eventually(
      [&] { return !server_.requests_to("POST", "/v1/finance/bank-import/preview").empty(); },
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 5s, "the first preview"));
  click(*page_->journal(), "CSV importieren");
  // The first reply is still held, so this question can only belong to the second file.
  ASSERT_TRUE(kd::test::eventually(
      [&] { return !questions_.empty(); },
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 5s, "the preview"));
  // The first file's preview now arrives late. It must neither ask again nor replace the content
  // that was confirmed.
  gate.open();
  settle_page();

  EXPECT_EQ(questions_, std::vector<QString>{
                            "Bankimport – Vorschau: 3 Zeilen geprüft\n2 neue Buchungsentwürfe\n1 "
                            "Dubletten übersprungen\n0 fehlerhafte Zeilen\n\nIBAN werden gekürzt "
                            "gespeichert.\n\nNeue Zeilen jetzt als Entwürfe importieren?"});
  const auto asked = server_.requests_to("POST", "/v1/finance/bank-import/preview");
  ASSERT_EQ(asked.size(), 2u);
  const auto committed = server_.requests_to("POST", "/v1/finance/bank-import/commit");
  ASSERT_EQ(committed.size(), 1u);
  // The commit is compared with the second preview request as a whole, so the text and the account
  // both have to be those the user saw checked.
  EXPECT_EQ(committed[0].json(), asked[1].json());
  EXPECT_EQ(committed[0].json(),
            (Json{{"content", "zweite;Datei\r\nÄrger;1\r\n"}, {"account_id", "cash"}}));
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

TEST_F(ClosingTest, AnUnreadableBankFileSendsNothing) {
  open();
  const fs::path latin1 = folder_.path() / "latin1.csv";
  // The byte 0xFC is ü in Latin-1 but never occurs in UTF-8, so the file can be read and yet is
  // not valid text.
  std::ofstream(latin1, std::ios::binary) << "M\xfcller;12,50\n";
  open_file_answers_ = {QString::fromStdString((folder_.path() / "fehlt.csv").string()),
                        QString::fromStdString(latin1.string())};
  item_answers_ = {0, 0};
  // Settling after each click keeps the two messages in the order of the files.
  for (int click_count = 0; click_count < 2; ++click_count) {
    click(*page_->journal(), "CSV importieren");
    settle_page();
  }
  EXPECT_EQ(boxes_, (std::vector<QString>{"Bankimport: Die Datei konnte nicht gelesen werden.",
                                          "Bankimport: Die Datei ist kein gültiger UTF-8-Text."}));
  EXPECT_EQ(changes(), 0u);
}

TEST_F(ClosingTest, PackagesAreSavedIntoTheirFolder) {
  // The second name points out of the folder. Only its last part is used, so the file lands as
  // monat.json beside the journal.
  server_.on("GET", "/v1/finance/export-period/2026-03",
             FakeResponse::json(
                 200, {{"period", "2026-03"},
                       {"files", {{"journal.csv", kMark + "a;b\n"}, {"../monat.json", "{}"}}}}));
  server_.on("GET", "/v1/finance/export/2026",
             FakeResponse::json(200, {{"year", 2026}, {"files", Json::object()}}));
  open();
  page_->year_box()->setValue(2026);
  closing().month()->setCurrentIndex(2);
  settle_page();
  // The month's package gets the folder; the empty text for the year's package stands for a
  // cancelled choice.
  folder_answers_ = {QString::fromStdString(folder_.path().string()), QString()};
  click(closing(), "Monatspaket exportieren");
  settle_page();
  click(*page_->reports(), "Jahrespaket exportieren");
  settle_page();

  const fs::path month = folder_.path() / "KavoDrell-Finanzexport-2026-03";
  EXPECT_EQ(read_bytes(month / "journal.csv"), kMark + "a;b\n");
  EXPECT_EQ(read_bytes(month / "monat.json"), "{}");
  // The year's folder was cancelled: fetched, but nothing written.
  EXPECT_EQ(server_.requests_to("GET", "/v1/finance/export/2026").size(), 1u);
  EXPECT_FALSE(fs::exists(folder_.path() / "KavoDrell-Finanzexport-2026"));
  EXPECT_EQ(boxes_, std::vector<QString>{"Finanzexport: Export gespeichert:\n" +
                                         QString::fromStdString(month.string())});

  // A file in the folder's place: the box names it.
  std::ofstream(folder_.path() / "KavoDrell-Finanzexport-2026") << "belegt";
  folder_answers_ = {QString::fromStdString(folder_.path().string())};
  boxes_.clear();
  click(*page_->reports(), "Jahrespaket exportieren");
  settle_page();
  ASSERT_EQ(boxes_.size(), 1u);
  // Only the start is compared, because the test leaves open what the message says after the path.
  EXPECT_TRUE(boxes_[0].startsWith(
      "Finanzexport: Der Ordner " +
      QString::fromStdString((folder_.path() / "KavoDrell-Finanzexport-2026").string())))
      << boxes_[0].toStdString();
}

TEST_F(ClosingTest, TheTaxTableTakesTheResultFromWholeCents) {
  open();
  EXPECT_EQ(cells(*page_->reports()->taxes()),
            (QStringList{"Ideeller Bereich | 31.200,00 € | 18.450,40 € | 12.749,60 €",
                         "Zweckbetrieb | 9.800,00 € | 7.325,50 € | 2.474,50 €"}));
  // Only the expenses are given, so the income counts as zero and the result is 0 - 1 = -1 cent,
  // shown as -0,01 €. The new rows replace those loaded from the server.
  page_->reports()->show_tax_areas(
      Json{{"tax_areas", Json::array({{{"label", "Vermögensverwaltung"}, {"expense_cents", 1}}})}});
  EXPECT_EQ(cells(*page_->reports()->taxes()),
            QStringList{"Vermögensverwaltung | 0,00 € | 0,00 € | -0,01 €"});
}

}  // namespace
}  // namespace kd::studio::test
