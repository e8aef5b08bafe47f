// The fundraising export: five semicolon-separated tables and the notice text, as named texts.

#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "kit/csv.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_values.hpp"
#include "records/fundraising/fundraising_forms.hpp"
#include "records/fundraising/fundraising_internal.hpp"
#include "records/fundraising/fundraising_store.hpp"

namespace kd::records::fundraising {

namespace {

using common::member;

// The adjacent literals join into one paragraph with a single line break at its end, so a piece
// that is continued must keep its trailing space or end in a hyphen.
constexpr const char* kNotice =
    "KavoDrell Core erzeugt technische Arbeits- und Exportdaten. Die Zuwendungsbestätigungen und "
    "Fördermittelunterlagen müssen vor dem produktiven Versand fachlich anhand der aktuell "
    "geltenden amtlichen Vorgaben geprüft werden. Dieser Export ersetzt keine Steuer- oder "
    "Rechtsberatung.\n";

// The year of the bundle: a whole number, or a text of one.
int bundle_year(const kit::Json& value) {
  // Shared by a wrong type, an unreadable text and a number too large for 64 bits; a readable year
  // outside the range gets its own message below.
  constexpr const char* kInvalid = "Das Exportjahr muss eine ganze Zahl sein.";
  std::int64_t year = 0;
  if (value.is_number_integer()) {
    // An unsigned value above the signed maximum would turn negative in the conversion below:
    // 18446744073709551615 would become -1 and be refused with the range message instead of this
    // one.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw kit::ValueError(kInvalid);
    }
    year = value.get<std::int64_t>();
  } else if (value.is_string()) {
    std::string_view text = kit::strip(value.get_ref<const std::string&>());
    // std::from_chars accepts a minus sign but no plus, so one plus is removed by hand. "+2025"
    // reads as 2025, while "++2025" still fails on its second plus.
    if (!text.empty() && text.front() == '+') {
      text.remove_prefix(1);
    }
    // Parsing stops at the first character that is no digit, so the end must be checked too:
    // "2025.0" yields 2025 but stops at the point and is refused. An overflow comes back as an
    // error code.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), year);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
      throw kit::ValueError(kInvalid);
    }
  } else {
    // Null, flags and fractional numbers end here, and so does the JSON number 2025.0, because it
    // is not stored as an integer.
    throw kit::ValueError(kInvalid);
  }
  if (year < 1 || year > 9999) {
    // 0 would list every year's donations under one year's name.
    throw kit::ValueError("Das Exportjahr muss eine ganze Zahl von 1 bis 9999 sein.");
  }
  // The cast loses nothing, since the range check above leaves only 1 to 9999.
  return static_cast<int>(year);
}

// A stored field as the tables write it: texts as they are, whole numbers in digits, flags as
// "ja" or "nein", absent values empty.
std::string cell(const kit::Json& record, const char* key) {
  const kit::Json& value = member(record, key);
  if (value.is_boolean()) {
    return value.get<bool>() ? "ja" : "nein";
  }
  return common::text_of(value);
}

// A text from outside (names, addresses, notes) as spreadsheets show it without running it.
std::string text(const kit::Json& record, const char* key) {
  // For columns that hold words people may have typed. Ids, dates, counts and amounts go through
  // cell directly and are written unchanged.
  return kit::csv_inert_text(cell(record, key));
}

// Unlike cell, which leaves an absent field empty, this writes one of the two words for whatever
// truth_value makes of the field, so the column has no gaps.
std::string flag(const kit::Json& record, const char* key) {
  return finance::truth_value(member(record, key)) ? "ja" : "nein";
}

// The header and the vector from row_of must have the same columns in the same order; they are
// matched by position only. An empty listing still gives a table with its header row.
std::string table(std::initializer_list<std::string_view> header, const kit::Json& rows,
                  const std::function<std::vector<std::string>(const kit::Json&)>& row_of) {
  kit::CsvWriter writer;
  writer.write_row(header);
  for (const kit::Json& row : rows) {
    writer.write_row(row_of(row));
  }
  return writer.take_text();
}

}  // namespace

// Reads the document once, so all tables and the summary describe the same state. Only donations
// and receipts are limited to the year; donor, project and grant figures cover all years. A donor
// who gave 50 EUR in 2024 and 100 EUR in 2025 shows 150 in the donor table of the 2025 bundle, but
// only the 100 in its donation table.
kit::Json FundraisingStore::export_bundle(const kit::Json& year_value) {
  const int year = bundle_year(year_value);
  const kit::Json document = read_document();
  const kit::Json donors = forms::donor_listing(document, "");
  const kit::Json donations = forms::donation_listing(document, year);
  const kit::Json projects = forms::project_listing(document);
  // The year is that of the donation, not of the receipt's approval. A receipt whose snapshot has
  // no donation date is listed in the bundle of every year.
  const kit::Json receipts = forms::receipt_listing(document, year);
  const kit::Json grants = forms::grant_listing(document);

  kit::Json files = kit::Json::object();
  files["spenderkartei.csv"] = table(
      {"ID", "Name", "E-Mail", "Anschrift", "Telefon", "Anonym", "Wiederkehrend", "Spendenanzahl",
       "Spendensumme EUR"},
      donors, [](const kit::Json& donor) -> std::vector<std::string> {
        return {
            cell(donor, "id"),        text(donor, "name"),           text(donor, "email"),
            text(donor, "address"),   text(donor, "phone"),          flag(donor, "anonymous"),
            flag(donor, "recurring"), cell(donor, "donation_count"), cell(donor, "donation_total")};
      });
  // The donor column is the display name chosen by donation_form, so a donation flagged as
  // anonymous appears as "Anonym" even when it is linked to a donor.
  files["spenden.csv"] = table(
      {"Nummer", "Datum", "Spender", "Betrag EUR", "Zweckbindung", "Projekt", "Wiederkehrend"},
      donations, [](const kit::Json& donation) -> std::vector<std::string> {
        return {cell(donation, "number"),      cell(donation, "date"),
                text(donation, "donor"),       cell(donation, "amount"),
                text(donation, "restriction"), text(donation, "project_title"),
                flag(donation, "recurring")};
      });
  // The remaining balance is donations plus granted funds minus uses, as project_with computes it.
  // The planned budget is shown beside it and does not enter the sum.
  files["projektbudgets.csv"] =
      table({"Projekt", "Status", "Planbudget EUR", "Spenden EUR", "Fördermittel EUR",
             "Verwendet EUR", "Restbestand EUR"},
            projects, [](const kit::Json& project) -> std::vector<std::string> {
              return {text(project, "title"),          text(project, "status"),
                      cell(project, "planned_budget"), cell(project, "donation_total"),
                      cell(project, "grant_total"),    cell(project, "used_total"),
                      cell(project, "available")};
            });
  // Receipts of every status are listed, so drafts and void ones must be told apart by the status
  // column. Donor, date and amount come from the snapshot and can differ from the donation table
  // once the donation has been changed.
  files["zuwendungsbestaetigungen.csv"] =
      table({"Nummer", "Status", "Revision", "Spender", "Spendendatum", "Betrag EUR",
             "Freigegeben am", "Freigegeben von"},
            receipts, [](const kit::Json& receipt) -> std::vector<std::string> {
              return {cell(receipt, "number"),        text(receipt, "status"),
                      cell(receipt, "revision"),      text(receipt, "donor"),
                      cell(receipt, "donation_date"), cell(receipt, "amount"),
                      cell(receipt, "issued_at"),     text(receipt, "issued_by")};
            });
  // The deadline column is the stored field; the late date that grant_listing uses for sorting
  // never reaches the form. The evidence column is a count of entries not yet submitted.
  files["foerdermittelakten.csv"] =
      table({"Titel", "Fördergeber", "Aktenzeichen", "Status", "Beantragt EUR", "Bewilligt EUR",
             "Nächste Frist", "Offene Nachweise", "Projekt"},
            grants, [](const kit::Json& grant) -> std::vector<std::string> {
              return {text(grant, "title"),
                      text(grant, "funder"),
                      text(grant, "reference"),
                      text(grant, "status"),
                      cell(grant, "amount_requested"),
                      cell(grant, "amount_approved"),
                      cell(grant, "next_deadline"),
                      cell(grant, "evidence_open"),
                      text(grant, "project_title")};
            });
  files["fachlicher-hinweis.txt"] = kNotice;

  // The summary is built from the same loaded document but is given no year, so it must not be
  // read as the figures of the exported year.
  return {{"year", year},
          {"generated_at", finance::_now(clock_)},
          {"files", std::move(files)},
          {"summary", dashboard_of(document)}};
}

}  // namespace kd::records::fundraising
