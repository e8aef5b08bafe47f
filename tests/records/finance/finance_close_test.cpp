/*
 * Checks how a finance month is previewed, locked, unlocked and audited, and how the yearly
 * dashboard adds up its figures. The tests fill the fixture's store through its public calls, then
 * compare the returned JSON with the document and journal that the store keeps on disk. A draft or
 * a broken journal chain stops a lock, whereas missing vouchers and unreconciled bank bookings are
 * merely reported. Time comes from the fixture's clock, so stamps and the current month are fixed
 * until a test advances it. Order matters throughout, because each journal entry moves the last
 * hash that the next lock records.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/fs.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_tables.hpp"

namespace kd::records::finance {
namespace {

using test::error_of;
using test::FinanceStoreTest;
using test::kNow;

// These ids steer bookings into different tax areas of the dashboard: kDonations lands in the
// first, kVet in the third and kShopIncome in the fourth.
const std::string kDonations = default_category_id("1010");
const std::string kVet = default_category_id("2000");
const std::string kShopIncome = default_category_id("5000");

class FinanceCloseTest : public FinanceStoreTest {
 protected:
  // The final true books the transaction at once. Without it the same call leaves a draft, which
  // is how the tests below make open entries.
  std::string booked(const kit::Json& values) {
    return store_.create_transaction(values, "kassenwart", true)["id"];
  }
  // Names neither account nor category and has no voucher, so once booked it counts as an
  // unreconciled bank booking and as an expense without a receipt until a test changes that.
  kit::Json expense(const std::string& date, const std::string& amount = "20") const {
    return {{"date", date}, {"kind", "expense"}, {"amount", amount}, {"description", "Heu"}};
  }
  // A stored record changed behind the store's back, as a hand-edited or older file has it.
  void edit_document(const std::function<void(kit::Json&)>& edit) const {
    // The whole document is read, changed in memory and written back without a journal entry. The
    // hash chain therefore stays valid, and later audits report just the planted fault.
    kit::Json document = read_document();
    edit(document);
    write_document(document);
  }
  // Returns the names in the order the object holds them, so comparing with a list pins the field
  // order of an answer as well as its set of fields.
  std::vector<std::string> keys(const kit::Json& object) const {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) {
      names.push_back(key);
    }
    return names;
  }
};

TEST_F(FinanceCloseTest, AnEmptyMonthCanBeLockedAtTheJournalsLastHash) {
  booked(income("2025-02-10"));  // another month, so the journal has a line
  // The month is given as 2025-3 and comes back as 2025-03. Locks are stored under the padded
  // form, so both spellings must reach the same month.
  const kit::Json preview = store_.period_close_preview("2025-3");
  EXPECT_EQ(keys(preview), (std::vector<std::string>{
                               "period", "locked", "lock", "transaction_count", "draft_count",
                               "missing_attachment_count", "unreconciled_count", "income_cents",
                               "income", "expense_cents", "expense", "balance_cents", "balance",
                               "blockers", "warnings", "can_lock", "journal"}));
  EXPECT_EQ(preview["period"], "2025-03");
  EXPECT_EQ(preview["locked"], false);
  EXPECT_TRUE(preview["lock"].is_null());
  EXPECT_EQ(preview["transaction_count"], 0);
  EXPECT_EQ(preview["income"], "0.00");
  EXPECT_EQ(preview["balance_cents"], 0);
  EXPECT_EQ(preview["blockers"], kit::Json::array());
  EXPECT_EQ(preview["warnings"], kit::Json::array());
  EXPECT_EQ(preview["can_lock"], true);
  // Read before locking, since the lock appends its own entry and moves the last hash. The lock
  // has to carry the hash from before that entry.
  const kit::Json status = store_.journal_status();
  EXPECT_EQ(preview["journal"], status);

  // The note's outer blanks are dropped and inner runs shrink to one, giving "Monat geprüft" in
  // the lock and in the journal payload.
  const kit::Json lock = store_.lock_period("2025-03", "vorstand", "  Monat   geprüft ");
  // Comparing the dumped text also fixes the order of the fields. The hash is spliced in because
  // it depends on the booking made above.
  EXPECT_EQ(lock.dump(),
            R"({"period":"2025-03","status":"locked","note":"Monat geprüft","summary":)"
            R"({"transaction_count":0,"income_cents":0,"expense_cents":0,"balance_cents":0,)"
            R"("missing_attachment_count":0,"unreconciled_count":0},"journal_hash":")" +
                status["last_hash"].get<std::string>() +
                R"(","locked_by":"vorstand","locked_at":")" + kNow + R"("})");
  EXPECT_EQ(read_document()["period_locks"]["2025-03"], lock);
  const kit::Json entry = journal().back();
  EXPECT_EQ(entry["action"], "period.locked");
  EXPECT_EQ(entry["entity_type"], "finance_period");
  EXPECT_EQ(entry["entity_id"], "2025-03");
  // The journal entry for the lock follows directly on the hash stored in the lock, which ties the
  // closed month to one exact point in the chain.
  EXPECT_EQ(entry["previous_hash"], lock["journal_hash"]);
  EXPECT_EQ(entry["payload"].dump(), kit::Json({{"summary", lock["summary"]},
                                                {"note", "Monat geprüft"},
                                                {"journal_hash", lock["journal_hash"]}})
                                         .dump());

  const kit::Json after = store_.period_close_preview("2025-03");
  EXPECT_EQ(after["locked"], true);
  EXPECT_EQ(after["lock"], lock);
  EXPECT_EQ(after["can_lock"], false);
  // Even a draft is refused in a locked month; the call here does not ask for booking.
  EXPECT_EQ(error_of([&] { store_.create_transaction(income("2025-03-20"), "k"); }),
            "Der Abrechnungsmonat 2025-03 ist abgeschlossen und gesperrt.");
}

// Drafts are counted into a single blocker, so two of them give one message with the number 2. The
// lock error repeats that blocker after a fixed opening.
TEST_F(FinanceCloseTest, DraftsBlockTheLock) {
  store_.create_transaction(income("2025-03-01"), "kassenwart");
  store_.create_transaction(income("2025-03-02"), "kassenwart");
  const kit::Json preview = store_.period_close_preview("2025-03");
  EXPECT_EQ(preview["blockers"],
            kit::Json::array({"2 Buchungsentwurf/-entwürfe sind noch offen."}));
  EXPECT_EQ(preview["draft_count"], 2);
  EXPECT_EQ(preview["can_lock"], false);
  // Taken after the drafts are stored, so the comparison at the end shows that the refused lock
  // added no journal line.
  const std::size_t lines = journal().size();
  EXPECT_EQ(error_of([&] { store_.lock_period("2025-03", "vorstand"); }),
            "Der Monat kann noch nicht abgeschlossen werden: 2 Buchungsentwurf/-entwürfe sind "
            "noch offen.");
  EXPECT_EQ(read_document()["period_locks"], kit::Json::object());
  EXPECT_EQ(journal().size(), lines);
}

TEST_F(FinanceCloseTest, ABrokenJournalBlocksTheLockAndFailsTheAudit) {
  booked(income("2025-03-01"));
  booked(income("2025-03-02"));
  std::string text = kit::read_text_file_or_throw(root() / "journal.jsonl");
  // Both numbers are 13 characters long, so the line keeps its length and its JSON stays readable.
  // Just the content no longer fits the recorded hash. If the number were absent, replace would
  // throw and the test would fail here instead of passing unnoticed.
  text.replace(text.find("KD-2025-00001"), 13, "KD-2025-09999");
  kit::atomic_write(root() / "journal.jsonl", text);

  const kit::Json preview = store_.period_close_preview("2025-03");
  EXPECT_EQ(preview["blockers"], kit::Json::array({"Die Finanz-Journalkette ist nicht gültig."}));
  EXPECT_EQ(preview["journal"]["valid"], false);
  EXPECT_EQ(error_of([&] { store_.lock_period("2025-03", "vorstand"); }),
            "Der Monat kann noch nicht abgeschlossen werden: Die Finanz-Journalkette ist nicht "
            "gültig.");
  // The audit words the same fault differently from the preview and puts it first in the list. One
  // blocker is enough to make passed false.
  const kit::Json audit = store_.audit_report({.year = 2025});
  EXPECT_EQ(audit["issues"][0].dump(),
            R"({"severity":"blocker","code":"journal.invalid",)"
            R"("message":"Die verkettete Finanz-Journalkette ist ungültig."})");
  EXPECT_EQ(audit["passed"], false);
}

// Four March bookings each miss or meet one condition. The first expense lacks both voucher and
// reconciliation, the cash one has a receipt reference, the giro income is on another bank
// account, and the last expense has a file and is reconciled. Each warning therefore counts 1.
TEST_F(FinanceCloseTest, WarningsCountOnlyTheDefaultBankAndMissingVouchers) {
  store_.save_account({{"id", "giro"}, {"name", "Girokonto"}, {"type", "bank"}}, "k");
  const std::string open = booked(expense("2025-03-02"));
  kit::Json with_reference = expense("2025-03-03");
  // Cash keeps this expense out of the reconciliation count, and the receipt reference below keeps
  // it out of the missing vouchers although no file is attached.
  with_reference["account_id"] = "cash";
  with_reference["receipt_reference"] = "Ordner 3, Blatt 7";
  booked(with_reference);
  kit::Json other_bank = income("2025-03-04");
  // The account has type bank, yet its unreconciled income is not counted: the check looks at the
  // default bank account alone.
  other_bank["account_id"] = "giro";
  booked(other_bank);
  const std::string complete = booked(expense("2025-03-05"));
  store_.add_attachment(complete, "Rechnung.pdf", "%PDF", "k");
  store_.reconcile_transaction(complete, "k");
  store_.create_transaction(income("2025-04-01"), "k");  // a draft of another month

  const kit::Json preview = store_.period_close_preview("2025-03");
  EXPECT_EQ(preview["warnings"], kit::Json::array({"1 Ausgabe(n) ohne Belegdatei.",
                                                   "1 Bankbuchung(en) ohne Abgleich."}));
  EXPECT_EQ(preview["blockers"], kit::Json::array());
  EXPECT_EQ(preview["can_lock"], true);
  // One income of 12.50 stands against three expenses of 20 each, so the balance is 12.50 - 60.00
  // = -47.50. The lock summary below holds the same sums in cents.
  EXPECT_EQ(preview["income"], "12.50");
  EXPECT_EQ(preview["expense"], "60.00");
  EXPECT_EQ(preview["balance"], "-47.50");

  // Warnings do not stop the lock; their counts are frozen into its summary.
  const kit::Json lock = store_.lock_period("2025-03", "vorstand");
  EXPECT_EQ(lock["summary"].dump(),
            R"({"transaction_count":4,"income_cents":1250,"expense_cents":6000,)"
            R"("balance_cents":-4750,"missing_attachment_count":1,"unreconciled_count":1})");

  const kit::Json audit = store_.audit_report({.period = "2025-03"});
  // An assertion rather than an expectation, because the lines below index both issues and must
  // not run on a shorter list.
  ASSERT_EQ(audit["issues"].size(), 2u);
  EXPECT_EQ(audit["issues"][0]["message"], "1 gebuchte Ausgabe(n) besitzen noch keinen Beleg.");
  EXPECT_EQ(audit["issues"][0]["transaction_ids"], kit::Json::array({open}));
  EXPECT_EQ(audit["issues"][1]["code"], "bank.unreconciled");
  EXPECT_EQ(audit["issues"][1]["message"],
            "1 Bankbuchung(en) sind noch nicht mit einem Kontoauszug abgeglichen.");
  EXPECT_EQ(audit["issues"][1]["transaction_ids"], kit::Json::array({open}));
  EXPECT_EQ(audit["warnings"], 2);
  EXPECT_EQ(audit["blockers"], 0);
  // The report passes with two warnings, since the result depends on blockers.
  EXPECT_EQ(audit["passed"], true);
}

// The reversal is a second booking of the opposite kind, and the original keeps counting. Income
// and expense both show 100.00, the balance is zero and the month has two transactions.
TEST_F(FinanceCloseTest, AReversedPairCountsOnBothSides) {
  const std::string id = booked(income("2025-03-01", "100"));
  store_.reverse(id, "vorstand", "Fehlbuchung", "2025-03-02");
  const kit::Json preview = store_.period_close_preview("2025-03");
  EXPECT_EQ(preview["income"], "100.00");
  EXPECT_EQ(preview["expense"], "100.00");
  EXPECT_EQ(preview["balance"], "0.00");
  EXPECT_EQ(preview["transaction_count"], 2);
}

TEST_F(FinanceCloseTest, LockingALockedMonthReturnsItsLock) {
  const std::string id = booked(income("2025-03-01"));
  const kit::Json lock = store_.lock_period("2025-03", "vorstand", "erster");
  // A draft that reached the locked month behind the store's back changes nothing.
  edit_document([&](kit::Json& document) {
    kit::Json draft = document["transactions"][id];
    draft["id"] = "entwurf";
    draft["status"] = "draft";
    document["transactions"]["entwurf"] = draft;
  });
  // An hour later a fresh lock would carry a new time, user and note. Getting the first lock back
  // unchanged shows that the existing one is returned before drafts are examined.
  clock_.advance(std::chrono::hours(1));
  EXPECT_EQ(store_.lock_period("2025-03", "kassenwart", "zweiter"), lock);
  int locks = 0;
  // Counts lock entries in the whole journal, because a repeated call must not record a second
  // closing.
  for (const kit::Json& entry : journal()) {
    locks += entry["action"] == "period.locked" ? 1 : 0;
  }
  EXPECT_EQ(locks, 1);
}

// The three failures show the order of the checks: month format first, then the reason, then
// whether a lock exists. The first call also has an empty reason and the second an unlocked month,
// yet each reports the earlier fault.
TEST_F(FinanceCloseTest, UnlockingNeedsAReasonAndALockedMonth) {
  EXPECT_EQ(error_of([&] { store_.unlock_period("2025-13", "vorstand", ""); }),
            "Der Abrechnungsmonat muss dem Format JJJJ-MM entsprechen.");
  EXPECT_EQ(error_of([&] { store_.unlock_period("2025-03", "vorstand", " \n "); }),
            "Für die Entsperrung ist eine Begründung erforderlich.");
  EXPECT_EQ(error_of([&] { store_.unlock_period("2025-03", "vorstand", "Korrektur"); }),
            "Der Abrechnungsmonat ist nicht gesperrt.");
  // Refused calls leave no trace in the journal.
  EXPECT_EQ(journal().size(), 0u);

  const kit::Json first = store_.lock_period("2025-03", "vorstand");
  clock_.advance(std::chrono::minutes(5));
  const kit::Json answer = store_.unlock_period("2025-3", "vorstand", "  Beleg   nachgereicht ");
  EXPECT_EQ(answer.dump(),
            R"({"period":"2025-03","unlocked":true,"reason":"Beleg nachgereicht",)"
            R"("unlocked_by":"vorstand","unlocked_at":"2025-03-15T12:05:00.123456+00:00"})");
  EXPECT_EQ(read_document()["period_locks"], kit::Json::object());
  const kit::Json unlocked = journal().back();
  EXPECT_EQ(unlocked["action"], "period.unlocked");
  EXPECT_EQ(unlocked["payload"]["reason"], "Beleg nachgereicht");
  // Unlocking removes the lock from the document, so the journal payload is where the earlier lock
  // survives in full.
  EXPECT_EQ(unlocked["payload"]["previous_lock"], first);

  // Without this step the second lock would have the same time as the first, and the comparison of
  // locked_at would fail.
  clock_.advance(std::chrono::minutes(5));
  const kit::Json second = store_.lock_period("2025-03", "vorstand");
  EXPECT_NE(second["locked_at"], first["locked_at"]);
  // The new lock builds on the unlock entry, the last line of the journal at that moment.
  EXPECT_EQ(second["journal_hash"], unlocked["hash"]);
}

TEST_F(FinanceCloseTest, TheAuditReportOfAMonth) {
  booked(income("2025-03-01"));
  store_.create_transaction(income("2025-03-02"), "k");
  booked(income("2025-04-01"));
  const kit::Json audit = store_.audit_report({.period = "2025-3"});
  EXPECT_EQ(keys(audit), (std::vector<std::string>{"generated_at", "year", "period", "journal",
                                                   "transaction_count", "issues", "blockers",
                                                   "warnings", "passed", "notice"}));
  EXPECT_EQ(audit["generated_at"], kNow);
  EXPECT_EQ(audit["year"], 2025);
  EXPECT_EQ(audit["period"], "2025-03");
  // The count takes in the draft as well as the booked March income, while the April booking stays
  // out.
  EXPECT_EQ(audit["transaction_count"], 2);
  EXPECT_EQ(audit["issues"][0]["code"], "bank.unreconciled");  // the draft has no issue
  EXPECT_EQ(audit["issues"].size(), 1u);
  EXPECT_EQ(audit["notice"],
            "Technischer Prüfbericht für Vereinsbuchhaltung und Steuerberatung. Er ersetzt keine "
            "fachliche Steuer- oder GoBD-Prüfung.");

  // The period's year counts, also when the studio passes a year beside it.
  const kit::Json both = store_.audit_report({.year = 2024, .period = "2025-04"});
  EXPECT_EQ(both["year"], 2025);
  EXPECT_EQ(both["period"], "2025-04");
  EXPECT_EQ(both["transaction_count"], 1);
  EXPECT_EQ(store_.audit_report({.year = 2024})["transaction_count"], 0);
  // With no scope the report covers the clock's year, and its count of 3 includes the draft.
  EXPECT_EQ(store_.audit_report()["year"], 2025);
  EXPECT_EQ(store_.audit_report()["transaction_count"], 3);
  EXPECT_EQ(error_of([&] { store_.audit_report({.period = "März"}); }),
            "Der Abrechnungsmonat muss dem Format JJJJ-MM entsprechen.");
}

// Both faults are planted directly in the document. The duplicate check counts shared
// fingerprints, not bookings: two transactions with the same value give 1, and the third keeps a
// value of its own.
TEST_F(FinanceCloseTest, OrphanVouchersAndDuplicateFingerprintsFailEveryYear) {
  const std::string first = booked(income("2025-03-01"));
  const std::string second = booked(income("2025-03-02"));
  const std::string third = booked(income("2025-03-03"));
  edit_document([&](kit::Json& document) {
    kit::Json& transactions = document["transactions"];
    for (const std::string& id : {first, second, third}) {
      transactions[id]["bank_fingerprint"] = std::string(64, 'a');
    }
    transactions[first]["bank_fingerprint"] = std::string(64, 'b');
    transactions[second]["bank_fingerprint"] = std::string(64, 'b');
    // The orphan is void and is still reported, so status does not excuse a link to a missing
    // booking. The second attachment points to an existing one and must stay out of the list.
    document["attachments"]["verwaist"] = {
        {"id", "verwaist"}, {"transaction_id", "geloescht"}, {"status", "void"}};
    document["attachments"]["zugeordnet"] = {
        {"id", "zugeordnet"}, {"transaction_id", first}, {"status", "active"}};
  });
  // No such year and no such month: the two checks look at the whole document.
  for (const AuditScope& scope : {AuditScope{.year = 1999}, AuditScope{.period = "2020-01"}}) {
    const kit::Json audit = store_.audit_report(scope);
    ASSERT_EQ(audit["issues"].size(), 2u);
    EXPECT_EQ(
        audit["issues"][0].dump(),
        R"({"severity":"blocker","code":"attachment.orphan","message":)"
        R"("1 Belegzuordnung(en) verweisen auf keine Buchung.","attachment_ids":["verwaist"]})");
    EXPECT_EQ(audit["issues"][1].dump(),
              R"({"severity":"blocker","code":"bank.duplicate","message":)"
              R"("1 Bankumsatz-Fingerprint(s) sind mehrfach gespeichert."})");
    EXPECT_EQ(audit["blockers"], 2);
    EXPECT_EQ(audit["passed"], false);
  }
}

TEST_F(FinanceCloseTest, TheDashboardOfAYear) {
  kit::Json donation_income = income("2025-03-01", "100");
  donation_income["category_id"] = kDonations;
  booked(donation_income);
  kit::Json vet = expense("2025-03-20", "30");
  vet["category_id"] = kVet;
  booked(vet);
  kit::Json shop = income("2025-07-04", "12,34");
  shop["category_id"] = kShopIncome;
  booked(shop);
  booked(income("2025-12-31", "1"));  // no category: ideeller Bereich
  store_.create_transaction(income("2025-05-05", "999"), "k");
  booked(income("2024-03-03", "500"));
  // A donation also counts as booked income, so these records feed the yearly total besides the
  // donation figure.
  store_.create_donation({{"date", "2025-03-10"}, {"donor", "Ida"}, {"amount", "25"}}, "k");
  store_.create_donation({{"date", "2025-02-10"}, {"donor", "Tom"}, {"amount", "40"}}, "k");
  store_.create_donation({{"date", "2024-03-10"}, {"donor", "Eva"}, {"amount", "70"}}, "k");
  // Of the three fees just this one is open for 2025: the next is paid and the last falls due in
  // 2026. That leaves 60.00 and a count of 1.
  store_.create_membership_fee({{"member_id", "M-1"}, {"amount", "60"}, {"due_date", "2025-01-31"}},
                               "k");
  const std::string paid =
      store_.create_membership_fee({{"member_id", "M-2"}, {"amount", "60"}}, "k")["id"];
  store_.mark_membership_fee_paid(paid, "k", "cash", "2025-03-14");
  store_.create_membership_fee({{"member_id", "M-3"}, {"amount", "60"}, {"due_date", "2026-01-31"}},
                               "k");

  const kit::Json board = store_.dashboard();
  EXPECT_EQ(keys(board),
            (std::vector<std::string>{
                "year", "currency", "income", "income_cents", "expense", "expense_cents", "balance",
                "balance_cents", "donations_month", "donations_month_cents", "open_fees",
                "open_fees_cents", "open_fee_count", "draft_count", "unreconciled_count",
                "missing_attachment_count", "months", "tax_areas"}));
  EXPECT_EQ(board["year"], 2025);
  EXPECT_EQ(board["currency"], "EUR");
  // 100 + 12.34 + 1 + donations 25 + 40 + the paid fee 60.
  EXPECT_EQ(board["income"], "238.34");
  EXPECT_EQ(board["expense_cents"], 3000);
  EXPECT_EQ(board["balance"], "208.34");
  // The clock stands in March, so the 25 of March counts here and the 40 of February does not.
  EXPECT_EQ(board["donations_month"], "25.00");
  EXPECT_EQ(board["open_fees"], "60.00");
  EXPECT_EQ(board["open_fee_count"], 1);
  EXPECT_EQ(board["draft_count"], 1);
  // Every booked income here is on the bank but the fee payment (cash); the expense lacks a
  // voucher.
  EXPECT_EQ(board["unreconciled_count"], 6);
  EXPECT_EQ(board["missing_attachment_count"], 1);
  ASSERT_EQ(board["months"].size(), 12u);
  // March is 100 + 25 + 60 = 185.00, with the fee placed by its payment date. The list starts at
  // January, so index 2 is March.
  EXPECT_EQ(board["months"][2].dump(),
            R"({"month":3,"income_cents":18500,"expense_cents":3000,"income":"185.00",)"
            R"("expense":"30.00"})");
  // May holds just the draft of 999, which stays out of the sums.
  EXPECT_EQ(board["months"][4]["income_cents"], 0);
  EXPECT_EQ(board["months"][11]["income"], "1.00");
  ASSERT_EQ(board["tax_areas"].size(), 4u);
  // The first area gathers 100 + 1 + 25 + 40 + 60 = 226.00: bookings without a category, donations
  // and the paid fee all fall here.
  EXPECT_EQ(board["tax_areas"][0].dump(),
            R"({"id":"ideeller_bereich","label":"Ideeller Bereich","income_cents":22600,)"
            R"("expense_cents":0,"income":"226.00","expense":"0.00"})");
  EXPECT_EQ(board["tax_areas"][1]["label"], "Vermögensverwaltung");
  EXPECT_EQ(board["tax_areas"][2]["expense"], "30.00");
  EXPECT_EQ(board["tax_areas"][3]["income"], "12.34");

  // A past year shows the donations of its own month with today's number.
  const kit::Json past = store_.dashboard(2024);
  EXPECT_EQ(past["year"], 2024);
  EXPECT_EQ(past["donations_month"], "70.00");
  // The booked 500 and the donation of 70 make up the year.
  EXPECT_EQ(past["income"], "570.00");
  EXPECT_EQ(past["open_fee_count"], 0);
}

}  // namespace
}  // namespace kd::records::finance
