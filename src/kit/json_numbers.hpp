#pragma once

// Whole numbers read from JSON: a value from outside becomes an integer only when it fits the
// range its use allows, so neither a cast nor later arithmetic can overflow.

#include <cstdint>
#include <optional>

#include "kit/json.hpp"

namespace kd::kit {

// The largest whole number that every JSON reader carries exactly (2^53 - 1): a bound for counts,
// so that sums of a few of them stay far from overflowing.
inline constexpr std::int64_t MAX_EXACT_JSON_INTEGER = 9007199254740991;

// The number as a whole number (a decimal cut towards zero) when it lies within [minimum,
// maximum]; nothing for a value that is no number, is not finite or lies outside the range.
std::optional<std::int64_t> whole_number(const Json& value, std::int64_t minimum,
                                         std::int64_t maximum);

}  // namespace kd::kit
