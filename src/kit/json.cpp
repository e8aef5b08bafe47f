#include "kit/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/errors.hpp"

// One writer produces every text form. Its output matches CPython's json.dumps byte for byte
// (all with ensure_ascii=False unless said otherwise):
//   dump_pretty(v, n, nl): json.dumps(v, indent=n), plus "\n" if nl
//   dump_canonical(v):     json.dumps(v, sort_keys=True, separators=(",", ":"))
//   dump_python(v, o):     json.dumps(v, sort_keys=o.sort_keys, ensure_ascii=o.ensure_ascii)
// nlohmann's dump is not used: it writes floats and escapes differently.

namespace kd::kit {
namespace {

struct Style {
  int indent = -1;  // < 0: one line; otherwise a newline plus indent * depth spaces per item
  std::string_view item_separator = ", ";  // "," when indented, like Python's default
  std::string_view key_separator = ": ";
  bool sort_keys = false;
  bool ensure_ascii = false;
};

[[noreturn]] void throw_invalid_utf8() {
  throw ValueError("Ein JSON-Text enthält ungültiges UTF-8.");
}

// Decodes the UTF-8 sequence starting at text[pos] and advances pos past it. Refuses overlong
// forms, surrogates, values above U+10FFFF and truncated sequences.
char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    throw_invalid_utf8();
  }
  if (text.size() - pos < length) {
    throw_invalid_utf8();
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      throw_invalid_utf8();
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    throw_invalid_utf8();
  }
  pos += length;
  return cp;
}

void append_u_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(unit >> shift) & 0xF];
  }
}

// Python's json escaping. Always: \" \\ \n \r \t \b \f, other code points below U+0020 as \u00xx.
// With ensure_ascii additionally everything outside U+0020..U+007E (so U+007F too) as \uxxxx, above
// U+FFFF as a surrogate pair. Without it, non-ASCII (U+007F, U+2028, ...) is kept as it is.
void write_string(std::string_view text, const Style& style, std::string& out) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = decode_utf8(text, pos);
    switch (cp) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      default:
        break;
    }
    if (cp < 0x20) {
      append_u_escape(out, static_cast<unsigned>(cp));
    } else if (style.ensure_ascii && cp > 0x7E) {
      if (cp > 0xFFFF) {
        const char32_t offset = cp - 0x10000;
        append_u_escape(out, static_cast<unsigned>(0xD800 + (offset >> 10)));
        append_u_escape(out, static_cast<unsigned>(0xDC00 + (offset & 0x3FF)));
      } else {
        append_u_escape(out, static_cast<unsigned>(cp));
      }
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out += '"';
}

template <typename Integer>
void write_integer(Integer value, std::string& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// json.dumps writes floats with float.__repr__, except the non-finite ones (allow_nan=True).
void write_float(double value, std::string& out) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
  } else {
    out += python_float_repr(value);
  }
}

void write_newline(const Style& style, int depth, std::string& out) {
  out += '\n';
  out.append(static_cast<std::size_t>(style.indent) * static_cast<std::size_t>(depth), ' ');
}

void write_value(const Json& value, const Style& style, int depth, std::string& out);

void write_object(const Json& value, const Style& style, int depth, std::string& out) {
  if (value.empty()) {
    out += "{}";
    return;
  }
  std::vector<Json::const_iterator> members;
  members.reserve(value.size());
  for (auto it = value.cbegin(); it != value.cend(); ++it) {
    members.push_back(it);
  }
  if (style.sort_keys) {
    // Python sorts str keys by code point. For valid UTF-8 (write_string refuses anything else)
    // byte-wise order is the same order, and std::string compares bytes as unsigned char.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.key() < b.key(); });
  }
  out += '{';
  bool first = true;
  for (const auto& it : members) {
    if (!first) {
      out += style.item_separator;
    }
    first = false;
    if (style.indent >= 0) {
      write_newline(style, depth + 1, out);
    }
    write_string(it.key(), style, out);
    out += style.key_separator;
    write_value(it.value(), style, depth + 1, out);
  }
  if (style.indent >= 0) {
    write_newline(style, depth, out);
  }
  out += '}';
}

void write_array(const Json& value, const Style& style, int depth, std::string& out) {
  if (value.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& element : value) {
    if (!first) {
      out += style.item_separator;
    }
    first = false;
    if (style.indent >= 0) {
      write_newline(style, depth + 1, out);
    }
    write_value(element, style, depth + 1, out);
  }
  if (style.indent >= 0) {
    write_newline(style, depth, out);
  }
  out += ']';
}

void write_value(const Json& value, const Style& style, int depth, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      write_integer(value.get<std::int64_t>(), out);
      return;
    case Json::value_t::number_unsigned:
      write_integer(value.get<std::uint64_t>(), out);
      return;
    case Json::value_t::number_float:
      write_float(value.get<double>(), out);
      return;
    case Json::value_t::string:
      write_string(value.get_ref<const std::string&>(), style, out);
      return;
    case Json::value_t::object:
      write_object(value, style, depth, out);
      return;
    case Json::value_t::array:
      write_array(value, style, depth, out);
      return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  throw ValueError("Ein JSON-Wert enthält Daten, die sich nicht als JSON-Text schreiben lassen.");
}

std::string write(const Json& value, const Style& style) {
  std::string out;
  write_value(value, style, 0, out);
  return out;
}

}  // namespace

std::string dump_pretty(const Json& value, int indent, bool final_newline) {
  Style style;
  style.indent = std::max(indent, 0);  // Python: " " * indent, so a negative indent acts like 0
  style.item_separator = ",";
  style.key_separator = ": ";
  std::string out = write(value, style);
  if (final_newline) {
    out += '\n';
  }
  return out;
}

std::string dump_canonical(const Json& value) {
  Style style;
  style.item_separator = ",";
  style.key_separator = ":";
  style.sort_keys = true;
  return write(value, style);
}

std::string dump_python(const Json& value, PythonDumpOptions options) {
  Style style;
  style.sort_keys = options.sort_keys;
  style.ensure_ascii = options.ensure_ascii;
  return write(value, style);
}

// float.__repr__: the shortest digits that read back as the same double (std::to_chars, like
// Python's dtoa mode 0), written in scientific form when the decimal exponent is < -4 or >= 16
// ("1e-07", "1.5e+300", "1e+16"), otherwise positionally with at least one fractional digit.
std::string python_float_repr(double value) {
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

  // sci is "[-]d[.ddd]e(+|-)xx".
  std::string out;
  std::size_t pos = 0;
  if (sci[pos] == '-') {
    out += '-';
    ++pos;
  }
  const std::size_t e = sci.find('e', pos);
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') {
      digits += sci[i];
    }
  }
  int exponent = 0;
  const char* exp_begin = sci.data() + e + 1;
  if (*exp_begin == '+') {
    ++exp_begin;
  }
  std::from_chars(exp_begin, sci.data() + sci.size(), exponent);

  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) {
      out += '0';
    }
    write_integer(magnitude, out);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto int_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_digits);
      out += '.';
      out.append(digits, int_digits);
    }
  }
  return out;
}

// --- parsing ---------------------------------------------------------------------------------

namespace {

using Members = std::vector<std::pair<const std::string, Json>>;

// The ordered object's member list, to append to without the per-key search.
Members& members_of(Json& object) {
  return static_cast<Members&>(*object.get_ptr<Json::object_t*>());
}

class LinearBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit LinearBuilder(Json& root) : root_(root) {}

  bool null() override { return add(Json()); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) override {
    return add(Json(value));
  }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t /*elements*/) override {
    open(add_container(Json::object()));
    return true;
  }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    Json& object = *stack_.back();
    stack_.pop_back();
    if (has_duplicate_keys(members_of(object))) {
      object = merged(std::move(object));
    }
    return true;
  }
  bool start_array(std::size_t /*elements*/) override {
    open(add_container(Json::array()));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  // Places a value in the open container (or as the root) and returns where it now lives.
  Json* add_container(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.get_ref<Json::array_t&>().push_back(std::move(value));
      return &parent.get_ref<Json::array_t&>().back();
    }
    Members& members = members_of(parent);
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }
  bool add(Json value) {
    add_container(std::move(value));
    return true;
  }
  // Only the innermost container grows, so the pointers to the outer ones stay valid.
  void open(Json* container) { stack_.push_back(container); }

  bool has_duplicate_keys(const Members& members) {
    if (members.size() < 2) {
      return false;
    }
    keys_.clear();
    for (const auto& member : members) {
      keys_.push_back(member.first);
    }
    std::sort(keys_.begin(), keys_.end());
    return std::adjacent_find(keys_.begin(), keys_.end()) != keys_.end();
  }
  static Json merged(Json object) {
    Json result = Json::object();
    for (auto& member : members_of(object)) {
      result[member.first] = std::move(member.second);
    }
    return result;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string key_;
  std::vector<std::string_view> keys_;
};

}  // namespace

void append_new_member(Json& object, std::string key, Json value) {
  if (!object.is_object()) {
    // What operator[] does: null becomes an object, any other value refuses.
    object[std::move(key)] = std::move(value);
    return;
  }
  members_of(object).emplace_back(std::move(key), std::move(value));
}

std::optional<Json> parse_json(std::string_view text) {
  Json root;
  LinearBuilder builder(root);
  if (!Json::sax_parse(text, &builder)) {
    return std::nullopt;
  }
  return root;
}

Json parse_json_or_throw(std::string_view text) {
  if (std::optional<Json> value = parse_json(text)) {
    return std::move(*value);
  }
  // Not valid: the ordinary parser names the position of the fault.
  return Json::parse(text);
}

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return false;
}

}  // namespace kd::kit
