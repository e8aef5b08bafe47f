// Month close, the technical audit report and the year dashboard of the finance journal. Apart
// from the month locks they keep nothing: every figure comes from the document on each call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kit/errors.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_tables.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::finance {

namespace {

using common::member;

// Goes out with each audit report under "notice", whether the report passed or not.
constexpr const char* kAuditNotice =
    "Technischer Prüfbericht für Vereinsbuchhaltung und Steuerberatung. Er ersetzt keine "
    "fachliche Steuer- oder GoBD-Prüfung.";

// The counting rules shared by the close, the audit and the dashboard, over listed bookings.
bool is_active_booking(const kit::Json& listed) {
  // Which statuses count as booked is left to is_booked_status, so the close, the audit and the
  // dashboard all follow a change there together.
  return is_booked_status(text_field(listed, "status"));
}

// Either proof is enough: an expense with no attachment but a receipt_reference of "R-12" is not
// reported. stored_cents serves here as a plain integer reader, since attachment_count is a number
// of files and not money.
bool lacks_voucher(const kit::Json& listed) {
  return is_active_booking(listed) && text_field(listed, "kind") == "expense" &&
         stored_cents(listed, "attachment_count") == 0 &&
         text_field(listed, "receipt_reference").empty();
}

// Only the default bank account is matched against statements.
bool is_unreconciled(const kit::Json& listed) {
  // Whatever non-null value stands in "reconciliation" counts as matched; its content is not
  // looked at.
  return is_active_booking(listed) && text_field(listed, "account_id") == "bank" &&
         member(listed, "reconciliation").is_null();
}

// The totals of one listing. Drafts are counted apart from active, and the two money sums hold
// positive and negative sides separately, so the balance is left to the caller.
struct MonthFigures {
  std::int64_t active = 0;
  std::int64_t drafts = 0;
  std::int64_t missing_vouchers = 0;
  std::int64_t unreconciled = 0;
  std::int64_t income_cents = 0;
  std::int64_t expense_cents = 0;
};

// Adds up a listing in one pass. A booked entry whose kind is neither income nor expense raises
// active but changes neither sum, so active can be higher than the number of entries behind the
// two amounts.
MonthFigures figures_of(const kit::Json& listed_bookings) {
  MonthFigures figures;
  for (const kit::Json& listed : listed_bookings) {
    // Has to stand before the filter below, which would otherwise skip an entry that is a draft
    // and not booked.
    if (text_field(listed, "status") == "draft") {
      ++figures.drafts;
    }
    if (!is_active_booking(listed)) {
      continue;
    }
    ++figures.active;
    figures.missing_vouchers += lacks_voucher(listed) ? 1 : 0;
    figures.unreconciled += is_unreconciled(listed) ? 1 : 0;
    const std::string kind = text_field(listed, "kind");
    if (kind == "income") {
      figures.income_cents += stored_cents(listed, "amount_cents");
    } else if (kind == "expense") {
      figures.expense_cents += stored_cents(listed, "amount_cents");
    }
  }
  return figures;
}

// Takes the same predicates that figures_of uses, so the ids in an audit issue follow the counting
// rules of the close. The ids keep the order of the listing, and the size of the result doubles as
// the count in the message.
kit::Json ids_where(const kit::Json& listed_bookings, bool (*rule)(const kit::Json&)) {
  kit::Json ids = kit::Json::array();
  for (const kit::Json& listed : listed_bookings) {
    if (rule(listed)) {
      ids.push_back(member(listed, "id"));
    }
  }
  return ids;
}

// Use "blocker" or "warning" as severity: audit_report_of counts everything that is not "blocker"
// as a warning.
kit::Json issue(const char* severity, const char* code, std::string message) {
  return {{"severity", severity}, {"code", code}, {"message", std::move(message)}};
}

// Expects a list of strings, since get<std::string> throws on another type. The separator goes in
// only once there is text before it, so two entries "a" and "b" with " " give "a b", and an empty
// list gives an empty string.
std::string joined(const kit::Json& texts, std::string_view separator) {
  std::string result;
  for (const kit::Json& text : texts) {
    if (!result.empty()) {
      result += separator;
    }
    result += text.get<std::string>();
  }
  return result;
}

// The index in TAX_AREAS of a category's area; ideeller_bereich for none or an unknown one.
std::size_t tax_area_index(std::string_view key) {
  for (std::size_t i = 0; i < TAX_AREAS.size(); ++i) {
    if (TAX_AREAS[i].key == key) {
      return i;
    }
  }
  // The fallback is a position, not a key: it holds only while ideeller_bereich is the first entry
  // of TAX_AREAS. The dashboard uses the same 0 for bookings of an unknown category.
  return 0;
}

}  // namespace

// Expects a period already normalized by _valid_period, because the month is cut out by position:
// "2024-03" gives year 2024 and, from two characters at offset 5, month 3.
kit::Json FinanceStore::month_listing(const kit::Json& document, const std::string& period) const {
  return listed_transactions(document, year_of(period), date_part(period, 5, 2));
}

// Works only on what it is given and takes no lock, so the public preview and lock_period, which
// already holds the mutex, judge a month by the same rules. The bookings must be the listing of
// that same period.
kit::Json FinanceStore::close_preview_of(const kit::Json& document, const kit::Json& journal,
                                         const kit::Json& bookings,
                                         const std::string& period) const {
  const MonthFigures figures = figures_of(bookings);

  // Stays null in the result when the month is not locked; otherwise it becomes a copy of the
  // stored lock record.
  kit::Json lock;
  bool locked = false;
  const kit::Json& locks = member(document, "period_locks");
  if (locks.is_object()) {
    const auto found = locks.find(period);
    if (found != locks.end()) {
      locked = true;
      lock = *found;
    }
  }
  // Blockers stop the close. There are two: open drafts, whose figures are not in the sums yet,
  // and a journal that does not report itself as valid.
  kit::Json blockers = kit::Json::array();
  if (figures.drafts > 0) {
    blockers.push_back(std::to_string(figures.drafts) +
                       " Buchungsentwurf/-entwürfe sind noch offen.");
  }
  if (!truth_value(member(journal, "valid"))) {
    blockers.push_back("Die Finanz-Journalkette ist nicht gültig.");
  }
  // Warnings are shown but have no part in can_lock, so a month with missing vouchers or unmatched
  // bank bookings can still be closed.
  kit::Json warnings = kit::Json::array();
  if (figures.missing_vouchers > 0) {
    warnings.push_back(std::to_string(figures.missing_vouchers) + " Ausgabe(n) ohne Belegdatei.");
  }
  if (figures.unreconciled > 0) {
    warnings.push_back(std::to_string(figures.unreconciled) + " Bankbuchung(en) ohne Abgleich.");
  }
  // May be negative: 5000 cents of income and 7500 of expense give -2500.
  const std::int64_t balance = figures.income_cents - figures.expense_cents;
  // Worked out before the return statement moves blockers away. A month that is already locked
  // also gives false, even with an empty blocker list.
  const bool can_lock = blockers.empty() && !locked;
  return {
      {"period", period},
      {"locked", locked},
      {"lock", std::move(lock)},
      {"transaction_count", figures.active},
      {"draft_count", figures.drafts},
      {"missing_attachment_count", figures.missing_vouchers},
      {"unreconciled_count", figures.unreconciled},
      {"income_cents", figures.income_cents},
      {"income", _cents_to_text(figures.income_cents)},
      {"expense_cents", figures.expense_cents},
      {"expense", _cents_to_text(figures.expense_cents)},
      {"balance_cents", balance},
      {"balance", _cents_to_text(balance)},
      {"blockers", std::move(blockers)},
      {"warnings", std::move(warnings)},
      {"can_lock", can_lock},
      {"journal", journal},
  };
}

// For display only. Nothing is held after it returns, so lock_period does not rely on this answer
// and computes its own preview.
kit::Json FinanceStore::period_close_preview(std::string_view period) {
  const std::string normalized = _valid_period(std::string(period));
  const auto [document, journal] = read_books();
  return close_preview_of(document, journal, month_listing(document, normalized), normalized);
}

// Closes a month by storing a record under its period and writing a journal line in the same
// commit. Input is normalized before the mutex is taken; load, check, change and commit then run
// under one holding.
kit::Json FinanceStore::lock_period(std::string_view period, std::string_view actor,
                                    std::string_view note) {
  const std::string normalized = _valid_period(std::string(period));
  const std::string cleaned_note = _clean_text(std::string(note), 500);
  // One holding from the preview to the journal line: nothing in the month and no journal line
  // can change in between, so the recorded hash is the one just before the lock's own line.
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const kit::Json journal = journal_status_unlocked(document);
  const kit::Json preview =
      close_preview_of(document, journal, month_listing(document, normalized), normalized);
  // Locking a locked month is no error and changes nothing: the first record comes back with its
  // own note, actor and time, and no journal line is written.
  if (preview["locked"].get<bool>()) {
    return preview["lock"];
  }
  // Only blockers are refused here, all of them in one message. Warnings pass and live on as
  // counts in the summary.
  if (!preview["blockers"].empty()) {
    throw kit::ValueError("Der Monat kann noch nicht abgeschlossen werden: " +
                          joined(preview["blockers"], " "));
  }
  // Freezes the figures as they were at closing, both in the lock record and in the journal line.
  // The draft count is left out because it is 0 here: one draft would have been a blocker.
  const kit::Json summary = {
      {"transaction_count", preview["transaction_count"]},
      {"income_cents", preview["income_cents"]},
      {"expense_cents", preview["expense_cents"]},
      {"balance_cents", preview["balance_cents"]},
      {"missing_attachment_count", preview["missing_attachment_count"]},
      {"unreconciled_count", preview["unreconciled_count"]},
  };
  // journal_hash ties the lock to the state of the chain that was checked above, so it has to come
  // from the status read before the commit.
  const kit::Json record = {
      {"period", normalized},
      {"status", "locked"},
      {"note", cleaned_note},
      {"summary", summary},
      {"journal_hash", journal["last_hash"]},
      {"locked_by", actor},
      {"locked_at", _now(clock_)},
  };
  // The key must be the normalized period, since close_preview_of and unlock_period find the lock
  // by exactly that text.
  document["period_locks"][normalized] = record;
  _commit_unlocked(
      document, actor, "period.locked", "finance_period", normalized,
      {{"summary", summary}, {"note", cleaned_note}, {"journal_hash", journal["last_hash"]}});
  return record;
}

// Removes the lock of a month and keeps its record in the journal. Unlike lock_period, a repeated
// call is an error, because the month is then no longer locked.
kit::Json FinanceStore::unlock_period(std::string_view period, std::string_view actor,
                                      std::string_view reason) {
  const std::string normalized = _valid_period(std::string(period));
  const std::string cleaned_reason = _clean_text(std::string(reason), 500);
  // Tested after cleaning, so a reason that cleans down to nothing is refused as well.
  if (cleaned_reason.empty()) {
    throw kit::ValueError("Für die Entsperrung ist eine Begründung erforderlich.");
  }
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  // Asking for a missing key adds a null member, but only to the local document; the check below
  // then throws before a commit could store it.
  kit::Json& locks = document["period_locks"];
  const auto found = locks.is_object() ? locks.find(normalized) : locks.end();
  if (!locks.is_object() || found == locks.end()) {
    throw kit::ValueError("Der Abrechnungsmonat ist nicht gesperrt.");
  }
  // Must be a copy taken before erase, which makes the iterator invalid. It goes into the journal
  // line, so the closing figures outlive the lock itself.
  const kit::Json previous = *found;
  locks.erase(found);
  _commit_unlocked(document, actor, "period.unlocked", "finance_period", normalized,
                   {{"reason", cleaned_reason}, {"previous_lock", previous}});
  return {{"period", normalized},
          {"unlocked", true},
          {"reason", cleaned_reason},
          {"unlocked_by", actor},
          {"unlocked_at", _now(clock_)}};
}

// Collects issues from two scopes: vouchers and bank matching are judged on the given bookings,
// orphans and double fingerprints on the whole document. A report for one month can therefore fail
// because of a record from another year.
kit::Json FinanceStore::audit_report_of(const kit::Json& document, const kit::Json& journal,
                                        const kit::Json& bookings, int year,
                                        const std::string& period) const {
  kit::Json issues = kit::Json::array();
  if (!truth_value(member(journal, "valid"))) {
    issues.push_back(
        issue("blocker", "journal.invalid", "Die verkettete Finanz-Journalkette ist ungültig."));
  }
  // The list is built once and serves as both count and detail. Its size has to be in the message
  // before the list is moved into the entry.
  kit::Json missing = ids_where(bookings, lacks_voucher);
  if (!missing.empty()) {
    kit::Json entry =
        issue("warning", "attachment.missing",
              std::to_string(missing.size()) + " gebuchte Ausgabe(n) besitzen noch keinen Beleg.");
    entry["transaction_ids"] = std::move(missing);
    issues.push_back(std::move(entry));
  }
  kit::Json unreconciled = ids_where(bookings, is_unreconciled);
  if (!unreconciled.empty()) {
    kit::Json entry =
        issue("warning", "bank.unreconciled",
              std::to_string(unreconciled.size()) +
                  " Bankbuchung(en) sind noch nicht mit einem Kontoauszug abgeglichen.");
    entry["transaction_ids"] = std::move(unreconciled);
    issues.push_back(std::move(entry));
  }

  // The whole document, whatever year or month is selected.
  const kit::Json& transactions = member(document, "transactions");
  // One pass over the transactions fills both containers: the ids must be complete before the
  // attachments are checked, as an attachment may point to a booking of whatever year.
  std::unordered_set<std::string> transaction_ids;
  std::unordered_map<std::string, int> fingerprint_uses;
  if (transactions.is_object()) {
    transaction_ids.reserve(transactions.size());
    for (const auto& [id, record] : transactions.items()) {
      transaction_ids.insert(id);
      const std::string fingerprint = text_field(record, "bank_fingerprint");
      // Without this test, bookings that have no bank fingerprint would all share the empty key
      // and be reported as duplicates of each other.
      if (!fingerprint.empty()) {
        ++fingerprint_uses[fingerprint];
      }
    }
  }
  kit::Json orphans = kit::Json::array();
  const kit::Json& attachments = member(document, "attachments");
  if (attachments.is_object()) {
    for (const auto& [id, record] : attachments.items()) {
      // An orphan is an attachment whose transaction_id is not a key in transactions. The status
      // of an existing booking plays no part.
      if (!transaction_ids.contains(text_field(record, "transaction_id"))) {
        orphans.push_back(id);
      }
    }
  }
  if (!orphans.empty()) {
    kit::Json entry =
        issue("blocker", "attachment.orphan",
              std::to_string(orphans.size()) + " Belegzuordnung(en) verweisen auf keine Buchung.");
    entry["attachment_ids"] = std::move(orphans);
    issues.push_back(std::move(entry));
  }
  // Counts fingerprints, not bookings: with A used three times, B twice and C once the result is
  // 2.
  std::size_t duplicates = 0;
  for (const auto& [fingerprint, uses] : fingerprint_uses) {
    duplicates += uses > 1 ? 1 : 0;
  }
  if (duplicates > 0) {
    issues.push_back(issue(
        "blocker", "bank.duplicate",
        std::to_string(duplicates) + " Bankumsatz-Fingerprint(s) sind mehrfach gespeichert."));
  }

  // Counted from the finished list, so a new check only has to add its issue with the right
  // severity to take part in "passed".
  std::int64_t blockers = 0;
  std::int64_t warnings = 0;
  for (const kit::Json& entry : issues) {
    ++(entry["severity"] == "blocker" ? blockers : warnings);
  }
  // transaction_count is the size of the listing whatever the status of its entries, while the
  // close preview counts booked ones only. Warnings alone leave "passed" true.
  return {
      {"generated_at", _now(clock_)},
      {"year", year},
      {"period", period},
      {"journal", journal},
      {"transaction_count", bookings.size()},
      {"issues", std::move(issues)},
      {"blockers", blockers},
      {"warnings", warnings},
      {"passed", blockers == 0},
      {"notice", kAuditNotice},
  };
}

// Settles the scope before it reads the books. With period 2024-05 and year 2023 the report covers
// May 2024 and says 2024; with neither given it covers the current local year.
kit::Json FinanceStore::audit_report(const AuditScope& scope) {
  const std::string period = scope.period.empty() ? "" : _valid_period(std::string(scope.period));
  // A month belongs to its own year, also when a year is passed beside it (the studio sends both).
  int year = scope.year;
  if (!period.empty()) {
    year = year_of(period);
  } else if (year == 0) {
    year = year_of(today_local(clock_));
  }
  const auto [document, journal] = read_books();
  // Month 0 asks for the whole year.
  const kit::Json bookings =
      period.empty() ? listed_transactions(document, year, 0) : month_listing(document, period);
  return audit_report_of(document, journal, bookings, year, period);
}

// Builds the year view from the booking listing and, for donations and open fees, from the
// document itself. Both arguments must stem from the same load, and bookings must be the listing
// of that year.
kit::Json FinanceStore::dashboard_of(const kit::Json& document, const kit::Json& bookings,
                                     int year) const {
  // Resolves each category to its tax area once, so the booking loop needs one lookup per entry
  // instead of a search through the list. If an id occurs twice, the later category wins.
  std::unordered_map<std::string, std::size_t> area_of_category;
  const kit::Json& categories = member(document, "categories");
  if (categories.is_array()) {
    for (const kit::Json& category : categories) {
      area_of_category[text_field(category, "id")] =
          tax_area_index(text_field(category, "tax_area"));
    }
  }

  // The empty braces set every sum to zero, so months and areas without bookings appear with 0
  // instead of being left out.
  std::array<std::int64_t, 12> month_income{};
  std::array<std::int64_t, 12> month_expense{};
  std::array<std::int64_t, TAX_AREAS.size()> area_income{};
  std::array<std::int64_t, TAX_AREAS.size()> area_expense{};
  std::int64_t drafts = 0;
  std::int64_t unreconciled = 0;
  std::int64_t missing_vouchers = 0;
  for (const kit::Json& listed : bookings) {
    if (text_field(listed, "status") == "draft") {
      ++drafts;
    }
    // Both counts and the draft count stand before the month check: an entry with an unusable date
    // still shows up there, although it cannot be placed in a month.
    unreconciled += is_unreconciled(listed) ? 1 : 0;
    missing_vouchers += lacks_voucher(listed) ? 1 : 0;
    const int month = date_part(text_field(listed, "date"), 5, 2);
    // The range test also protects the arrays, which are indexed with month - 1: "2024-03-15" goes
    // to index 2, while a month of 0 would fall outside.
    if (!is_active_booking(listed) || month < 1 || month > 12) {
      continue;
    }
    const auto category = area_of_category.find(text_field(listed, "category_id"));
    const std::size_t area = category == area_of_category.end() ? 0 : category->second;
    const std::int64_t cents = stored_cents(listed, "amount_cents");
    const std::string kind = text_field(listed, "kind");
    // The same cents go to a month and to an area, so both breakdowns add up to the same totals.
    if (kind == "income") {
      month_income[static_cast<std::size_t>(month - 1)] += cents;
      area_income[area] += cents;
    } else if (kind == "expense") {
      month_expense[static_cast<std::size_t>(month - 1)] += cents;
      area_expense[area] += cents;
    }
  }

  // The year totals are summed from the twelve months, so they cannot differ from the rows shown
  // beside them.
  std::int64_t income = 0;
  std::int64_t expense = 0;
  kit::Json months = kit::Json::array();
  for (std::size_t i = 0; i < 12; ++i) {
    income += month_income[i];
    expense += month_expense[i];
    months.push_back({{"month", i + 1},
                      {"income_cents", month_income[i]},
                      {"expense_cents", month_expense[i]},
                      {"income", _cents_to_text(month_income[i])},
                      {"expense", _cents_to_text(month_expense[i])}});
  }
  kit::Json tax_areas = kit::Json::array();
  for (std::size_t i = 0; i < TAX_AREAS.size(); ++i) {
    tax_areas.push_back({{"id", TAX_AREAS[i].key},
                         {"label", TAX_AREAS[i].label},
                         {"income_cents", area_income[i]},
                         {"expense_cents", area_expense[i]},
                         {"income", _cents_to_text(area_income[i])},
                         {"expense", _cents_to_text(area_expense[i])}});
  }

  // The month of today, whatever year is shown.
  const int current_month = date_part(today_local(clock_), 5, 2);
  std::int64_t donations_month = 0;
  // The year still filters: in May 2024, the dashboard of 2022 shows the donations of May 2022.
  for (const kit::Json& donation : dated_records(document, "donations", "date", "date", year)) {
    if (date_part(text_field(donation, "date"), 5, 2) == current_month) {
      donations_month += stored_cents(donation, "amount_cents");
    }
  }
  std::int64_t open_fees = 0;
  std::int64_t open_fee_count = 0;
  // A fee belongs to the year in which it falls due. Only those with status "open" are summed, and
  // they are not part of income, which comes from bookings alone.
  for (const kit::Json& fee :
       dated_records(document, "membership_fees", "due_date", "due_date", year)) {
    if (text_field(fee, "status") == "open") {
      open_fees += stored_cents(fee, "amount_cents");
      ++open_fee_count;
    }
  }

  const std::int64_t balance = income - expense;
  return {
      {"year", year},
      {"currency", "EUR"},
      {"income", _cents_to_text(income)},
      {"income_cents", income},
      {"expense", _cents_to_text(expense)},
      {"expense_cents", expense},
      {"balance", _cents_to_text(balance)},
      {"balance_cents", balance},
      {"donations_month", _cents_to_text(donations_month)},
      {"donations_month_cents", donations_month},
      {"open_fees", _cents_to_text(open_fees)},
      {"open_fees_cents", open_fees},
      {"open_fee_count", open_fee_count},
      {"draft_count", drafts},
      {"unreconciled_count", unreconciled},
      {"missing_attachment_count", missing_vouchers},
      {"months", std::move(months)},
      {"tax_areas", std::move(tax_areas)},
  };
}

// Year 0 stands for the current local year.
kit::Json FinanceStore::dashboard(int year) {
  if (year == 0) {
    year = year_of(today_local(clock_));
  }
  kit::Json document;
  {
    // Held only while the document is loaded. Listing and sums run on the local copy afterwards,
    // so they do not keep others waiting.
    const kit::ReadingTurn lock(mutex_);
    document = _load_unlocked();
  }
  return dashboard_of(document, listed_transactions(document, year, 0), year);
}

}  // namespace kd::records::finance
