#pragma once

// An exact decimal number for the sums of the key figures: amounts and view counts are added as
// written, so a sum never picks up the binary rounding of doubles. Turned into a double only for
// the report.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::records::analytics {

class ExactDecimal final {
 public:
  ExactDecimal() = default;  // zero

  // A decimal number written with an optional sign, digits with at most one point and an optional
  // exponent ("12", "-0.5", "12.50", "1e-07"), blanks around it allowed. Nothing for anything else:
  // a decimal comma, thousands separators, "NaN", "Infinity", an absurd exponent.
  static std::optional<ExactDecimal> parse(std::string_view text);

  // The value from its text form as the stores write it (texts as they are, numbers in their
  // shortest form); absent, null, booleans, lists, objects and unreadable texts count as 0.
  static ExactDecimal of(const kit::Json& value);

  ExactDecimal& operator+=(const ExactDecimal& other);
  ExactDecimal& operator-=(const ExactDecimal& other);

  // "-12.50": the digits as held, without exponent.
  std::string text() const;
  // The nearest double.
  double to_double() const;

 private:
  // Magnitudes of two decimals of the same scale and digit count.
  static void add_magnitude(std::string& into, const std::string& other);
  static void subtract_magnitude(std::string& into, const std::string& smaller);
  void align(ExactDecimal& other);
  void trim();

  bool negative_ = false;
  std::string digits_ = "0";  // the magnitude's digits without the point, most significant first
  std::size_t scale_ = 0;     // how many of them follow the point
};

}  // namespace kd::records::analytics
