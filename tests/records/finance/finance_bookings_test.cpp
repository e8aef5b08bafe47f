/*
 * Exercises the life of a booking in the finance store, from draft to booked entry to reversal,
 * and the upkeep of accounts and categories. Drafts can be edited and deleted; a booked entry
 * stays as it is and is corrected by a counter-booking. Each change is checked in up to three
 * places: the returned record, the saved document and the last journal entry. Listings add derived
 * values such as the reversed status and the month lock, which are not stored with the booking.
 * The tests move the fixture's clock by hand, so timestamps can be compared exactly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_tables.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::records::finance {
namespace {

using test::error_of;
using test::FinanceStoreTest;
using test::kNow;
using test::kToday;

// The ids are derived from the category codes, so the tests do not depend on their literal form.
// The first category accepts income, the second does not, which gives the tests a matching and a
// mismatched choice.
const std::string kDonations = default_category_id("1010");
const std::string kVet = default_category_id("2000");

// Short ways to get a booking into a known state. Both creators go through the store, so document
// numbers are used up in the order of the calls, and several tests rely on that.
class FinanceBookingsTest : public FinanceStoreTest {
 protected:
  kit::Json booked(const std::string& date, const std::string& amount = "12,50") {
    return store_.create_transaction(income(date, amount), "kassenwart", true);
  }
  kit::Json draft(const std::string& date) {
    return store_.create_transaction(income(date), "kassenwart");
  }
  // Looks the booking up through the listing because the derived fields, such as a reversed
  // status, appear only there. An unknown id gives null.
  kit::Json listed(const std::string& id) {
    for (const kit::Json& booking : store_.list_transactions()) {
      if (booking["id"] == id) {
        return booking;
      }
    }
    return nullptr;
  }
};

// The input is untidy on purpose: the kind has blanks and a capital letter, the amount a currency
// sign, and the description surplus spaces. The stored record must hold the normalised forms.
TEST_F(FinanceBookingsTest, EnteringADraft) {
  kit::Json values = income("2025-03-10", "12,50 €", "  Spende   von Frau Berg ");
  values["kind"] = " Income ";
  values["category_id"] = kDonations;
  values["counterparty"] = "Erika Berg";
  const kit::Json result = store_.create_transaction(values, "kassenwart");

  EXPECT_EQ(result["document_number"], "KD-2025-00001");
  EXPECT_EQ(result["kind"], "income");
  EXPECT_EQ(result["amount_cents"], 1250);
  EXPECT_EQ(result["amount"], "12.50");
  EXPECT_EQ(result["currency"], "EUR");
  EXPECT_EQ(result["description"], "Spende von Frau Berg");
  EXPECT_EQ(result["account_id"], "bank");
  EXPECT_EQ(result["status"], "draft");
  EXPECT_EQ(result["created_by"], "kassenwart");
  EXPECT_EQ(result["created_at"], kNow);
  EXPECT_EQ(result["booked_by"], "");
  EXPECT_EQ(result["booked_at"], "");
  // The text amount is added for the caller; the document keeps only amount_cents, so the two can
  // never disagree on disk.
  kit::Json stored = result;
  stored.erase("amount");
  EXPECT_EQ(read_document()["transactions"][result["id"].get<std::string>()], stored);

  const kit::Json entry = journal().back();
  EXPECT_EQ(entry["action"], "transaction.created");
  EXPECT_EQ(entry["entity_id"], result["id"]);
  // Comparing the dump fixes the order of the payload keys as well as their values.
  EXPECT_EQ(entry["payload"].dump(),
            R"({"document_number":"KD-2025-00001","status":"draft","amount_cents":1250,)"
            R"("kind":"income"})");
}

// Creation and booking share one timestamp and one person, and the created entry in the journal
// already carries the booked status.
TEST_F(FinanceBookingsTest, EnteringWithAutoBookBooksAtOnce) {
  const kit::Json result = booked("2025-03-10");
  EXPECT_EQ(result["status"], "booked");
  EXPECT_EQ(result["booked_by"], "kassenwart");
  EXPECT_EQ(result["booked_at"], result["created_at"]);
  EXPECT_EQ(journal().back()["payload"]["status"], "booked");
}

// Fixes which message appears when several inputs are wrong: date, then kind, then amount, then
// description. The first three cases contain two faults each to prove it.
TEST_F(FinanceBookingsTest, EnteringRefusesInOrder) {
  store_.save_account({{"id", "alt"}, {"name", "Altes Konto"}, {"active", false}}, "k");
  kit::Json inactive_category = {{"id", "alt-kat"},
                                 {"code", "1999"},
                                 {"name", "Alt"},
                                 {"kind", "income"},
                                 {"tax_area", "zweckbetrieb"},
                                 {"active", false}};
  // The category matches the kind of the test booking, so being inactive is the only reason left
  // to refuse it.
  store_.save_category(inactive_category, "k");
  struct Case {
    kit::Json changes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"date", "2025-02-30"}, {"kind", "Einnahme"}}, "Das Buchungsdatum ist ungültig."},
      {{{"kind", "Einnahme"}, {"amount", "abc"}}, "Buchungsart muss Einnahme oder Ausgabe sein."},
      {{{"amount", "0"}, {"description", ""}}, "Der Betrag muss größer als 0 sein."},
      {{{"description", " \n "}}, "Die Buchung benötigt eine Beschreibung."},
      {{{"account_id", "alt"}}, "Das ausgewählte Finanzkonto ist ungültig."},
      {{{"account_id", "unbekannt"}}, "Das ausgewählte Finanzkonto ist ungültig."},
      {{{"category_id", "alt-kat"}}, "Die ausgewählte Kategorie ist ungültig."},
      {{{"category_id", kVet}}, "Buchungsart und ausgewählte Kategorie passen nicht zusammen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case starts from a valid booking and overrides only the listed fields, so the expected
    // message can come only from them.
    kit::Json values = income("2025-03-10");
    values.update(c.changes);
    EXPECT_EQ(error_of([&] { store_.create_transaction(values, "k"); }), c.error);
  }
  // A refusal happens before anything is saved, so no half-checked booking remains.
  EXPECT_TRUE(read_document()["transactions"].empty());
}

// An edit changes the fields it is given and leaves the rest alone, including the document number
// and the creation details.
TEST_F(FinanceBookingsTest, EditingADraft) {
  const kit::Json original = draft("2025-03-10");
  const std::string id = original["id"];
  // Without moving the clock the update time would equal the creation time, and a wrongly kept
  // timestamp would go unnoticed.
  clock_.advance(std::chrono::seconds(5));
  const kit::Json edited = store_.update_transaction(id, {{"description", "Neu"}}, "schatzmeister");

  kit::Json expected = original;
  expected["description"] = "Neu";
  expected["updated_by"] = "schatzmeister";
  expected["updated_at"] = "2025-03-15T12:00:05.123456+00:00";
  EXPECT_EQ(edited, expected);
  EXPECT_EQ(journal().back()["action"], "transaction.updated");
  EXPECT_EQ(journal().back()["payload"].dump(), R"({"status":"draft"})");

  // A date that is given but empty means today; it does not keep the old date. Leaving the key out
  // does that.
  EXPECT_EQ(store_.update_transaction(id, {{"date", ""}}, "k")["date"], kToday);
  EXPECT_EQ(store_.update_transaction(id, {{"amount", "7"}, {"kind", "EXPENSE"}}, "k")["amount"],
            "7.00");
}

// The number is tied to the year in which the draft was entered. Renumbering on a change of date
// would leave a gap in one year and use up a number in the other.
TEST_F(FinanceBookingsTest, ADraftMovedToAnotherYearKeepsItsNumber) {
  // The counter holds the last number issued, so with 6 stored the next draft of 2024 gets 00007.
  write_document({{"sequences", {{"document", {{"2024", 6}}}}}});
  const kit::Json original = draft("2024-12-20");
  ASSERT_EQ(original["document_number"], "KD-2024-00007");
  const kit::Json moved =
      store_.update_transaction(original["id"].get<std::string>(), {{"date", "2025-01-03"}}, "k");
  EXPECT_EQ(moved["date"], "2025-01-03");
  EXPECT_EQ(moved["document_number"], "KD-2024-00007");
}

// Editing accepts an inactive account or category that entering would refuse, provided the
// category still suits the kind. Tightening this check would block edits to drafts that already
// use a retired account.
TEST_F(FinanceBookingsTest, EditingMayChooseWhatEnteringRefuses) {
  const std::string id = draft("2025-03-10")["id"];
  store_.save_account({{"id", "alt"}, {"name", "Altes Konto"}, {"active", false}}, "k");
  store_.save_category({{"id", "alt-kat"},
                        {"code", "1999"},
                        {"name", "Alt"},
                        {"kind", "income"},
                        {"tax_area", "zweckbetrieb"},
                        {"active", false}},
                       "k");
  const kit::Json edited =
      store_.update_transaction(id, {{"account_id", "alt"}, {"category_id", "alt-kat"}}, "k");
  EXPECT_EQ(edited["account_id"], "alt");
  EXPECT_EQ(edited["category_id"], "alt-kat");
}

// The order of checks differs from entering: here a missing description is reported before a bad
// date, while a bad date still comes before a bad amount.
TEST_F(FinanceBookingsTest, EditingRefuses) {
  const std::string id = draft("2025-03-10")["id"];
  const std::string booked_id = booked("2025-03-11")["id"];
  struct Case {
    std::string id;
    kit::Json values;
    std::string error;
  };
  // An unknown category and one of the wrong kind share a single message. An empty account is an
  // error and does not fall back to the bank account.
  const std::vector<Case> cases = {
      {"fehlt", {{"description", "x"}}, "Die Buchung wurde nicht gefunden."},
      {booked_id,
       {{"description", "x"}},
       "Nur Entwürfe dürfen bearbeitet werden. Gebuchte Vorgänge werden über eine "
       "Stornobuchung korrigiert."},
      {id, {{"kind", "spende"}}, "Buchungsart muss Einnahme oder Ausgabe sein."},
      {id, {{"category_id", kVet}}, "Die ausgewählte Kategorie passt nicht zur Buchung."},
      {id, {{"category_id", "unbekannt"}}, "Die ausgewählte Kategorie passt nicht zur Buchung."},
      {id, {{"account_id", ""}}, "Das Finanzkonto ist ungültig."},
      {id, {{"description", ""}, {"date", "x"}}, "Die Buchung benötigt eine Beschreibung."},
      {id, {{"date", "2025-13-01"}, {"amount", "x"}}, "Das Buchungsdatum ist ungültig."},
      {id, {{"amount", "-3"}}, "Der Betrag muss größer als 0 sein."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(error_of([&] { store_.update_transaction(c.id, c.values, "k"); }), c.error);
  }
  // After all the refusals the draft still has its original text, so no case was partly applied.
  EXPECT_EQ(listed(id)["description"], "Spende Tierheimfest");
}

// Booking records the person and the time twice, as booking details and as the last update, and
// the two must agree.
TEST_F(FinanceBookingsTest, BookingADraft) {
  const std::string id = draft("2025-03-10")["id"];
  clock_.advance(std::chrono::minutes(1));
  const kit::Json result = store_.book(id, "schatzmeister");
  EXPECT_EQ(result["status"], "booked");
  EXPECT_EQ(result["booked_by"], "schatzmeister");
  EXPECT_EQ(result["booked_at"], "2025-03-15T12:01:00.123456+00:00");
  EXPECT_EQ(result["updated_at"], result["booked_at"]);
  EXPECT_EQ(result["updated_by"], "schatzmeister");
  EXPECT_EQ(journal().back()["action"], "transaction.booked");
  EXPECT_EQ(journal().back()["payload"].dump(),
            R"({"document_number":"KD-2025-00001","amount_cents":1250})");
  // Booking is a one-way step; a second attempt is refused instead of overwriting who booked first
  // and when.
  EXPECT_EQ(error_of([&] { store_.book(id, "k"); }), "Nur ein Entwurf kann fest gebucht werden.");
  EXPECT_EQ(error_of([&] { store_.book("fehlt", "k"); }), "Die Buchung wurde nicht gefunden.");
}

// Only drafts can be removed. The two entries created here take numbers 1 and 2, so the draft made
// after the deletion gets 3 although number 1 is free.
TEST_F(FinanceBookingsTest, DeletingADraft) {
  const std::string id = draft("2025-03-10")["id"];
  const std::string booked_id = booked("2025-03-11")["id"];
  EXPECT_EQ(error_of([&] { store_.delete_draft(booked_id, "k"); }),
            "Nur ein Buchungsentwurf kann gelöscht werden.");
  store_.delete_draft(id, "k");
  EXPECT_FALSE(read_document()["transactions"].contains(id));
  EXPECT_EQ(journal().back()["action"], "transaction.draft_deleted");
  // The journal entry names the draft by id and has an empty payload, so the deleted content is
  // not preserved there.
  EXPECT_EQ(journal().back()["payload"], kit::Json::object());
  EXPECT_EQ(error_of([&] { store_.delete_draft(id, "k"); }), "Die Buchung wurde nicht gefunden.");
  // The deleted draft's number is not issued again.
  EXPECT_EQ(draft("2025-03-12")["document_number"], "KD-2025-00003");
}

// Adds vouchers to the drafts, each made of a record in the document and a file in the attachments
// folder. Deleting a draft has to clear both parts.
class FinanceDraftVouchersTest : public FinanceBookingsTest {
 protected:
  // Vouchers are stored by the attachment operations; here they are put in place by hand.
  void attach(const std::string& attachment_id, const std::string& transaction_id) {
    kit::Json document = read_document();
    document["attachments"][attachment_id] = {{"id", attachment_id},
                                              {"transaction_id", transaction_id},
                                              {"filename", "Rechnung.pdf"},
                                              {"stored_name", attachment_id + ".pdf"},
                                              {"status", "active"}};
    write_document(document);
    // The folder may not exist yet because no attachment operation has run; creating it again on
    // later calls does nothing.
    std::filesystem::create_directories(store_.attachments_path());
    kit::atomic_write(voucher_file(attachment_id), "%PDF-1.4");
  }
  // Must build the same name as stored_name in the record, or the existence checks would look at
  // the wrong file.
  std::filesystem::path voucher_file(const std::string& attachment_id) const {
    return store_.attachments_path() / (attachment_id + ".pdf");
  }
};

// The voucher of the other draft sits between the two that must go, so a deletion that took
// neighbouring records along would be noticed.
TEST_F(FinanceDraftVouchersTest, DeletingADraftRemovesItsVouchersButNoOthers) {
  const std::string id = draft("2025-03-10")["id"];
  const std::string other = draft("2025-03-11")["id"];
  attach("a1", id);
  attach("a2", other);
  attach("a3", id);

  store_.delete_draft(id, "k");
  const kit::Json attachments = read_document()["attachments"];
  EXPECT_EQ(attachments.size(), 1u);
  EXPECT_TRUE(attachments.contains("a2"));
  EXPECT_FALSE(std::filesystem::exists(voucher_file("a1")));
  EXPECT_FALSE(std::filesystem::exists(voucher_file("a3")));
  EXPECT_TRUE(std::filesystem::exists(voucher_file("a2")));

  const std::vector<kit::Json> entries = journal();
  ASSERT_GE(entries.size(), 3u);
  // The last three entries belong to the deletion: one for each voucher in order, a1 then a3, and
  // the draft itself last. Earlier entries come from creating the drafts.
  const kit::Json& first = entries[entries.size() - 3];
  EXPECT_EQ(first["action"], "attachment.draft_deleted");
  EXPECT_EQ(first["entity_type"], "finance_attachment");
  EXPECT_EQ(first["entity_id"], "a1");
  EXPECT_EQ(first["payload"]["transaction_id"], id);
  EXPECT_EQ(entries[entries.size() - 2]["entity_id"], "a3");
  EXPECT_EQ(entries.back()["action"], "transaction.draft_deleted");
  EXPECT_EQ(store_.journal_status()["valid"], true);
}

// Files cannot be restored once deleted, so they may be removed only after the document has been
// saved without them. If saving fails, the draft and its voucher must both still be there.
TEST_F(FinanceDraftVouchersTest, AFailedDeletionKeepsTheVoucherFiles) {
  const std::string id = draft("2025-03-10")["id"];
  attach("a1", id);
  kd::test::FaultyFileSystem faulty;
  // The save relies on a rename to put the new document in place; making that step fail lets the
  // deletion break off before the change takes effect.
  faulty.arm({.at = kd::test::FsOp::Rename});
  // A second store on the same folder gets the failing file system, while the fixture's own store
  // and the direct file checks keep working normally.
  FinanceStore failing(root(), clock_, faulty);
  EXPECT_THROW(failing.delete_draft(id, "k"), std::system_error);
  EXPECT_TRUE(std::filesystem::exists(voucher_file("a1")));
  EXPECT_TRUE(read_document()["attachments"].contains("a1"));
}

// The stored name is only data from the document. A deletion may use it within the attachments
// folder but must not follow it upwards.
TEST_F(FinanceDraftVouchersTest, AVoucherNameCannotReachOutsideItsFolder) {
  const std::string id = draft("2025-03-10")["id"];
  // The target really exists, so a deletion that followed the name would be visible in the check
  // below.
  kit::atomic_write(dir_.path() / "outside.pdf", "x");
  kit::Json document = read_document();
  document["attachments"]["evil"] = {
      {"id", "evil"}, {"transaction_id", id}, {"stored_name", "../../outside.pdf"}};
  write_document(document);
  store_.delete_draft(id, "k");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "outside.pdf"));
  // The record goes together with the draft even though its file was left alone.
  EXPECT_TRUE(read_document()["attachments"].empty());
}

// A reversal adds an opposite entry and leaves the original untouched, so the two cancel out in
// the balance and both remain traceable.
TEST_F(FinanceBookingsTest, ReversingABookingOnce) {
  kit::Json values = income("2025-03-10", "12.50");
  values["category_id"] = kDonations;
  values["counterparty"] = "Erika Berg";
  values["external_reference"] = "BANK-1";
  const kit::Json original = store_.create_transaction(values, "kassenwart", true);
  const std::string id = original["id"];
  // An hour passes so that the counter-booking's timestamps can be told apart from those of the
  // original.
  clock_.advance(std::chrono::hours(1));

  const kit::Json counter = store_.reverse(id, "schatzmeister", "  Fehlbuchung ", "2025-03-14");
  EXPECT_NE(counter["id"], id);
  EXPECT_EQ(counter["document_number"], "KD-2025-00002");
  EXPECT_EQ(counter["date"], "2025-03-14");
  // The kind is flipped while the amount stays positive: income of 1250 cents is cancelled by an
  // expense of 1250 cents.
  EXPECT_EQ(counter["kind"], "expense");
  EXPECT_EQ(counter["amount_cents"], 1250);
  EXPECT_EQ(counter["description"], "Storno KD-2025-00001: Fehlbuchung");
  EXPECT_EQ(counter["reference"], "KD-2025-00001");
  EXPECT_EQ(counter["status"], "booked");
  EXPECT_EQ(counter["reversal_of"], id);
  // The category is carried over although it belongs to the opposite kind, so the pair cancels
  // within the same category. A check that kind and category match, as on entry, would block this.
  EXPECT_EQ(counter["category_id"], kDonations);
  EXPECT_EQ(counter["counterparty"], "Erika Berg");
  // The bank reference identifies the original movement and is not copied; the reference field
  // points to the original's number instead.
  EXPECT_EQ(counter["external_reference"], "");
  for (const char* key : {"created_by", "updated_by", "booked_by"}) {
    EXPECT_EQ(counter[key], "schatzmeister") << key;
  }
  for (const char* key : {"created_at", "updated_at", "booked_at"}) {
    EXPECT_EQ(counter[key], "2025-03-15T13:00:00.123456+00:00") << key;
  }

  // The stored original does not change at all, not even its update time. The link exists only on
  // the counter-booking, as reversal_of.
  kit::Json stored_original = original;
  stored_original.erase("amount");
  EXPECT_EQ(read_document()["transactions"][id], stored_original);
  const kit::Json entry = journal().back();
  EXPECT_EQ(entry["action"], "transaction.reversed");
  EXPECT_EQ(entry["entity_id"], id);
  EXPECT_EQ(entry["payload"], kit::Json({{"reversal_id", counter["id"]},
                                         {"reason", "Fehlbuchung"},
                                         {"reversal_date", "2025-03-14"}}));

  // The reversed status is worked out by the listing from the counter-booking that points here.
  const kit::Json shown = listed(id);
  EXPECT_EQ(shown["status"], "reversed");
  EXPECT_EQ(shown["reversed_by"], counter["id"]);

  // A second reversal would cancel the amount twice, so an existing counter-booking blocks it.
  EXPECT_EQ(error_of([&] { store_.reverse(id, "k", "nochmal"); }),
            "Für diese Buchung besteht bereits eine Gegenbuchung.");
  // The counter-booking is a booked entry of its own and can be reversed in turn.
  EXPECT_EQ(store_.reverse(counter["id"].get<std::string>(), "k", "zurück")["kind"], "income");
}

// The number follows the date of the reversal and not that of the original. A booking of December
// 2024 reversed in January 2025 takes the first number of 2025.
TEST_F(FinanceBookingsTest, AReversalTakesTheNumberOfItsOwnYear) {
  const std::string id = booked("2024-12-30")["id"];
  EXPECT_EQ(store_.reverse(id, "k", "Fehler", "2025-01-02")["document_number"], "KD-2025-00001");
  const std::string other = booked("2025-03-01")["id"];
  // Without a date the reversal is dated today according to the fixture's clock.
  const kit::Json today = store_.reverse(other, "k", "Fehler");
  EXPECT_EQ(today["date"], kToday);
}

// A blank reason, an unknown id, a draft and an impossible date are each refused, and only the two
// original entries remain afterwards.
TEST_F(FinanceBookingsTest, ReversingRefuses) {
  const std::string draft_id = draft("2025-03-10")["id"];
  const std::string id = booked("2025-03-10")["id"];
  EXPECT_EQ(error_of([&] { store_.reverse(id, "k", "  "); }),
            "Für die Stornierung ist eine Begründung erforderlich.");
  EXPECT_EQ(error_of([&] { store_.reverse("fehlt", "k", "x"); }),
            "Die Buchung wurde nicht gefunden.");
  EXPECT_EQ(error_of([&] { store_.reverse(draft_id, "k", "x"); }),
            "Nur eine aktive Festbuchung kann storniert werden.");
  EXPECT_EQ(error_of([&] { store_.reverse(id, "k", "x", "2025-02-30"); }),
            "Das Buchungsdatum ist ungültig.");
  EXPECT_EQ(read_document()["transactions"].size(), 2u);
}

// A lock applies to the month of the date that would be written. The entries are created before
// locking because they could not be entered afterwards.
TEST_F(FinanceBookingsTest, LockedMonthsRefuseWhatTheLockTableNames) {
  const std::string march_draft = draft("2025-03-10")["id"];
  const std::string march_booked = booked("2025-03-11")["id"];
  const std::string feb_draft = draft("2025-02-10")["id"];
  const std::string feb_booked = booked("2025-02-11")["id"];
  lock_month("2025-03");
  const std::string locked = "Der Abrechnungsmonat 2025-03 ist abgeschlossen und gesperrt.";

  struct Case {
    std::string name;
    // The call is kept as a function so that it runs inside the loop, where its error is caught
    // and compared; building the table executes nothing.
    std::function<void()> call;
    std::string error;
  };
  // Editing checks both the old and the new month, so a draft can neither be changed in March nor
  // moved into it. Reversing checks only the counter-booking's date, which is why a March booking
  // may be reversed into April. An empty date means today, and that falls in March.
  const std::vector<Case> cases = {
      {"enter in March", [&] { draft("2025-03-20"); }, locked},
      {"enter today", [&] { store_.create_transaction(income(""), "k"); }, locked},
      {"edit a March draft",
       [&] {
         store_.update_transaction(march_draft, {{"amount", "1"}}, "k");
       },
       locked},
      {"move a draft into March",
       [&] {
         // The draft is in February, which is open; it is the target date alone that makes this
         // fail.
         store_.update_transaction(feb_draft, {{"date", "2025-03-01"}}, "k");
       },
       locked},
      {"book a March draft", [&] { store_.book(march_draft, "k"); }, locked},
      {"delete a March draft", [&] { store_.delete_draft(march_draft, "k"); }, locked},
      {"reverse into March", [&] { store_.reverse(feb_booked, "k", "x", "2025-03-31"); }, locked},
      {"reverse a March booking into April",
       [&] { store_.reverse(march_booked, "k", "x", "2025-04-01"); }, ""},
      {"edit a February draft",
       [&] {
         store_.update_transaction(feb_draft, {{"amount", "2"}}, "k");
       },
       ""},
      {"save an account",
       [&] {
         store_.save_account({{"name", "Spendenkonto"}}, "k");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty text stands for a call that went through, so the allowed cases are checked by the
    // same line as the refused ones.
    EXPECT_EQ(error_of(c.call), c.error);
  }
  EXPECT_TRUE(listed(march_draft)["period_locked"]);
  EXPECT_FALSE(listed(feb_draft)["period_locked"]);
}

// Creates four bookings whose dates, states and texts overlap, so that each filter picks a
// different subset.
TEST_F(FinanceBookingsTest, ListingFiltersSortsAndDerives) {
  // With nothing stored, the result is an empty array and not null.
  EXPECT_EQ(store_.list_transactions(), kit::Json::array());
  const std::string a =
      store_.create_transaction(income("2025-03-10", "1", "Spende Müller"), "k", true)["id"];
  const std::string b = store_.create_transaction(income("2025-03-10", "2", "Futter"), "k")["id"];
  const std::string c =
      store_.create_transaction(income("2024-12-01", "3", "SPENDE Straße"), "k")["id"];
  const std::string d =
      store_.create_transaction(income("2025-04-02", "4", "Miete"), "k", true)["id"];
  // Attachments and reconciliations are written directly, including void ones and two active
  // reconciliations for the same booking, which the store's own calls would not produce.
  kit::Json document = read_document();
  document["attachments"]["x1"] = {{"transaction_id", a}, {"status", "active"}};
  document["attachments"]["x2"] = {{"transaction_id", a}, {"status", "void"}};
  document["attachments"]["x3"] = {{"transaction_id", a}, {"status", "active"}};
  document["reconciliations"]["r1"] = {
      {"transaction_id", a}, {"status", "active"}, {"reference", "alt"}};
  document["reconciliations"]["r2"] = {{"transaction_id", a}, {"status", "void"}};
  document["reconciliations"]["r3"] = {
      {"transaction_id", a}, {"status", "active"}, {"reference", "neu"}};
  write_document(document);

  const auto ids = [](const kit::Json& list) {
    std::vector<std::string> out;
    for (const kit::Json& booking : list) {
      out.push_back(booking["id"]);
    }
    return out;
  };
  // Same date: the higher number first.
  EXPECT_EQ(ids(store_.list_transactions()), (std::vector<std::string>{d, b, a, c}));
  // Year and month filter independently and 0 means any, so month 12 without a year finds the
  // entry of December 2024.
  EXPECT_EQ(ids(store_.list_transactions(2025)), (std::vector<std::string>{d, b, a}));
  EXPECT_EQ(ids(store_.list_transactions(2025, 3)), (std::vector<std::string>{b, a}));
  EXPECT_EQ(ids(store_.list_transactions(0, 12)), (std::vector<std::string>{c}));
  EXPECT_EQ(ids(store_.list_transactions(0, 0, "draft")), (std::vector<std::string>{b, c}));
  // The search term is trimmed and compared without regard to case. Full case folding turns ß into
  // ss, so STRASSE finds Straße. The document number is searched as well.
  EXPECT_EQ(ids(store_.list_transactions(0, 0, "", " spende ")), (std::vector<std::string>{a, c}));
  EXPECT_EQ(ids(store_.list_transactions(0, 0, "", "STRASSE")), (std::vector<std::string>{c}));
  EXPECT_EQ(ids(store_.list_transactions(0, 0, "", "kd-2025-00002")),
            (std::vector<std::string>{b}));

  store_.reverse(d, "k", "falsch", "2025-04-03");
  // The status filter compares the stored status, so a reversed booking still counts as booked.
  const kit::Json booked_list = store_.list_transactions(0, 0, "booked");
  // Two bookings were booked on entry, one of which has just been reversed, and the
  // counter-booking makes three. Filtering for reversed finds nothing because that status is never
  // stored.
  EXPECT_EQ(booked_list.size(), 3u);
  EXPECT_TRUE(store_.list_transactions(0, 0, "reversed").empty());

  const kit::Json shown = listed(a);
  // The void attachment is not counted, so three records give 2. Of the two active reconciliations
  // the later one is shown.
  EXPECT_EQ(shown["attachment_count"], 2);
  EXPECT_EQ(shown["reconciliation"]["reference"], "neu");
  EXPECT_EQ(shown["status"], "booked");
  EXPECT_EQ(shown["reversed_by"], "");
  EXPECT_EQ(shown["period_locked"], false);
  EXPECT_EQ(shown["amount"], "1.00");
  EXPECT_TRUE(listed(b)["reconciliation"].is_null());
  EXPECT_EQ(listed(b)["attachment_count"], 0);
}

// Saving under an existing id replaces the account in its place; saving without an id adds a new
// one.
TEST_F(FinanceBookingsTest, SavingAccounts) {
  const kit::Json saved = store_.save_account({{"id", "bank"},
                                               {"name", "Vereinskonto"},
                                               {"iban", "de89 3704 0044 0532 0130 00"},
                                               {"opening_balance_cents", 150000},
                                               {"type", "Bank"}},
                                              "k");
  // Spaces are removed and letters raised, so the same IBAN is stored alike however it was typed.
  EXPECT_EQ(saved["iban"], "DE89370400440532013000");
  EXPECT_EQ(saved["opening_balance_cents"], 150000);

  const kit::Json reset = store_.save_account({{"id", "bank"}, {"name", "Girokonto"}}, "k");
  // Fields left out are reset to their defaults, not kept from the earlier save: the IBAN is empty
  // and the opening balance is 0 again. A caller that wants to keep them has to send them along.
  EXPECT_EQ(reset, kit::Json({{"id", "bank"},
                              {"name", "Girokonto"},
                              {"type", "bank"},
                              {"iban", ""},
                              {"opening_balance_cents", 0},
                              {"active", true}}));
  const kit::Json accounts = store_.configuration()["accounts"];
  // Still two accounts, so the save replaced the built-in one instead of adding a third, and its
  // position in the list did not change.
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[1], reset);
  EXPECT_EQ(journal().back()["payload"].dump(), R"({"name":"Girokonto","active":true})");

  const kit::Json added = store_.save_account({{"name", "Handkasse"}, {"type", " CASH "}}, "k");
  EXPECT_EQ(added["type"], "cash");
  // A generated id has 32 characters.
  EXPECT_EQ(added["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(store_.configuration()["accounts"].size(), 3u);
  EXPECT_EQ(error_of([&] {
              store_.save_account({{"name", "  "}}, "k");
            }),
            "Das Finanzkonto benötigt einen Namen.");
}

// Text must be a whole number of cents, while a JSON number with a fraction is cut towards zero:
// 12.7 gives 12 and -12.7 gives -12, but the text "12.5" is refused.
TEST_F(FinanceBookingsTest, OpeningBalancesAreWholeCents) {
  const std::string not_whole = "Der Anfangsbestand muss ein ganzzahliger Centbetrag sein.";
  struct Case {
    kit::Json input;
    std::int64_t cents;
    std::string error;
  };
  // The largest amount accepted is 99999999999 cents; one more is too large. Leading zeros do not
  // count towards the limit, so a long text can still mean -1. A number like 1e300 has to be
  // checked before it is converted, because an out-of-range conversion to an integer is undefined.
  const std::vector<Case> cases = {
      {nullptr, 0, ""},
      {"", 0, ""},
      {" 1200 ", 1200, ""},
      {"-300", -300, ""},
      {12.7, 12, ""},
      {-12.7, -12, ""},
      {"12.5", 0, not_whole},
      {"12,00", 0, not_whole},
      {"abc", 0, not_whole},
      {true, 0, not_whole},
      {kit::Json::array(), 0, not_whole},
      {"99999999999", 99999999999, ""},
      {"100000000000", 0, "Der Betrag ist zu groß."},
      {"-00000000000000000000001", -1, ""},
      {1e300, 0, "Der Betrag ist zu groß."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    kit::Json values = {{"id", "kasse"}, {"name", "Kasse"}, {"opening_balance_cents", c.input}};
    // When saving throws, the comparison inside the lambda is never reached, so the 0 cents listed
    // for the refused inputs are not checked.
    const std::string error = error_of(
        [&] { EXPECT_EQ(store_.save_account(values, "k")["opening_balance_cents"], c.cents); });
    EXPECT_EQ(error, c.error);
  }
}

// Kind, code and tax area are trimmed or lowered before checking, so input that differs only in
// case or outer blanks is accepted.
TEST_F(FinanceBookingsTest, SavingCategories) {
  const kit::Json saved = store_.save_category({{"code", " 6100 "},
                                                {"name", "Zinsen"},
                                                {"kind", " Income"},
                                                {"tax_area", "Vermoegensverwaltung"}},
                                               "k");
  EXPECT_EQ(saved["code"], "6100");
  EXPECT_EQ(saved["kind"], "income");
  EXPECT_EQ(saved["tax_area"], "vermoegensverwaltung");
  EXPECT_EQ(saved["active"], true);
  EXPECT_EQ(journal().back()["payload"].dump(),
            R"({"code":"6100","kind":"income","tax_area":"vermoegensverwaltung"})");

  const kit::Json replaced = store_.save_category({{"id", kDonations},
                                                   {"code", "1010"},
                                                   {"name", "Spenden allgemein"},
                                                   {"kind", "income"},
                                                   {"tax_area", "Zweckbetrieb"},
                                                   {"active", false}},
                                                  "k");
  // Only the category with code 6100 adds to the built-in list. Saving under a built-in id
  // replaces that entry at its old position, index 1.
  const kit::Json categories = store_.configuration()["categories"];
  EXPECT_EQ(categories.size(), DEFAULT_CATEGORIES.size() + 1);
  EXPECT_EQ(categories[1], replaced);
  EXPECT_EQ(replaced["tax_area"], "zweckbetrieb");

  struct Case {
    kit::Json values;
    std::string error;
  };
  // Code and name are checked before the kind, and the kind before the tax area; the first three
  // cases carry a second fault to show this. The last one uses a spelled-out label, which is not
  // accepted as a tax area.
  const std::vector<Case> cases = {
      {{{"name", "X"}, {"kind", "x"}}, "Kontonummer und Kategoriename sind erforderlich."},
      {{{"code", "1"}, {"kind", "x"}}, "Kontonummer und Kategoriename sind erforderlich."},
      {{{"code", "1"}, {"name", "X"}, {"kind", "Ausgabe"}, {"tax_area", "x"}},
       "Die Kategorie muss Einnahme oder Ausgabe sein."},
      {{{"code", "1"}, {"name", "X"}, {"kind", "expense"}, {"tax_area", "Ideeller Bereich"}},
       "Der steuerliche Bereich ist ungültig."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(error_of([&] { store_.save_category(c.values, "k"); }), c.error);
  }
}

}  // namespace
}  // namespace kd::records::finance
