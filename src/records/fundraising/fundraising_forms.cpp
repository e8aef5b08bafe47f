/*
 * Turns the stored records of a loaded document into forms: copies of the records with amounts as
 * text, counts, balances and the names of linked records added. The listings first pair each form
 * with a sort key and then let sorted_forms order them; donor and project sums are gathered
 * beforehand in maps keyed by id. Amounts are added up as whole cents and become text only at the
 * end, so no rounding enters the sums. The document is only read, but many helpers hold pointers
 * into it, so it must stay alive and unchanged while they run.
 */
#include "records/fundraising/fundraising_forms.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "kit/text.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_values.hpp"

namespace kd::records::fundraising::forms {

namespace {

using common::member;
using finance::_cents_to_text;
using finance::stored_cents;
using finance::text_field;

// The record with that key in a collection of the document; nullptr for none or an empty id.
const kit::Json* find_in(const kit::Json& records, const std::string& id) {
  // A record without a link has an empty id, which must mean "no link" and not match an entry that
  // happens to be stored under an empty key.
  if (id.empty() || !records.is_object()) {
    return nullptr;
  }
  const auto found = records.find(id);
  // An entry that is no object counts as missing, so callers get either a usable record or nullptr
  // and fall back to their default names.
  return found != records.end() && found->is_object() ? &*found : nullptr;
}

// Sorts rows by key, stably, and hands out their forms.
template <typename Key>
kit::Json sorted_forms(std::vector<std::pair<Key, kit::Json>> rows, bool descending) {
  // Descending order swaps the operands instead of negating the comparison, because a negated
  // "less" would be true for equal keys and break what std::stable_sort requires. Rows with equal
  // keys keep their document order in both directions.
  std::stable_sort(rows.begin(), rows.end(), [descending](const auto& a, const auto& b) {
    return descending ? b.first < a.first : a.first < b.first;
  });
  // Starts as an array, so a listing without rows is an empty list and not null.
  kit::Json result = kit::Json::array();
  for (auto& row : rows) {
    result.push_back(std::move(row.second));
  }
  return result;
}

// Only these states count towards a project's funds. A grant in "draft" with 5000 EUR entered as
// approved adds nothing to the balance until its status changes.
bool counts_as_granted(const kit::Json& grant) {
  const std::string status = text_field(grant, "status");
  return status == "active" || status == "approved" || status == "completed";
}

// The running sums of one project, in cents. project_form and project_listing both fill it through
// the same three methods, so a single project and the list follow the same rules. The pointers in
// uses belong to the document, and a Balance must not outlive it.
struct Balance {
  std::int64_t donation_cents = 0;
  std::int64_t donation_count = 0;
  std::int64_t grant_cents = 0;
  std::int64_t used_cents = 0;
  std::vector<const kit::Json*> uses;

  void add_donation(const kit::Json& donation) {
    donation_cents += stored_cents(donation, "amount_cents");
    ++donation_count;
  }
  // Counts the approved amount and leaves out the requested one, which may be higher.
  void add_grant(const kit::Json& grant) {
    if (counts_as_granted(grant)) {
      grant_cents += stored_cents(grant, "amount_approved_cents");
    }
  }
  void add_use(const kit::Json& use) {
    used_cents += stored_cents(use, "amount_cents");
    uses.push_back(&use);
  }
};

// Adds the balance to a copy of the project. Donations of 100000 cents, grants of 50000 and uses
// of 30000 leave 120000 available. Nothing limits the result at zero, so a project that has spent
// more than it received shows a negative amount.
kit::Json project_with(const kit::Json& project, const Balance& balance) {
  kit::Json form = project;
  const std::int64_t available = balance.donation_cents + balance.grant_cents - balance.used_cents;
  form["planned_budget"] = _cents_to_text(stored_cents(project, "planned_budget_cents"));
  form["donation_cents"] = balance.donation_cents;
  form["donation_total"] = _cents_to_text(balance.donation_cents);
  form["grant_cents"] = balance.grant_cents;
  form["grant_total"] = _cents_to_text(balance.grant_cents);
  form["used_cents"] = balance.used_cents;
  form["used_total"] = _cents_to_text(balance.used_cents);
  form["available_cents"] = available;
  form["available"] = _cents_to_text(available);
  form["donation_count"] = balance.donation_count;
  // Cast to a signed number so that this count has the same JSON number type as donation_count.
  form["use_count"] = static_cast<std::int64_t>(balance.uses.size());
  std::vector<std::pair<std::string, kit::Json>> uses;
  uses.reserve(balance.uses.size());
  for (const kit::Json* use : balance.uses) {
    uses.emplace_back(text_field(*use, "date"), use_form(*use));
  }
  // The uses are listed with the latest date first; uses of the same day keep the order in which
  // they were added to the balance.
  form["uses"] = sorted_forms(std::move(uses), true);
  return form;
}

}  // namespace

// The pointers lead into the document and become invalid when it is changed or destroyed. A
// collection that is missing or no object gives an empty vector, so callers can loop without a
// check.
std::vector<const kit::Json*> records_of(const kit::Json& document, const char* collection) {
  std::vector<const kit::Json*> records;
  const kit::Json& all = member(document, collection);
  if (all.is_object()) {
    records.reserve(all.size());
    for (const kit::Json& record : all) {
      if (record.is_object()) {
        records.push_back(&record);
      }
    }
  }
  return records;
}

// Sums all donations by donor first and then visits the donors once. The search only decides which
// donors are listed; the totals of a listed donor still cover all of their donations.
kit::Json donor_listing(const kit::Json& document, std::string_view search) {
  const std::string needle = kit::casefold(kit::strip(search));
  struct Totals {
    std::int64_t count = 0;
    std::int64_t cents = 0;
  };
  std::unordered_map<std::string, Totals> totals;
  for (const kit::Json* donation : records_of(document, "donations")) {
    // The first donation of a donor creates an entry that starts at zero. Donations that name no
    // existing donor are summed as well, but no row picks them up.
    Totals& sum = totals[text_field(*donation, "donor_id")];
    ++sum.count;
    sum.cents += stored_cents(*donation, "amount_cents");
  }
  std::vector<std::pair<std::string, kit::Json>> rows;
  const kit::Json& donors = member(document, "donors");
  if (donors.is_object()) {
    for (const auto& [id, donor] : donors.items()) {
      if (!donor.is_object()) {
        continue;
      }
      if (!needle.empty()) {
        // The spaces keep neighbouring fields apart: with the address "Berlin" and the phone
        // "030", a search for "n0" finds nothing. The haystack is case-folded like the needle, so
        // the case of the search text does not matter.
        const std::string haystack =
            kit::casefold(text_field(donor, "name") + " " + text_field(donor, "email") + " " +
                          text_field(donor, "address") + " " + text_field(donor, "phone") + " " +
                          text_field(donor, "notes"));
        if (haystack.find(needle) == std::string::npos) {
          continue;
        }
      }
      const auto found = totals.find(text_field(donor, "id"));
      // A donor without donations gets zeros, so the three total fields exist in every row.
      const Totals sum = found == totals.end() ? Totals{} : found->second;
      kit::Json form = donor;
      form["donation_count"] = sum.count;
      form["donation_total_cents"] = sum.cents;
      form["donation_total"] = _cents_to_text(sum.cents);
      rows.emplace_back(kit::casefold(text_field(donor, "name")), std::move(form));
    }
  }
  return sorted_forms(std::move(rows), false);
}

// The anonymous flag is tested first and outranks a known name: a linked donor "Meyer" is shown as
// "Anonym" when the flag is set. "Unbekannt" is left for donations whose donor is missing or has
// no name.
kit::Json donation_form(const kit::Json& donation, const kit::Json* donor,
                        const kit::Json* project) {
  kit::Json form = finance::with_amount(donation);
  std::string display = donor ? text_field(*donor, "name") : std::string();
  if (finance::truth_value(member(donation, "anonymous"))) {
    display = "Anonym";
  } else if (display.empty()) {
    display = "Unbekannt";
  }
  form["donor"] = std::move(display);
  // An empty object stands for a missing donor, so the field keeps its type for readers.
  form["donor_record"] = donor ? *donor : kit::Json::object();
  form["project_title"] = project ? text_field(*project, "title") : std::string();
  return form;
}

kit::Json donation_listing(const kit::Json& document, int year) {
  const kit::Json& donors = member(document, "donors");
  const kit::Json& projects = member(document, "projects");
  std::vector<std::pair<std::string, kit::Json>> rows;
  for (const kit::Json* donation : records_of(document, "donations")) {
    const std::string date = text_field(*donation, "date");
    // Year 0 means no filter. Otherwise the first four characters decide, so "2025-03-01" belongs
    // to 2025; the same year-first text also lets the rows sort by date as plain strings.
    if (year != 0 && finance::date_part(date, 0, 4) != year) {
      continue;
    }
    rows.emplace_back(date,
                      donation_form(*donation, find_in(donors, text_field(*donation, "donor_id")),
                                    find_in(projects, text_field(*donation, "project_id"))));
  }
  return sorted_forms(std::move(rows), true);
}

// The project is passed separately because it need not be the stored copy; only its id is used to
// find donations, grants and uses in the document.
kit::Json project_form(const kit::Json& document, const kit::Json& project) {
  const std::string id = text_field(project, "id");
  Balance balance;
  for (const kit::Json* donation : records_of(document, "donations")) {
    // Without the check for an empty id, a project lacking one would be credited with every
    // donation that is tied to no project.
    if (!id.empty() && text_field(*donation, "project_id") == id) {
      balance.add_donation(*donation);
    }
  }
  for (const kit::Json* grant : records_of(document, "grants")) {
    if (!id.empty() && text_field(*grant, "project_id") == id) {
      balance.add_grant(*grant);
    }
  }
  for (const kit::Json* use : records_of(document, "project_uses")) {
    if (!id.empty() && text_field(*use, "project_id") == id) {
      balance.add_use(*use);
    }
  }
  return project_with(project, balance);
}

// Goes through each collection once and files its records under their project id, instead of
// scanning all of them again for every project as project_form would.
kit::Json project_listing(const kit::Json& document) {
  std::unordered_map<std::string, Balance> balances;
  for (const kit::Json* donation : records_of(document, "donations")) {
    balances[text_field(*donation, "project_id")].add_donation(*donation);
  }
  for (const kit::Json* grant : records_of(document, "grants")) {
    balances[text_field(*grant, "project_id")].add_grant(*grant);
  }
  for (const kit::Json* use : records_of(document, "project_uses")) {
    balances[text_field(*use, "project_id")].add_use(*use);
  }
  std::vector<std::pair<std::string, kit::Json>> rows;
  for (const kit::Json* project : records_of(document, "projects")) {
    const std::string id = text_field(*project, "id");
    // Records tied to no project have gathered under the empty key, so a project without an id
    // must not look there. It gets a balance of zeros instead.
    const auto found = id.empty() ? balances.end() : balances.find(id);
    rows.emplace_back(kit::casefold(text_field(*project, "title")),
                      project_with(*project, found == balances.end() ? Balance{} : found->second));
  }
  return sorted_forms(std::move(rows), false);
}

kit::Json use_form(const kit::Json& use) { return finance::with_amount(use); }

// The project title is looked up each time and not stored with the grant, so a renamed project
// shows its new title at once.
kit::Json grant_form(const kit::Json& grant, const kit::Json* project) {
  kit::Json form = grant;
  form["amount_requested"] = _cents_to_text(stored_cents(grant, "amount_requested_cents"));
  form["amount_approved"] = _cents_to_text(stored_cents(grant, "amount_approved_cents"));
  form["project_title"] = project ? text_field(*project, "title") : std::string();
  std::int64_t open = 0;
  const kit::Json& evidence = member(grant, "evidence");
  if (evidence.is_array()) {
    for (const kit::Json& entry : evidence) {
      // Counts entries that are not marked as submitted: three entries with one submitted give 2.
      // An evidence field that is no list counts as 0.
      if (!finance::truth_value(member(entry, "submitted"))) {
        ++open;
      }
    }
  }
  form["evidence_open"] = open;
  return form;
}

// Sorts by the next deadline and, among equal deadlines, by case-folded title; the pair as key
// compares in exactly that order.
kit::Json grant_listing(const kit::Json& document) {
  const kit::Json& projects = member(document, "projects");
  std::vector<std::pair<std::pair<std::string, std::string>, kit::Json>> rows;
  for (const kit::Json* grant : records_of(document, "grants")) {
    std::string deadline = text_field(*grant, "next_deadline");
    // Puts grants without a deadline after those with an ordinary one. The late date is only a
    // sort key; the form keeps its empty field.
    if (deadline.empty()) {
      deadline = "9999-12-31";
    }
    rows.emplace_back(std::pair(std::move(deadline), kit::casefold(text_field(*grant, "title"))),
                      grant_form(*grant, find_in(projects, text_field(*grant, "project_id"))));
  }
  return sorted_forms(std::move(rows), false);
}

// Takes donor, date and amount from the snapshot stored with the receipt, so later changes to the
// donation or donor do not alter what a receipt shows.
kit::Json receipt_form(const kit::Json& receipt) {
  kit::Json form = receipt;
  const kit::Json& snapshot = member(receipt, "snapshot");
  const std::int64_t cents = stored_cents(snapshot, "amount_cents");
  form["amount_cents"] = cents;
  form["amount"] = _cents_to_text(cents);
  form["donor"] = text_field(snapshot, "donor");
  form["donation_date"] = text_field(snapshot, "donation_date");
  return form;
}

kit::Json receipt_listing(const kit::Json& document, int year) {
  std::vector<std::pair<std::string, kit::Json>> rows;
  for (const kit::Json* receipt : records_of(document, "receipts")) {
    const std::string date = text_field(member(*receipt, "snapshot"), "donation_date");
    // Filters by donation date but sorts by creation time: a receipt made in January 2025 for a
    // donation of December 2024 belongs to 2024. One without a donation date passes every filter.
    if (year != 0 && !date.empty() && finance::year_of(date) != year) {
      continue;
    }
    rows.emplace_back(text_field(*receipt, "created_at"), receipt_form(*receipt));
  }
  return sorted_forms(std::move(rows), true);
}

}  // namespace kd::records::fundraising::forms
