#include "kit/money.hpp"

#include <algorithm>
#include <optional>

#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::kit {

namespace {

constexpr const char* kInvalid = "Der Betrag ist ungültig.";
constexpr const char* kNotPositive = "Der Betrag muss größer als 0 sein.";
constexpr const char* kTooLarge = "Der Betrag ist zu groß.";

// Far beyond any digit count a text can hold, so clamping an exponent to it changes no result
// and keeps the shift arithmetic clear of overflow.
constexpr std::int64_t kExponentClamp = 1'000'000'000'000'000;

// Digits of kMaxMoneyCents: a whole-cent part with more digits is too large.
constexpr std::int64_t kMaxCentDigits = 11;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Decimal {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after the point
  std::int64_t exponent = 0;  // clamped to +-kExponentClamp

  std::size_t digit_count() const { return whole.size() + fraction.size(); }
  char digit(std::size_t i) const {
    return i < whole.size() ? whole[i] : fraction[i - whole.size()];
  }
};

// [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
std::optional<Decimal> parse_decimal(std::string_view text) {
  Decimal number;
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number.negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t whole_begin = pos;
  while (pos < text.size() && is_digit(text[pos])) {
    ++pos;
  }
  number.whole = text.substr(whole_begin, pos - whole_begin);
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fraction_begin = ++pos;
    while (pos < text.size() && is_digit(text[pos])) {
      ++pos;
    }
    number.fraction = text.substr(fraction_begin, pos - fraction_begin);
  }
  if (number.digit_count() == 0) {
    return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative_exponent = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negative_exponent = text[pos] == '-';
      ++pos;
    }
    const std::size_t exponent_begin = pos;
    std::int64_t exponent = 0;
    while (pos < text.size() && is_digit(text[pos])) {
      exponent = std::min(exponent * 10 + (text[pos] - '0'), kExponentClamp);
      ++pos;
    }
    if (pos == exponent_begin) {
      return std::nullopt;
    }
    number.exponent = negative_exponent ? -exponent : exponent;
  }
  if (pos != text.size()) {
    return std::nullopt;
  }
  return number;
}

enum class Rounding {
  kHalfUp,    // halves away from zero (cents: "0.005" is a whole cent)
  kHalfEven,  // halves to the even neighbour
};

// |number| * 10^shift rounded to a whole number, or nullopt when beyond `max`. Works on the
// digits, so that "0.005" is exactly half a cent and "3.499" never becomes 3.5 on the way.
std::optional<std::int64_t> scaled_magnitude(const Decimal& number, std::int64_t shift,
                                             Rounding rounding, std::int64_t max) {
  std::size_t first = 0;
  while (first < number.digit_count() && number.digit(first) == '0') {
    ++first;
  }
  const std::size_t significant = number.digit_count() - first;
  if (significant == 0) {
    return 0;
  }
  // Digits of the whole part once the point has moved by shift + exponent.
  const std::int64_t whole_digits = static_cast<std::int64_t>(significant) -
                                    static_cast<std::int64_t>(number.fraction.size()) +
                                    number.exponent + shift;
  if (whole_digits > kMaxCentDigits) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (std::int64_t i = 0; i < whole_digits; ++i) {
    const auto index = first + static_cast<std::size_t>(i);
    value = value * 10 + (index < number.digit_count() ? number.digit(index) - '0' : 0);
  }
  // The dropped digits: the first of them decides, the rest only break a tie.
  const std::size_t dropped =
      first + static_cast<std::size_t>(std::max<std::int64_t>(whole_digits, 0));
  // A negative whole_digits means the first dropped digit is a leading zero: rounds to 0.
  if (whole_digits >= 0 && dropped < number.digit_count()) {
    const char decider = number.digit(dropped);
    bool rest = false;
    for (std::size_t index = dropped + 1; index < number.digit_count() && !rest; ++index) {
      rest = number.digit(index) != '0';
    }
    const bool up = rounding == Rounding::kHalfUp
                        ? decider >= '5'
                        : decider > '5' || (decider == '5' && (rest || value % 2 != 0));
    if (up) {
      ++value;
    }
  }
  if (value > max) {
    return std::nullopt;
  }
  return value;
}

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view part) {
  return text.substr(pos, part.size()) == part;
}

// Steps before the number: no blanks (also no-break ones), no euro sign, German separators.
std::string clean_amount_text(std::string_view text) {
  constexpr std::string_view kIgnored[] = {"\u20ac", " ", "\u00a0", "\u202f"};
  const std::string_view stripped = strip(text);
  std::string out;
  out.reserve(stripped.size());
  for (std::size_t pos = 0; pos < stripped.size();) {
    const auto ignored =
        std::find_if(std::begin(kIgnored), std::end(kIgnored),
                     [&](std::string_view part) { return starts_with_at(stripped, pos, part); });
    if (ignored != std::end(kIgnored)) {
      pos += ignored->size();
    } else {
      out.push_back(stripped[pos]);
      ++pos;
    }
  }
  const bool has_comma = out.find(',') != std::string::npos;
  if (has_comma) {
    // With a comma present, points can only be thousands separators.
    std::erase(out, '.');
    std::replace(out.begin(), out.end(), ',', '.');
  }
  return out;
}

void append_two_decimals(std::string& out, std::uint64_t rest) {
  out.push_back(static_cast<char>('0' + rest / 10));
  out.push_back(static_cast<char>('0' + rest % 10));
}

std::uint64_t magnitude(std::int64_t cents) {
  // Unsigned negation keeps INT64_MIN defined.
  return cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
}

}  // namespace

std::int64_t decimal_text_to_cents(std::string_view text, AmountSign sign) {
  const std::optional<Decimal> number = parse_decimal(text);
  if (!number) {
    throw ValueError(kInvalid);
  }
  const std::optional<std::int64_t> cents =
      scaled_magnitude(*number, 2, Rounding::kHalfUp, kMaxMoneyCents);
  // For positive amounts the sign is judged first: "-1e20" is not positive rather than too large.
  if (sign == AmountSign::kPositive && (number->negative || cents == 0)) {
    throw ValueError(kNotPositive);
  }
  if (!cents) {
    throw ValueError(kTooLarge);
  }
  return number->negative ? -*cents : *cents;
}

std::int64_t money_to_cents(std::string_view text) {
  return decimal_text_to_cents(clean_amount_text(text), AmountSign::kPositive);
}

std::int64_t signed_money_to_cents(std::string_view text) {
  return decimal_text_to_cents(clean_amount_text(text), AmountSign::kSigned);
}

std::int64_t money_to_whole_euros(std::string_view text) {
  // The decimal's parts point into the cleaned text.
  const std::string cleaned = clean_amount_text(text);
  const std::optional<Decimal> number = parse_decimal(cleaned);
  if (!number) {
    throw ValueError(kInvalid);
  }
  // The range is judged on the amount itself, as the money reading judges it: rounded to euros
  // first, 999.999.999,50 € would already be a billion and refused.
  if (!scaled_magnitude(*number, 2, Rounding::kHalfUp, kMaxMoneyCents)) {
    throw ValueError(kTooLarge);
  }
  const std::int64_t euros =
      scaled_magnitude(*number, 0, Rounding::kHalfEven, kMaxMoneyCents / 100 + 1).value();
  return number->negative ? -euros : euros;
}

namespace {

constexpr std::string_view kEuroSign = "\u20ac";

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// What the typed rule reads: the sign, the euros' digits (groups joined) and up to two decimals.
struct TypedAmount {
  bool negative = false;
  std::string euros;
  std::string_view fraction;
};

// The euros of "1234" or "1.234.567": a first group of one to three digits that starts with no
// zero ("0.500" would be half a euro to some), then groups of exactly three.
std::optional<std::string> typed_euros(std::string_view whole) {
  if (whole.find('.') == std::string_view::npos) {
    return all_digits(whole) ? std::optional<std::string>(whole) : std::nullopt;
  }
  std::string euros;
  std::size_t begin = 0;
  for (bool first = true;; first = false) {
    const std::size_t point = whole.find('.', begin);
    const std::string_view group = whole.substr(begin, point - begin);
    const bool fits = first ? group.size() <= 3 && group.front() != '0' : group.size() == 3;
    if (!all_digits(group) || !fits) return std::nullopt;
    euros += group;
    if (point == std::string_view::npos) return euros;
    begin = point + 1;
  }
}

std::optional<TypedAmount> read_typed(std::string_view text) {
  std::string_view rest = strip(text);
  if (rest.ends_with(kEuroSign)) {
    rest = strip(rest.substr(0, rest.size() - kEuroSign.size()));
  }
  TypedAmount amount;
  if (rest.starts_with('-')) {
    amount.negative = true;
    rest.remove_prefix(1);
  }
  std::string_view whole = rest;
  if (const std::size_t comma = rest.find(','); comma != std::string_view::npos) {
    whole = rest.substr(0, comma);
    amount.fraction = rest.substr(comma + 1);
    if (amount.fraction.size() > 2 || !all_digits(amount.fraction)) return std::nullopt;
  } else if (const std::size_t point = rest.find('.');
             point != std::string_view::npos &&
             rest.find('.', point + 1) == std::string_view::npos && rest.size() - point - 1 <= 2 &&
             all_digits(rest.substr(point + 1))) {
    whole = rest.substr(0, point);
    amount.fraction = rest.substr(point + 1);
  }
  std::optional<std::string> euros = typed_euros(whole);
  if (!euros) return std::nullopt;
  amount.euros = std::move(*euros);
  return amount;
}

// The cents of the digits, nothing beyond what 64 bits hold.
std::optional<std::uint64_t> typed_magnitude(const TypedAmount& amount) {
  const std::size_t first = std::min(amount.euros.find_first_not_of('0'), amount.euros.size());
  const std::string_view euros = std::string_view(amount.euros).substr(first);
  // 17 digits of euros are below 10^19 cents, which 64 bits hold; 18 may not.
  if (euros.size() > 17) return std::nullopt;
  std::uint64_t cents = 0;
  for (const char digit : euros) cents = cents * 10 + static_cast<std::uint64_t>(digit - '0');
  cents *= 100;
  if (!amount.fraction.empty()) {
    cents += static_cast<std::uint64_t>(amount.fraction[0] - '0') * 10;
    if (amount.fraction.size() == 2) cents += static_cast<std::uint64_t>(amount.fraction[1] - '0');
  }
  return cents;
}

[[noreturn]] void below_range(std::int64_t minimum) {
  if (minimum == 0) throw ValueError("Der Betrag darf nicht negativ sein.");
  if (minimum == 1) throw ValueError(kNotPositive);
  throw ValueError("Der Betrag muss mindestens " + format_cents_german(minimum) + " betragen.");
}

}  // namespace

std::int64_t typed_money_to_cents(std::string_view text, MoneyRange range) {
  const std::optional<TypedAmount> amount = read_typed(text);
  if (!amount) throw ValueError(kInvalid);
  const std::optional<std::uint64_t> magnitude_cents = typed_magnitude(*amount);
  const std::string too_large =
      "Der Betrag darf höchstens " + format_cents_german(range.maximum) + " betragen.";
  if (amount->negative) {
    // A minus where the field takes no negative amount is refused even for "-0".
    if (range.minimum >= 0) below_range(range.minimum);
    if (!magnitude_cents || *magnitude_cents > magnitude(range.minimum)) {
      below_range(range.minimum);
    }
    // Negated unsigned, so that the most negative amount of 64 bits stays defined.
    const auto cents = static_cast<std::int64_t>(0 - *magnitude_cents);
    if (cents > range.maximum) throw ValueError(too_large);
    return cents;
  }
  if (!magnitude_cents || range.maximum < 0 ||
      *magnitude_cents > static_cast<std::uint64_t>(range.maximum)) {
    throw ValueError(too_large);
  }
  const auto cents = static_cast<std::int64_t>(*magnitude_cents);
  if (cents < range.minimum) below_range(range.minimum);
  return cents;
}

std::string cents_to_text(std::int64_t cents) {
  const std::uint64_t value = magnitude(cents);
  std::string out = cents < 0 ? "-" : "";
  out += std::to_string(value / 100);
  out.push_back('.');
  append_two_decimals(out, value % 100);
  return out;
}

std::string format_cents_german(std::int64_t cents) {
  const std::uint64_t value = magnitude(cents);
  const std::string euros = std::to_string(value / 100);
  std::string out = cents < 0 ? "-" : "";
  for (std::size_t i = 0; i < euros.size(); ++i) {
    if (i > 0 && (euros.size() - i) % 3 == 0) {
      out.push_back('.');
    }
    out.push_back(euros[i]);
  }
  out.push_back(',');
  append_two_decimals(out, value % 100);
  out += " \u20ac";
  return out;
}

}  // namespace kd::kit
