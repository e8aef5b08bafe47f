/*
 * Exercises donations, membership fees and donation receipts on one store, checking returned
 * records against finance.json and the journal. A donation creates its booking at once, while a
 * fee stays open until its payment creates one; both point to it through transaction_id. A receipt
 * is made from a stored donation and takes its number from a counter per donation year, which
 * direct draws share and registered sources can push upwards. Some tests edit the document behind
 * the store's back, which works because the store takes up the changed file on its next call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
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
using test::kToday;

// Derived from the account codes 1010 and 1000, so the tests follow the default categories without
// spelling out their ids.
const std::string kDonationCategory = default_category_id("1010");
const std::string kFeeCategory = default_category_id("1000");

class FinanceDonationsTest : public FinanceStoreTest {
 protected:
  kit::Json donate(const std::string& date, const std::string& amount = "25,00",
                   const std::string& donor = "Erika Berg") {
    return store_.create_donation({{"date", date}, {"donor", donor}, {"amount", amount}}, "kasse");
  }
  // Reads the document afresh, so it shows what was stored and not what the call returned. It
  // serves donations and paid fees alike; an open fee has an empty transaction_id and no booking
  // to find.
  kit::Json booking_of(const kit::Json& record) {
    return read_document()["transactions"][record["transaction_id"].get<std::string>()];
  }
  // Values given replace the defaults key by key. The due date decides the year of the fee's
  // number, so the default yields numbers of 2025.
  kit::Json fee(const kit::Json& values) {
    kit::Json given = {{"due_date", "2025-03-01"}, {"amount", "60"}};
    // fee({}) arrives here as null and not as an empty object, and update() throws on anything but
    // an object.
    if (values.is_object()) {
      given.update(values);
    }
    return store_.create_membership_fee(given, "kasse");
  }
  // The document without one of its default categories, or with it switched off.
  void change_category(const std::string& code, bool remove) {
    kit::Json document = read_document();
    kit::Json kept = kit::Json::array();
    // Each category is a copy, so switching it off does not touch the document until the rebuilt
    // array is put back. The order of the others is kept, which matters because the store picks
    // the first match by code.
    for (kit::Json category : document["categories"]) {
      if (category["code"] == code) {
        if (remove) {
          continue;
        }
        category["active"] = false;
      }
      kept.push_back(category);
    }
    document["categories"] = kept;
    // Goes past the store, so the edit leaves no journal line.
    write_document(document);
  }
  // Keeps the order of the list, so comparing the result checks sorting as well as content.
  std::vector<std::string> numbers_of(const kit::Json& records) {
    std::vector<std::string> numbers;
    for (const kit::Json& record : records) {
      numbers.push_back(record["number"]);
    }
    return numbers;
  }
};

TEST_F(FinanceDonationsTest, TheFirstDonationIsBookedAtOnce) {
  // The input is untidy on purpose: surrounding and repeated spaces, a line break in the address
  // and a euro sign after the amount. The record must hold single spaces and 2500 cents.
  const kit::Json donation =
      store_.create_donation({{"date", "2025-03-10"},
                              {"donor", "  Erika   Berg "},
                              {"amount", "25,00 €"},
                              {"donor_email", "erika@example.org"},
                              {"donor_address", "Hauptstr. 1\n12345 Drellstadt"}},
                             "kasse");
  // Donation and booking count in separate series, SP and KD, each starting at 1 within its year.
  EXPECT_EQ(donation["number"], "SP-2025-00001");
  EXPECT_EQ(donation["donor"], "Erika Berg");
  EXPECT_EQ(donation["donor_address"], "Hauptstr. 1 12345 Drellstadt");
  EXPECT_EQ(donation["amount_cents"], 2500);
  EXPECT_EQ(donation["amount"], "25.00");
  EXPECT_EQ(donation["receipt_id"], "");
  EXPECT_EQ(donation["created_at"], kNow);

  const kit::Json booking = booking_of(donation);
  EXPECT_EQ(booking["document_number"], "KD-2025-00001");
  EXPECT_EQ(booking["status"], "booked");
  EXPECT_EQ(booking["booked_by"], "kasse");
  EXPECT_EQ(booking["kind"], "income");
  EXPECT_EQ(booking["amount_cents"], 2500);
  EXPECT_EQ(booking["category_id"], kDonationCategory);
  EXPECT_EQ(booking["account_id"], "bank");
  EXPECT_EQ(booking["counterparty"], "Erika Berg");
  EXPECT_EQ(booking["reference"], "SP-2025-00001");
  EXPECT_EQ(booking["description"], "Spende SP-2025-00001");

  // The returned record carries a formatted amount next to amount_cents; the stored one holds only
  // the cents. Without the erase the comparison would fail.
  kit::Json stored = donation;
  stored.erase("amount");
  EXPECT_EQ(read_document()["donations"][donation["id"].get<std::string>()], stored);
  // The donation's line names the booking; the booking writes none of its own.
  const std::vector<kit::Json> entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["action"], "donation.created");
  EXPECT_EQ(entries[0]["entity_type"], "donation");
  EXPECT_EQ(entries[0]["payload"], kit::Json({{"number", "SP-2025-00001"},
                                              {"transaction_id", booking["id"]},
                                              {"amount_cents", 2500}}));
}

TEST_F(FinanceDonationsTest, APurposeAndAnAccountAreTakenAsGiven) {
  const kit::Json donation = store_.create_donation({{"donor", "Tom"},
                                                     {"amount", 10},
                                                     {"purpose", "Für  die Katzenstation"},
                                                     {"account_id", "spendenbox"}},
                                                    "kasse");
  // No date was given, so the clock's day is used.
  EXPECT_EQ(donation["date"], kToday);
  EXPECT_EQ(donation["purpose"], "Für die Katzenstation");
  const kit::Json booking = booking_of(donation);
  // A given purpose replaces the default text "Spende SP-..." as the booking's description.
  EXPECT_EQ(booking["description"], "Für die Katzenstation");
  EXPECT_EQ(booking["account_id"], "spendenbox");
}

TEST_F(FinanceDonationsTest, RefusedDonationsLeaveEverythingAsItWas) {
  // Uses up number 1 of both series, so that the donation at the end can show whether a refused
  // one consumed a number.
  donate("2025-02-01");
  lock_month("2025-03");
  // Taken after the month is locked, because the lock itself changes the file.
  const std::string before = kit::read_text_file_or_throw(store_.path());
  struct Case {
    std::string name;
    kit::Json values;
    std::string error;
  };
  // Each case is wrong in one respect only, so the expected message can come from no other check.
  // The locked month is well formed apart from its date falling in March.
  const std::vector<Case> cases = {
      {"no donor",
       {{"date", "2025-02-10"}, {"donor", " "}, {"amount", "5"}},
       "Für die Spende wird ein Spendername benötigt."},
      {"zero",
       {{"date", "2025-02-10"}, {"donor", "Tom"}, {"amount", "0"}},
       "Der Betrag muss größer als 0 sein."},
      {"no amount", {{"date", "2025-02-10"}, {"donor", "Tom"}}, "Der Betrag ist ungültig."},
      {"bad date",
       {{"date", "2025-02-30"}, {"donor", "Tom"}, {"amount", "5"}},
       "Das Buchungsdatum ist ungültig."},
      {"locked month",
       {{"date", "2025-03-10"}, {"donor", "Tom"}, {"amount", "5"}},
       "Der Abrechnungsmonat 2025-03 ist abgeschlossen und gesperrt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { store_.create_donation(c.values, "kasse"); }), c.error);
    // Compares the whole text of the file, which would also reveal a raised counter or a stray
    // booking.
    EXPECT_EQ(kit::read_text_file_or_throw(store_.path()), before);
  }
  // The one line is that of the February donation; neither the lock set by the helper nor a
  // refusal adds another.
  EXPECT_EQ(journal().size(), 1u);
  const kit::Json next = donate("2025-02-11");
  EXPECT_EQ(next["number"], "SP-2025-00002");
  EXPECT_EQ(booking_of(next)["document_number"], "KD-2025-00002");
}

TEST_F(FinanceDonationsTest, TheCategoryIsTheFirstWithItsCodeActiveOrNot) {
  donate("2025-03-01");
  // Switched off but still present: the donation must go to it all the same.
  change_category("1010", false);
  EXPECT_EQ(booking_of(donate("2025-03-02"))["category_id"], kDonationCategory);

  // With the category gone there is nothing to book to, and the donation fails as a whole instead
  // of being stored without a booking.
  change_category("1010", true);
  const std::string before = kit::read_text_file_or_throw(store_.path());
  EXPECT_EQ(error_of([&] { donate("2025-03-03"); }),
            "Es gibt keine Kategorie mit der Kontonummer 1010 für Spenden.");
  EXPECT_EQ(kit::read_text_file_or_throw(store_.path()), before);

  store_.save_category({{"code", "1010"},
                        {"name", "Spenden neu"},
                        {"kind", "income"},
                        {"tax_area", "ideeller_bereich"}},
                       "kasse");
  store_.save_category({{"code", "1010"},
                        {"name", "Spenden später"},
                        {"kind", "income"},
                        {"tax_area", "zweckbetrieb"}},
                       "kasse");
  const kit::Json categories = read_document()["categories"];
  // New categories are appended, so the last two are "Spenden neu" and "Spenden später". The
  // second to last is the first with code 1010 and must win.
  EXPECT_EQ(booking_of(donate("2025-03-04"))["category_id"],
            categories[categories.size() - 2]["id"]);
}

TEST_F(FinanceDonationsTest, DonationsListByYearNewestFirst) {
  donate("2025-03-01", "1", "A");
  donate("2024-12-31", "2", "B");
  donate("2025-03-05", "3", "C");
  donate("2025-03-01", "4", "D");
  // C of 5 March leads with number 2. A and D share 1 March and keep the order of their creation,
  // 1 before 3. B of 2024 comes last, and as numbers count per year it is again number 1.
  EXPECT_EQ(numbers_of(store_.donations()),
            (std::vector<std::string>{"SP-2025-00002", "SP-2025-00001", "SP-2025-00003",
                                      "SP-2024-00001"}));
  const kit::Json of_2024 = store_.donations(2024);
  ASSERT_EQ(of_2024.size(), 1u);
  EXPECT_EQ(of_2024[0]["amount"], "2.00");
  // A year without donations gives an empty array, not an error.
  EXPECT_EQ(store_.donations(2023), kit::Json::array());
}

TEST_F(FinanceDonationsTest, AFeeIsRecordedOpenAndBookedWhenPaid) {
  const kit::Json open = fee({{"member_id", "M-0042"}, {"due_date", "2026-01-15"}});
  // The number takes its year from the due date, 2026, although the clock stands in 2025. The
  // period, not given, falls back to the same year.
  EXPECT_EQ(open["number"], "MB-2026-00001");
  EXPECT_EQ(open["member_id"], "M-0042");
  EXPECT_EQ(open["member_name"], "");
  EXPECT_EQ(open["period"], "2026");
  EXPECT_EQ(open["status"], "open");
  EXPECT_EQ(open["amount"], "60.00");
  EXPECT_EQ(open["transaction_id"], "");
  // An open fee is no income yet, so no booking may exist before the payment.
  EXPECT_EQ(read_document()["transactions"], kit::Json::object());
  EXPECT_EQ(journal().back()["payload"],
            kit::Json({{"number", "MB-2026-00001"}, {"amount_cents", 6000}}));

  // Moves the clock so that paid_at can be told from the time of creation: 12:00 becomes 12:01.
  clock_.advance(std::chrono::minutes(1));
  const std::string id = open["id"];
  const kit::Json paid = store_.mark_membership_fee_paid(id, "schatzmeister", "cash", "2025-03-14");
  EXPECT_EQ(paid["status"], "paid");
  EXPECT_EQ(paid["paid_by"], "schatzmeister");
  EXPECT_EQ(paid["paid_at"], "2025-03-15T12:01:00.123456+00:00");
  const kit::Json booking = booking_of(paid);
  // The booking is numbered by the payment date, 2025, while the fee keeps its number of 2026.
  EXPECT_EQ(booking["document_number"], "KD-2025-00001");
  EXPECT_EQ(booking["date"], "2025-03-14");
  EXPECT_EQ(booking["amount_cents"], 6000);
  EXPECT_EQ(booking["account_id"], "cash");
  EXPECT_EQ(booking["category_id"], kFeeCategory);
  EXPECT_EQ(booking["description"], "Mitgliedsbeitrag 2026");
  // Only a member id was given. The booking does not put the id in place of the missing name.
  EXPECT_EQ(booking["counterparty"], "");
  EXPECT_EQ(booking["reference"], "MB-2026-00001");
  EXPECT_EQ(journal().back()["action"], "membership_fee.paid");
  EXPECT_EQ(journal().back()["payload"], kit::Json({{"transaction_id", booking["id"]}}));

  // Paying twice would book the same money twice, so the second call is refused.
  EXPECT_EQ(error_of([&] { store_.mark_membership_fee_paid(id, "k"); }),
            "Der Mitgliedsbeitrag ist bereits abgeschlossen.");
  EXPECT_EQ(error_of([&] { store_.mark_membership_fee_paid("fehlt", "k"); }),
            "Der Mitgliedsbeitrag wurde nicht gefunden.");
}

TEST_F(FinanceDonationsTest, APaymentNamesTheMemberAndDefaultsToTodayOnTheBank) {
  // A name without a member id is enough to create a fee, and the period may be free text that
  // goes into the booking's description unchanged.
  const std::string id = fee({{"member_name", "Erika Berg"}, {"period", "1. Halbjahr 2025"}})["id"];
  const kit::Json booking = booking_of(store_.mark_membership_fee_paid(id, "k"));
  EXPECT_EQ(booking["counterparty"], "Erika Berg");
  EXPECT_EQ(booking["date"], kToday);
  EXPECT_EQ(booking["account_id"], "bank");
  EXPECT_EQ(booking["description"], "Mitgliedsbeitrag 1. Halbjahr 2025");
}

TEST_F(FinanceDonationsTest, FeesRefuse) {
  EXPECT_EQ(error_of([&] { fee({}); }), "Der Mitgliedsbeitrag benötigt ein Mitglied.");
  EXPECT_EQ(error_of([&] {
              fee({{"member_id", "M-1"}, {"amount", "0"}});
            }),
            "Der Betrag muss größer als 0 sein.");
  // Creating a fee tests no month lock; paying it does.
  const std::string id = fee({{"member_id", "M-1"}})["id"];
  lock_month("2025-03");
  // Due on 1 March, inside the locked month, and accepted. It is number 2 because the two refused
  // fees above took none.
  EXPECT_EQ(fee({{"member_id", "M-2"}})["number"], "MB-2025-00002");
  EXPECT_EQ(error_of([&] { store_.mark_membership_fee_paid(id, "k", "bank", "2025-03-02"); }),
            "Der Abrechnungsmonat 2025-03 ist abgeschlossen und gesperrt.");
  change_category("1000", true);
  // The payment date lies in April, outside the lock, so the call gets as far as looking for the
  // category.
  EXPECT_EQ(error_of([&] { store_.mark_membership_fee_paid(id, "k", "bank", "2025-04-02"); }),
            "Es gibt keine Kategorie mit der Kontonummer 1000 für Mitgliedsbeiträge.");
  // Both refused payments must leave the fee open, so that it can still be paid later.
  EXPECT_EQ(read_document()["membership_fees"][id]["status"], "open");
  EXPECT_EQ(read_document()["transactions"], kit::Json::object());
}

TEST_F(FinanceDonationsTest, FeesListByDueYearLatestFirst) {
  fee({{"member_id", "A"}, {"due_date", "2025-01-31"}});
  fee({{"member_id", "B"}, {"due_date", "2024-06-30"}});
  fee({{"member_id", "C"}, {"due_date", "2025-06-30"}});
  // Sorted by due date and not by creation: C, due in June, comes before A, due in January, and B
  // of 2024 is last.
  EXPECT_EQ(numbers_of(store_.membership_fees()),
            (std::vector<std::string>{"MB-2025-00002", "MB-2025-00001", "MB-2024-00001"}));
  EXPECT_EQ(numbers_of(store_.membership_fees(2024)), (std::vector<std::string>{"MB-2024-00001"}));
}

TEST_F(FinanceDonationsTest, AReceiptIsIssuedOnce) {
  kit::Json values = {{"date", "2024-12-30"},
                      {"donor", "Erika Berg"},
                      {"donor_address", "Hauptstr. 1"},
                      {"purpose", "Futter"},
                      {"amount", "50"}};
  const std::string donation_id = store_.create_donation(values, "kasse")["id"];
  // Separates the time of issue from that of the donation: issued_at ends in 12:00:30.
  clock_.advance(std::chrono::seconds(30));
  const kit::Json receipt = store_.issue_donation_receipt(donation_id, "vorstand");
  // Numbered by the year of the donation, 2024, although it is issued in 2025.
  EXPECT_EQ(receipt["number"], "ZB-2024-00001");
  EXPECT_EQ(receipt["type"], "donation");
  EXPECT_EQ(receipt["donation_id"], donation_id);
  EXPECT_EQ(receipt["donor"], "Erika Berg");
  EXPECT_EQ(receipt["donor_address"], "Hauptstr. 1");
  EXPECT_EQ(receipt["amount_cents"], 5000);
  EXPECT_EQ(receipt["amount"], "50.00");
  EXPECT_EQ(receipt["donation_date"], "2024-12-30");
  EXPECT_EQ(receipt["purpose"], "Futter");
  EXPECT_EQ(receipt["status"], "issued");
  EXPECT_EQ(receipt["issued_by"], "vorstand");
  EXPECT_EQ(receipt["issued_at"], "2025-03-15T12:00:30.123456+00:00");
  EXPECT_EQ(receipt["sent_at"], "");
  // The link runs both ways: the receipt names its donation, and the donation's receipt_id is what
  // marks it as already receipted.
  EXPECT_EQ(read_document()["donations"][donation_id]["receipt_id"], receipt["id"]);
  const kit::Json entry = journal().back();
  EXPECT_EQ(entry["action"], "donation_receipt.issued");
  EXPECT_EQ(entry["entity_type"], "receipt");
  EXPECT_EQ(entry["entity_id"], receipt["id"]);
  EXPECT_EQ(entry["payload"],
            kit::Json({{"number", "ZB-2024-00001"}, {"donation_id", donation_id}}));

  const std::size_t lines = journal().size();
  // Asking again returns the first receipt, still issued by "vorstand", and writes no journal
  // line. A repeated call therefore needs no check beforehand.
  EXPECT_EQ(store_.issue_donation_receipt(donation_id, "jemand"), receipt);
  EXPECT_EQ(journal().size(), lines);
  EXPECT_EQ(error_of([&] { store_.issue_donation_receipt("fehlt", "k"); }),
            "Die Spende wurde nicht gefunden.");

  // Receipts test no month lock.
  const std::string second = store_.create_donation(
      {{"date", "2024-12-31"}, {"donor", "Tom"}, {"amount", "5"}}, "kasse")["id"];
  // Locked only after the donation is stored, since a donation dated in a locked month would be
  // refused.
  lock_month("2024-12");
  // Gives the second receipt a later issued_at than the first, so the expected order, newest
  // first, does not depend on equal times.
  clock_.advance(std::chrono::seconds(30));
  EXPECT_EQ(store_.issue_donation_receipt(second, "v")["number"], "ZB-2024-00002");
  const kit::Json listed = store_.receipts(2024);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["number"], "ZB-2024-00002");
  EXPECT_EQ(listed[1]["number"], "ZB-2024-00001");
  // Both were issued in 2025 by the clock, yet that year is empty: receipts are listed by the year
  // of the donation.
  EXPECT_EQ(store_.receipts(2025), kit::Json::array());
}

TEST_F(FinanceDonationsTest, ReceiptNumbersComeAboveEveryRegisteredCounter) {
  // Declared before the registration, because the source writes to it by reference for as long as
  // it is registered.
  std::vector<int> asked;
  ReceiptCounterRegistration registration =
      store_.register_receipt_counter_source([&](int year) -> std::int64_t {
        asked.push_back(year);
        return year == 2025 ? 7 : 0;
      });
  const std::string of_2025 = donate("2025-03-01")["id"];
  const std::string of_2024 = donate("2024-05-01")["id"];
  // The source reports 7 for 2025 and nothing is stored yet, so the next number is 8. For 2024 it
  // reports 0, which gives 1.
  EXPECT_EQ(store_.issue_donation_receipt(of_2025, "v")["number"], "ZB-2025-00008");
  EXPECT_EQ(store_.issue_donation_receipt(of_2024, "v")["number"], "ZB-2024-00001");
  // The source is asked once per receipt, with the year of the donation.
  EXPECT_EQ(asked, (std::vector<int>{2025, 2024}));
  EXPECT_EQ(read_document()["sequences"]["receipt"], kit::Json({{"2025", 8}, {"2024", 1}}));

  // The fundraising approval draws from the same counter and stores it at once.
  EXPECT_EQ(store_.draw_receipt_number("2025-02-20", "vorstand", "f1"), "ZB-2025-00009");
  EXPECT_EQ(read_document()["sequences"]["receipt"]["2025"], 9);
  const kit::Json entry = journal().back();
  EXPECT_EQ(entry["action"], "receipt_number.drawn");
  EXPECT_EQ(entry["entity_type"], "fundraising_receipt");
  EXPECT_EQ(entry["entity_id"], "f1");
  EXPECT_EQ(entry["payload"],
            kit::Json({{"number", "ZB-2025-00009"}, {"donation_date", "2025-02-20"}}));

  // A second source further ahead wins; once both are gone the stored counter goes on.
  ReceiptCounterRegistration ahead =
      store_.register_receipt_counter_source([](int) -> std::int64_t { return 20; });
  // The highest of the stored 9 and the reported 7 and 20 is 20, hence 21.
  EXPECT_EQ(store_.draw_receipt_number("2025-01-02", "v", "f2"), "ZB-2025-00021");
  // Two ways to end a registration: reset() on the handle, or assigning an empty handle over it.
  registration.reset();
  ahead = ReceiptCounterRegistration();
  EXPECT_EQ(store_.draw_receipt_number("2025-01-03", "v", "f3"), "ZB-2025-00022");
  // Not asked once it is gone.
  EXPECT_EQ(asked.size(), 4u);

  EXPECT_EQ(error_of([&] { store_.draw_receipt_number("2025-13-01", "v", "f4"); }),
            "Das Buchungsdatum ist ungültig.");
  EXPECT_EQ(store_.journal_status()["valid"], true);
}

TEST_F(FinanceDonationsTest, AFailingCounterSourceFailsTheDraw) {
  const std::string id = donate("2025-03-01")["id"];
  ReceiptCounterRegistration registration =
      store_.register_receipt_counter_source([](int) -> std::int64_t {
        throw kit::ValueError("Die Spenden- und Fördermittelakte ist beschädigt.");
      });
  const std::string before = kit::read_text_file_or_throw(store_.path());
  // The source's own error reaches the caller. Going on without its counter could give out a
  // number already used elsewhere.
  EXPECT_EQ(error_of([&] { store_.issue_donation_receipt(id, "v"); }),
            "Die Spenden- und Fördermittelakte ist beschädigt.");
  EXPECT_EQ(kit::read_text_file_or_throw(store_.path()), before);
}

TEST_F(FinanceDonationsTest, ARegistrationMayOutliveItsStore) {
  ReceiptCounterRegistration registration;
  {
    FinanceStore other(root(), clock_);
    registration = other.register_receipt_counter_source([](int) -> std::int64_t { return 1; });
  }
  // The store was destroyed at the end of the inner block, so giving up the registration must not
  // reach into it. The test passes if this line returns normally.
  registration.reset();
}

TEST_F(FinanceDonationsTest, ConcurrentReceiptsNeverShareANumber) {
  // The donations are copies of one, put in place by hand: only the receipts are under test.
  const kit::Json donation = donate("2025-03-01", "1");
  kit::Json document = read_document();
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    kit::Json copy = donation;
    // The stored form has no formatted amount. The copies keep the empty receipt_id, so each still
    // awaits its receipt.
    copy.erase("amount");
    copy["id"] = "d" + std::to_string(i);
    document["donations"][copy["id"].get<std::string>()] = copy;
    ids.push_back(copy["id"]);
  }
  write_document(document);
  // Each vector is filled by one thread only and read after both joins, so they need no lock.
  std::vector<std::string> forward;
  std::vector<std::string> backward;
  std::vector<std::string> drawn;
  std::thread first([&] {
    for (const std::string& id : ids) {
      forward.push_back(store_.issue_donation_receipt(id, "a")["number"]);
    }
  });
  // Runs through the same ids from the other end. Each donation is asked for twice, and whichever
  // thread comes second must be handed the existing receipt.
  std::thread second([&] {
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
      backward.push_back(store_.issue_donation_receipt(*id, "b")["number"]);
      // True at 5, 10 and so on up to 50, which makes ten direct draws between the receipts.
      if (backward.size() % 5 == 0) {
        drawn.push_back(store_.draw_receipt_number("2025-03-01", "b", "f"));
      }
    }
  });
  first.join();
  second.join();

  const std::set<std::string> receipts(forward.begin(), forward.end());
  // Fifty different numbers for fifty donations: no two receipts share one.
  EXPECT_EQ(receipts.size(), 50u);
  EXPECT_EQ(std::set<std::string>(backward.begin(), backward.end()), receipts);
  std::set<std::string> all = receipts;
  all.insert(drawn.begin(), drawn.end());
  EXPECT_EQ(all.size(), 60u);
  // 60 different numbers with 60 as the highest leave no gap, so a repeated request consumed none.
  // The zero padding makes text order equal numeric order here.
  EXPECT_EQ(*all.rbegin(), "ZB-2025-00060");
  // The donation the copies were made from gets no receipt, and direct draws store none, so only
  // the fifty remain.
  EXPECT_EQ(read_document()["receipts"].size(), 50u);
  EXPECT_EQ(store_.journal_status()["valid"], true);
}

}  // namespace
}  // namespace kd::records::finance
