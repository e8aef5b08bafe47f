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
#include "kit/json_scan.hpp"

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
// Invalid UTF-8 is refused.
void write_string(std::string_view text, const Style& style, std::string& out) {
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    // A plain run goes out as it is; U+007F is plain too unless ASCII is asked for.
    const char* special = json_scan::find_special(p, end);
    if (style.ensure_ascii) {
      special = std::find(p, special, '\x7f');
    }
    out.append(p, special);
    p = special;
    if (p == end) {
      break;
    }
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x7F) {
      char32_t cp = 0x7F;
      const std::size_t length = byte == 0x7F ? 1 : json_scan::utf8_sequence(p, end, cp);
      if (length == 0) {
        throw_invalid_utf8();
      }
      if (!style.ensure_ascii) {
        out.append(p, length);
      } else if (cp > 0xFFFF) {
        const char32_t offset = cp - 0x10000;
        append_u_escape(out, static_cast<unsigned>(0xD800 + (offset >> 10)));
        append_u_escape(out, static_cast<unsigned>(0xDC00 + (offset & 0x3FF)));
      } else {
        append_u_escape(out, static_cast<unsigned>(cp));
      }
      p += length;
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        append_u_escape(out, byte);
        break;
    }
    ++p;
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

void write_newline(const Style& style, std::size_t depth, std::string& out) {
  out += '\n';
  out.append(static_cast<std::size_t>(style.indent) * depth, ' ');
}

using Member = Json::object_t::value_type;

// A scalar or an empty container; false for a container with members, which the caller opens.
bool write_leaf(const Json& value, const Style& style, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      write_integer(value.get<std::int64_t>(), out);
      return true;
    case Json::value_t::number_unsigned:
      write_integer(value.get<std::uint64_t>(), out);
      return true;
    case Json::value_t::number_float:
      write_float(value.get<double>(), out);
      return true;
    case Json::value_t::string:
      write_string(value.get_ref<const std::string&>(), style, out);
      return true;
    case Json::value_t::object:
      if (value.empty()) {
        out += "{}";
        return true;
      }
      return false;
    case Json::value_t::array:
      if (value.empty()) {
        out += "[]";
        return true;
      }
      return false;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  throw ValueError("Ein JSON-Wert enthält Daten, die sich nicht als JSON-Text schreiben lassen.");
}

// Writes a tree of any depth: the open containers live on a stack of our own, not on the call
// stack.
std::string write(const Json& root, const Style& style) {
  struct Open {
    const Json* container;
    std::size_t next;   // the item to write next
    std::size_t count;  // items in the container
    std::size_t order;  // where the object's members in sorted order start in `sorted`
  };
  std::string out;
  std::vector<Open> open;
  std::vector<const Member*> sorted;
  const Json* value = &root;
  for (;;) {
    if (!write_leaf(*value, style, out)) {
      Open frame{value, 0, value->size(), sorted.size()};
      if (value->is_object()) {
        out += '{';
        if (style.sort_keys) {
          // Python sorts str keys by code point. For valid UTF-8 (write_string refuses anything
          // else) byte-wise order is the same order, and std::string compares bytes as unsigned
          // char.
          for (const Member& member : value->get_ref<const Json::object_t&>()) {
            sorted.push_back(&member);
          }
          std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(frame.order), sorted.end(),
                    [](const Member* a, const Member* b) { return a->first < b->first; });
        }
      } else {
        out += '[';
      }
      open.push_back(frame);
    }
    // The next item to write, closing the containers that are done.
    for (;;) {
      if (open.empty()) {
        return out;
      }
      Open& frame = open.back();
      if (frame.next == frame.count) {
        if (style.indent >= 0) {
          write_newline(style, open.size() - 1, out);
        }
        const bool object = frame.container->is_object();
        out += object ? '}' : ']';
        sorted.resize(frame.order);
        open.pop_back();
        continue;
      }
      if (frame.next > 0) {
        out += style.item_separator;
      }
      if (style.indent >= 0) {
        write_newline(style, open.size(), out);
      }
      if (frame.container->is_object()) {
        const Member& member =
            style.sort_keys ? *sorted[frame.order + frame.next]
                            : frame.container->get_ref<const Json::object_t&>().begin()[frame.next];
        write_string(member.first, style, out);
        out += style.key_separator;
        value = &member.second;
      } else {
        value = &frame.container->get_ref<const Json::array_t&>()[frame.next];
      }
      ++frame.next;
      break;
    }
  }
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

std::size_t json_depth(const Json& value) {
  if (!value.is_structured()) return 0;
  // The open containers with the place reached in each.
  std::vector<std::pair<Json::const_iterator, Json::const_iterator>> open;
  open.emplace_back(value.cbegin(), value.cend());
  std::size_t deepest = 1;
  while (!open.empty()) {
    auto& [next, end] = open.back();
    if (next == end) {
      open.pop_back();
      continue;
    }
    const Json& child = *next;
    ++next;
    if (child.is_structured()) {
      open.emplace_back(child.cbegin(), child.cend());
      deepest = std::max(deepest, open.size());
    }
  }
  return deepest;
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
