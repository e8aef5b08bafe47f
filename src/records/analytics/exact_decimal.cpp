/*
 * Adds and subtracts signed decimals held as a digit string, a sign and a scale, the number of
 * digits after the point: 12.50 is "1250" with scale 2. For a sum, align() gives both numbers the
 * same scale and length, the magnitude helpers work through the digits from the right, and trim()
 * removes surplus leading zeros. Binary rounding enters only when to_double() converts the result.
 */
#include "records/analytics/exact_decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "kit/text.hpp"

namespace kd::records::analytics {

namespace {

// Far beyond any double (10^308) and any real figure; keeps a hostile exponent from asking for a
// number with millions of digits.
constexpr long kMaxExponent = 400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<ExactDecimal> ExactDecimal::parse(std::string_view text) {
  text = kit::strip(text);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::string digits;
  std::size_t fraction_digits = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (is_digit(c)) {
      digits.push_back(c);
      fraction_digits += point ? 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      // A second point or any other character ends the number; unless a valid exponent follows,
      // the length check further down refuses the text, as with "1.2.3".
      break;
    }
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  long exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative_exponent = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negative_exponent = text[pos] == '-';
      ++pos;
    }
    const std::size_t start = pos;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
      // Capping at one above the limit keeps a long run of digits from overflowing while still
      // marking the exponent as too large.
      exponent = std::min(exponent * 10 + (text[pos] - '0'), kMaxExponent + 1);
    }
    if (pos == start || exponent > kMaxExponent) {
      return std::nullopt;
    }
    exponent = negative_exponent ? -exponent : exponent;
  }
  if (pos != text.size()) {
    return std::nullopt;
  }

  ExactDecimal number;
  number.negative_ = negative;
  // For "1.25e1" the digits are 125 and the scale is 2 - 1 = 1, so 12.5. For "12e3" it is -3, and
  // three zeros are appended to give 12000.
  const long scale = static_cast<long>(fraction_digits) - exponent;
  if (scale < 0) {
    digits.append(static_cast<std::size_t>(-scale), '0');
    number.scale_ = 0;
  } else {
    number.scale_ = static_cast<std::size_t>(scale);
  }
  // Ensures a digit before the point: "5e-3" has the digit 5 and scale 3, and becomes "0005", read
  // as 0.005.
  if (digits.size() <= number.scale_) {
    digits.insert(0, number.scale_ + 1 - digits.size(), '0');
  }
  number.digits_ = std::move(digits);
  number.trim();
  return number;
}

ExactDecimal ExactDecimal::of(const kit::Json& value) {
  std::optional<ExactDecimal> number;
  switch (value.type()) {
    case kit::Json::value_t::string:
      number = parse(value.get_ref<const std::string&>());
      break;
    case kit::Json::value_t::number_integer:
      number = parse(std::to_string(value.get<std::int64_t>()));
      break;
    case kit::Json::value_t::number_unsigned:
      number = parse(std::to_string(value.get<std::uint64_t>()));
      break;
    case kit::Json::value_t::number_float:
      // Goes through the shortest float text, so a stored 0.1 counts as exactly 0.1 and not as its
      // binary expansion. NaN and infinity have no digits and are not parsed.
      number = parse(kit::python_float_repr(value.get<double>()));
      break;
    default:
      break;
  }
  return number.value_or(ExactDecimal());
}

// Pads fractions on the right and whole parts on the left. 1.5 and 10.25 become "0150" and "1025",
// both with scale 2.
void ExactDecimal::align(ExactDecimal& other) {
  for (ExactDecimal* number : {this, &other}) {
    const std::size_t scale = std::max(scale_, other.scale_);
    number->digits_.append(scale - number->scale_, '0');
    number->scale_ = scale;
  }
  const std::size_t length = std::max(digits_.size(), other.digits_.size());
  for (ExactDecimal* number : {this, &other}) {
    number->digits_.insert(0, length - number->digits_.size(), '0');
  }
}

void ExactDecimal::add_magnitude(std::string& into, const std::string& other) {
  int carry = 0;
  for (std::size_t i = into.size(); i-- > 0;) {
    const int sum = (into[i] - '0') + (other[i] - '0') + carry;
    into[i] = static_cast<char>('0' + sum % 10);
    carry = sum / 10;
  }
  if (carry != 0) {
    // The last carry is at most 1, since 9 + 9 + 1 is 19.
    into.insert(into.begin(), '1');
  }
}

// Needs equal lengths and `into` at least as large as `smaller`, because a borrow left after the
// first digit would be lost.
void ExactDecimal::subtract_magnitude(std::string& into, const std::string& smaller) {
  int borrow = 0;
  for (std::size_t i = into.size(); i-- > 0;) {
    int difference = (into[i] - '0') - (smaller[i] - '0') - borrow;
    borrow = difference < 0 ? 1 : 0;
    into[i] = static_cast<char>('0' + difference + 10 * borrow);
  }
}

void ExactDecimal::trim() {
  const std::size_t keep = scale_ + 1;  // at least one digit before the point
  std::size_t leading = 0;
  while (digits_.size() - leading > keep && digits_[leading] == '0') {
    ++leading;
  }
  digits_.erase(0, leading);
  if (digits_.find_first_not_of('0') == std::string::npos) {
    // Zero carries no minus sign, so text() does not write "-0".
    negative_ = false;
  }
}

ExactDecimal& ExactDecimal::operator+=(const ExactDecimal& other) {
  ExactDecimal addend = other;
  align(addend);
  if (negative_ == addend.negative_) {
    add_magnitude(digits_, addend.digits_);
  } else if (digits_ >= addend.digits_) {  // equal lengths: text order is numeric order
    subtract_magnitude(digits_, addend.digits_);
  } else {
    // The larger magnitude decides the sign: 2 plus -5 computes 5 - 2 and takes the minus of the
    // addend.
    subtract_magnitude(addend.digits_, digits_);
    digits_ = std::move(addend.digits_);
    negative_ = addend.negative_;
  }
  trim();
  return *this;
}

ExactDecimal& ExactDecimal::operator-=(const ExactDecimal& other) {
  ExactDecimal negated = other;
  negated.negative_ = !negated.negative_;
  return *this += negated;
}

std::string ExactDecimal::text() const {
  std::string out = negative_ ? "-" : "";
  out.append(digits_, 0, digits_.size() - scale_);
  if (scale_ > 0) {
    out.push_back('.');
    out.append(digits_, digits_.size() - scale_, scale_);
  }
  return out;
}

double ExactDecimal::to_double() const {
  // Correctly rounded, and unlike strtod blind to the process locale's decimal mark.
  const std::string written = text();
  double value = 0.0;
  std::from_chars(written.data(), written.data() + written.size(), value);
  return value;
}

}  // namespace kd::records::analytics
