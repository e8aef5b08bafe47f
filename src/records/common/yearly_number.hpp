#pragma once

// The stores' yearly record numbers ("KD-EINSATZ-2025-0001"): a counter per kind and UTC year,
// kept in the document and drawn inside the change that creates the record, so a refused change
// gives no number away.

#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/json.hpp"

namespace kd::records::common {

// The UTC year of `instant` with four digits.
std::string utc_year(kit::TimePoint instant);

// Adds one to `counters[key]` (0 when absent) and answers "<prefix>-<year>-<counter>", the counter
// with at least four digits. A stored counter that is no whole number is refused naming `field`.
std::string draw_yearly_number(kit::Json& counters, const std::string& key, std::string_view prefix,
                               std::string_view year, std::string_view field);

}  // namespace kd::records::common
