// Accounts, categories and bookings of the finance journal.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/money.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_tables.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::finance {

namespace {

// Keeps the accounts, categories and bookings of a finance journal inside one JSON document. A
// writing call takes `mutex_`, loads the document, changes that local copy and commits it together
// with a journal entry, so a check that throws on the way leaves the stored state as it was.
// Methods ending in `_unlocked` leave the locking to their caller. A booking starts as a draft or
// directly as booked; drafts may be edited, booked or deleted, while a booked one is corrected by
// a second booking with the opposite kind. The listing works out from such counter bookings which
// entries count as reversed.
constexpr const char* kInvalidKind = "Buchungsart muss Einnahme oder Ausgabe sein.";
constexpr const char* kNoDescription = "Die Buchung benötigt eine Beschreibung.";
// The store never had a sentence of its own for this; it names what is expected.
constexpr const char* kOpeningBalanceNotWhole =
    "Der Anfangsbestand muss ein ganzzahliger Centbetrag sein.";
constexpr const char* kTooLarge = "Der Betrag ist zu groß.";
// Recorded with each voucher that goes together with its deleted draft.
constexpr const char* kDraftDeletedReason = "Buchungsentwurf gelöscht";

using common::member;

// The range is symmetric and includes both limits, so an overdrawn account may start as far below
// zero as another may start above it.
std::int64_t checked_balance(std::int64_t cents) {
  if (cents > kit::kMaxMoneyCents || cents < -kit::kMaxMoneyCents) {
    throw kit::ValueError(kTooLarge);
  }
  return cents;
}

// The opening balance as whole cents: a fraction is cut toward zero, a text must be whole.
std::int64_t opening_balance_cents(const kit::Json& value) {
  // A null counts as an opening balance of zero, and so does a blank text further down.
  if (value.is_null()) {
    return 0;
  }
  // A boolean is refused instead of being read as 0 or 1 cent.
  if (value.is_boolean()) {
    throw kit::ValueError(kOpeningBalanceNotWhole);
  }
  // This test has to come before `is_number_integer`, which is also true for unsigned values. Read
  // as signed, a number above the int64 range would turn negative and could pass the range check.
  if (value.is_number_unsigned()) {
    const auto cents = value.get<std::uint64_t>();
    if (cents > static_cast<std::uint64_t>(kit::kMaxMoneyCents)) {
      throw kit::ValueError(kTooLarge);
    }
    return static_cast<std::int64_t>(cents);
  }
  if (value.is_number_integer()) {
    return checked_balance(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    // The number is already in cents, so 1999.9 becomes 1999 and -1999.9 becomes -1999; nothing is
    // multiplied by 100.
    const double cents = std::trunc(value.get<double>());
    // NaN has to be caught here because every comparison with it is false, so it would slip
    // through the range check below.
    if (!std::isfinite(cents)) {
      throw kit::ValueError(kOpeningBalanceNotWhole);
    }
    // The range is checked while the value is still a double, since casting a double that int64
    // cannot hold is undefined behaviour.
    if (std::fabs(cents) > static_cast<double>(kit::kMaxMoneyCents)) {
      throw kit::ValueError(kTooLarge);
    }
    return static_cast<std::int64_t>(cents);
  }
  if (!value.is_string()) {
    throw kit::ValueError(kOpeningBalanceNotWhole);
  }
  std::string_view text = kit::strip(value.get_ref<const std::string&>());
  if (text.empty()) {
    return 0;
  }
  // The sign is remembered before it is cut off, because the digits are parsed without it.
  const bool negative = text.front() == '-';
  if (text.front() == '-' || text.front() == '+') {
    text.remove_prefix(1);
  }
  // A lone "-" or "+" is empty by now and is refused, as are "12,50" and "1 000": digits are
  // accepted, separators and inner spaces are not.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw kit::ValueError(kOpeningBalanceNotWhole);
  }
  // Leading zeros do not count towards the length. "00012345" gives 3 and leaves five significant
  // digits; "000" finds no other digit, so `min` turns npos into the size and leaves none.
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  // Beyond eleven significant digits the amount is out of range whatever they are.
  if (text.size() - first > 11) {
    throw kit::ValueError(kTooLarge);
  }
  std::int64_t cents = 0;
  // The result needs no check: the text is all digits, with at most eleven significant ones, which
  // int64 holds easily. "-00250" is parsed as 250 and then negated to -250.
  std::from_chars(text.data(), text.data() + text.size(), cents);
  return checked_balance(negative ? -cents : cents);
}

// Returns the normalised keyword, so callers store and compare exactly "income" or "expense". New
// bookings and edited drafts both pass through here.
std::string kind_or_throw(const kit::Json& value) {
  std::string kind = lower_keyword(value);
  if (kind != "income" && kind != "expense") {
    throw kit::ValueError(kInvalidKind);
  }
  return kind;
}

// Puts `record` in place of the list's record with the same id, or appends it.
void replace_or_append(kit::Json& list, const kit::Json& record) {
  // `document["accounts"]` yields null when the key is missing, and a null cannot be searched for
  // a record. Anything that is not an array is replaced by an empty one.
  if (!list.is_array()) {
    list = kit::Json::array();
  }
  const std::string id = text_field(record, "id");
  for (kit::Json& existing : list) {
    if (existing.is_object() && text_field(existing, "id") == id) {
      // The whole record is exchanged, not merged, so a field absent from the new record is lost.
      // The position in the list stays the same.
      existing = record;
      return;
    }
  }
  list.push_back(record);
}

// What a new booking is made of besides the optional texts, which `values` carries.
struct NewBooking {
  std::string number;
  std::string date;
  std::string kind;
  std::int64_t amount_cents = 0;
  std::string description;
  std::string account_id;
  std::string category_id;
  // Decides the status as well as whether `booked_by` and `booked_at` are filled or left empty.
  bool booked = false;
};

// The stored record of a new booking, entered (and booked, when asked) by `actor` at `now`.
kit::Json booking_record(NewBooking booking, const kit::Json& values, std::string_view actor,
                         const std::string& now) {
  // The id is drawn here, so callers read it back from the record to use it as the key in
  // `transactions`. Creation and update carry the same actor and time, and both reversal fields
  // start empty.
  return {
      {"id", kit::uuid4_hex()},
      {"document_number", std::move(booking.number)},
      {"date", std::move(booking.date)},
      {"kind", std::move(booking.kind)},
      {"amount_cents", booking.amount_cents},
      {"currency", "EUR"},
      {"description", std::move(booking.description)},
      {"account_id", std::move(booking.account_id)},
      {"category_id", std::move(booking.category_id)},
      {"project_id", _clean_text(member(values, "project_id"), 120)},
      {"counterparty", _clean_text(member(values, "counterparty"), 200)},
      {"reference", _clean_text(member(values, "reference"), 200)},
      {"receipt_reference", _clean_text(member(values, "receipt_reference"), 500)},
      {"bank_fingerprint", _clean_text(member(values, "bank_fingerprint"), 64)},
      {"bank_import_id", _clean_text(member(values, "bank_import_id"), 80)},
      {"external_reference", _clean_text(member(values, "external_reference"), 240)},
      {"status", booking.booked ? "booked" : "draft"},
      {"reversal_of", ""},
      {"reversed_by", ""},
      {"created_by", actor},
      {"created_at", now},
      {"updated_by", actor},
      {"updated_at", now},
      {"booked_by", booking.booked ? std::string(actor) : std::string()},
      {"booked_at", booking.booked ? now : std::string()},
  };
}

}  // namespace

// The methods that return a single booking pass it through here, so that callers get the form with
// the amount added while the stored record stays untouched.
kit::Json FinanceStore::public_transaction(const kit::Json& record) const {
  return with_amount(record);
}

// Both lists are copied into the result while the local document still exists. The tax areas do
// not come from the document but from the fixed table in the code.
kit::Json FinanceStore::configuration() {
  const kit::ReadingTurn lock(mutex_);
  const kit::Json document = _load_unlocked();
  return {{"accounts", member(document, "accounts")},
          {"categories", member(document, "categories")},
          {"tax_areas", tax_areas_object()}};
}

// Serves for creating and for changing: an empty id gets a fresh one, a known id replaces that
// account, and an unknown id is appended as given. Since the record is replaced whole, the values
// must hold all fields, not just the changed ones.
kit::Json FinanceStore::save_account(const kit::Json& values, std::string_view actor) {
  std::string id = _clean_text(member(values, "id"), 80);
  if (id.empty()) {
    id = kit::uuid4_hex();
  }
  const std::string name = _clean_text(member(values, "name"), 160);
  if (name.empty()) {
    throw kit::ValueError("Das Finanzkonto benötigt einen Namen.");
  }
  std::string iban = _clean_text(member(values, "iban"), 64);
  // Spaces used for grouping are dropped, so the same IBAN is stored alike however it was typed.
  std::erase(iban, ' ');
  const std::int64_t opening = opening_balance_cents(member(values, "opening_balance_cents"));
  // An account saved without the `active` key counts as active; it takes an explicit false value
  // to switch it off.
  const bool active = !has_member(values, "active") || truth_value(member(values, "active"));
  // Any type other than "cash", including a missing or misspelt one, is stored as "bank" without
  // an error.
  const kit::Json record = {
      {"id", id},
      {"name", name},
      {"type", lower_keyword(member(values, "type")) == "cash" ? "cash" : "bank"},
      {"iban", upper_text(iban)},
      {"opening_balance_cents", opening},
      {"active", active},
  };

  // The lock spans load, change and commit. If it were released in between, another writer could
  // save in the meantime and this commit would overwrite that change.
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  replace_or_append(document["accounts"], record);
  // The journal details name the account and its state; the IBAN and the opening balance are left
  // out of them.
  _commit_unlocked(document, actor, "account.saved", "account", id,
                   {{"name", name}, {"active", active}});
  return record;
}

// Follows the same create-or-replace path as `save_account`, but is stricter: kind and tax area
// have no fallback, so an unknown keyword is an error.
kit::Json FinanceStore::save_category(const kit::Json& values, std::string_view actor) {
  std::string id = _clean_text(member(values, "id"), 80);
  if (id.empty()) {
    id = kit::uuid4_hex();
  }
  const std::string code = _clean_text(member(values, "code"), 20);
  const std::string name = _clean_text(member(values, "name"), 160);
  if (code.empty() || name.empty()) {
    throw kit::ValueError("Kontonummer und Kategoriename sind erforderlich.");
  }
  const std::string kind = lower_keyword(member(values, "kind"));
  if (kind != "income" && kind != "expense") {
    throw kit::ValueError("Die Kategorie muss Einnahme oder Ausgabe sein.");
  }
  const std::string tax_area = lower_keyword(member(values, "tax_area"));
  if (!is_tax_area(tax_area)) {
    throw kit::ValueError("Der steuerliche Bereich ist ungültig.");
  }
  const bool active = !has_member(values, "active") || truth_value(member(values, "active"));
  const kit::Json record = {{"id", id},     {"code", code},         {"name", name},
                            {"kind", kind}, {"tax_area", tax_area}, {"active", active}};

  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  replace_or_append(document["categories"], record);
  _commit_unlocked(document, actor, "category.saved", "category", id,
                   {{"code", code}, {"kind", kind}, {"tax_area", tax_area}});
  return record;
}

// Covers the checks that need no document, so they can run before the lock is taken. Account,
// category and period depend on stored data and are checked in `enter_booking_unlocked`. The
// amount is read from `amount` as money, not from `amount_cents`.
FinanceStore::CheckedBooking FinanceStore::check_booking_values(const kit::Json& values) const {
  CheckedBooking booking;
  booking.date = _valid_date(member(values, "date"), clock_);
  booking.kind = kind_or_throw(member(values, "kind"));
  booking.amount_cents = _money_to_cents(member(values, "amount"));
  booking.description = _clean_text(member(values, "description"), 500);
  if (booking.description.empty()) {
    throw kit::ValueError(kNoDescription);
  }
  return booking;
}

// The caller must hold `mutex_`, pass values that went through `check_booking_values`, and commit
// afterwards; here the booking is merely added to the document in memory.
kit::Json FinanceStore::enter_booking_unlocked(kit::Json& document, const CheckedBooking& booking,
                                               const kit::Json& values, std::string_view actor,
                                               bool auto_book, const std::string& now) const {
  std::string account_id = _clean_text(member(values, "account_id"), 80);
  // Without a choice the account with the id "bank" is used. It has to exist and be active like
  // any other, otherwise the booking is refused.
  if (account_id.empty()) {
    account_id = "bank";
  }
  const kit::Json* account = find_by_id(member(document, "accounts"), account_id);
  if (account == nullptr || !is_active(*account)) {
    throw kit::ValueError("Das ausgewählte Finanzkonto ist ungültig.");
  }
  const std::string category_id = _clean_text(member(values, "category_id"), 80);
  // A booking may go without a category. If one is given, it must be active and of the same kind,
  // so an expense cannot land in an income category.
  if (!category_id.empty()) {
    const kit::Json* category = find_by_id(member(document, "categories"), category_id);
    if (category == nullptr || !is_active(*category)) {
      throw kit::ValueError("Die ausgewählte Kategorie ist ungültig.");
    }
    if (text_field(*category, "kind") != booking.kind) {
      throw kit::ValueError("Buchungsart und ausgewählte Kategorie passen nicht zusammen.");
    }
  }
  _assert_period_open(document, booking.date);

  // The number belongs to the year of the booking date, not to the current year: a booking dated
  // 30 December and entered in January is numbered in the old year.
  kit::Json record =
      booking_record({.number = _next_number(document, "document", "KD", year_of(booking.date)),
                      .date = booking.date,
                      .kind = booking.kind,
                      .amount_cents = booking.amount_cents,
                      .description = booking.description,
                      .account_id = account_id,
                      .category_id = category_id,
                      .booked = auto_book},
                     values, actor, now);
  // `transactions` is an object keyed by the booking id. Key and `id` field must stay equal,
  // because deleting goes by the key while the listing goes by the field.
  document["transactions"][text_field(record, "id")] = record;
  return record;
}

// With `auto_book` the booking skips the draft stage and can afterwards be corrected through
// `reverse` alone, not by editing or deleting.
kit::Json FinanceStore::create_transaction(const kit::Json& values, std::string_view actor,
                                           bool auto_book) {
  const CheckedBooking booking = check_booking_values(values);
  const std::string now = _now(clock_);

  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const kit::Json record = enter_booking_unlocked(document, booking, values, actor, auto_book, now);
  _commit_unlocked(document, actor, "transaction.created", "transaction", text_field(record, "id"),
                   {{"document_number", record["document_number"]},
                    {"status", record["status"]},
                    {"amount_cents", booking.amount_cents},
                    {"kind", booking.kind}});
  return public_transaction(record);
}

// Expects a caller that holds the lock and commits the document, so that the booking and the
// caller's own change are saved together. The kind is not checked either: it must arrive as
// lower-case "income" or "expense", the words other methods compare with.
kit::Json FinanceStore::_create_linked_transaction_unlocked(kit::Json& document,
                                                            const kit::Json& values,
                                                            std::string_view actor) {
  // Donations and fee payments book what their own operation has checked: the account, the
  // category and the description are taken as given, and the caller's journal line names it.
  const std::string date = _valid_date(member(values, "date"), clock_);
  std::string number = _next_number(document, "document", "KD", year_of(date));
  const std::int64_t amount_cents = _money_to_cents(member(values, "amount"));
  std::string account_id = _clean_text(member(values, "account_id"), 80);
  if (account_id.empty()) {
    account_id = "bank";
  }
  kit::Json record = booking_record({.number = std::move(number),
                                     .date = date,
                                     .kind = value_text(member(values, "kind")),
                                     .amount_cents = amount_cents,
                                     .description = _clean_text(member(values, "description"), 500),
                                     .account_id = std::move(account_id),
                                     .category_id = _clean_text(member(values, "category_id"), 80),
                                     .booked = true},
                                    values, actor, _now(clock_));
  // Overwrites whatever `booking_record` took from the values, so a linked booking starts without
  // a receipt reference.
  record["receipt_reference"] = "";
  // A locked period has to throw before the record is inserted; the line below is the first to
  // touch `transactions`.
  _assert_period_open(document, date);
  document["transactions"][text_field(record, "id")] = record;
  return record;
}

// Builds the edited record without changing the document; `update_transaction` puts it in place.
// Unlike a new booking, it accepts an inactive account or category, so a draft stays editable
// after its account was switched off.
kit::Json FinanceStore::create_transaction_payload(const kit::Json& document,
                                                   const kit::Json& current,
                                                   const kit::Json& values,
                                                   std::string_view actor) const {
  // A key given in the values wins, even when empty; otherwise the stored value counts.
  const auto pick = [&](std::string_view key) -> const kit::Json& {
    return has_member(values, key) ? member(values, key) : member(current, key);
  };
  const std::string kind = kind_or_throw(pick("kind"));
  const std::string category_id = _clean_text(pick("category_id"), 80);
  if (!category_id.empty()) {
    const kit::Json* category = find_by_id(member(document, "categories"), category_id);
    if (category == nullptr || text_field(*category, "kind") != kind) {
      throw kit::ValueError("Die ausgewählte Kategorie passt nicht zur Buchung.");
    }
  }
  // There is no fallback to "bank" here: an account id given as empty is looked up as it is.
  const std::string account_id = _clean_text(pick("account_id"), 80);
  if (find_by_id(member(document, "accounts"), account_id) == nullptr) {
    throw kit::ValueError("Das Finanzkonto ist ungültig.");
  }
  const std::string description = _clean_text(pick("description"), 500);
  if (description.empty()) {
    throw kit::ValueError(kNoDescription);
  }
  const std::string date = _valid_date(pick("date"), clock_);
  // The values carry money under `amount`, the record carries cents. The stored cents are turned
  // into text and parsed back so that a kept amount passes the same checks as a newly typed one.
  const std::int64_t amount_cents =
      has_member(values, "amount")
          ? _money_to_cents(member(values, "amount"))
          : _money_to_cents(_cents_to_text(stored_cents(current, "amount_cents")));

  // Starting from a copy keeps what an edit must not change: id, status, creation data and the
  // document number, which stays even if the date moves to another year.
  kit::Json record = current;
  record["date"] = date;
  record["kind"] = kind;
  record["amount_cents"] = amount_cents;
  record["description"] = description;
  record["account_id"] = account_id;
  record["category_id"] = category_id;
  record["project_id"] = _clean_text(pick("project_id"), 120);
  record["counterparty"] = _clean_text(pick("counterparty"), 200);
  record["reference"] = _clean_text(pick("reference"), 200);
  record["receipt_reference"] = _clean_text(pick("receipt_reference"), 500);
  record["bank_fingerprint"] = _clean_text(pick("bank_fingerprint"), 64);
  record["bank_import_id"] = _clean_text(pick("bank_import_id"), 80);
  record["external_reference"] = _clean_text(pick("external_reference"), 240);
  record["updated_by"] = actor;
  record["updated_at"] = _now(clock_);
  return record;
}

kit::Json FinanceStore::update_transaction(std::string_view transaction_id, const kit::Json& values,
                                           std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  // This is a reference into the document, so the assignment further down is what changes the
  // stored booking.
  kit::Json& current = booking_or_throw(document, transaction_id);
  if (text_field(current, "status") != "draft") {
    throw kit::ValueError(
        "Nur Entwürfe dürfen bearbeitet werden. Gebuchte Vorgänge werden über eine "
        "Stornobuchung korrigiert.");
  }
  // Both the old and the new date must lie in an open period. The first check stops a draft from
  // being moved out of a locked month, the second from being moved into one.
  _assert_period_open(document, member(current, "date"));
  kit::Json record = create_transaction_payload(document, current, values, actor);
  _assert_period_open(document, member(record, "date"));
  current = record;
  _commit_unlocked(document, actor, "transaction.updated", "transaction", transaction_id,
                   {{"status", "draft"}});
  return public_transaction(record);
}

// The step is one-way: once the status is "booked", `update_transaction` and `delete_draft` refuse
// the booking.
kit::Json FinanceStore::book(std::string_view transaction_id, std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  kit::Json& record = booking_or_throw(document, transaction_id);
  if (text_field(record, "status") != "draft") {
    throw kit::ValueError("Nur ein Entwurf kann fest gebucht werden.");
  }
  _assert_period_open(document, member(record, "date"));
  // The clock is read once, so `booked_at` and `updated_at` are the same moment.
  const std::string now = _now(clock_);
  record["status"] = "booked";
  record["booked_by"] = actor;
  record["booked_at"] = now;
  record["updated_by"] = actor;
  record["updated_at"] = now;
  // `record` points into the document that is about to be committed; the copy keeps the journal
  // details and the result independent of it.
  const kit::Json booked = record;
  _commit_unlocked(document, actor, "transaction.booked", "transaction", transaction_id,
                   {{"document_number", member(booked, "document_number")},
                    {"amount_cents", member(booked, "amount_cents")}});
  return public_transaction(booked);
}

// Removes the booking's attachments from the document whatever their status, and returns copies.
// `delete_draft` still needs these for the journal and for finding the files.
kit::Json FinanceStore::take_attachments_of(kit::Json& document,
                                            std::string_view transaction_id) const {
  kit::Json removed = kit::Json::array();
  kit::Json& attachments = document["attachments"];
  if (!attachments.is_object()) {
    return removed;
  }
  // The keys are gathered first because erasing an entry inside the loop would invalidate the
  // iterator it runs on.
  std::vector<std::string> keys;
  for (const auto& [id, record] : attachments.items()) {
    if (text_field(record, "transaction_id") == transaction_id) {
      kit::Json entry = record;
      // An older or incomplete record may lack its own id; the key stands in, so the journal entry
      // can name the attachment.
      if (!has_member(entry, "id")) {
        entry["id"] = id;
      }
      removed.push_back(std::move(entry));
      keys.push_back(id);
    }
  }
  // A draft has few vouchers, so erasing them one by one stays cheap.
  for (const std::string& key : keys) {
    attachments.erase(key);
  }
  return removed;
}

// Must run after the commit and with the copies from `take_attachments_of`, since the document no
// longer holds the records. A record without a usable path is skipped.
void FinanceStore::remove_attachment_files(const kit::Json& attachments) {
  for (const kit::Json& record : attachments) {
    const std::filesystem::path file = stored_attachment_path(record);
    if (file.empty()) {
      continue;
    }
    try {
      fs_.unlink(file);
    } catch (const std::system_error&) {
      // The record is gone already; a file that stays behind holds no record and blocks nothing.
    }
  }
}

void FinanceStore::delete_draft(std::string_view transaction_id, std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const kit::Json& record = booking_or_throw(document, transaction_id);
  if (text_field(record, "status") != "draft") {
    throw kit::ValueError("Nur ein Buchungsentwurf kann gelöscht werden.");
  }
  _assert_period_open(document, member(record, "date"));
  // `record` refers to the entry erased here and must not be used from this line on.
  document["transactions"].erase(std::string(transaction_id));
  const kit::Json vouchers = take_attachments_of(document, transaction_id);
  // One entry for each attachment and a last one for the draft go into a single commit, so the
  // journal and the document cannot disagree about what was deleted.
  std::vector<JournalEntry> entries;
  for (const kit::Json& voucher : vouchers) {
    entries.push_back({"attachment.draft_deleted",
                       "finance_attachment",
                       text_field(voucher, "id"),
                       {{"transaction_id", transaction_id}, {"reason", kDraftDeletedReason}}});
  }
  entries.push_back({"transaction.draft_deleted", "transaction", std::string(transaction_id),
                     kit::Json::object()});
  _commit_unlocked(document, actor, entries);
  // Files go only once the document no longer names them, so a failed save loses no voucher.
  remove_attachment_files(vouchers);
}

// Leaves the original record as it is, with status "booked", and adds a counter booking that
// points to it through `reversal_of`.
kit::Json FinanceStore::reverse(std::string_view transaction_id, std::string_view actor,
                                std::string_view reason, std::string_view reversal_date) {
  const std::string cleaned_reason = _clean_text(reason, 500);
  if (cleaned_reason.empty()) {
    throw kit::ValueError("Für die Stornierung ist eine Begründung erforderlich.");
  }
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const kit::Json original = booking_or_throw(document, transaction_id);
  if (text_field(original, "status") != "booked") {
    throw kit::ValueError("Nur eine aktive Festbuchung kann storniert werden.");
  }
  // As the original carries no mark of its reversal, searching for a booked entry that points to
  // it is what prevents a second one.
  for (const auto& [id, record] : document["transactions"].items()) {
    if (is_booked_status(text_field(record, "status")) &&
        text_field(record, "reversal_of") == transaction_id) {
      throw kit::ValueError("Für diese Buchung besteht bereits eine Gegenbuchung.");
    }
  }
  const std::string date = _valid_date(std::string(reversal_date), clock_);
  // The period of the reversal date counts, not that of the original, so a booking from a closed
  // month can be reversed in an open one.
  _assert_period_open(document, date);

  const std::string id = kit::uuid4_hex();
  const std::string original_number = text_field(original, "document_number");
  const std::string now = _now(clock_);
  // Account, category, project, counterparty and amount carry over from the copy; the fields that
  // must differ are overwritten below.
  kit::Json counter = original;
  counter["id"] = id;
  counter["document_number"] = _next_number(document, "document", "KD", year_of(date));
  counter["date"] = date;
  // The kind is flipped and the amount keeps its sign: an expense of 4990 cents is met by an
  // income of 4990 cents, and the two add up to zero.
  counter["kind"] = text_field(original, "kind") == "income" ? "expense" : "income";
  counter["description"] = "Storno " + original_number + ": " + cleaned_reason;
  counter["reference"] = original_number;
  counter["status"] = "booked";
  counter["reversal_of"] = transaction_id;
  // The bank fields identify the original's bank movement. If they were copied, two bookings would
  // claim the same movement.
  for (const char* key :
       {"reversed_by", "bank_fingerprint", "bank_import_id", "external_reference"}) {
    counter[key] = "";
  }
  for (const char* key : {"created_by", "updated_by", "booked_by"}) {
    counter[key] = actor;
  }
  for (const char* key : {"created_at", "updated_at", "booked_at"}) {
    counter[key] = now;
  }
  document["transactions"][id] = counter;
  // The journal entry is filed under the original booking; `reversal_id` leads to the counter
  // booking.
  _commit_unlocked(document, actor, "transaction.reversed", "transaction", transaction_id,
                   {{"reversal_id", id}, {"reason", cleaned_reason}, {"reversal_date", date}});
  return public_transaction(counter);
}

kit::Json FinanceStore::list_transactions(int year, int month, std::string_view status,
                                          std::string_view query) {
  // The lock is held just for loading. Filtering and sorting work on this call's own document, so
  // a long listing does not keep writers waiting.
  kit::Json document;
  {
    const kit::ReadingTurn lock(mutex_);
    document = _load_unlocked();
  }
  return listed_transactions(document, year, month, status, query);
}

// Builds three lookup tables first, so each booking finds its reconciliation, counter booking and
// attachment count without another scan. A year or month of 0, an empty status and a blank query
// each mean no filter.
kit::Json FinanceStore::listed_transactions(const kit::Json& document, int year, int month,
                                            std::string_view status, std::string_view query) const {
  const std::string needle = kit::casefold(kit::strip(query));
  const kit::Json& transactions = member(document, "transactions");
  const kit::Json& locks = member(document, "period_locks");
  // The pointers refer into `document`, which must stay unchanged until the records are copied
  // into the forms below.
  std::unordered_map<std::string, const kit::Json*> reconciliation_of;
  std::unordered_map<std::string, std::string> reversed_by;
  std::unordered_map<std::string, std::int64_t> attachment_count;
  const kit::Json& reconciliations = member(document, "reconciliations");
  if (reconciliations.is_object()) {
    for (const auto& [id, record] : reconciliations.items()) {
      if (text_field(record, "status") == "active") {
        reconciliation_of[text_field(record, "transaction_id")] = &record;
      }
    }
  }
  if (transactions.is_object()) {
    // Runs over all bookings, before any filter: a March booking reversed in April shows as
    // reversed even when just March is listed.
    for (const auto& [id, record] : transactions.items()) {
      const std::string reversal_of = text_field(record, "reversal_of");
      if (!reversal_of.empty() && is_booked_status(text_field(record, "status"))) {
        reversed_by[reversal_of] = text_field(record, "id");
      }
    }
  }
  const kit::Json& attachments = member(document, "attachments");
  if (attachments.is_object()) {
    for (const auto& [id, record] : attachments.items()) {
      if (text_field(record, "status") == "active") {
        ++attachment_count[text_field(record, "transaction_id")];
      }
    }
  }

  kit::Json result = kit::Json::array();
  if (!transactions.is_object()) {
    return result;
  }
  // Keeps the sort keys beside the finished form, so sorting need not read them from JSON at each
  // comparison.
  struct Row {
    std::string date;
    std::string number;
    kit::Json form;
  };
  std::vector<Row> rows;
  for (const auto& [key, record] : transactions.items()) {
    if (!record.is_object()) {
      continue;
    }
    std::string date = text_field(record, "date");
    // The positions follow the form year-month-day: "2024-03-15" gives 2024 from position 0 and 3
    // from position 5. A month without a year matches that month in every year. The status is
    // compared as stored, before "reversed" is derived.
    if ((year != 0 && date_part(date, 0, 4) != year) ||
        (month != 0 && date_part(date, 5, 2) != month) ||
        (!status.empty() && text_field(record, "status") != status)) {
      continue;
    }
    if (!needle.empty()) {
      // Both sides are casefolded, so case does not matter. The spaces keep the end of one field
      // from running into the start of the next.
      const std::string haystack = kit::casefold(
          text_field(record, "document_number") + " " + text_field(record, "description") + " " +
          text_field(record, "counterparty") + " " + text_field(record, "reference"));
      if (haystack.find(needle) == std::string::npos) {
        continue;
      }
    }
    const std::string id = text_field(record, "id");
    kit::Json form = public_transaction(record);
    const auto counter = reversed_by.find(id);
    if (counter != reversed_by.end()) {
      // "reversed" exists in the returned form; the stored record keeps its own status.
      form["status"] = "reversed";
      form["reversed_by"] = counter->second;
    } else {
      form["status"] = member(record, "status");
      form["reversed_by"] =
          has_member(record, "reversed_by") ? member(record, "reversed_by") : kit::Json("");
    }
    const auto count = attachment_count.find(id);
    form["attachment_count"] = count == attachment_count.end() ? 0 : count->second;
    const auto reconciliation = reconciliation_of.find(id);
    // Null tells the caller that no active reconciliation exists.
    form["reconciliation"] =
        reconciliation == reconciliation_of.end() ? kit::Json() : *reconciliation->second;
    // Locks are keyed by month, so "2024-03-15" looks for "2024-03". The key's presence is enough,
    // whatever its value; a date too short to name a month counts as unlocked.
    form["period_locked"] =
        locks.is_object() && date.size() >= 7 && locks.contains(date.substr(0, 7));
    std::string number = text_field(record, "document_number");
    rows.push_back({std::move(date), std::move(number), std::move(form)});
  }
  // Newest first; bookings with equal keys keep their stored order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // Comparing the dates as text gives calendar order because they run from year to day with
    // fixed widths. On the same day the higher document number comes first, also compared as text.
    return a.date != b.date ? a.date > b.date : a.number > b.number;
  });
  for (Row& row : rows) {
    result.push_back(std::move(row.form));
  }
  return result;
}

}  // namespace kd::records::finance
