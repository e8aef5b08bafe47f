#pragma once

// The value routines of the finance journal: how incoming texts, amounts, dates, months and file
// names become stored fields. The fundraising store and the receipt workflow use the same ones, so
// a date or an amount means the same everywhere in the association's books.
//
// Every routine takes a JSON-like value as the server hands it over and refuses bad input with
// kit::ValueError carrying the German sentence the studio shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/json.hpp"

namespace kd::records::finance {

inline constexpr std::size_t kDefaultTextLimit = 500;

// Whether a value counts as given: null, false, 0, empty text, list or object do not.
bool is_given(const kit::Json& value);

// Truthiness as the clients send flags: false, null, 0, "" and empty containers are false.
bool truth_value(const kit::Json& value);

// The value written as text: a text as it is, a whole number in decimal digits, a float in its
// shortest form, true as "True"; "" for values that are not given.
std::string value_text(const kit::Json& value);

// The text trimmed and in lower case (full Unicode mapping), for comparing keywords.
std::string lower_keyword(const kit::Json& value);

// The text in upper case (full Unicode mapping, "ß" -> "SS").
std::string upper_text(std::string_view text);

// Text with NUL characters removed and every run of whitespace collapsed to one blank, trimmed,
// then cut to `limit` code points. Values that are not given give "".
std::string _clean_text(const kit::Json& value, std::size_t limit = kDefaultTextLimit);

// The current UTC time, "2025-03-31T08:15:02.123456+00:00", the fraction left out when zero.
std::string _now(const kit::Clock& clock = kit::system_clock());

// The server's local calendar date of the clock's instant, YYYY-MM-DD.
std::string today_local(const kit::Clock& clock = kit::system_clock());

// Whole cents of a positive amount ("12,50 €", "1.234,56", 12.5). A truth value is refused.
std::int64_t _money_to_cents(const kit::Json& value);

// As _money_to_cents, but zero and negative amounts are allowed.
std::int64_t _signed_money_to_cents(const kit::Json& value);

// "12.50", "-0.05", "0.00".
std::string _cents_to_text(std::int64_t cents);

// YYYY-MM-DD of an ISO 8601 calendar date (2025-03-31, 20250331) or week date (2025-W14-1,
// 2025-W14 meaning its Monday); today's local date when no value is given. Anything else fails
// with "Das Buchungsdatum ist ungültig.".
std::string _valid_date(const kit::Json& value, const kit::Clock& clock = kit::system_clock());

// YYYY-MM of "2025-03" or "2025-3"; anything else fails with "Der Abrechnungsmonat muss dem
// Format JJJJ-MM entsprechen.".
std::string _valid_period(const kit::Json& value);

// The month of _valid_date of the value (so the current month when none is given).
std::string _period_for_date(const kit::Json& value, const kit::Clock& clock = kit::system_clock());

// YYYY-MM-DD of a bank statement date: 2025-02-01, 1.2.2025, 01/02/2025 or 01-02-2025 (day first;
// the year always with four digits). Anything else fails with "Das Bank-Buchungsdatum ist
// ungültig.".
std::string _parse_bank_date(const kit::Json& value);

// A file name that is safe to show and store: the last "/" component, only letters, digits,
// blank, "-", "." and "_", no blanks or points at either end, at most 180 code points; the
// fallback when nothing remains.
std::string _safe_filename(const kit::Json& value, std::string_view fallback = "beleg");

}  // namespace kd::records::finance
