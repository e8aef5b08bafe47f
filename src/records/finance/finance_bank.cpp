// Bank reconciliation and the import of bank statements in CSV form.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/csv.hpp"
#include "kit/errors.hpp"
#include "kit/money.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::finance {

namespace {

using common::member;

// Bytes in UTF-8, not MiB: what the studio tells its users.
constexpr std::size_t kMaxStatementBytes = 5'000'000;
// Counted in code points and not bytes, so the sample never ends in the middle of an umlaut.
constexpr std::size_t kDialectSampleCharacters = 4096;
// Limits only the error list that import_csv answers; the preview keeps every row.
constexpr std::size_t kMaxImportErrors = 100;

// Part of every preview answer. It holds because StatementRecord is asked only for the columns
// listed below; a new column with an IBAN or an address would make the text untrue.
constexpr const char* kPrivacyNotice =
    "IBAN-, Konto- und Adressfelder werden nicht übernommen. Gespeichert werden nur "
    "Buchungsdaten, Betrag, Gegenpartei, Verwendungszweck und externe Referenz.";
// Filled in before the fingerprint is built. Another wording would change the fingerprint of every
// row without a description, and such rows, once imported, would no longer be recognised.
constexpr const char* kDefaultDescription = "Bankimport";
constexpr const char* kZeroAmount = "Ein Bankumsatz von 0 EUR wird nicht importiert.";
constexpr const char* kDuplicateRow = "Doppelter Bankumsatz";
// Has to equal the message of kit::decimal_text_to_cents letter for letter, because
// statement_balance_cents tells the failures apart by their text.
constexpr const char* kTooLarge = "Der Betrag ist zu groß.";
// The store never had a sentence of its own for this; it says what is expected.
constexpr const char* kBalanceUnreadable =
    "Der Saldo des Kontoauszugs ist keine gültige Zahl (zum Beispiel 1234,56 oder -50).";

// Statement columns after trimming and case folding, tried in this order per field.
constexpr std::array<std::string_view, 3> kDateColumns = {"buchungstag", "datum", "valutadatum"};
// A signed amount. The income and expense columns below are asked only when these give nothing,
// for statements that split the two directions.
constexpr std::array<std::string_view, 3> kAmountColumns = {"umsatz", "betrag", "betrag (eur)"};
constexpr std::array<std::string_view, 2> kIncomeColumns = {"einnahme", "einnahme (eur)"};
constexpr std::array<std::string_view, 2> kExpenseColumns = {"ausgabe", "ausgabe (eur)"};
// Both the umlaut and the "ae" spelling are listed, since case folding does not turn one into the
// other.
constexpr std::array<std::string_view, 6> kCounterpartyColumns = {"gegenpartei",
                                                                  "auftraggeber/empfänger",
                                                                  "auftraggeber/empfaenger",
                                                                  "zahlungspflichtiger",
                                                                  "empfänger",
                                                                  "empfaenger"};
constexpr std::array<std::string_view, 3> kDescriptionColumns = {"verwendungszweck", "buchungstext",
                                                                 "beschreibung"};
constexpr std::array<std::string_view, 3> kReferenceColumns = {"referenz", "kundenreferenz",
                                                               "mandatsreferenz"};

// One data record of a statement, read through its header.
class StatementRecord {
 public:
  // Keeps references only, so the column map and the row must outlive the object; statement_rows
  // creates it just for the one call to preview_row.
  StatementRecord(const std::unordered_map<std::string, std::size_t>& columns,
                  const kit::CsvRow& cells)
      : columns_(columns), cells_(cells) {}

  // The first non-empty trimmed value among the columns, "" when none has one.
  template <std::size_t N>
  std::string first(const std::array<std::string_view, N>& names) const {
    // An empty cell does not end the search: with "buchungstag" blank and "datum" filled, the
    // value of "datum" is returned. A row shorter than the header counts as having no value in the
    // columns it lacks.
    for (const std::string_view name : names) {
      const auto column = columns_.find(std::string(name));
      if (column == columns_.end() || column->second >= cells_.size()) {
        continue;
      }
      const std::string_view value = kit::strip(cells_[column->second]);
      if (!value.empty()) {
        return std::string(value);
      }
    }
    return {};
  }

 private:
  const std::unordered_map<std::string, std::size_t>& columns_;
  const kit::CsvRow& cells_;
};

// Identifies a statement row across imports: account, date, signed cents and the case-folded
// texts, joined by the unit separator.
std::string bank_fingerprint(std::string_view account_id, std::string_view date,
                             std::int64_t signed_cents, std::string_view counterparty,
                             std::string_view description, std::string_view reference) {
  // The separator keeps the field borders apart: "ab" followed by "c" and "a" followed by "bc"
  // would otherwise join to the same text. Field order, separator and folding must stay as they
  // are, since stored bookings carry hashes built this way.
  constexpr char kUnitSeparator = '\x1f';
  std::string joined(account_id);
  joined += kUnitSeparator;
  joined += date;
  joined += kUnitSeparator;
  // The sign stays in, so a payment of 1250 cents and its refund on the same day with the same
  // texts remain two different rows.
  joined += std::to_string(signed_cents);
  joined += kUnitSeparator;
  joined += kit::casefold(counterparty);
  joined += kUnitSeparator;
  joined += kit::casefold(description);
  joined += kUnitSeparator;
  joined += kit::casefold(reference);
  return kit::sha256_hex(joined);
}

// The preview row of one data record; whether it is a duplicate is settled against the store.
kit::Json preview_row(std::int64_t number, const StatementRecord& record,
                      std::string_view account_id) {
  // Date and amount are settled first, and a ValueError from either turns into an invalid row, so
  // one unreadable line does not stop the rest of the statement. Other exceptions pass through and
  // end the reading.
  std::string date;
  std::int64_t cents = 0;
  try {
    date = _parse_bank_date(record.first(kDateColumns));
    std::string amount = record.first(kAmountColumns);
    if (amount.empty()) {
      amount = record.first(kIncomeColumns);
    }
    if (amount.empty()) {
      const std::string expense = record.first(kExpenseColumns);
      // An empty expense gets no minus, so the parser sees an empty text and not a lone "-".
      if (!expense.empty()) {
        amount = "-" + expense;
      }
    }
    cents = _signed_money_to_cents(amount);
    if (cents == 0) {
      throw kit::ValueError(kZeroAmount);
    }
  } catch (const kit::ValueError& error) {
    // An invalid row has neither date, amount nor fingerprint; whoever reads the rows must look at
    // "valid" first.
    return {{"row", number}, {"valid", false}, {"duplicate", false}, {"error", error.what()}};
  }
  // The texts are cleaned before they are hashed, so the fingerprint matches what the booking
  // stores. Changing the numbers passed to _clean_text can change the fingerprints of long texts.
  const std::string counterparty = _clean_text(record.first(kCounterpartyColumns), 200);
  std::string description = _clean_text(record.first(kDescriptionColumns), 500);
  if (description.empty()) {
    description = kDefaultDescription;
  }
  const std::string reference = _clean_text(record.first(kReferenceColumns), 240);
  std::string fingerprint =
      bank_fingerprint(account_id, date, cents, counterparty, description, reference);
  // The direction moves into "kind" and the amount loses its sign: -1250 cents become kind
  // "expense" with amount_cents 1250. Zero was refused above, so the two kinds cover every case.
  const std::int64_t magnitude = cents < 0 ? -cents : cents;
  return {
      {"row", number},
      {"valid", true},
      {"duplicate", false},
      {"date", std::move(date)},
      {"kind", cents > 0 ? "income" : "expense"},
      {"amount", _cents_to_text(magnitude)},
      {"amount_cents", magnitude},
      {"counterparty", counterparty},
      {"description", std::move(description)},
      {"external_reference", reference},
      {"fingerprint", std::move(fingerprint)},
  };
}

// The rows of a statement in file order, read and checked without the store.
kit::Json statement_rows(std::string_view content, std::string_view account_id) {
  // Size and encoding are checked before any parsing; the steps after them split, fold and count
  // the text as UTF-8.
  if (content.size() > kMaxStatementBytes) {
    throw kit::ValueError("Die Bankdatei ist zu groß.");
  }
  if (!kit::is_valid_utf8(content)) {
    throw kit::ValueError(
        "Die Bankdatei ist keine UTF-8-Textdatei. Bitte exportieren Sie den Kontoauszug als "
        "CSV in UTF-8.");
  }
  // A byte order mark left in place would stick to the first header name, and that column would
  // not be found.
  const std::string_view text = kit::without_byte_order_marks(content);
  const std::vector<kit::CsvRow> records = kit::read_csv(text, FinanceStore::_bank_dialect(text));
  // Maps the folded header name to its position. Without any record the map stays empty and so do
  // the rows, which gives a preview with all counts at zero.
  std::unordered_map<std::string, std::size_t> columns;
  if (!records.empty()) {
    const kit::CsvRow& header = records.front();
    for (std::size_t i = 0; i < header.size(); ++i) {
      columns[kit::casefold(kit::strip(header[i]))] = i;  // a later column of one name counts
    }
  }
  kit::Json rows = kit::Json::array();
  // The header is row 1, so the first data record gets number 2, as in a spreadsheet. A header, a
  // record, a blank line and a record give the numbers 2 and 3.
  std::int64_t number = 1;
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i].empty()) {
      continue;  // a blank line is no record and gets no number
    }
    rows.push_back(preview_row(++number, StatementRecord(columns, records[i]), account_id));
  }
  return rows;
}

// The preview: the rows with those marked whose fingerprint a stored booking carries.
kit::Json classified_preview(kit::Json rows, const std::string& account_id,
                             const std::unordered_set<std::string>& stored_fingerprints) {
  // Each row lands in exactly one of the three counts, so they add up to the total. A row repeated
  // inside the file is not marked here: both copies count as ready, and commit_bank_csv drops the
  // second.
  std::int64_t ready = 0;
  std::int64_t duplicates = 0;
  std::int64_t errors = 0;
  for (kit::Json& row : rows) {
    // Validity comes first, because an invalid row has no fingerprint to look up.
    if (!row["valid"].get<bool>()) {
      ++errors;
    } else if (stored_fingerprints.contains(row["fingerprint"].get_ref<const std::string&>())) {
      row["duplicate"] = true;
      ++duplicates;
    } else {
      ++ready;
    }
  }
  // Read before the rows are moved into the answer; afterwards their size would no longer be the
  // count.
  const auto total = static_cast<std::int64_t>(rows.size());
  return {{"rows", std::move(rows)},  {"total", total},   {"ready", ready},
          {"duplicates", duplicates}, {"errors", errors}, {"account_id", account_id},
          {"privacy", kPrivacyNotice}};
}

// Called by preview and commit alike on the document just loaded, since an account can be
// deactivated between the two. An inactive account is refused like an unknown one.
void check_import_account(const kit::Json& document, std::string_view account_id) {
  const kit::Json* account = find_by_id(member(document, "accounts"), account_id);
  if (account == nullptr || !is_active(*account)) {
    throw kit::ValueError("Das ausgewählte Finanzkonto ist ungültig.");
  }
}

// Every non-empty bank fingerprint of the stored bookings, whatever their status.
std::unordered_set<std::string> stored_fingerprints(const kit::Json& document) {
  // Because the status plays no part, a row whose booking was cancelled later stays known and is
  // not imported again while that booking is stored.
  std::unordered_set<std::string> fingerprints;
  const kit::Json& transactions = member(document, "transactions");
  if (transactions.is_object()) {
    fingerprints.reserve(transactions.size());
    for (const auto& [id, record] : transactions.items()) {
      std::string fingerprint = text_field(record, "bank_fingerprint");
      if (!fingerprint.empty()) {
        fingerprints.insert(std::move(fingerprint));
      }
    }
  }
  return fingerprints;
}

// The statement balance: every comma read as a point, nothing else changed.
std::int64_t statement_balance_cents(const kit::Json& value) {
  // "1234,56" becomes "1234.56" and so 123456 cents. Thousands points are not removed: "1.234,56"
  // turns into "1.234.56", which is no decimal number.
  std::string text = common::text_of(value);
  std::replace(text.begin(), text.end(), ',', '.');
  try {
    return kit::decimal_text_to_cents(kit::strip(text), kit::AmountSign::kSigned);
  } catch (const kit::ValueError& error) {
    // Only the message about the size is passed on unchanged; every other parse error is replaced
    // by the sentence with examples.
    if (std::string_view(error.what()) == kTooLarge) {
      throw;
    }
    throw kit::ValueError(kBalanceUnreadable);
  }
}

// Applied before the rows are read, because the account id is part of each fingerprint: an empty
// id and "bank" have to give the same hashes.
std::string account_or_bank(std::string_view account_id) {
  std::string cleaned = _clean_text(std::string(account_id), 80);
  return cleaned.empty() ? std::string("bank") : cleaned;
}

}  // namespace

// Marks one booking as found on a statement. The booking itself is not changed; the state lives in
// a separate record under its own id, so voided records remain beside a later active one.
kit::Json FinanceStore::reconcile_transaction(std::string_view transaction_id,
                                              std::string_view actor,
                                              std::string_view statement_date,
                                              std::string_view reference) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  // A copy, so it stays valid while the reconciliations member of the document is fetched and
  // changed below.
  const kit::Json booking = booking_or_throw(document, transaction_id);
  if (!is_booked_status(text_field(booking, "status"))) {
    throw kit::ValueError("Nur fest gebuchte Vorgänge können abgeglichen werden.");
  }
  kit::Json& reconciliations = document["reconciliations"];
  if (reconciliations.is_object()) {
    // A second call is harmless: it answers the active record unchanged, saves nothing and ignores
    // the date and reference passed this time.
    for (const auto& [id, record] : reconciliations.items()) {
      if (text_field(record, "transaction_id") == transaction_id &&
          text_field(record, "status") == "active") {
        return record;
      }
    }
  }
  // Without a statement date the booking's own date is taken.
  const std::string date = statement_date.empty()
                               ? _valid_date(member(booking, "date"), clock_)
                               : _valid_date(std::string(statement_date), clock_);
  const std::string id = kit::uuid4_hex();
  const std::string cleaned_reference = _clean_text(std::string(reference), 240);
  const kit::Json record = {
      {"id", id},
      {"transaction_id", transaction_id},
      {"account_id", member(booking, "account_id")},
      {"statement_date", date},
      {"reference", cleaned_reference},
      {"status", "active"},
      {"created_by", actor},
      {"created_at", _now(clock_)},
      {"voided_by", ""},
      {"voided_at", ""},
      {"void_reason", ""},
  };
  reconciliations[id] = record;
  _commit_unlocked(document, actor, "transaction.reconciled", "finance_reconciliation", id,
                   {{"transaction_id", transaction_id},
                    {"statement_date", date},
                    {"reference", cleaned_reference}});
  return record;
}

// The record is marked void and kept, with who, when and why. As only an active record blocks a
// new one, the booking can be reconciled again afterwards.
kit::Json FinanceStore::undo_reconciliation(std::string_view transaction_id, std::string_view actor,
                                            std::string_view reason) {
  const std::string cleaned_reason = _clean_text(std::string(reason), 500);
  if (cleaned_reason.empty()) {
    throw kit::ValueError("Für die Aufhebung ist eine Begründung erforderlich.");
  }
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  kit::Json& reconciliations = document["reconciliations"];
  if (reconciliations.is_object()) {
    for (auto& [id, record] : reconciliations.items()) {
      // Records voided in earlier rounds are passed over. The loop may stop at the first active
      // one, since reconcile_transaction adds none while another is active.
      if (text_field(record, "transaction_id") != transaction_id ||
          text_field(record, "status") != "active") {
        continue;
      }
      record["status"] = "void";
      record["voided_by"] = actor;
      record["voided_at"] = _now(clock_);
      record["void_reason"] = cleaned_reason;
      // Copied while the loop's reference is still at hand; the commit gets the whole document,
      // and the answer should not depend on what happens to it there.
      const kit::Json voided = record;
      _commit_unlocked(document, actor, "transaction.reconciliation_voided",
                       "finance_reconciliation", id,
                       {{"transaction_id", transaction_id}, {"reason", cleaned_reason}});
      return voided;
    }
  }
  throw kit::ValueError("Für diese Buchung besteht kein aktiver Abgleich.");
}

// Compares the balance of a statement with the one the ledger gives for the same day. A difference
// is no error but the result: it is stored and answered. Date and balance are checked before the
// lock, so unreadable input fails without loading anything.
kit::Json FinanceStore::reconcile_account_balance(std::string_view account_id,
                                                  std::string_view actor,
                                                  std::string_view statement_date,
                                                  const kit::Json& statement_balance,
                                                  std::string_view reference) {
  const std::string cutoff = _valid_date(std::string(statement_date), clock_);
  const std::int64_t statement_cents = statement_balance_cents(statement_balance);
  const std::string cleaned_reference = _clean_text(std::string(reference), 240);

  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const kit::Json* account = find_by_id(member(document, "accounts"), account_id);
  // Only existence is asked for; unlike an import, the balance check also accepts an inactive
  // account.
  if (account == nullptr) {
    throw kit::ValueError("Das Finanzkonto wurde nicht gefunden.");
  }
  // Starts from the opening balance and adds booked income and subtracts booked expenses. An
  // opening balance of 10000 cents with 5000 income and 2000 expense gives 13000.
  std::int64_t ledger_cents = stored_cents(*account, "opening_balance_cents");
  const kit::Json& transactions = member(document, "transactions");
  if (transactions.is_object()) {
    for (const auto& [id, record] : transactions.items()) {
      // The cutoff day itself counts, as only later dates are skipped. Dates are compared as
      // texts, so they must be stored in a form that sorts by time, year first. Drafts are left
      // out by the status check.
      if (text_field(record, "account_id") != account_id ||
          !is_booked_status(text_field(record, "status")) || text_field(record, "date") > cutoff) {
        continue;
      }
      const std::string kind = text_field(record, "kind");
      const std::int64_t cents = stored_cents(record, "amount_cents");
      // A booking of another kind leaves the balance as it is.
      if (kind == "income") {
        ledger_cents += cents;
      } else if (kind == "expense") {
        ledger_cents -= cents;
      }
    }
  }
  // Positive when the statement shows more than the ledger: 12500 against 13000 gives -500.
  const std::int64_t difference = statement_cents - ledger_cents;
  const std::string id = kit::uuid4_hex();
  kit::Json record = {
      {"id", id},
      {"account_id", account_id},
      {"statement_date", cutoff},
      {"statement_balance_cents", statement_cents},
      {"ledger_balance_cents", ledger_cents},
      {"difference_cents", difference},
      {"reference", cleaned_reference},
      {"created_by", actor},
      {"created_at", _now(clock_)},
  };
  // Each call adds a record of its own, also for the same account and day, so earlier comparisons
  // stay readable.
  document["account_reconciliations"][id] = record;
  _commit_unlocked(
      document, actor, "account.reconciled", "account_reconciliation", id,
      {{"account_id", account_id}, {"statement_date", cutoff}, {"difference_cents", difference}});
  // Added after the commit, so the texts are part of the answer only and the document keeps just
  // the cents.
  record["statement_balance"] = _cents_to_text(statement_cents);
  record["ledger_balance"] = _cents_to_text(ledger_cents);
  record["difference"] = _cents_to_text(difference);
  return record;
}

kit::CsvDialect FinanceStore::_bank_dialect(std::string_view text) {
  // A dialect of its own for each call: ";" and '"' with doubled quotes when nothing fits.
  return kit::detect_csv_dialect(kit::truncate_code_points(text, kDialectSampleCharacters), ";,\t",
                                 kit::CsvDialect{});
}

// Stores nothing. The statement is parsed before the reading turn, and only the set of
// fingerprints leaves it, so the lock is held for the load and not for the parsing.
kit::Json FinanceStore::preview_bank_csv(std::string_view content, std::string_view account_id) {
  const std::string account = account_or_bank(account_id);
  kit::Json rows = statement_rows(content, account);
  std::unordered_set<std::string> fingerprints;
  {
    const kit::ReadingTurn lock(mutex_);
    const kit::Json document = _load_unlocked();
    check_import_account(document, account);
    fingerprints = stored_fingerprints(document);
  }
  return classified_preview(std::move(rows), account, fingerprints);
}

// Reads the statement again and does not rely on an earlier preview, so what gets imported is
// judged by the store as it is now. Invalid and known rows are skipped; the others become bookings
// that share one import id and one time.
kit::Json FinanceStore::commit_bank_csv(std::string_view content, std::string_view actor,
                                        std::string_view account_id) {
  const std::string account = account_or_bank(account_id);
  kit::Json rows = statement_rows(content, account);
  const std::string import_id = kit::uuid4_hex();
  const std::string now = _now(clock_);

  // One holding from the fingerprints to the batch, and one save for drafts and batch: a row in
  // a locked month fails the commit before anything is stored, and a second commit of the same
  // statement sees every fingerprint of the first.
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  check_import_account(document, account);
  // Not const, unlike in the preview: the loop below adds each row it takes.
  std::unordered_set<std::string> fingerprints = stored_fingerprints(document);
  kit::Json preview = classified_preview(std::move(rows), account, fingerprints);
  kit::Json transactions = kit::Json::array();
  kit::Json transaction_ids = kit::Json::array();
  std::vector<JournalEntry> entries;
  for (const kit::Json& row : preview["rows"]) {
    if (!row["valid"].get<bool>() || row["duplicate"].get<bool>()) {
      continue;
    }
    const std::string& fingerprint = row["fingerprint"].get_ref<const std::string&>();
    // insert() reports false for a fingerprint already in the set. Two lines with the same date,
    // amount and texts therefore give one booking, even if the bank meant two payments.
    if (!fingerprints.insert(fingerprint).second) {
      continue;  // the same row again in this file
    }
    // The amount goes in unsigned, with "kind" carrying the direction. The stored bank_fingerprint
    // is what lets the next import recognise the row, and bank_import_id ties the booking to its
    // batch.
    const kit::Json values = {
        {"date", row["date"]},
        {"kind", row["kind"]},
        {"amount", row["amount"]},
        {"description", row["description"]},
        {"account_id", account},
        {"counterparty", row["counterparty"]},
        {"reference", row["external_reference"]},
        {"external_reference", row["external_reference"]},
        {"bank_fingerprint", fingerprint},
        {"bank_import_id", import_id},
    };
    const kit::Json record =
        enter_booking_unlocked(document, check_booking_values(values), values, actor, false, now);
    const std::string id = text_field(record, "id");
    // Journal entries are only gathered here and handed over with the one commit at the end, so no
    // entry is written for a booking that was not saved.
    entries.push_back({"transaction.created",
                       "transaction",
                       id,
                       {{"document_number", record["document_number"]},
                        {"status", record["status"]},
                        {"amount_cents", record["amount_cents"]},
                        {"kind", record["kind"]}}});
    transaction_ids.push_back(id);
    transactions.push_back(public_transaction(record));
  }
  const auto created = static_cast<std::int64_t>(transactions.size());
  // Stored even when nothing was created. Repeats inside the file are in neither the duplicate nor
  // the error count: of five rows with one invalid, one already stored, two alike and one more,
  // the batch says created 2, duplicates 1, errors 1, rows 5.
  kit::Json batch = {
      {"id", import_id},
      {"account_id", account},
      {"created_count", created},
      {"duplicate_count", preview["duplicates"]},
      {"error_count", preview["errors"]},
      {"row_count", preview["total"]},
      {"created_by", actor},
      {"created_at", now},
      {"transaction_ids", std::move(transaction_ids)},
  };
  document["bank_imports"][import_id] = batch;
  entries.push_back({"bank_csv.committed",
                     "bank_import",
                     import_id,
                     {{"account_id", account},
                      {"created_count", created},
                      {"duplicate_count", batch["duplicate_count"]},
                      {"error_count", batch["error_count"]}}});
  _commit_unlocked(document, actor, entries);

  // From here on the batch is only the answer. The document received its copy above, so the
  // bookings and the preview are not stored a second time inside it.
  batch["created"] = created;
  batch["transactions"] = std::move(transactions);
  batch["preview"] = std::move(preview);
  return batch;
}

// A shorter answer over commit_bank_csv, fixed to the account "bank". The bookings are already
// saved when the error list is built.
kit::Json FinanceStore::import_csv(std::string_view content, std::string_view actor) {
  kit::Json result = commit_bank_csv(content, actor, "bank");
  kit::Json errors = kit::Json::array();
  for (const kit::Json& row : result["preview"]["rows"]) {
    // Cuts the list after 100 entries; it has no effect on which rows were imported.
    if (errors.size() == kMaxImportErrors) {
      break;
    }
    // Invalid rows bring their own error text, known ones the fixed sentence; the row numbers are
    // those of the preview, with the header as row 1.
    if (!row["valid"].get<bool>()) {
      errors.push_back({{"row", row["row"]}, {"error", row["error"]}});
    } else if (row["duplicate"].get<bool>()) {
      errors.push_back({{"row", row["row"]}, {"error", kDuplicateRow}});
    }
  }
  return {{"created", result["created"]},
          {"errors", std::move(errors)},
          {"transactions", std::move(result["transactions"])},
          {"import_id", result["id"]}};
}

}  // namespace kd::records::finance
