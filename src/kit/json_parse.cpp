// parse_json: one pass over the text that builds the tree directly. What it reads and what it
// refuses is exactly what nlohmann's parser reads and refuses (the comparison test runs both over
// one table of texts), except that it refuses nesting deeper than kMaxJsonDepth.

#include <locale.h>  // newlocale
#include <stdlib.h>  // strtod_l

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "kit/json_scan.hpp"

namespace kd::kit {
namespace detail {

class JsonTreeBuilder final {
 public:
  enum class Fault { none, syntax, depth };
  struct Outcome {
    Fault fault = Fault::none;
    std::size_t position = 0;  // the byte where the fault lies
  };

  // nlohmann reads a NUL byte outside a string as the end of the text, and refuses one inside a
  // string; a text cut at its first NUL byte reads the same.
  explicit JsonTreeBuilder(std::string_view text)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.substr(0, text.find('\0')).size()) {}

  Outcome run(Json& root) {
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (end_ - p_ >= 3 && std::memcmp(p_, kByteOrderMark, 3) == 0) {
      p_ += 3;
    }
    skip_whitespace();
    for (;;) {
      // p_ is at the start of a value.
      if (p_ == end_) {
        return fault(Fault::syntax);
      }
      switch (*p_) {
        case '{':
        case '[': {
          const bool object = *p_ == '{';
          if (open_.size() == kMaxJsonDepth) {
            return fault(Fault::depth);
          }
          ++p_;
          skip_whitespace();
          if (p_ != end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            values_.emplace_back(object ? Json::value_t::object : Json::value_t::array);
            break;
          }
          open_.push_back(Open{values_.size(), keys_.size(), object});
          if (object && !read_key()) {
            return fault(Fault::syntax);
          }
          continue;
        }
        case '"': {
          std::string_view text;
          if (!read_string(text)) {
            return fault(Fault::syntax);
          }
          values_.emplace_back(text);
          break;
        }
        case 't':
          if (!read_literal("true")) {
            return fault(Fault::syntax);
          }
          values_.emplace_back(true);
          break;
        case 'f':
          if (!read_literal("false")) {
            return fault(Fault::syntax);
          }
          values_.emplace_back(false);
          break;
        case 'n':
          if (!read_literal("null")) {
            return fault(Fault::syntax);
          }
          values_.emplace_back(nullptr);
          break;
        default:
          if (!read_number()) {
            return fault(Fault::syntax);
          }
          break;
      }
      // A value is complete (the last of values_): what follows it?
      for (;;) {
        skip_whitespace();
        if (open_.empty()) {
          if (p_ != end_) {
            return fault(Fault::syntax);
          }
          root = std::move(values_.back());
          return {};
        }
        if (p_ == end_) {
          return fault(Fault::syntax);
        }
        const bool object = open_.back().object;
        if (*p_ == ',') {
          ++p_;
          skip_whitespace();
          if (object && !read_key()) {
            return fault(Fault::syntax);
          }
          break;  // to the next value
        }
        if (*p_ != (object ? '}' : ']')) {
          return fault(Fault::syntax);
        }
        ++p_;
        close();
      }
    }
  }

 private:
  // An open container: where its items start on the stacks.
  struct Open {
    std::size_t values;
    std::size_t keys;
    bool object;
  };

  Outcome fault(Fault kind) const { return {kind, static_cast<std::size_t>(p_ - begin_)}; }

  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  bool read_literal(std::string_view literal) {
    if (static_cast<std::size_t>(end_ - p_) < literal.size() ||
        std::memcmp(p_, literal.data(), literal.size()) != 0) {
      return false;
    }
    p_ += literal.size();
    return true;
  }

  // A member's key, the colon and the whitespace up to its value.
  bool read_key() {
    std::string_view key;
    if (p_ == end_ || *p_ != '"' || !read_string(key)) {
      return false;
    }
    keys_.emplace_back(key);
    skip_whitespace();
    if (p_ == end_ || *p_ != ':') {
      return false;
    }
    ++p_;
    skip_whitespace();
    return true;
  }

  // The string at p_ (at its opening quote), UTF-8 checked, escapes resolved: a view of the text,
  // or of scratch_ for a string with escapes (valid until the next string is read).
  bool read_string(std::string_view& out) {
    ++p_;
    const char* run = p_;  // the start of the text not yet copied
    bool escaped = false;
    for (;;) {
      p_ = json_scan::find_special(p_, end_);
      if (p_ == end_) {
        return false;
      }
      const auto byte = static_cast<unsigned char>(*p_);
      if (byte == '"') {
        if (escaped) {
          scratch_.append(run, p_);
          out = scratch_;
        } else {
          out = std::string_view(run, static_cast<std::size_t>(p_ - run));
        }
        ++p_;
        return true;
      }
      if (byte >= 0x80) {
        char32_t cp = 0;
        const std::size_t length = json_scan::utf8_sequence(p_, end_, cp);
        if (length == 0) {
          return false;
        }
        p_ += length;
        continue;
      }
      if (byte != '\\') {
        return false;  // a control character
      }
      if (escaped) {
        scratch_.append(run, p_);
      } else {
        scratch_.assign(run, p_);
        escaped = true;
      }
      if (!read_escape()) {
        return false;
      }
      run = p_;
    }
  }

  // Four hex digits at p_; on a fault p_ stays at the first byte that is none.
  bool read_hex4(char32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (p_ == end_) {
        return false;
      }
      const char c = *p_;
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // The escape at p_ (at its backslash), appended to scratch_. A \u escape of a high surrogate
  // must be followed by one of a low surrogate; a lone surrogate is refused, as nlohmann does.
  bool read_escape() {
    ++p_;
    if (p_ == end_) {
      return false;
    }
    const char kind = *p_;
    char simple = kind;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
      case 'u':
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      default:
        return false;  // p_ stays at the letter that makes no escape
    }
    ++p_;
    if (kind != 'u') {
      scratch_ += simple;
      return true;
    }
    char32_t cp = 0;
    if (!read_hex4(cp)) {
      return false;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      char32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return false;
      }
      p_ += 2;
      if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    append_utf8(cp);
    return true;
  }

  void append_utf8(char32_t cp) {
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (cp < 0x80) {
      scratch_ += byte(cp);
    } else if (cp < 0x800) {
      scratch_ += byte(0xC0 | (cp >> 6));
      scratch_ += byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      scratch_ += byte(0xE0 | (cp >> 12));
      scratch_ += byte(0x80 | ((cp >> 6) & 0x3F));
      scratch_ += byte(0x80 | (cp & 0x3F));
    } else {
      scratch_ += byte(0xF0 | (cp >> 18));
      scratch_ += byte(0x80 | ((cp >> 12) & 0x3F));
      scratch_ += byte(0x80 | ((cp >> 6) & 0x3F));
      scratch_ += byte(0x80 | (cp & 0x3F));
    }
  }

  bool at_digit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }
  void skip_digits() {
    while (at_digit()) {
      ++p_;
    }
  }

  // A number as nlohmann reads it: an integer that fits 64 bits stays one (unsigned unless it has
  // a minus sign), every other number is the double that strtod reads.
  bool read_number() {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) {
      ++p_;
    }
    const char* const digits = p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else if (at_digit()) {
      skip_digits();
    } else {
      return false;
    }
    const char* const digits_end = p_;
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!at_digit()) {
        return false;
      }
      skip_digits();
      integer = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
        ++p_;
      }
      if (!at_digit()) {
        return false;
      }
      skip_digits();
      integer = false;
    }
    if (integer) {
      std::uint64_t magnitude = 0;
      const auto [end, error] = std::from_chars(digits, digits_end, magnitude);
      if (error == std::errc() && end == digits_end) {
        constexpr std::uint64_t kLowest = std::uint64_t{1} << 63;  // |INT64_MIN|
        if (!negative) {
          values_.emplace_back(magnitude);
          return true;
        }
        if (magnitude <= kLowest) {
          values_.emplace_back(magnitude == kLowest ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(magnitude));
          return true;
        }
      }
    }
    const double value = read_double(start, p_);
    if (!std::isfinite(value)) {
      return false;  // nlohmann refuses a number beyond a double's range
    }
    values_.emplace_back(value);
    return true;
  }

  // strtod's reading of a number token, as nlohmann's (from_chars rounds the same; strtod decides
  // the results out of range, an infinity or a zero), in the C locale whatever the program's.
  static double read_double(const char* begin, const char* end) {
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc() && stop == end) {
      return value;
    }
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string token(begin, end);
    return strtod_l(token.c_str(), nullptr, c_locale);
  }

  // Builds the innermost open container from its items on the stacks and puts it in their place.
  void close() {
    const Open top = open_.back();
    open_.pop_back();
    const auto first = values_.begin() + static_cast<std::ptrdiff_t>(top.values);
    if (!top.object) {
      Json::array_t elements(std::make_move_iterator(first),
                             std::make_move_iterator(values_.end()));
      values_.erase(first, values_.end());
      values_.emplace_back(std::move(elements));
      return;
    }
    const std::size_t count = values_.size() - top.values;
    Json::object_t members;
    members.reserve(count);
    // A small object keeps no table, so its keys are checked against a 64-bit filter of their
    // lengths and edge bytes first; only a key that may repeat one is searched for.
    const bool filtered = count <= Json::object_t::kLinearLimit;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::string& key = keys_[top.keys + i];
      Json& value = values_[top.values + i];
      if (filtered) {
        const std::size_t edge = key.empty() ? 0
                                             : static_cast<unsigned char>(key.front()) * 3u +
                                                   static_cast<unsigned char>(key.back());
        const std::uint64_t bit = std::uint64_t{1} << ((key.size() * 7 + edge) & 63);
        if ((seen & bit) == 0) {
          seen |= bit;
          members.append_new(std::move(key), std::move(value));
          continue;
        }
      }
      // Of duplicate keys the last value stays, at the place of the first.
      members.insert_or_assign(std::move(key), std::move(value));
    }
    values_.erase(first, values_.end());
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(top.keys), keys_.end());
    values_.emplace_back(std::move(members));
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  std::vector<Json> values_;       // items of the open containers, then the value just read
  std::vector<std::string> keys_;  // keys of the open objects' members
  std::vector<Open> open_;
  std::string scratch_;  // a string with escapes, as it is resolved
};

}  // namespace detail

namespace {

// nlohmann's position of the byte at `offset`: line and column (both from 1) and bytes read.
nlohmann::detail::position_t position_of(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t last_newline = before.rfind('\n');
  nlohmann::detail::position_t position;
  position.chars_read_total = offset + 1;
  position.lines_read = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  position.chars_read_current_line =
      last_newline == std::string_view::npos ? offset + 1 : offset - last_newline;
  return position;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  Json root;
  if (detail::JsonTreeBuilder(text).run(root).fault != detail::JsonTreeBuilder::Fault::none) {
    return std::nullopt;
  }
  return root;
}

bool json_too_deep(std::string_view text) {
  Json root;
  return detail::JsonTreeBuilder(text).run(root).fault == detail::JsonTreeBuilder::Fault::depth;
}

std::optional<std::size_t> json_fault_offset(std::string_view text) {
  Json root;
  const detail::JsonTreeBuilder::Outcome outcome = detail::JsonTreeBuilder(text).run(root);
  if (outcome.fault == detail::JsonTreeBuilder::Fault::none) return std::nullopt;
  return outcome.position;
}

Json parse_json_or_throw(std::string_view text) {
  using Builder = detail::JsonTreeBuilder;
  Json root;
  const Builder::Outcome outcome = Builder(text).run(root);
  if (outcome.fault == Builder::Fault::none) {
    return root;
  }
  if (outcome.fault == Builder::Fault::syntax) {
    // The text fails before it nests too deeply, so nlohmann's parser stops at the same fault and
    // says what and where it is (a parse_error, or out_of_range for a number beyond a double).
    [[maybe_unused]] const Json read = Json::parse(text);
  }
  const std::string what = outcome.fault == Builder::Fault::depth
                               ? "syntax error while parsing value - nesting depth " +
                                     std::to_string(kMaxJsonDepth + 1) + " exceeds the limit of " +
                                     std::to_string(kMaxJsonDepth)
                               : "syntax error while parsing value";
  throw Json::parse_error::create(101, position_of(text, outcome.position), what, nullptr);
}

}  // namespace kd::kit
