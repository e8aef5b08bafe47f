#pragma once

// The public forms of the fundraising records, built from a loaded document. Each listing indexes
// the document once (donations by donor and by project, uses and grants by project), so a list
// stays linear in the document however many donors or projects it holds.

#include <string_view>
#include <vector>

#include "kit/json.hpp"

namespace kd::records::fundraising::forms {

// The record objects of a collection in document order; entries that are no objects are skipped.
std::vector<const kit::Json*> records_of(const kit::Json& document, const char* collection);

// Donors with donation_count, donation_total_cents and donation_total, by case-folded name.
kit::Json donor_listing(const kit::Json& document, std::string_view search);

// A donation with amount, donor (the display name), donor_record and project_title.
kit::Json donation_form(const kit::Json& donation, const kit::Json* donor,
                        const kit::Json* project);
kit::Json donation_listing(const kit::Json& document, int year);

// A project with its planned budget text and its balance over all years.
kit::Json project_form(const kit::Json& document, const kit::Json& project);
kit::Json project_listing(const kit::Json& document);
kit::Json use_form(const kit::Json& use);

kit::Json grant_form(const kit::Json& grant, const kit::Json* project);
kit::Json grant_listing(const kit::Json& document);

// A receipt with amount_cents, amount, donor and donation_date from its snapshot.
kit::Json receipt_form(const kit::Json& receipt);
kit::Json receipt_listing(const kit::Json& document, int year);

}  // namespace kd::records::fundraising::forms
