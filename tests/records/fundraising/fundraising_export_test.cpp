// The fundraising export bundle: its files, their exact bytes and the year it is made for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fundraising_test_support.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/fundraising/fundraising_store.hpp"
#include "support/testdata.hpp"

namespace kd::records::fundraising {
namespace {

using test::error_of;

// Builds export bundles from a store and compares them with exact expected text. The fixture
// supplies the store with its file path and clock; a test either leaves the file absent, writes a
// whole document into it or fills it through store calls, then asks for one year's bundle. The
// list below gives the expected file order for the empty store and also drives the comparison with
// the stored expected files. Since key order is compared too, the JSON type has to keep insertion
// order.
const std::vector<std::string> kFiles = {"spenderkartei.csv",      "spenden.csv",
                                         "projektbudgets.csv",     "zuwendungsbestaetigungen.csv",
                                         "foerdermittelakten.csv", "fachlicher-hinweis.txt"};

// Throws when the expected file cannot be read, so a missing one fails the test instead of being
// compared as empty text.
std::string golden(const std::string& name) {
  return kit::read_text_file_or_throw(kd::test::testdata_file("fundraising-export/" + name));
}

class FundraisingExportTest : public test::FundraisingStoreTest {};

TEST_F(FundraisingExportTest, AnEmptyStoreGivesSixFilesWithTheirHeaders) {
  const kit::Json bundle = store_.export_bundle(2025);
  std::vector<std::string> keys;
  for (const auto& [key, value] : bundle.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"year", "generated_at", "files", "summary"}));
  EXPECT_EQ(bundle["year"], 2025);
  // An exact timestamp can be expected because the store takes its time from the fixture's clock,
  // not from the system.
  EXPECT_EQ(bundle["generated_at"], "2025-03-15T12:00:00.123456+00:00");
  std::vector<std::string> names;
  for (const auto& [name, text] : bundle["files"].items()) {
    names.push_back(name);
  }
  EXPECT_EQ(names, kFiles);
  // With no rows the table still has its header line, ended by CRLF like a data row.
  EXPECT_EQ(bundle["files"]["spenden.csv"],
            "Nummer;Datum;Spender;Betrag EUR;Zweckbindung;Projekt;Wiederkehrend\r\n");
  EXPECT_EQ(bundle["files"]["zuwendungsbestaetigungen.csv"],
            "Nummer;Status;Revision;Spender;Spendendatum;Betrag EUR;Freigegeben am;"
            "Freigegeben von\r\n");
  EXPECT_EQ(bundle["files"]["fachlicher-hinweis.txt"], golden("fachlicher-hinweis.txt"));
  EXPECT_EQ(bundle["summary"], store_.dashboard());
  // Exporting an empty store must not create the fundraising file.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(FundraisingExportTest, TheTablesComeOutByteForByte) {
  write_document(kd::test::load_testdata("fundraising-export/fundraising.json"));
  const std::string before = file_text();
  // The year is given as text here and still comes out as the number 2025.
  const kit::Json bundle = store_.export_bundle("2025");
  EXPECT_EQ(bundle["year"], 2025);
  for (const std::string& name : kFiles) {
    EXPECT_EQ(bundle["files"][name], golden(name)) << name;
  }
  EXPECT_EQ(bundle["summary"], kit::Json({{"donor_count", 3},
                                          {"donation_count", 3},
                                          {"donation_total_cents", 3550},
                                          {"active_projects", 1},
                                          {"receipt_review_count", 0},
                                          {"open_grants", 2},
                                          {"grant_deadlines", 1},
                                          {"donation_total", "35.50"}}));
  // An export only reads: the document has the same bytes as before.
  EXPECT_EQ(file_text(), before);

  // Another year lists its own donations and receipts; donor totals still cover all years.
  const kit::Json other = store_.export_bundle(2024)["files"];
  // The two empty fields between 10.00 and nein are Zweckbindung and Projekt; a row keeps its
  // column count when values are absent.
  EXPECT_EQ(other["spenden.csv"],
            "Nummer;Datum;Spender;Betrag EUR;Zweckbindung;Projekt;Wiederkehrend\r\n"
            "SP-2024-00003;2024-11-01;Ida Berg;10.00;;;nein\r\n");
  EXPECT_NE(other["zuwendungsbestaetigungen.csv"].get<std::string>().find("ZB-2024-00001"),
            std::string::npos);
  EXPECT_EQ(other["spenderkartei.csv"], golden("spenderkartei.csv"));
}

// A donor's name or a project's title from outside must not become a formula when the treasurer
// opens the table; amounts stay numbers, negative ones included.
TEST_F(FundraisingExportTest, TextsThatASpreadsheetWouldRunAreWrittenAsText) {
  store_.save_project({{"title", "@Notfall"}, {"planned_budget", "10"}}, "kasse");
  donate({{"name", "=HYPERLINK(\"http://x\")"}, {"phone", "+49 30 1234"}}, "2025-03-01", "20");
  const kit::Json files = store_.export_bundle(2025)["files"];
  const std::string donors = files["spenderkartei.csv"];
  // Skips the header with its CRLF, then the 32 characters of the row's first field. The name
  // holds quotes, so the field is quoted and each inner quote doubled, with the apostrophe inside
  // the quotes. The phone number gets one too because it starts with a plus sign.
  EXPECT_EQ(donors.substr(donors.find("\r\n") + 2).substr(32),
            ";\"'=HYPERLINK(\"\"http://x\"\")\";;;'+49 30 1234;nein;nein;1;20.00\r\n");
  // Compares 25 characters, which ends inside the fourth field. The status is planned because none
  // was given.
  const std::string budgets = files["projektbudgets.csv"];
  EXPECT_EQ(budgets.substr(budgets.find("\r\n") + 2, 25), "'@Notfall;planned;10.00;0");
}

TEST_F(FundraisingExportTest, TheYearMustBeAWholeNumber) {
  // Refused before the document is read: a damaged file gives no other error.
  std::filesystem::create_directories(file().parent_path());
  // An array is valid JSON but no fundraising document, so reading it gives the damage error
  // expected at the end.
  kit::atomic_write(file(), "[]");
  // No value is rounded or converted: 2025.5 must not become 2025, nor true become 1.
  for (const kit::Json& year : {kit::Json("zwanzig"), kit::Json("2025.5"), kit::Json(2025.5),
                                kit::Json(nullptr), kit::Json(true), kit::Json("")}) {
    EXPECT_EQ(error_of([&] { store_.export_bundle(year); }),
              "Das Exportjahr muss eine ganze Zahl sein.")
        << year;
  }
  // These are whole numbers outside the range, so they get the second message; 0 and 10000 lie
  // just beyond its two ends.
  for (const kit::Json& year : {kit::Json(0), kit::Json(-2025), kit::Json("0"), kit::Json(10000)}) {
    EXPECT_EQ(error_of([&] { store_.export_bundle(year); }),
              "Das Exportjahr muss eine ganze Zahl von 1 bis 9999 sein.")
        << year;
  }
  // Blanks around the year are accepted, so this call gets past the year check and fails only on
  // reading the document.
  EXPECT_EQ(error_of([&] { store_.export_bundle(" 2025 "); }),
            "Die Spenden- und Fördermittelakte ist beschädigt.");
}

}  // namespace
}  // namespace kd::records::fundraising
