/*
 * Builds record numbers from a counter held in a JSON object, which the caller has to save for the
 * number to count as used.
 */
#include "records/common/yearly_number.hpp"

#include <chrono>
#include <cstdint>
#include <limits>

#include "records/common/fields.hpp"
#include "records/common/values.hpp"

namespace kd::records::common {

namespace {

std::string zero_padded(std::string digits) {
  if (digits.size() < 4) {
    // Pads but never cuts: 42 becomes "0042", while 12345 keeps its five digits.
    digits.insert(0, 4 - digits.size(), '0');
  }
  return digits;
}

}  // namespace

std::string utc_year(kit::TimePoint instant) {
  // floor rounds down even for instants before 1970, where truncation would land on the following
  // day.
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(instant)};
  return zero_padded(std::to_string(static_cast<int>(date.year())));
}

std::string draw_yearly_number(kit::Json& counters, const std::string& key, std::string_view prefix,
                               std::string_view year, std::string_view field) {
  // An absent, null or blank counter starts at 0, so the first number drawn is 1. `key` and `year`
  // are not tied together here; the caller must pass a key that belongs to that year.
  const std::int64_t last = whole_number_field(member(counters, key), field).value_or(0);
  if (last == std::numeric_limits<std::int64_t>::max()) {
    refuse_field(field, "ist kein gültiger Zähler");
  }
  const std::int64_t counter = last + 1;
  // Written only after the checks, so a refusal leaves the counters as they were. A stored 12 with
  // prefix "KD" and year "2025" becomes 13 and gives "KD-2025-0013".
  counters[key] = counter;
  std::string number(prefix);
  number.push_back('-');
  number.append(year);
  number.push_back('-');
  number.append(zero_padded(std::to_string(counter)));
  return number;
}

}  // namespace kd::records::common
