#include "kit/json_numbers.hpp"

#include <cmath>

namespace kd::kit {

std::optional<std::int64_t> whole_number(const Json& value, std::int64_t minimum,
                                         std::int64_t maximum) {
  if (minimum > maximum) return std::nullopt;
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    if (maximum < 0 || number > static_cast<std::uint64_t>(maximum)) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(number);
    if (whole < minimum) return std::nullopt;
    return whole;
  }
  if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number < minimum || number > maximum) return std::nullopt;
    return number;
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // Compared as doubles before the cast: a cast of a value outside int64 is undefined. 2^63 is
    // exact as a double; every double below it converts.
    if (!std::isfinite(number) || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0) {
      return std::nullopt;
    }
    const auto whole = static_cast<std::int64_t>(number);
    if (whole < minimum || whole > maximum) return std::nullopt;
    return whole;
  }
  return std::nullopt;
}

}  // namespace kd::kit
