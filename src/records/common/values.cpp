/*
 * Converts single JSON values to text, numbers and file names, and looks up members of JSON
 * objects. The two number readers share not_a_number, which uses text_of to quote the bad value in
 * its message. member only reads and answers a shared null for whatever is absent, so lookups can
 * be chained; collection changes the document to make the member an object.
 */
#include "records/common/values.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kit/errors.hpp"
#include "kit/json_numbers.hpp"
#include "kit/text.hpp"

namespace kd::records::common {

std::string text_of(const kit::Json& value) {
  switch (value.type()) {
    case kit::Json::value_t::string:
      return value.get<std::string>();
    case kit::Json::value_t::null:
      return {};
    case kit::Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case kit::Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case kit::Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case kit::Json::value_t::number_float:
      return kit::python_float_repr(value.get<double>());
    default:
      return kit::dump_python(value);
  }
}

namespace {

[[noreturn]] void not_a_number(const kit::Json& value) {
  throw kit::ValueError("Keine gueltige Zahl: " + text_of(value));
}

}  // namespace

std::int64_t whole_number(const kit::Json& value, std::int64_t fallback) {
  switch (value.type()) {
    case kit::Json::value_t::null:
      return fallback;
    case kit::Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case kit::Json::value_t::number_integer:
    case kit::Json::value_t::number_unsigned:
    case kit::Json::value_t::number_float:
      if (const auto number = kit::whole_number(value, std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max())) {
        return *number;
      }
      not_a_number(value);
    case kit::Json::value_t::string: {
      std::string_view text = kit::strip(value.get_ref<const std::string&>());
      // std::from_chars takes a minus but no plus, so the plus is removed by hand. "+-5" has to be
      // refused here, as the rest would otherwise read as -5.
      if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
          not_a_number(value);
        }
      }
      std::int64_t number = 0;
      const auto* end = text.data() + text.size();
      const auto result = std::from_chars(text.data(), end, number);
      // The end pointer check refuses trailing characters such as in "12a" or "3.5", and the error
      // code covers values beyond 64 bits. A lone "+" is empty by now and is refused too.
      if (text.empty() || result.ec != std::errc{} || result.ptr != end) {
        not_a_number(value);
      }
      return number;
    }
    default:
      not_a_number(value);
  }
}

double real_number(const kit::Json& value, double fallback) {
  if (value.is_null()) {
    return fallback;
  }
  if (value.is_boolean()) {
    return value.get<bool>() ? 1.0 : 0.0;
  }
  if (value.is_number()) {
    return value.get<double>();
  }
  if (value.is_string()) {
    // Copied because strtod needs terminated text, which a view into the middle of a string does
    // not give.
    const std::string text(kit::strip(value.get_ref<const std::string&>()));
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // The number must use up the whole text; "1.5x" stops early and is refused, as is text with a
    // NUL inside.
    if (!text.empty() && end == text.c_str() + text.size()) {
      return number;
    }
  }
  not_a_number(value);
}

// Goes through decimal text instead of scaling by a power of ten, which would add a rounding error
// of its own. 0.125 to two digits is an exact tie and gives 0.12; 2.675 is stored slightly below
// that value and gives 2.67.
double round_to(double value, int digits) {
  if (!std::isfinite(value)) {
    return value;
  }
  // printf rounds the exact binary value, ties to even, which is what round() does too.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  return std::strtod(buffer, nullptr);
}

std::string cut(std::string_view text, std::size_t count) {
  return std::string(kit::truncate_code_points(text, count));
}

std::string last_path_component(std::string_view name) {
  // "C:\docs\a.pdf" gives "a.pdf"; a name that ends in a separator gives empty text.
  const std::size_t cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

bool is_plain_file_name(std::string_view name) {
  // The length 3 is spelled out because the set contains a NUL, at which a view made from the
  // plain literal would end.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string lower(std::string_view text) { return kit::ascii_lower(text); }

// Returns a reference into `object` or to the shared null, so `object` must stay alive and
// unchanged while the result is used.
const kit::Json& member(const kit::Json& object, std::string_view key) {
  static const kit::Json null_value;
  if (!object.is_object()) {
    return null_value;
  }
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

kit::Json& collection(kit::Json& document, const char* key) {
  kit::Json& value = document[key];
  if (!value.is_object()) {
    // A value of another type is replaced, and its content is lost from the document.
    value = kit::Json::object();
  }
  return value;
}

}  // namespace kd::records::common
