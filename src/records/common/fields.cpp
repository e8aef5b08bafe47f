/*
 * Turns loosely typed JSON values into cleaned texts, lists, objects and whole numbers, or throws
 * kit::ValueError with a German message. The text routines stack up: clean_text_list filters what
 * clean_text_entries gives, which runs clean_text on each element, which gets its text from
 * scalar_text. The text, list and object routines test for an empty value before they test the
 * type, so false or 0 given for a list yields an empty list. whole_number_field is stricter: there
 * false is refused and 0 is a number.
 */
#include "records/common/fields.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/values.hpp"

namespace kd::records::common {

namespace {

// Accepts an optional sign and then ASCII digits only, so the caller must strip blanks first.
// Empty text, a lone sign, any other character and a value outside 64 bits all give nullopt.
std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  bool negative = false;
  std::size_t pos = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size()) {
    return std::nullopt;
  }
  // Accumulated negatively so that the smallest 64-bit value still fits.
  std::int64_t result = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const int digit = c - '0';
    // Tests before multiplying, because signed overflow is undefined. With result at
    // -922337203685477580, digit 8 passes and gives exactly kMin; for digit 9 the bound truncates
    // to -922337203685477579, so the number is rejected.
    if (result < (kMin + digit) / 10) {
      return std::nullopt;
    }
    result = result * 10 - digit;
  }
  if (!negative) {
    // The text "9223372036854775808" arrives here as kMin, which has no positive counterpart in 64
    // bits; with a minus sign the same digits are valid.
    if (result == kMin) {
      return std::nullopt;
    }
    result = -result;
  }
  return result;
}

std::string scalar_text(const kit::Json& value, std::string_view field) {
  // Comes before the type check, so {} and [] pass as empty text, and 0 and false become "" rather
  // than "0" and "False".
  if (is_empty_value(value)) {
    return {};
  }
  if (!value.is_primitive()) {
    refuse_field(field, "muss ein Text sein");
  }
  return text_of(value);
}

}  // namespace

bool is_empty_value(const kit::Json& value) { return !kit::truthy(value); }

void refuse_field(std::string_view field, std::string_view expectation) {
  std::string message = "Der Wert für „";
  message.append(field);
  message.append("“ ");
  message.append(expectation);
  message.push_back('.');
  throw kit::ValueError(message);
}

// The result refers either to the argument itself or to one shared empty object, so the argument
// must outlive the use of the reference.
const kit::Json& values_object(const kit::Json& values) {
  static const kit::Json kEmpty = kit::Json::object();
  if (values.is_null()) {
    return kEmpty;
  }
  if (!values.is_object()) {
    throw kit::ValueError("Die Angaben müssen ein JSON-Objekt sein.");
  }
  return values;
}

std::string clean_text(std::string_view text, std::size_t limit, NulCharacters nul) {
  if (nul == NulCharacters::kKept || text.find('\0') == std::string_view::npos) {
    // Trimming comes before cutting, so a cut that falls just after a blank leaves it at the end:
    // "ab cd" with limit 3 gives "ab ".
    return std::string(kit::truncate_code_points(kit::strip(text), limit));
  }
  // NULs go before the trimming and counting, so blanks next to a NUL at the edge are trimmed too
  // and removed characters use up none of the limit.
  std::string without_nul;
  without_nul.reserve(text.size());
  for (const char c : text) {
    if (c != '\0') {
      without_nul.push_back(c);
    }
  }
  return std::string(kit::truncate_code_points(kit::strip(without_nul), limit));
}

std::string clean_text(const kit::Json& value, std::size_t limit, std::string_view field,
                       NulCharacters nul) {
  return clean_text(scalar_text(value, field), limit, nul);
}

std::vector<std::string> clean_text_entries(const kit::Json& value, std::size_t limit,
                                            std::string_view field, NulCharacters nul) {
  std::vector<std::string> entries;
  if (is_empty_value(value)) {
    return entries;
  }
  if (!value.is_array()) {
    refuse_field(field, "muss eine Liste sein");
  }
  entries.reserve(value.size());
  for (const kit::Json& element : value) {
    // A null, false or 0 element becomes empty and is dropped below, while a non-empty list or
    // object inside the list refuses the whole value.
    std::string text = clean_text(element, limit, field, nul);
    if (!text.empty()) {
      entries.push_back(std::move(text));
    }
  }
  return entries;
}

kit::Json clean_text_list(const kit::Json& value, std::string_view field, std::size_t limit) {
  kit::Json result = kit::Json::array();
  std::set<std::string> seen;
  for (std::string& text : clean_text_entries(value, limit, field)) {
    // Only the folded form goes into the set; the first spelling is what gets stored, so ["Akte",
    // "AKTE"] gives ["Akte"]. Texts are compared after cutting, so two that differ only beyond the
    // limit count as repeats.
    if (seen.insert(kit::casefold(text)).second) {
      result.push_back(std::move(text));
    }
  }
  return result;
}

std::optional<std::int64_t> whole_number_field(const kit::Json& value, std::string_view field) {
  switch (value.type()) {
    case kit::Json::value_t::null:
      return std::nullopt;
    case kit::Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case kit::Json::value_t::number_unsigned: {
      const auto unsigned_value = value.get<std::uint64_t>();
      // Checked before the cast, since a larger unsigned value would turn negative. Leaving the
      // switch leads to the refusal at the end.
      if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        break;
      }
      return static_cast<std::int64_t>(unsigned_value);
    }
    case kit::Json::value_t::number_float: {
      const double number = value.get<double>();
      // 2^63 is exactly representable; anything at or beyond it does not fit.
      if (std::isfinite(number) && std::trunc(number) == number &&
          number >= -9.2233720368547758e18 && number < 9.2233720368547758e18) {
        return static_cast<std::int64_t>(number);
      }
      break;
    }
    case kit::Json::value_t::string: {
      const std::string_view text = kit::strip(value.get_ref<const std::string&>());
      // Blank text means "not given", so callers can tell it from a real 0.
      if (text.empty()) {
        return std::nullopt;
      }
      if (auto parsed = parse_integer_text(text)) {
        return parsed;
      }
      break;
    }
    default:
      break;
  }
  refuse_field(field, "ist keine ganze Zahl");
}

kit::Json object_field(const kit::Json& value, std::string_view field) {
  if (is_empty_value(value)) {
    return kit::Json::object();
  }
  if (!value.is_object()) {
    refuse_field(field, "muss ein Objekt sein");
  }
  return value;
}

kit::Json list_field(const kit::Json& value, std::string_view field) {
  if (is_empty_value(value)) {
    return kit::Json::array();
  }
  if (!value.is_array()) {
    refuse_field(field, "muss eine Liste sein");
  }
  return value;
}

}  // namespace kd::records::common
