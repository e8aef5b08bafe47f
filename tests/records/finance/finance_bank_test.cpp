/*
 * Exercises the bank side of the finance store: ticking bookings off against a statement,
 * comparing an account's balance, and previewing and importing bank CSV files. A statement goes as
 * text through the preview, which turns each record into a valid, duplicate or faulty row with a
 * fingerprint, and the commit then enters the new ones as drafts under one batch. The fingerprint
 * kept on each draft is what lets a later import recognise the row. Besides return values, the
 * tests look at the stored document and the journal, because a refused call must leave both as
 * they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/crypto.hpp"
#include "kit/csv.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "records/finance/finance_store.hpp"

namespace kd::records::finance {
namespace {

using test::error_of;
using test::FinanceStoreTest;
using test::kNow;

// These German texts are compared character for character, so rewording a message in the store
// means changing it here too.
constexpr const char* kNotBooked = "Nur fest gebuchte Vorgänge können abgeglichen werden.";
constexpr const char* kBalanceUnreadable =
    "Der Saldo des Kontoauszugs ist keine gültige Zahl (zum Beispiel 1234,56 oder -50).";
constexpr const char* kPrivacy =
    "IBAN-, Konto- und Adressfelder werden nicht übernommen. Gespeichert werden nur "
    "Buchungsdaten, Betrag, Gegenpartei, Verwendungszweck und externe Referenz.";

// Adds shortcuts to the shared store fixture; the helpers go through the public store calls or
// read the saved document, so they hold no state of their own.
class FinanceBankTest : public FinanceStoreTest {
 protected:
  // Passing true books the entry on creation, which spares the tests a separate booking step; only
  // the id is handed back, since that is what the reconciliation calls take.
  std::string booked(const kit::Json& values) {
    return store_.create_transaction(values, "kassenwart", true)["id"];
  }
  // A helper that returns a value cannot use ASSERT_EQ, so a wrong row count is recorded as a
  // failure and an empty preview yields null rather than an access to a missing first row.
  kit::Json only_row(const std::string& statement, const std::string& account = "bank") {
    const kit::Json preview = store_.preview_bank_csv(statement, account);
    EXPECT_EQ(preview["rows"].size(), 1u) << statement;
    return preview["rows"].empty() ? kit::Json() : preview["rows"][0];
  }
  // Counts what is saved, drafts and booked entries alike, and not what a listing would show.
  std::size_t booking_count() { return read_document()["transactions"].size(); }
};

// Follows one booking through its states: refused as a draft, reconciled, voided, reconciled
// again. There is at most one active reconciliation for it at a time, while voided ones stay on
// record.
TEST_F(FinanceBankTest, ReconcilingABookingOnceUndoingAndAgain) {
  const std::string draft = store_.create_transaction(income("2025-03-02"), "kassenwart")["id"];
  EXPECT_EQ(error_of([&] { store_.reconcile_transaction(draft, "kassenwart"); }), kNotBooked);
  EXPECT_EQ(error_of([&] { store_.reconcile_transaction("fehlt", "kassenwart"); }),
            "Die Buchung wurde nicht gefunden.");

  // The journal length is taken after booking, so the comparison further down sees only what
  // reconciling adds.
  const std::string id = booked(income("2025-03-03"));
  const std::size_t lines = journal().size();
  // With an empty statement date the booking's own date, 2025-03-03, is used. The reference is
  // trimmed and its inner spaces are collapsed, giving "Auszug 7".
  const kit::Json first = store_.reconcile_transaction(id, "kassenwart", "", "  Auszug  7 ");
  EXPECT_EQ(first["transaction_id"], id);
  EXPECT_EQ(first["account_id"], "bank");
  EXPECT_EQ(first["statement_date"], "2025-03-03");
  EXPECT_EQ(first["reference"], "Auszug 7");
  EXPECT_EQ(first["status"], "active");
  EXPECT_EQ(first["created_at"], kNow);
  EXPECT_EQ(first["void_reason"], "");
  // Repeating the call while a reconciliation is active returns the existing record; the new date
  // and reference are ignored. The journal check that follows proves that the repeat wrote no
  // second entry.
  EXPECT_EQ(store_.reconcile_transaction(id, "kassenwart", "2025-03-20", "anders"), first);
  ASSERT_EQ(journal().size(), lines + 1);
  EXPECT_EQ(journal().back()["action"], "transaction.reconciled");
  EXPECT_EQ(journal().back()["entity_type"], "finance_reconciliation");
  EXPECT_EQ(
      journal().back()["payload"].dump(),
      R"({"transaction_id":")" + id + R"(","statement_date":"2025-03-03","reference":"Auszug 7"})");

  // A reason made only of blanks counts as missing. The refusal leaves the reconciliation active,
  // otherwise the proper undo after it would fail.
  EXPECT_EQ(error_of([&] { store_.undo_reconciliation(id, "kassenwart", "  \t "); }),
            "Für die Aufhebung ist eine Begründung erforderlich.");
  const kit::Json voided = store_.undo_reconciliation(id, "vorstand", "Falscher Auszug");
  EXPECT_EQ(voided["id"], first["id"]);
  EXPECT_EQ(voided["status"], "void");
  EXPECT_EQ(voided["voided_by"], "vorstand");
  EXPECT_EQ(voided["void_reason"], "Falscher Auszug");
  EXPECT_EQ(journal().back()["action"], "transaction.reconciliation_voided");
  // Once voided there is nothing active left to undo, so a second undo is refused instead of
  // overwriting the first reason.
  EXPECT_EQ(error_of([&] { store_.undo_reconciliation(id, "vorstand", "nochmal"); }),
            "Für diese Buchung besteht kein aktiver Abgleich.");

  // A new reconciliation gets its own id instead of reviving the voided record, hence two stored
  // records at the end. The compact date form 20250321 is accepted and normalised to 2025-03-21.
  const kit::Json second = store_.reconcile_transaction(id, "kassenwart", "20250321");
  EXPECT_NE(second["id"], first["id"]);
  EXPECT_EQ(second["statement_date"], "2025-03-21");
  EXPECT_EQ(read_document()["reconciliations"].size(), 2u);
}

// A reversal leaves the original booked in the store and creates a booked counter-entry, so each
// of the two can be matched to its own statement line. The counter-entry's default statement date
// is the reversal date, not that of the original.
TEST_F(FinanceBankTest, CounterBookingsCanBeReconciled) {
  const std::string id = booked(income("2025-03-03"));
  const std::string counter = store_.reverse(id, "vorstand", "Fehlbuchung", "2025-03-04")["id"];
  EXPECT_EQ(store_.reconcile_transaction(id, "k")["status"], "active");
  EXPECT_EQ(store_.reconcile_transaction(counter, "k")["statement_date"], "2025-03-04");
}

// In a balance a comma is merely another way to write the decimal point, and there are no
// thousands separators. "1.234" is therefore 1.234 euros and is cut to 123 cents, not read as 1234
// euros.
TEST_F(FinanceBankTest, StatementBalancesReadCommasAsPointsOnly) {
  struct Case {
    kit::Json balance;
    std::int64_t cents;
  };
  const std::vector<Case> cases = {
      {"1234,56", 123456}, {"-50", -5000}, {"1.234", 123}, {" 0,5 ", 50}, {0, 0}, {12.5, 1250},
  };
  // The account has no bookings and no opening balance here, so the ledger side is zero and the
  // difference equals the statement balance itself. JSON numbers are accepted as well as text:
  // 12.5 becomes 1250 cents.
  for (const Case& item : cases) {
    SCOPED_TRACE(item.balance.dump());
    const kit::Json record =
        store_.reconcile_account_balance("bank", "kassenwart", "2025-03-10", item.balance);
    EXPECT_EQ(record["statement_balance_cents"], item.cents);
    EXPECT_EQ(record["difference_cents"], item.cents);
  }
  const std::size_t lines = journal().size();
  // "1.234,56" fails because turning the comma into a point leaves two points. Empty text and null
  // are refused rather than taken as zero, and true is not taken as 1.
  for (const kit::Json& balance : {kit::Json("1.234,56"), kit::Json("50 €"), kit::Json(""),
                                   kit::Json(nullptr), kit::Json(true)}) {
    SCOPED_TRACE(balance.dump());
    EXPECT_EQ(error_of([&] {
                store_.reconcile_account_balance("bank", "kassenwart", "2025-03-10", balance);
              }),
              kBalanceUnreadable);
  }
  // None of the refused balances may leave a trace in the journal.
  EXPECT_EQ(journal().size(), lines);
  EXPECT_EQ(error_of([&] { store_.reconcile_account_balance("giro", "k", "", "1"); }),
            "Das Finanzkonto wurde nicht gefunden.");
}

// The ledger balance is the opening balance plus booked entries of the same account dated no later
// than the statement date. Each entry below tests one of these conditions.
TEST_F(FinanceBankTest, LedgerBalanceCountsBookedEntriesUpToTheCutOff) {
  store_.save_account({{"id", "bank"}, {"name", "Vereinskonto"}, {"opening_balance_cents", 10000}},
                      "kassenwart");
  // Only this entry counts: 10000 + 5000 = 15000 cents. The expense of 5 March lies after the
  // cut-off of 3 March, the 999 euro entry is still a draft, and the 7 euros belong to the cash
  // account.
  booked(income("2025-03-01", "50,00"));
  booked({{"date", "2025-03-05"}, {"kind", "expense"}, {"amount", "20"}, {"description", "Heu"}});
  store_.create_transaction(income("2025-03-02", "999"), "kassenwart");
  booked({{"date", "2025-03-01"},
          {"kind", "income"},
          {"amount", "7"},
          {"description", "Kasse"},
          {"account_id", "cash"}});

  const kit::Json record = store_.reconcile_account_balance("bank", "kassenwart", "2025-03-03",
                                                            "149,00", "Auszug 3/2025");
  EXPECT_EQ(record["ledger_balance_cents"], 15000);
  // The difference is statement minus ledger, 14900 - 15000 = -100, so a negative value means that
  // the bank shows less than the books.
  EXPECT_EQ(record["difference_cents"], -100);
  EXPECT_EQ(record["statement_balance"], "149.00");
  EXPECT_EQ(record["ledger_balance"], "150.00");
  EXPECT_EQ(record["difference"], "-1.00");
  // The euro texts are added to the returned record only. They are removed before comparing
  // because the store keeps nothing but the cents.
  kit::Json stored = record;
  for (const char* key : {"statement_balance", "ledger_balance", "difference"}) {
    stored.erase(key);
  }
  EXPECT_EQ(read_document()["account_reconciliations"][record["id"].get<std::string>()], stored);
  EXPECT_EQ(journal().back()["action"], "account.reconciled");
  EXPECT_EQ(journal().back()["payload"]["difference_cents"], -100);
}

// Pins the complete preview of a minimal statement, including the order of keys in a row.
TEST_F(FinanceBankTest, TheBuchungstagExample) {
  const kit::Json preview =
      store_.preview_bank_csv("Buchungstag;Verwendungszweck;Betrag\n01.03.2025;Spende Max;50,00\n");
  EXPECT_EQ(preview["total"], 1);
  EXPECT_EQ(preview["ready"], 1);
  EXPECT_EQ(preview["duplicates"], 0);
  EXPECT_EQ(preview["errors"], 0);
  EXPECT_EQ(preview["account_id"], "bank");
  EXPECT_EQ(preview["privacy"], kPrivacy);
  // The hashed text joins account, date, cents, counterparty, description and external reference
  // with the unit separator; empty fields keep their separators, and the texts are in lower case.
  // The literal is split because a hex escape would otherwise swallow the digits after it.
  // Changing this recipe would stop stored fingerprints from matching new imports.
  const std::string fingerprint = kit::sha256_hex(
      "bank\x1f"
      "2025-03-01\x1f"
      "5000\x1f\x1fspende max\x1f");
  EXPECT_EQ(preview["rows"][0].dump(),
            R"({"row":2,"valid":true,"duplicate":false,"date":"2025-03-01","kind":"income",)"
            R"("amount":"50.00","amount_cents":5000,"counterparty":"","description":"Spende Max",)"
            R"("external_reference":"","fingerprint":")" +
                fingerprint + R"("})");
  // The size check catches an extra top-level key that the single comparisons would miss.
  EXPECT_EQ(preview.size(), 7u);
}

// Shows which column supplies the date and the amount when several could, and how each value is
// read. Row 2 is the first data row because the header counts as row 1.
TEST_F(FinanceBankTest, StatementRowsByTheirColumns) {
  struct Case {
    const char* name;
    std::string statement;
    std::string kind;  // "" for an invalid row
    // The amount is without a sign; the direction is carried by the kind, so -1.234,56 is an
    // expense of 123456 cents.
    std::int64_t cents;
    std::string detail;  // the date, or the error
  };
  // A signed amount column outranks separate income and expense columns, and income outranks
  // expense unless it is empty. With two columns of the same name the later one wins even when it
  // is empty, so the 5 in the first is lost and the row has no amount. Unlike balances, statement
  // amounts may contain thousands points.
  const std::vector<Case> cases = {
      {"expense column", "Datum;Ausgabe\n02.03.2025;12,50\n", "expense", 1250, "2025-03-02"},
      {"expense with its own minus", "Datum;Ausgabe\n02.03.2025;-12,50\n", "", 0,
       "Der Betrag ist ungültig."},
      {"zero", "Datum;Betrag\n02.03.2025;0,00\n", "", 0,
       "Ein Bankumsatz von 0 EUR wird nicht importiert."},
      {"two-digit year", "Datum;Betrag\n02.03.25;5,00\n", "", 0,
       "Das Bank-Buchungsdatum ist ungültig."},
      {"no date", "Datum;Betrag\n;5,00\n", "", 0, "Das Bank-Buchungsdatum ist ungültig."},
      {"no amount", "Datum;Betrag\n02.03.2025;\n", "", 0, "Der Betrag ist ungültig."},
      {"income before expense", "Datum;Einnahme;Ausgabe\n02.03.2025;7,00;3,00\n", "income", 700,
       "2025-03-02"},
      {"empty income gives way to expense", "Datum;Einnahme (EUR);Ausgabe (EUR)\n2.3.2025;;3,00\n",
       "expense", 300, "2025-03-02"},
      {"signed amount first", "Datum;Einnahme;Umsatz\n02.03.2025;5,00;-1.234,56\n", "expense",
       123456, "2025-03-02"},
      {"names trimmed and folded", "  BUCHUNGSTAG ;BETRAG (EUR)\n2025-03-04;1\n", "income", 100,
       "2025-03-04"},
      {"later date column when the first is empty",
       "Buchungstag;Valutadatum;Betrag\n;05/03/2025;1\n", "income", 100, "2025-03-05"},
      {"later of two same-named columns", "Betrag;Datum;betrag\n5;01-03-2025;\n", "", 0,
       "Der Betrag ist ungültig."},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const kit::Json row = only_row(item.statement);
    // A faulty row has exactly these four keys. It carries neither amount nor fingerprint, so
    // nothing in it can be mistaken for a value that was read.
    if (item.kind.empty()) {
      EXPECT_EQ(
          row.dump(),
          kit::Json({{"row", 2}, {"valid", false}, {"duplicate", false}, {"error", item.detail}})
              .dump());
    } else {
      EXPECT_EQ(row["valid"], true);
      EXPECT_EQ(row["kind"], item.kind);
      EXPECT_EQ(row["amount_cents"], item.cents);
      EXPECT_EQ(row["date"], item.detail);
    }
  }
}

// The purpose column is empty here, so the booking text steps in as the description. Columns that
// are not taken over must not surface anywhere in the row.
TEST_F(FinanceBankTest, StatementTextsAreCleanedAndOtherColumnsLeftOut) {
  const kit::Json row = only_row(
      "Buchungstag;IBAN;Auftraggeber/Empfänger;Buchungstext;Verwendungszweck;Kundenreferenz;"
      "Betrag;Saldo\n"
      "01.03.2025;DE02120300000000202051; Erika   Berg ;GUTSCHRIFT;;  REF 1 ;5,00;9.999,00\n");
  EXPECT_EQ(row["counterparty"], "Erika Berg");
  EXPECT_EQ(row["description"], "GUTSCHRIFT");
  EXPECT_EQ(row["external_reference"], "REF 1");
  // Searching the whole dump also catches an account number that has slipped into another field.
  EXPECT_EQ(row.dump().find("DE02"), std::string::npos);
  // Without a description column the fixed text "Bankimport" is used; the counterparty is not
  // borrowed for it.
  EXPECT_EQ(only_row("Datum;Betrag;Empfaenger\n01.03.2025;-3;Tierarzt\n")["description"],
            "Bankimport");
}

// Covers separators, line endings, quoting and uneven rows. Row numbers count records, not
// physical lines: a quoted line break does not raise the number, and blank lines are skipped
// without one.
TEST_F(FinanceBankTest, StatementsInTheirDialects) {
  struct Case {
    const char* name;
    std::string statement;
    std::vector<std::int64_t> rows;  // the numbers of the rows read
    std::vector<std::string> descriptions;
  };
  // In the last case the row with only a date still gets number 4 but is invalid for want of an
  // amount, so three numbers face two descriptions. The surplus field of row 3 is ignored. A
  // column headed "Text" is not a description column, which is why the CR case falls back to
  // "Bankimport".
  const std::vector<Case> cases = {
      {"byte-order mark and commas",
       "\xEF\xBB\xBF"
       "Datum,Betrag,Verwendungszweck\n2025-03-01,\"50,00\",Spende\n2025-03-02,\"-1,00\",Gebühr\n",
       {2, 3},
       {"Spende", "Gebühr"}},
      {"CR only",
       "Datum;Betrag;Text\r01.03.2025;5,00;a\r02.03.2025;6,00;b\r",
       {2, 3},
       {"Bankimport", "Bankimport"}},
      {"quoted line break",
       "Datum;Betrag;Verwendungszweck\r\n01.03.2025;5,00;\"Spende\r\nfür Hunde\"\r\n02.03.2025;1;"
       "x\r\n",
       {2, 3},
       {"Spende für Hunde", "x"}},
      {"tabs",
       "Datum\tBetrag\tVerwendungszweck\n01.03.2025\t5,00\tSpende; bar\n",
       {2},
       {"Spende; bar"}},
      {"blank lines get no number",
       "Datum;Betrag;Beschreibung\n\n01.03.2025;5;a\n\n\n02.03.2025;6;b\n",
       {2, 3},
       {"a", "b"}},
      {"ragged rows, read with the fallback",
       "Datum;Betrag;Beschreibung\n01.03.2025;5\n02.03.2025;6;b;überzählig\n03.03.2025\n",
       {2, 3, 4},
       {"Bankimport", "b"}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const kit::Json preview = store_.preview_bank_csv(item.statement);
    std::vector<std::int64_t> numbers;
    std::vector<std::string> descriptions;
    for (const kit::Json& row : preview["rows"]) {
      numbers.push_back(row["row"]);
      // Invalid rows have no description key, so only their numbers are collected.
      if (row["valid"] == true) {
        descriptions.push_back(row["description"]);
      }
    }
    EXPECT_EQ(numbers, item.rows);
    EXPECT_EQ(descriptions, item.descriptions);
  }
  // Rows of unequal length give no usable hint, so detection returns the default dialect. Empty
  // input gets a semicolon as well.
  EXPECT_EQ(FinanceStore::_bank_dialect("Datum;Betrag;Text\n1;2\n3;4;5;6\n7\n"), kit::CsvDialect{});
  EXPECT_EQ(FinanceStore::_bank_dialect("").delimiter, ';');
  EXPECT_EQ(FinanceStore::_bank_dialect("a,b\n1,2\n").delimiter, ',');
}

TEST_F(FinanceBankTest, StatementsThatCannotBeRead) {
  std::string largest = "Datum;Betrag;Verwendungszweck\n01.03.2025;5;";
  // Fills the description until the text is exactly 5,000,000 bytes, the largest size accepted;
  // one byte more is refused. The description itself is cut to 500 characters.
  largest.resize(5'000'000, 'x');
  EXPECT_EQ(store_.preview_bank_csv(largest)["rows"][0]["description"], std::string(500, 'x'));
  largest.push_back('x');
  EXPECT_EQ(error_of([&] { store_.preview_bank_csv(largest); }), "Die Bankdatei ist zu groß.");
  // The single byte FC is not valid UTF-8. The whole file is refused instead of importing a
  // damaged name.
  EXPECT_EQ(
      error_of([&] { store_.preview_bank_csv("Datum;Betrag;Text\n01.03.2025;5;M\xFCller\n"); }),
      "Die Bankdatei ist keine UTF-8-Textdatei. Bitte exportieren Sie den Kontoauszug als "
      "CSV in UTF-8.");
  // An inactive account and an unknown one are refused with the same message. The account is
  // checked even though the statement has no data rows.
  store_.save_account({{"id", "alt"}, {"name", "Altes Konto"}, {"active", false}}, "k");
  for (const char* account : {"alt", "giro"}) {
    EXPECT_EQ(error_of([&] { store_.preview_bank_csv("Datum;Betrag\n", account); }),
              "Das ausgewählte Finanzkonto ist ungültig.");
  }
  EXPECT_EQ(store_.preview_bank_csv("")["rows"], kit::Json::array());
}

// Letter case may differ between two exports of the same entry, so it does not affect the
// fingerprint. The account and the sign of the amount do, because equal texts there still mean
// different movements.
TEST_F(FinanceBankTest, FingerprintsIgnoreLetterCaseButNotTheAccount) {
  const std::string lower =
      "Datum;Betrag;Gegenpartei;Verwendungszweck;Referenz\n01.03.2025;5;erika;spende;ref-1\n";
  const std::string upper =
      "Datum;Betrag;Gegenpartei;Verwendungszweck;Referenz\n01.03.2025;5;ERIKA;Spende;REF-1\n";
  EXPECT_EQ(only_row(lower)["fingerprint"], only_row(upper)["fingerprint"]);
  EXPECT_NE(only_row(lower)["fingerprint"], only_row(lower, "cash")["fingerprint"]);
  EXPECT_NE(only_row(lower)["fingerprint"],
            only_row("Datum;Betrag;Gegenpartei;Verwendungszweck;Referenz\n01.03.2025;-5;erika;"
                     "spende;ref-1\n")["fingerprint"]);
}

// Commits four data rows: two new ones, one with an unreadable amount and one that repeats the
// first.
TEST_F(FinanceBankTest, CommitEntersNewRowsOnceAsDraftsOfOneBatch) {
  const std::string statement =
      "Buchungstag;Betrag;Gegenpartei;Verwendungszweck;Mandatsreferenz\n"
      "03.03.2025;50,00;Erika Berg;Spende;M-1\n"
      "04.03.2025;abc;;;\n"
      "03.03.2025;50,00;Erika Berg;Spende;M-1\n"
      "05.03.2025;-12,50;Futterhaus;Heu;\n";
  const kit::Json preview = store_.preview_bank_csv(statement);
  EXPECT_EQ(preview["ready"], 3);  // the repeated row counts as ready

  // The repeated row is skipped because its fingerprint was already entered in this same commit.
  // It is not counted as a duplicate, which covers only rows known beforehand, so 2 created + 0
  // duplicates + 1 error is one less than the 4 rows.
  const kit::Json result = store_.commit_bank_csv(statement, "kassenwart");
  EXPECT_EQ(result["created"], 2);
  EXPECT_EQ(result["created_count"], 2);
  EXPECT_EQ(result["duplicate_count"], 0);
  EXPECT_EQ(result["error_count"], 1);
  EXPECT_EQ(result["row_count"], 4);
  EXPECT_EQ(result["preview"], preview);
  ASSERT_EQ(result["transactions"].size(), 2u);
  const kit::Json& first = result["transactions"][0];
  EXPECT_EQ(first["document_number"], "KD-2025-00001");
  EXPECT_EQ(first["status"], "draft");
  EXPECT_EQ(first["date"], "2025-03-03");
  EXPECT_EQ(first["kind"], "income");
  EXPECT_EQ(first["amount"], "50.00");
  EXPECT_EQ(first["account_id"], "bank");
  EXPECT_EQ(first["category_id"], "");
  EXPECT_EQ(first["counterparty"], "Erika Berg");
  EXPECT_EQ(first["reference"], "M-1");
  EXPECT_EQ(first["external_reference"], "M-1");
  EXPECT_EQ(first["bank_fingerprint"], preview["rows"][0]["fingerprint"]);
  // Each draft points to its batch, and the batch lists its drafts in row order, so the link can
  // be followed from either end.
  EXPECT_EQ(first["bank_import_id"], result["id"]);
  EXPECT_EQ(result["transactions"][1]["kind"], "expense");
  EXPECT_EQ(result["transactions"][1]["document_number"], "KD-2025-00002");
  EXPECT_EQ(result["transaction_ids"],
            kit::Json::array({first["id"], result["transactions"][1]["id"]}));

  // The stored batch holds ids and counts only; the full bookings and the preview exist just in
  // the result.
  const kit::Json batch = read_document()["bank_imports"][result["id"].get<std::string>()];
  kit::Json expected = result;
  for (const char* key : {"created", "transactions", "preview"}) {
    expected.erase(key);
  }
  EXPECT_EQ(batch, expected);
  EXPECT_EQ(batch["created_at"], kNow);

  // One entry per booking comes first and the batch entry last. The faulty and the repeated row
  // leave no entry.
  const std::vector<kit::Json> entries = journal();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["action"], "transaction.created");
  EXPECT_EQ(entries[0]["entity_id"], first["id"]);
  EXPECT_EQ(entries[1]["entity_id"], result["transactions"][1]["id"]);
  EXPECT_EQ(entries[2]["action"], "bank_csv.committed");
  EXPECT_EQ(entries[2]["entity_type"], "bank_import");
  EXPECT_EQ(entries[2]["payload"].dump(),
            R"({"account_id":"bank","created_count":2,"duplicate_count":0,"error_count":1})");
  EXPECT_EQ(store_.journal_status()["entries"], 3);
  EXPECT_EQ(store_.journal_status()["valid"], true);

  // Again: every row is a duplicate now, and the batch of nothing is still recorded.
  const kit::Json again = store_.commit_bank_csv(statement, "kassenwart");
  // Now all three valid rows match stored fingerprints, including the repeated one that was not
  // counted as a duplicate before.
  EXPECT_EQ(again["created_count"], 0);
  EXPECT_EQ(again["duplicate_count"], 3);
  EXPECT_EQ(again["transaction_ids"], kit::Json::array());
  EXPECT_EQ(read_document()["bank_imports"].size(), 2u);
  EXPECT_EQ(journal().back()["action"], "bank_csv.committed");
  EXPECT_EQ(booking_count(), 2u);

  // A deleted draft takes its fingerprint along, so the row comes in again.
  store_.delete_draft(first["id"].get<std::string>(), "kassenwart");
  // Rows 2 and 4 share the freed fingerprint, so both are new again, but only one booking results.
  // The third valid row is still a duplicate.
  EXPECT_EQ(store_.commit_bank_csv(statement, "kassenwart")["created_count"], 1);
}

TEST_F(FinanceBankTest, CommitOnAnotherAccount) {
  const kit::Json result = store_.commit_bank_csv("Datum;Betrag\n01.03.2025;5\n", "k", "cash");
  EXPECT_EQ(result["account_id"], "cash");
  EXPECT_EQ(result["transactions"][0]["account_id"], "cash");
}

// A commit is all or nothing. The row in the open month stands first on purpose: entering rows one
// by one would have saved it before the locked one was reached.
TEST_F(FinanceBankTest, ARowInALockedMonthEntersNothing) {
  store_.create_transaction(income("2025-02-01"), "kassenwart");
  lock_month("2025-02");
  // Raw text and raw journal lines are compared, so even a rewrite with equal content but another
  // layout would show.
  const std::string document = kit::read_text_file_or_throw(root() / "finance.json");
  const std::vector<std::string> lines = journal_lines();
  const std::string statement =
      "Datum;Betrag;Verwendungszweck\n03.03.2025;5;März\n27.02.2025;6;Februar\n";
  EXPECT_EQ(error_of([&] { store_.commit_bank_csv(statement, "kassenwart"); }),
            "Der Abrechnungsmonat 2025-02 ist abgeschlossen und gesperrt.");
  EXPECT_EQ(kit::read_text_file_or_throw(root() / "finance.json"), document);
  EXPECT_EQ(journal_lines(), lines);
}

// Looking up fingerprints and entering drafts must happen as one step, or both threads would find
// the rows new and enter them twice.
TEST_F(FinanceBankTest, TwoCommitsOfOneStatementAtOnceEnterEachRowOnce) {
  std::string statement = "Datum;Betrag;Verwendungszweck\n";
  // The amounts 1 to 40 and the numbered texts give each row its own fingerprint, so none is
  // dropped as a repeat within the statement.
  for (int i = 1; i <= 40; ++i) {
    statement += "01.03.2025;" + std::to_string(i) + ";Spende " + std::to_string(i) + "\n";
  }
  std::vector<kit::Json> results(2);
  {
    // The inner block ends the lifetime of the threads, and a jthread joins on destruction, so
    // both results are complete before they are read. Each thread writes only its own element.
    std::vector<std::jthread> threads;
    for (kit::Json& result : results) {
      threads.emplace_back([&] { result = store_.commit_bank_csv(statement, "kassenwart"); });
    }
  }
  // How the rows are divided between the two commits is left open; only the sum is fixed.
  EXPECT_EQ(results[0]["created_count"].get<int>() + results[1]["created_count"].get<int>(), 40);
  EXPECT_EQ(booking_count(), 40u);
  EXPECT_EQ(store_.journal_status()["valid"], true);
  // 40 created bookings plus one batch entry for each of the two commits.
  EXPECT_EQ(store_.journal_status()["entries"], 42);
}

// The older call shares the fingerprints and batches of the newer one but returns duplicates and
// faulty rows in one error list, cut off at 100.
TEST_F(FinanceBankTest, TheOlderImportListsTheFirstHundredProblems) {
  std::string statement = "Datum;Betrag\n01.03.2025;5\n";
  store_.import_csv(statement, "kassenwart");
  for (int i = 0; i < 150; ++i) {
    statement += "kein Datum;5\n";
  }
  // Row 2 is already known and the 150 appended rows have no valid date, which makes 151 problems.
  // The list keeps rows 2 to 101, so its last index, 99, holds row 101.
  const kit::Json result = store_.import_csv(statement, "kassenwart");
  EXPECT_EQ(result["created"], 0);
  EXPECT_EQ(result["transactions"], kit::Json::array());
  ASSERT_EQ(result["errors"].size(), 100u);
  EXPECT_EQ(result["errors"][0].dump(), R"({"row":2,"error":"Doppelter Bankumsatz"})");
  EXPECT_EQ(result["errors"][1].dump(),
            R"({"row":3,"error":"Das Bank-Buchungsdatum ist ungültig."})");
  EXPECT_EQ(result["errors"][99]["row"], 101);
  EXPECT_TRUE(read_document()["bank_imports"].contains(result["import_id"].get<std::string>()));
  EXPECT_EQ(result.size(), 4u);
}

}  // namespace
}  // namespace kd::records::finance
