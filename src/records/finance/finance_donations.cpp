// Donations, membership fees and the simple donation receipts of the finance journal.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/uuid.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::finance {

namespace {

using common::member;

constexpr const char* kFeeNotFound = "Der Mitgliedsbeitrag wurde nicht gefunden.";
constexpr const char* kDonationNotFound = "Die Spende wurde nicht gefunden.";

// The first category in list order with that code, active or not.
std::string category_with_code(const kit::Json& document, std::string_view code,
                               const char* missing) {
  // Runs before a linked booking is made, so a missing category stops the caller while nothing has
  // been booked.
  const kit::Json& categories = member(document, "categories");
  if (categories.is_array()) {
    for (const kit::Json& category : categories) {
      if (text_field(category, "code") == code) {
        return text_field(category, "id");
      }
    }
  }
  // No match and a categories value that is not a list end the same way, with the message the
  // caller chose.
  throw kit::ValueError(missing);
}

// Returns a reference into the given document, not a copy, so edits through it are part of what
// the caller commits. It must not outlive that document. An unknown id and an entry that is not an
// object both throw the caller's message.
kit::Json& record_or_throw(kit::Json& document, const char* collection, std::string_view id,
                           const char* missing) {
  kit::Json& records = document[collection];
  if (records.is_object()) {
    const auto found = records.find(id);
    if (found != records.end() && found->is_object()) {
      return *found;
    }
  }
  throw kit::ValueError(missing);
}

}  // namespace

// Creates a donation together with its income booking. Both are placed in the same local document
// and reach the store through one commit, so neither is saved without the other.
kit::Json FinanceStore::create_donation(const kit::Json& values, std::string_view actor) {
  const std::string date = _valid_date(member(values, "date"), clock_);
  const std::string donor = _clean_text(member(values, "donor"), 200);
  if (donor.empty()) {
    throw kit::ValueError("Für die Spende wird ein Spendername benötigt.");
  }
  const std::string purpose = _clean_text(member(values, "purpose"), 300);

  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  // Numbered by the year of the donation, not of today. The number is drawn first because the
  // booking needs it as reference and, when no purpose is given, in its description.
  const std::string number = _next_number(document, "donation", "SP", year_of(date));
  const std::string category_id = category_with_code(
      document, "1010", "Es gibt keine Kategorie mit der Kontonummer 1010 für Spenden.");
  // The amount is handed over as it came in. The donation then takes amount_cents from the
  // finished booking, so the two cannot disagree through separate parsing.
  const kit::Json booking = _create_linked_transaction_unlocked(
      document,
      {{"date", date},
       {"kind", "income"},
       {"amount", member(values, "amount")},
       {"description", purpose.empty() ? "Spende " + number : purpose},
       {"account_id", member(values, "account_id")},
       {"category_id", category_id},
       {"counterparty", donor},
       {"reference", number}},
      actor);

  const std::string id = kit::uuid4_hex();
  // transaction_id links to the booking just made. receipt_id stays empty until
  // issue_donation_receipt fills it.
  const kit::Json record = {
      {"id", id},
      {"number", number},
      {"date", date},
      {"donor", donor},
      {"donor_email", _clean_text(member(values, "donor_email"), 200)},
      {"donor_address", _clean_text(member(values, "donor_address"), 500)},
      {"amount_cents", booking["amount_cents"]},
      {"purpose", purpose},
      {"transaction_id", booking["id"]},
      {"receipt_id", ""},
      {"created_by", actor},
      {"created_at", _now(clock_)},
  };
  document["donations"][id] = record;
  _commit_unlocked(document, actor, "donation.created", "donation", id,
                   {{"number", number},
                    {"transaction_id", booking["id"]},
                    {"amount_cents", booking["amount_cents"]}});
  return with_amount(record);
}

// Year 0 lists the donations of all years, here and in the two other listings.
kit::Json FinanceStore::donations(int year) {
  return dated_listing("donations", "date", "date", year);
}

// Records a claim, not a payment: no booking is made, so the fee counts as income only after
// mark_membership_fee_paid.
kit::Json FinanceStore::create_membership_fee(const kit::Json& values, std::string_view actor) {
  const std::string due_date = _valid_date(member(values, "due_date"), clock_);
  const std::string member_id = _clean_text(member(values, "member_id"), 120);
  const std::string member_name = _clean_text(member(values, "member_name"), 200);
  // One of the two is enough; a name without a member_id is accepted, and so is the reverse.
  if (member_id.empty() && member_name.empty()) {
    throw kit::ValueError("Der Mitgliedsbeitrag benötigt ein Mitglied.");
  }
  std::string period = _clean_text(member(values, "period"), 100);
  // Without a period the fee is taken to be for the year in which it falls due: 2024-03-31 gives
  // "2024".
  if (period.empty()) {
    period = due_date.substr(0, 4);
  }

  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const std::string number = _next_number(document, "member_fee", "MB", year_of(due_date));
  // Converted here because there is no booking yet to take the cents from; the later payment is
  // booked from this stored value.
  const std::int64_t amount_cents = _money_to_cents(member(values, "amount"));
  const std::string id = kit::uuid4_hex();
  const kit::Json record = {
      {"id", id},
      {"number", number},
      {"member_id", member_id},
      {"member_name", member_name},
      {"due_date", due_date},
      {"amount_cents", amount_cents},
      {"period", period},
      {"status", "open"},
      {"transaction_id", ""},
      {"created_by", actor},
      {"created_at", _now(clock_)},
      {"paid_by", ""},
      {"paid_at", ""},
  };
  document["membership_fees"][id] = record;
  _commit_unlocked(document, actor, "membership_fee.created", "membership_fee", id,
                   {{"number", number}, {"amount_cents", amount_cents}});
  return with_amount(record);
}

// Turns an open fee into an income booking and links the two in one commit.
kit::Json FinanceStore::mark_membership_fee_paid(std::string_view fee_id, std::string_view actor,
                                                 std::string_view account_id,
                                                 std::string_view payment_date) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  kit::Json& fee = record_or_throw(document, "membership_fees", fee_id, kFeeNotFound);
  // Guards against booking a fee twice. The check and the commit share one holding of the mutex,
  // so two calls cannot both find the fee open.
  if (text_field(fee, "status") != "open") {
    throw kit::ValueError("Der Mitgliedsbeitrag ist bereits abgeschlossen.");
  }
  const std::string category_id = category_with_code(
      document, "1000", "Es gibt keine Kategorie mit der Kontonummer 1000 für Mitgliedsbeiträge.");
  // The amount comes from the stored fee, so a caller cannot pay a different sum; it is turned
  // back into text for the booking. Date and account are passed on as given. The counterparty may
  // be empty, since a fee can be created with a member_id alone.
  const kit::Json booking = _create_linked_transaction_unlocked(
      document,
      {{"date", payment_date},
       {"kind", "income"},
       {"amount", _cents_to_text(stored_cents(fee, "amount_cents"))},
       {"description", "Mitgliedsbeitrag " + value_text(member(fee, "period"))},
       {"account_id", account_id},
       {"category_id", category_id},
       {"counterparty", member(fee, "member_name")},
       {"reference", member(fee, "number")}},
      actor);
  // fee refers into document, so these four assignments are already part of what is committed
  // below.
  fee["status"] = "paid";
  fee["transaction_id"] = booking["id"];
  fee["paid_by"] = actor;
  fee["paid_at"] = _now(clock_);
  const kit::Json record = fee;
  _commit_unlocked(document, actor, "membership_fee.paid", "membership_fee", fee_id,
                   {{"transaction_id", booking["id"]}});
  return with_amount(record);
}

// The year is that of the due date: a fee due 2024-12-31 and paid in January 2025 is listed under
// 2024.
kit::Json FinanceStore::membership_fees(int year) {
  return dated_listing("membership_fees", "due_date", "due_date", year);
}

// Issues at most one receipt per donation: a repeated call finds the first through receipt_id and
// returns it, without a new number or journal line.
kit::Json FinanceStore::issue_donation_receipt(std::string_view donation_id,
                                               std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  kit::Json& donation = record_or_throw(document, "donations", donation_id, kDonationNotFound);
  const kit::Json& issued =
      member(member(document, "receipts"), text_field(donation, "receipt_id"));
  if (issued.is_object()) {
    return with_amount(issued);
  }
  const std::string date = _valid_date(member(donation, "date"), clock_);
  // Uses the year of the donation, so a receipt issued in January 2025 for a gift of December 2024
  // is numbered for 2024. draw_receipt_number draws from the same helper.
  const std::string number = _next_receipt_number(document, year_of(date));
  const std::string id = kit::uuid4_hex();
  // Donor, address, amount and purpose are copied into the receipt, so it keeps its wording if the
  // donation record changes later.
  const kit::Json record = {
      {"id", id},
      {"number", number},
      {"type", "donation"},
      {"donation_id", donation_id},
      {"donor", member(donation, "donor")},
      {"donor_address", member(donation, "donor_address")},
      {"amount_cents", stored_cents(donation, "amount_cents")},
      {"donation_date", date},
      {"purpose", member(donation, "purpose")},
      {"status", "issued"},
      {"issued_by", actor},
      {"issued_at", _now(clock_)},
      {"sent_at", ""},
      {"voided_by", ""},
      {"voided_at", ""},
  };
  // The link back from the donation is what the check for an issued receipt reads, so it has to be
  // in the same commit as the receipt.
  donation["receipt_id"] = id;
  document["receipts"][id] = record;
  _commit_unlocked(document, actor, "donation_receipt.issued", "receipt", id,
                   {{"number", number}, {"donation_id", donation_id}});
  return with_amount(record);
}

// Filters by one date and sorts by another: the receipt for a gift of 2023-12-30 issued on
// 2024-01-05 is listed under 2023, at the place its issue time gives it.
kit::Json FinanceStore::receipts(int year) {
  return dated_listing("receipts", "donation_date", "issued_at", year);
}

// Draws a number without storing a receipt; receipt_id appears only in the journal line. The
// commit comes before the return, so the caller gets no number that has not been recorded.
std::string FinanceStore::draw_receipt_number(std::string_view donation_date,
                                              std::string_view actor, std::string_view receipt_id) {
  const std::string date = _valid_date(std::string(donation_date), clock_);
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const std::string number = _next_receipt_number(document, year_of(date));
  _commit_unlocked(document, actor, "receipt_number.drawn", "fundraising_receipt", receipt_id,
                   {{"number", number}, {"donation_date", date}});
  return number;
}

// Loads under the reading turn and lets go before filtering and sorting, which work on the local
// copy.
kit::Json FinanceStore::dated_listing(const char* collection, const char* year_field,
                                      const char* sort_field, int year) {
  kit::Json document;
  {
    const kit::ReadingTurn lock(mutex_);
    document = _load_unlocked();
  }
  return dated_records(document, collection, year_field, sort_field, year);
}

// Needs no lock, as it reads only the document passed in; the dashboard uses it on one it has
// already loaded.
kit::Json FinanceStore::dated_records(const kit::Json& document, const char* collection,
                                      const char* year_field, const char* sort_field,
                                      int year) const {
  const kit::Json& records = member(document, collection);
  // Keeps the sort key beside the finished form, so the raw record is not needed again while
  // sorting.
  struct Row {
    std::string key;
    kit::Json form;
  };
  std::vector<Row> rows;
  if (records.is_object()) {
    rows.reserve(records.size());
    for (const auto& [id, record] : records.items()) {
      // Entries that are not objects are skipped. With year 0 the date is not read at all;
      // otherwise its first four characters decide, so "2024-03-31" matches 2024.
      if (!record.is_object() ||
          (year != 0 && date_part(text_field(record, year_field), 0, 4) != year)) {
        continue;
      }
      rows.push_back({text_field(record, sort_field), with_amount(record)});
    }
  }
  // Newest first; records with equal keys keep their stored order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.key > b.key; });
  kit::Json result = kit::Json::array();
  for (Row& row : rows) {
    result.push_back(std::move(row.form));
  }
  return result;
}

}  // namespace kd::records::finance
