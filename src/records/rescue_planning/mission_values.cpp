#include "records/rescue_planning/mission_values.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"

namespace kd::records::rescue_planning {

namespace {

constexpr std::size_t kListElementLimit = 180;

[[noreturn]] void refuse(std::string_view field, std::string_view expectation) {
  std::string message = "Der Wert für „";
  message.append(field);
  message.append("“ ");
  message.append(expectation);
  message.push_back('.');
  throw kit::ValueError(message);
}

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
    if (result < (kMin + digit) / 10) {
      return std::nullopt;
    }
    result = result * 10 - digit;
  }
  if (!negative) {
    if (result == kMin) {
      return std::nullopt;
    }
    result = -result;
  }
  return result;
}

std::string scalar_text(const kit::Json& value, std::string_view field) {
  if (is_empty_value(value)) {
    return {};
  }
  if (!value.is_primitive()) {
    refuse(field, "muss ein Text sein");
  }
  return common::text_of(value);
}

}  // namespace

bool is_empty_value(const kit::Json& value) { return !kit::truthy(value); }

bool truth_value(const kit::Json& value) { return kit::truthy(value); }

std::string clean_text(std::string_view text, std::size_t limit) {
  std::string without_nul;
  without_nul.reserve(text.size());
  for (const char c : text) {
    if (c != '\0') {
      without_nul.push_back(c);
    }
  }
  return std::string(kit::truncate_code_points(kit::strip(without_nul), limit));
}

std::string clean_text(const kit::Json& value, std::size_t limit, std::string_view field) {
  return clean_text(scalar_text(value, field), limit);
}

kit::Json clean_text_list(const kit::Json& value, std::string_view field) {
  kit::Json result = kit::Json::array();
  if (is_empty_value(value)) {
    return result;
  }
  if (!value.is_array()) {
    refuse(field, "muss eine Liste sein");
  }
  std::set<std::string> seen;
  for (const kit::Json& element : value) {
    std::string text = clean_text(element, kListElementLimit, field);
    if (text.empty() || !seen.insert(kit::casefold(text)).second) {
      continue;
    }
    result.push_back(std::move(text));
  }
  return result;
}

std::optional<std::int64_t> whole_number(const kit::Json& value, std::string_view field) {
  switch (value.type()) {
    case kit::Json::value_t::null:
      return std::nullopt;
    case kit::Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case kit::Json::value_t::number_unsigned: {
      const auto unsigned_value = value.get<std::uint64_t>();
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
  refuse(field, "ist keine ganze Zahl");
}

kit::Json object_field(const kit::Json& value, std::string_view field) {
  if (is_empty_value(value)) {
    return kit::Json::object();
  }
  if (!value.is_object()) {
    refuse(field, "muss ein Objekt sein");
  }
  return value;
}

kit::Json list_field(const kit::Json& value, std::string_view field) {
  if (is_empty_value(value)) {
    return kit::Json::array();
  }
  if (!value.is_array()) {
    refuse(field, "muss eine Liste sein");
  }
  return value;
}

kit::Json normalize_team(const kit::Json& value) {
  kit::Json team = kit::Json::array();
  for (const kit::Json& element : list_field(value, "team")) {
    if (!element.is_object()) {
      continue;
    }
    std::string user_id = clean_text(member(element, "user_id"), 120, "user_id");
    std::string display_name = clean_text(member(element, "display_name"), 160, "display_name");
    if (user_id.empty() && display_name.empty()) {
      continue;
    }
    std::string status = clean_text(member(element, "status"), 40, "status");
    team.push_back({
        {"user_id", std::move(user_id)},
        {"display_name", std::move(display_name)},
        {"function", clean_text(member(element, "function"), 120, "function")},
        {"status", status.empty() ? std::string("invited") : std::move(status)},
        {"phone", clean_text(member(element, "phone"), 80, "phone")},
    });
  }
  return team;
}

kit::Json normalize_checklist(const kit::Json& value) {
  kit::Json checklist = kit::Json::array();
  for (const kit::Json& element : list_field(value, "checklist")) {
    if (element.is_string()) {
      std::string title = clean_text(element, 240, "title");
      if (!title.empty()) {
        checklist.push_back({{"id", kit::uuid4_hex()},
                             {"title", std::move(title)},
                             {"required", true},
                             {"done", false},
                             {"done_at", ""},
                             {"done_by", ""}});
      }
      continue;
    }
    if (!element.is_object()) {
      continue;
    }
    std::string title = clean_text(member(element, "title"), 240, "title");
    if (title.empty()) {
      continue;
    }
    std::string id = clean_text(member(element, "id"), 80, "id");
    checklist.push_back({
        {"id", id.empty() ? kit::uuid4_hex() : std::move(id)},
        {"title", std::move(title)},
        {"required", element.contains("required") ? truth_value(element.at("required")) : true},
        {"done", truth_value(member(element, "done"))},
        {"done_at", clean_text(member(element, "done_at"), 80, "done_at")},
        {"done_by", clean_text(member(element, "done_by"), 160, "done_by")},
    });
  }
  return checklist;
}

}  // namespace kd::records::rescue_planning
