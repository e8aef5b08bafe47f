#pragma once

// How the operations of the finance store read the records of its document: tolerant of fields
// that a hand-edited or older file lacks, so one odd record never fails a whole listing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::records::finance {

bool has_member(const kit::Json& object, std::string_view key);

// A stored text field, "" when it is absent or no text.
std::string text_field(const kit::Json& record, std::string_view key);

// Stored cents; readers take a missing amount as 0.
std::int64_t stored_cents(const kit::Json& record, std::string_view key);

// A copy of the record with `amount`, the text of its `amount_cents`.
kit::Json with_amount(const kit::Json& record);

// The year of a YYYY-MM-DD date, 0 when it has none.
int year_of(std::string_view date);

// The numeric value of `count` characters at `pos` of a stored date, or -1.
int date_part(std::string_view date, std::size_t pos, std::size_t count);

// Flags of stored records (accounts, categories): absent counts as on, since every record is
// written with it.
bool is_active(const kit::Json& record);

// A stored booking status that counts as booked: "booked", or "reversed" from older files.
bool is_booked_status(std::string_view status);

// The record of a list (accounts, categories) with that id, or nullptr.
const kit::Json* find_by_id(const kit::Json& list, std::string_view id);

// The booking with that id, or "Die Buchung wurde nicht gefunden.".
kit::Json& booking_or_throw(kit::Json& document, std::string_view transaction_id);

}  // namespace kd::records::finance
