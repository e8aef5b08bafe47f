// The export bundles of the finance journal: the files of a calendar year or of one month for
// the association's bookkeeping and tax adviser, built as texts; the store writes no file.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/csv.hpp"
#include "kit/errors.hpp"
#include "kit/json.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_tables.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::finance {

namespace {

using common::member;

// Handed back beside the files under "warning"; the file texts themselves do not carry it.
constexpr const char* kYearWarning =
    "Arbeitsunterlage für Buchhaltung und Steuerberatung. Vor Einreichung ist eine fachliche "
    "Steuer-/GoBD-Prüfung erforderlich.";
constexpr const char* kMonthWarning =
    "Arbeitsunterlage für Buchhaltung und Steuerberatung. Keine fachliche Steuer- oder "
    "GoBD-Bestätigung.";

// Spreadsheet programs open these directly: byte-order mark, ";" and LF alone.
constexpr kit::CsvFormat kExportCsv{
    .delimiter = ';', .line_end = kit::CsvLineEnd::kLf, .byte_order_mark = true};

// A stored value as a cell: texts as spreadsheets show them without running them, numbers in
// decimal digits, null empty.
std::string cell(const kit::Json& value) {
  if (value.is_string()) return kit::csv_inert_text(value.get_ref<const std::string&>());
  return common::text_of(value);
}

// For fields copied straight from a record. Values worked out here, such as amounts and labels,
// have their own helpers below.
std::string cell(const kit::Json& record, std::string_view key) {
  return cell(member(record, key));
}

// Goes through stored_cents, so a missing or non-numeric amount shows as the text of 0 cents,
// where cell would pass on whatever the field holds. The text is built here from a number and
// therefore skips the inert-text step.
std::string amount_cell(const kit::Json& record) {
  return _cents_to_text(stored_cents(record, "amount_cents"));
}

std::string json_file(const kit::Json& value) { return kit::dump_pretty(value, 2, true); }

// Only the exact text "income" is an income; any other kind, a missing one included, is labelled
// as an expense. cash_book picks its amount column by the same test, so label and column agree.
std::string kind_label(const kit::Json& booking) {
  return text_field(booking, "kind") == "income" ? "Einnahme" : "Ausgabe";
}

// Looks only at whether the booking's `reconciliation` is null, not at what it contains: any other
// value gives "ja".
std::string reconciled_label(const kit::Json& booking) {
  return member(booking, "reconciliation").is_null() ? "nein" : "ja";
}

// Searches the fixed table by exact key. A key that is not in it gives an empty view, so the cell
// stays blank instead of showing the raw key.
std::string_view tax_area_label(std::string_view key) {
  for (const TaxArea& area : TAX_AREAS) {
    if (area.key == key) {
      return area.label;
    }
  }
  return {};
}

// The listed bookings oldest first: by date, then document number as text.
std::vector<const kit::Json*> in_date_order(const kit::Json& listed_bookings) {
  // Holds pointers into `listed_bookings`, not copies: that list must outlive the result and stay
  // unchanged while the result is in use.
  std::vector<const kit::Json*> ordered;
  ordered.reserve(listed_bookings.size());
  for (const kit::Json& booking : listed_bookings) {
    ordered.push_back(&booking);
  }
  // Dates written as YYYY-MM-DD sort by time when compared as text, and a booking without a date
  // reads as "" and comes first. Document numbers compare character by character, so "10" stands
  // before "9". Being stable, the sort leaves bookings that share date and number in the order of
  // the listing.
  std::stable_sort(ordered.begin(), ordered.end(), [](const kit::Json* a, const kit::Json* b) {
    const std::string date_a = text_field(*a, "date");
    const std::string date_b = text_field(*b, "date");
    return date_a != date_b ? date_a < date_b
                            : text_field(*a, "document_number") < text_field(*b, "document_number");
  });
  return ordered;
}

// Records of a collection of the document, in document order, that `keep` accepts.
template <typename Keep>
kit::Json stored_records(const kit::Json& document, const char* collection, Keep keep) {
  kit::Json records = kit::Json::array();
  const kit::Json& stored = member(document, collection);
  // These collections are objects keyed by id, or by period for the locks. A collection that is
  // missing or of another type yields an empty array, not an error.
  if (stored.is_object()) {
    for (const auto& [id, record] : stored.items()) {
      // `keep` is given the key as well as the record, because the period locks are chosen by
      // their key alone. The key itself does not go into the result.
      if (keep(id, record)) {
        // Copies the record, so the result does not depend on the document afterwards.
        records.push_back(record);
      }
    }
  }
  return records;
}

// One row per booking in the order given. `account_names` must hold texts already prepared as
// cells, since they are written as they are; `categories` holds the raw records, whose fields are
// turned into cells here.
std::string cash_book(const std::vector<const kit::Json*>& bookings,
                      const std::unordered_map<std::string, std::string>& account_names,
                      const std::unordered_map<std::string, const kit::Json*>& categories) {
  kit::CsvWriter csv(kExportCsv);
  csv.write_row({"Datum", "Beleg-Nr.", "Art", "Beschreibung", "Einnahme (EUR)", "Ausgabe (EUR)",
                 "Konto", "SKR49", "Kategorie", "Steuerbereich", "Gegenpartei", "Referenz",
                 "Status", "Belege", "Bankabgleich"});
  for (const kit::Json* booking : bookings) {
    // Decides which of the two amount columns is filled. A booking of 1250 cents with kind
    // "income" puts its amount under "Einnahme (EUR)" and leaves "Ausgabe (EUR)" empty; every
    // other kind does the reverse. The amount text is the same either way.
    const bool income = text_field(*booking, "kind") == "income";
    const std::string account_id = text_field(*booking, "account_id");
    const auto account = account_names.find(account_id);
    const auto category = categories.find(text_field(*booking, "category_id"));
    // Null when the booking names no known category; code, name and tax area then stay empty,
    // while the row itself is still written.
    const kit::Json* found = category == categories.end() ? nullptr : category->second;
    const std::string amount = amount_cell(*booking);
    // The cells match the header by position alone: 15 titles, 15 cells. A column added or moved
    // in one must be added or moved in the other.
    csv.write_row({
        cell(*booking, "date"),
        cell(*booking, "document_number"),
        kind_label(*booking),
        cell(*booking, "description"),
        income ? amount : std::string(),
        income ? std::string() : amount,
        // An id that names no account (written by other hands) is a text from outside too.
        account == account_names.end() ? kit::csv_inert_text(account_id) : account->second,
        found == nullptr ? std::string() : cell(*found, "code"),
        found == nullptr ? std::string() : cell(*found, "name"),
        found == nullptr ? std::string()
                         : std::string(tax_area_label(text_field(*found, "tax_area"))),
        cell(*booking, "counterparty"),
        cell(*booking, "reference"),
        cell(*booking, "status"),
        cell(*booking, "attachment_count"),
        reconciled_label(*booking),
    });
  }
  return csv.take_text();
}

// Takes donations already narrowed to the year and keeps their order; no sorting or filtering
// happens here.
std::string donations_table(const kit::Json& donations) {
  kit::CsvWriter csv(kExportCsv);
  csv.write_row({"Spendennr.", "Datum", "Spender", "E-Mail", "Adresse", "Betrag (EUR)",
                 "Verwendungszweck", "Zuwendungsbescheinigung"});
  for (const kit::Json& donation : donations) {
    csv.write_row({cell(donation, "number"), cell(donation, "date"), cell(donation, "donor"),
                   cell(donation, "donor_email"), cell(donation, "donor_address"),
                   amount_cell(donation), cell(donation, "purpose"), cell(donation, "receipt_id")});
  }
  return csv.take_text();
}

std::string fees_table(const kit::Json& fees) {
  kit::CsvWriter csv(kExportCsv);
  csv.write_row(
      {"Beitragsnr.", "Mitglied", "Faellig", "Zeitraum", "Betrag (EUR)", "Status", "Buchung"});
  for (const kit::Json& fee : fees) {
    csv.write_row({cell(fee, "number"), cell(fee, "member_name"), cell(fee, "due_date"),
                   cell(fee, "period"), amount_cell(fee), cell(fee, "status"),
                   cell(fee, "transaction_id")});
  }
  return csv.take_text();
}

std::string receipts_table(const kit::Json& receipts, const kit::Json& donations) {
  // Maps donation ids to number cells, so that each receipt finds its donation without a search
  // through the list. If an id occurs twice, emplace keeps the first number.
  std::unordered_map<std::string, std::string> donation_numbers;
  for (const kit::Json& donation : donations) {
    donation_numbers.emplace(text_field(donation, "id"), cell(donation, "number"));
  }
  kit::CsvWriter csv(kExportCsv);
  csv.write_row({"Quittungs-Nr.", "Spendennr.", "Datum", "Spender", "Betrag (EUR)",
                 "Verwendungszweck", "Erstellt", "Versendet", "Status"});
  for (const kit::Json& receipt : receipts) {
    // A receipt whose donation is not among the given `donations` keeps its row, with an empty
    // "Spendennr.".
    const auto number = donation_numbers.find(text_field(receipt, "donation_id"));
    csv.write_row({cell(receipt, "number"),
                   number == donation_numbers.end() ? std::string() : number->second,
                   cell(receipt, "donation_date"), cell(receipt, "donor"), amount_cell(receipt),
                   cell(receipt, "purpose"), cell(receipt, "issued_at"), cell(receipt, "sent_at"),
                   cell(receipt, "status")});
  }
  return csv.take_text();
}

std::string tax_areas_table(const kit::Json& dashboard) {
  kit::CsvWriter csv(kExportCsv);
  csv.write_row({"Steuerbereich", "Einnahmen (EUR)", "Ausgaben (EUR)", "Ergebnis (EUR)"});
  // `dashboard` must contain "tax_areas": the subscript of a const object cannot add a missing
  // key.
  for (const kit::Json& area : dashboard["tax_areas"]) {
    // The result is worked out in whole cents and only then turned into text, so no rounding comes
    // in: 150000 income less 42050 expense gives 107950 cents. An area that spent more than it
    // earned gives a negative result.
    const std::int64_t income = stored_cents(area, "income_cents");
    const std::int64_t expense = stored_cents(area, "expense_cents");
    csv.write_row({cell(area, "label"), _cents_to_text(income), _cents_to_text(expense),
                   _cents_to_text(income - expense)});
  }
  return csv.take_text();
}

// Unlike the cash book this has a single amount column; whether a row is income or expense is told
// by "Art" alone.
std::string month_journal(const std::vector<const kit::Json*>& bookings) {
  kit::CsvWriter csv(kExportCsv);
  csv.write_row({"Datum", "Beleg-Nr.", "Art", "Beschreibung", "Betrag (EUR)", "Status", "Belege",
                 "Bankabgleich"});
  for (const kit::Json* booking : bookings) {
    csv.write_row({cell(*booking, "date"), cell(*booking, "document_number"), kind_label(*booking),
                   cell(*booking, "description"), amount_cell(*booking), cell(*booking, "status"),
                   cell(*booking, "attachment_count"), reconciled_label(*booking)});
  }
  return csv.take_text();
}

}  // namespace

// Gathers the year's records first, then the lookups, then renders the files from them. Nothing is
// written back to the document.
kit::Json FinanceStore::export_bundle(int year) {
  if (year < 1 || year > 9999) {
    // 0 would list every year's bookings under one year's name.
    throw kit::ValueError("Das Jahr muss eine ganze Zahl von 1 bis 9999 sein.");
  }
  // One read of the document and the journal: every file of the bundle shows the same moment.
  const auto [document, journal] = read_books();
  // This one listing feeds the summary, the audit, the cash book and the choice of attachments and
  // reconciliations, which keeps the files consistent with each other.
  const kit::Json bookings = listed_transactions(document, year, 0);
  const kit::Json donations = dated_records(document, "donations", "date", "date", year);
  const kit::Json fees = dated_records(document, "membership_fees", "due_date", "due_date", year);
  const kit::Json receipts =
      dated_records(document, "receipts", "donation_date", "issued_at", year);
  const kit::Json summary = dashboard_of(document, bookings, year);

  // Accounts and categories among all of them, active or not; a later record of an id counts.
  std::unordered_map<std::string, std::string> account_names;
  const kit::Json& accounts = member(document, "accounts");
  if (accounts.is_array()) {
    for (const kit::Json& account : accounts) {
      // Stored as a finished cell, which is what cash_book expects of its account names.
      account_names[text_field(account, "id")] = cell(account, "name");
    }
  }
  std::unordered_map<std::string, const kit::Json*> categories;
  const kit::Json& category_list = member(document, "categories");
  if (category_list.is_array()) {
    for (const kit::Json& category : category_list) {
      // Points into `document`, which is const and lives until the function returns, so the
      // pointers hold while cash_book uses them.
      categories[text_field(category, "id")] = &category;
    }
  }
  // Attachments and reconciliations are assigned to the year through their booking, so the ids of
  // the listed bookings decide what belongs.
  std::unordered_set<std::string> year_bookings;
  for (const kit::Json& booking : bookings) {
    year_bookings.insert(text_field(booking, "id"));
  }
  // Both conditions must hold: a record with another status is left out even if its booking is
  // listed, and so is an active record of a booking outside the listing. Dates of the record
  // itself play no part.
  const auto active_of_year = [&](const std::string&, const kit::Json& record) {
    return text_field(record, "status") == "active" &&
           year_bookings.contains(text_field(record, "transaction_id"));
  };
  const kit::Json attachments = stored_records(document, "attachments", active_of_year);
  const kit::Json reconciliations = stored_records(document, "reconciliations", active_of_year);
  // The hyphen ends the year: "2024-" accepts "2024-03", while "202-" for the year 202 does not.
  const std::string year_prefix = std::to_string(year) + "-";
  const kit::Json locks = stored_records(
      document, "period_locks",
      [&](const std::string& period, const kit::Json&) { return period.starts_with(year_prefix); });

  // A copy, because audit and locks are added to the report file only; the `summary` returned
  // below stays without them.
  kit::Json annual_report = summary;
  annual_report["audit"] = audit_report_of(document, journal, bookings, year, "");
  annual_report["period_locks"] = locks;

  const std::string suffix = std::to_string(year);
  // Maps each file name to the complete text of that file.
  kit::Json files = kit::Json::object();
  files["KavoDrell-Kassenbuch-" + suffix + ".csv"] =
      cash_book(in_date_order(bookings), account_names, categories);
  files["KavoDrell-Spenden-" + suffix + ".csv"] = donations_table(donations);
  files["KavoDrell-Mitgliedsbeitraege-" + suffix + ".csv"] = fees_table(fees);
  files["KavoDrell-Zuwendungsbescheinigungen-" + suffix + ".csv"] =
      receipts_table(receipts, donations);
  files["KavoDrell-Steuerbereiche-" + suffix + ".csv"] = tax_areas_table(summary);
  files["KavoDrell-Jahresbericht-" + suffix + ".json"] = json_file(annual_report);
  files["KavoDrell-Belegmanifest-" + suffix + ".json"] =
      json_file({{"generated_at", _now(clock_)}, {"attachments", attachments}});
  files["KavoDrell-Bankabgleich-" + suffix + ".json"] =
      json_file({{"generated_at", _now(clock_)}, {"reconciliations", reconciliations}});

  // A braced list of pairs that begin with a text becomes a JSON object. `files` is moved, as the
  // last use of it, to spare a copy of all the texts.
  return {{"year", year},
          {"generated_at", _now(clock_)},
          {"warning", kYearWarning},
          {"summary", summary},
          {"files", std::move(files)}};
}

kit::Json FinanceStore::export_period_bundle(std::string_view period) {
  // Everything below works with the normalized period, which also becomes part of the file names.
  const std::string normalized = _valid_period(std::string(period));
  // Reads the first four characters, so "2024-03" gives 2024.
  const int year = year_of(normalized);
  // Read once, as for the year, so that journal file, closing and audit describe the same state.
  const auto [document, journal] = read_books();
  const kit::Json bookings = month_listing(document, normalized);
  // Closing preview and audit get the same month's bookings that the journal file lists, together
  // with the whole journal.
  const kit::Json closing = close_preview_of(document, journal, bookings, normalized);
  const kit::Json audit = audit_report_of(document, journal, bookings, year, normalized);

  kit::Json files = kit::Json::object();
  files["KavoDrell-Monatsjournal-" + normalized + ".csv"] = month_journal(in_date_order(bookings));
  files["KavoDrell-Monatsabschluss-" + normalized + ".json"] =
      json_file({{"closing", closing}, {"audit", audit}});
  return {{"period", normalized},
          {"year", year},
          {"generated_at", _now(clock_)},
          {"warning", kMonthWarning},
          {"files", std::move(files)}};
}

}  // namespace kd::records::finance
