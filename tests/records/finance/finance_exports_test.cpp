// The export bundles against golden files: a small fixed year (tests/data/finance-export) with a
// reversed pair, a draft, vouchers and reconciliations active and void, locks of two years and
// texts that need quoting.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/fs.hpp"
#include "records/finance/finance_store.hpp"
#include "support/testdata.hpp"

namespace kd::records::finance {
namespace {

using test::error_of;
using test::FinanceStoreTest;
using test::kNow;

// The UTF-8 byte order mark, expected at the very start of the CSV texts and before the heading
// line.
constexpr const char* kBom = "\xEF\xBB\xBF";

class FinanceExportsTest : public FinanceStoreTest {
 protected:
  // Puts only finance.json in place, without a journal. copy_file throws if the target exists, so
  // this has to run before the store writes anything.
  void use_fixture() const {
    std::filesystem::create_directories(root());
    std::filesystem::copy_file(kd::test::testdata_file("finance-export/finance.json"),
                               root() / "finance.json");
  }
  // A missing golden file throws, so it cannot pass for an empty expectation.
  static std::string golden(const std::string& name) {
    return kit::read_text_file_or_throw(kd::test::testdata_file("finance-export/" + name));
  }
  // Returns the names in the order the bundle holds them. The expected lists are not alphabetical,
  // so comparing them also fixes the order in which the files are added.
  static std::vector<std::string> names(const kit::Json& files) {
    std::vector<std::string> result;
    for (const auto& [name, text] : files.items()) {
      result.push_back(name);
    }
    return result;
  }
};

TEST_F(FinanceExportsTest, TheYearBundleMatchesItsGoldenFiles) {
  use_fixture();
  const kit::Json bundle = store_.export_bundle(2025);
  EXPECT_EQ(bundle["year"], 2025);
  EXPECT_EQ(bundle["generated_at"], kNow);
  EXPECT_EQ(bundle["warning"],
            "Arbeitsunterlage für Buchhaltung und Steuerberatung. Vor Einreichung ist eine "
            "fachliche Steuer-/GoBD-Prüfung erforderlich.");
  // The bundle's summary is the same calculation as the dashboard; the two must not drift apart.
  EXPECT_EQ(bundle["summary"], store_.dashboard(2025));
  const std::vector<std::string> expected = {
      "KavoDrell-Kassenbuch-2025.csv",         "KavoDrell-Spenden-2025.csv",
      "KavoDrell-Mitgliedsbeitraege-2025.csv", "KavoDrell-Zuwendungsbescheinigungen-2025.csv",
      "KavoDrell-Steuerbereiche-2025.csv",     "KavoDrell-Jahresbericht-2025.json",
      "KavoDrell-Belegmanifest-2025.json",     "KavoDrell-Bankabgleich-2025.json",
  };
  // Has to hold before the loop, which looks up each expected name in the bundle.
  ASSERT_EQ(names(bundle["files"]), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bundle["files"][name].get<std::string>(), golden(name));
  }
  // Year, generated_at, warning, summary and files: a further key would go unnoticed without this
  // count.
  EXPECT_EQ(bundle.size(), 5u);
  // Exports change nothing.
  EXPECT_FALSE(std::filesystem::exists(root() / "journal.jsonl"));
  // The fixture is its own golden file, so a single changed byte in the stored books shows up.
  EXPECT_EQ(kit::read_text_file_or_throw(root() / "finance.json"), golden("finance.json"));
}

TEST_F(FinanceExportsTest, TheMonthBundleOfAnOpenMonth) {
  use_fixture();
  // The month is given with one digit on purpose; the period and the file names must carry it as
  // "2025-04".
  const kit::Json bundle = store_.export_period_bundle("2025-4");
  EXPECT_EQ(bundle["period"], "2025-04");
  EXPECT_EQ(bundle["year"], 2025);
  EXPECT_EQ(bundle["warning"],
            "Arbeitsunterlage für Buchhaltung und Steuerberatung. Keine fachliche Steuer- oder "
            "GoBD-Bestätigung.");
  const std::vector<std::string> expected = {"KavoDrell-Monatsjournal-2025-04.csv",
                                             "KavoDrell-Monatsabschluss-2025-04.json"};
  ASSERT_EQ(names(bundle["files"]), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bundle["files"][name].get<std::string>(), golden(name));
  }
  // Files are held in the bundle as text, so the JSON ones must be parsed before single values can
  // be checked.
  const kit::Json closing = kit::Json::parse(
      bundle["files"]["KavoDrell-Monatsabschluss-2025-04.json"].get<std::string>());
  EXPECT_EQ(closing["closing"]["locked"], false);
  // The closing in the export has to equal the preview shown for the same month.
  EXPECT_EQ(closing["closing"], store_.period_close_preview("2025-04"));
  EXPECT_EQ(closing["audit"]["period"], "2025-04");
}

TEST_F(FinanceExportsTest, AYearWithoutData) {
  // No fixture here: the store starts without books, and the export must still deliver its files
  // with their headings.
  const kit::Json files = store_.export_bundle(2031)["files"];
  EXPECT_EQ(files["KavoDrell-Kassenbuch-2031.csv"],
            std::string(kBom) +
                "Datum;Beleg-Nr.;Art;Beschreibung;Einnahme (EUR);Ausgabe (EUR);Konto;SKR49;"
                "Kategorie;Steuerbereich;Gegenpartei;Referenz;Status;Belege;Bankabgleich\n");
  EXPECT_EQ(files["KavoDrell-Spenden-2031.csv"],
            std::string(kBom) +
                "Spendennr.;Datum;Spender;E-Mail;Adresse;Betrag (EUR);Verwendungszweck;"
                "Zuwendungsbescheinigung\n");
  EXPECT_EQ(
      files["KavoDrell-Mitgliedsbeitraege-2031.csv"],
      std::string(kBom) + "Beitragsnr.;Mitglied;Faellig;Zeitraum;Betrag (EUR);Status;Buchung\n");
  EXPECT_EQ(files["KavoDrell-Zuwendungsbescheinigungen-2031.csv"],
            std::string(kBom) +
                "Quittungs-Nr.;Spendennr.;Datum;Spender;Betrag (EUR);Verwendungszweck;Erstellt;"
                "Versendet;Status\n");
  // Unlike the other tables this one is never just a heading: the four tax areas are listed with
  // zeros even when nothing was booked.
  EXPECT_EQ(files["KavoDrell-Steuerbereiche-2031.csv"],
            std::string(kBom) +
                "Steuerbereich;Einnahmen (EUR);Ausgaben (EUR);Ergebnis (EUR)\n"
                "Ideeller Bereich;0.00;0.00;0.00\n"
                "Vermögensverwaltung;0.00;0.00;0.00\n"
                "Zweckbetrieb;0.00;0.00;0.00\n"
                "Wirtschaftlicher Geschäftsbetrieb;0.00;0.00;0.00\n");
  const kit::Json report =
      kit::Json::parse(files["KavoDrell-Jahresbericht-2031.json"].get<std::string>());
  // Books without entries and without a journal count as whole, not as an audit failure.
  EXPECT_EQ(report["audit"]["issues"], kit::Json::array());
  EXPECT_EQ(report["audit"]["journal"]["valid"], true);
  EXPECT_EQ(report["audit"]["passed"], true);
  EXPECT_EQ(report["period_locks"], kit::Json::array());
  // Parsing and dumping again strips the layout, so the comparison covers keys, values and their
  // order but not the indentation.
  EXPECT_EQ(kit::Json::parse(files["KavoDrell-Belegmanifest-2031.json"].get<std::string>()).dump(),
            R"({"generated_at":")" + std::string(kNow) + R"(","attachments":[]})");
  EXPECT_EQ(kit::Json::parse(
                files["KavoDrell-Bankabgleich-2031.json"].get<std::string>())["reconciliations"],
            kit::Json::array());
}

// A payer's purpose arrives through the bank import as it was typed; in the cash book it must
// stay text for the spreadsheet, while the amounts of the same line stay numbers.
TEST_F(FinanceExportsTest, AFormulaFromABankLineIsWrittenAsText) {
  // The heading names the columns. The negative amount makes the row an expense, -20,00 becoming
  // 20.00 in the expense column with the income column left empty.
  store_.commit_bank_csv(
      "Buchungstag;Betrag;Gegenpartei;Verwendungszweck\n"
      "05.03.2025;-20,00;@Futterhaus;=HYPERLINK(\"http://x\")\n",
      "kassenwart");
  const std::string book = store_.export_bundle(2025)["files"]["KavoDrell-Kassenbuch-2025.csv"];
  // Skips the heading line. The rest is compared as a whole, which also shows that the import made
  // exactly one row.
  const std::string row = book.substr(book.find('\n') + 1);
  // The leading = gets an apostrophe in front. As the text contains quotes, the cell is then
  // quoted and each inner quote doubled. @Futterhaus gets the apostrophe too but needs no quoting.
  EXPECT_EQ(row,
            "2025-03-05;KD-2025-00001;Ausgabe;\"'=HYPERLINK(\"\"http://x\"\")\";;20.00;"
            "Vereinskonto;;;;'@Futterhaus;;draft;0;nein\n");
}

// A booking whose account id names no account shows the id itself; written by other hands it may
// be anything, so it is a text from outside like every other cell, and the amount stays a number.
TEST_F(FinanceExportsTest, AnAccountIdThatNamesNoAccountIsWrittenAsText) {
  use_fixture();
  kit::Json document = kit::Json::parse(kit::read_text_file_or_throw(root() / "finance.json"));
  // Edited in the file itself, since the aim is an account id that did not come through the store.
  document["transactions"]["t01"]["account_id"] = "=HYPERLINK(\"http://x\")";
  kit::atomic_write(root() / "finance.json", document.dump());
  const std::string book = store_.export_bundle(2025)["files"]["KavoDrell-Kassenbuch-2025.csv"];
  // The fixture has several rows, so the one of t01 is found by its date and number; the ASSERT
  // keeps substr() from starting at npos.
  const std::size_t start = book.find("2025-03-01;KD-2025-00001;");
  ASSERT_NE(start, std::string::npos);
  // From the start of the row up to its line end. "Spende; Sommerfest" is quoted only because it
  // contains the separator, while the account id gets the apostrophe as well; 50.00 gets neither.
  EXPECT_EQ(book.substr(start, book.find('\n', start) - start),
            "2025-03-01;KD-2025-00001;Einnahme;\"Spende; Sommerfest\";50.00;;"
            "\"'=HYPERLINK(\"\"http://x\"\")\";1010;Spenden;Ideeller Bereich;Erika Berg;"
            "SP-2025-00001;booked;0;ja");
}

TEST_F(FinanceExportsTest, BadYearsAndMonthsBuildNothing) {
  // The nearest values outside the range 1 to 9999 on both sides, and a negative one.
  for (const int year : {0, -1, 10000}) {
    EXPECT_EQ(error_of([&] { store_.export_bundle(year); }),
              "Das Jahr muss eine ganze Zahl von 1 bis 9999 sein.");
  }
  // One-digit months are accepted elsewhere, so it is the month number 0 that is refused here.
  EXPECT_EQ(error_of([&] { store_.export_period_bundle("2025-00"); }),
            "Der Abrechnungsmonat muss dem Format JJJJ-MM entsprechen.");
}

}  // namespace
}  // namespace kd::records::finance
