/*
 * Unicode text operations on UTF-8 strings, with results modelled on Python's str methods and
 * textwrap. Functions that look at single code points step through the bytes with decode_at, which
 * moves on by at least one byte and so ends on ill-formed input too. Case mapping and
 * normalization go to ICU after a shortcut for plain ASCII, and charset conversion uses ICU
 * converters. Wrapping decodes the text to UTF-32 first, so its positions and widths are code
 * points rather than bytes. Functions that return a string_view point into the caller's text,
 * which must outlive the result.
 */
#include "kit/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "kit/errors.hpp"

namespace kd::kit {

namespace {

// Also a legal character in its own right, so meeting it does not prove that the input was
// ill-formed; is_valid_utf8 has to tell the two apart.
constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes taken from the text, at least 1
};

// Decodes the code point at `pos`. An ill-formed sequence yields U+FFFD and takes its maximal
// well-formed prefix (at least one byte), so every byte belongs to exactly one code point.
Decoded decode_at(std::string_view text, std::size_t pos) {
  // The caller guarantees pos < text.size(). For E2 82 AC the lead gives 0x02, the next byte makes
  // it 0x82 and the last 0x20AC, length 3. For E2 82 41 the 41 does not fit, so the result is
  // U+FFFD with length 2 and 41 is decoded on its own next.
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80U) {
    return {lead, 1};
  }
  std::size_t needed = 0;
  // Bounds for the second byte only. Four lead bytes narrow them, which rejects overlong forms,
  // surrogates and values that are too large before any value is built.
  unsigned char low = 0x80U;
  unsigned char high = 0xBFU;
  char32_t value = 0;
  if (lead >= 0xC2U && lead <= 0xDFU) {
    needed = 1;
    value = lead & 0x1FU;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    needed = 2;
    value = lead & 0x0FU;
    if (lead == 0xE0U) {
      low = 0xA0U;  // overlong
    } else if (lead == 0xEDU) {
      high = 0x9FU;  // surrogates
    }
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    needed = 3;
    value = lead & 0x07U;
    if (lead == 0xF0U) {
      low = 0x90U;  // overlong
    } else if (lead == 0xF4U) {
      high = 0x8FU;  // beyond U+10FFFF
    }
  } else {
    // Stray continuation bytes (80 to BF), C0 and C1, which could only start overlong forms, and
    // F5 to FF.
    return {kReplacement, 1};
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < needed; ++i) {
    if (pos + length >= text.size()) {
      return {kReplacement, length};
    }
    const auto byte = static_cast<unsigned char>(text[pos + length]);
    const unsigned char min = i == 0 ? low : 0x80U;
    const unsigned char max = i == 0 ? high : 0xBFU;
    if (byte < min || byte > max) {
      // The byte that did not fit is left out of the length, because it may start a valid code
      // point. ED A0 80 therefore gives three replacements of one byte each.
      return {kReplacement, length};
    }
    value = (value << 6U) | (byte & 0x3FU);
    ++length;
  }
  return {value, length};
}

// Expects a code point as decode_at yields it: no surrogate and at most U+10FFFF, since neither is
// checked here. U+20AC takes the third branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80U) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800U) {
    out.push_back(static_cast<char>(0xC0U | (cp >> 6U)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else if (cp < 0x10000U) {
    out.push_back(static_cast<char>(0xE0U | (cp >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (cp >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  }
}

// True for empty text, so the callers' ASCII shortcuts also cover the empty string.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80U; });
}

// Bytes from 0x80 up are not matched, so trim can test single bytes from either end without
// cutting into a UTF-8 sequence.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ICU takes lengths as int32_t; a longer text would be cut or turn negative in the cast. The piece
// refers to the caller's bytes and copies nothing.
icu::StringPiece to_piece(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw ValueError("Der Text ist zu lang.");
  }
  return {text.data(), static_cast<int32_t>(text.size())};
}

// The form is chosen by the ICU getter passed in. That getter returns a shared instance owned by
// ICU, so it is not deleted here.
std::string normalize(const icu::Normalizer2* (*instance)(UErrorCode&), std::string_view text) {
  // ASCII is its own normal form in every form; most stored texts are plain ASCII.
  if (is_ascii(text)) {
    return std::string(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = instance(status);
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  // After a failed getter the normalizer must not be used; the check below then reports that same
  // status.
  if (U_SUCCESS(status)) {
    normalizer->normalizeUTF8(0, to_piece(text), sink, nullptr, status);
  }
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU-Normalisierung fehlgeschlagen: ") +
                             u_errorName(status));
  }
  return out;
}

// --- textwrap -------------------------------------------------------------------------------
//
// textwrap's character classes are those of Python's re module on str: \w is str.isalnum() or
// "_", \d is str.isdecimal(), a letter is [^\d\W]. Combining marks are not \w there.

bool is_word(char32_t cp) { return cp == U'_' || is_python_alnum(cp); }

// Narrower than "has a numeric value": superscript two (U+00B2) is a digit but not a decimal, so
// is_letter accepts it while it rejects '2'.
bool is_decimal(char32_t cp) {
  if (cp < 0x80U) {
    return cp >= U'0' && cp <= U'9';
  }
  return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) == U_NT_DECIMAL;
}

// The underscore counts as a letter here, as it does in [^\d\W].
bool is_letter(char32_t cp) { return is_word(cp) && !is_decimal(cp); }

// The characters that may stand directly before an em-dash. A hyphen is not among them, and
// em_dash_at relies on that.
bool is_word_punct(char32_t cp) {
  return is_word(cp) || cp == U'!' || cp == U'"' || cp == U'\'' || cp == U'&' || cp == U'.' ||
         cp == U',' || cp == U'?';
}

// textwrap's own whitespace, not str.isspace.
bool is_wrap_space(char32_t cp) {
  return cp == U'\t' || cp == U'\n' || cp == U'\v' || cp == U'\f' || cp == U'\r' || cp == U' ';
}

// A half-open range of code point indexes into Wrapper::text_, so splitting and regrouping copy no
// text. It stays valid because text_ is not changed after the constructor.
struct Chunk {
  std::size_t begin;
  std::size_t end;
  std::size_t size() const { return end - begin; }
};

// Wraps in three steps: munge flattens the text into text_, split cuts it into chunks that cover
// it without gaps, and wrap packs the chunks greedily into lines. A width of 0 must be refused
// before construction, since no line could then take anything.
class Wrapper final {
 public:
  Wrapper(std::string_view text, std::size_t width) : width_(width) { munge(text); }

  // For "aaa bbb ccc" and width 7 the first line takes 3 + 1 + 3 = 7 code points. The following
  // blank no longer fits and is dropped at the start of the next line, which leaves "ccc".
  std::vector<std::string> wrap() {
    std::vector<Chunk> chunks = split();
    std::reverse(chunks.begin(), chunks.end());  // a stack, popped from the back
    std::vector<std::string> lines;
    std::vector<Chunk> line;
    while (!chunks.empty()) {
      line.clear();
      std::size_t line_len = 0;
      // Whitespace at the start of a line is dropped, except at the very start of the text.
      if (!lines.empty() && is_blank(chunks.back())) {
        chunks.pop_back();
      }
      while (!chunks.empty() && line_len + chunks.back().size() <= width_) {
        line_len += chunks.back().size();
        line.push_back(chunks.back());
        chunks.pop_back();
      }
      // Only a chunk wider than a whole line is broken. One that merely misses the space left
      // stays on the stack and opens the next line.
      if (!chunks.empty() && chunks.back().size() > width_) {
        handle_long_word(chunks, line, line_len);
      }
      // Only the last chunk is looked at: textwrap leaves "abc " when a broken long word
      // contributed an empty piece after it, and so do we.
      if (!line.empty() && is_blank(line.back())) {
        line.pop_back();
      }
      // Text of nothing but whitespace ends up here with an empty line, so it yields no lines at
      // all rather than one empty string.
      if (!line.empty()) {
        lines.push_back(join(line));
      }
    }
    return lines;
  }

 private:
  // expand_tabs (tab size 8, columns restart after \n and \r) and replace_whitespace. Ill-formed
  // bytes become U+FFFD here, and so in the lines.
  void munge(std::string_view text) {
    constexpr std::size_t kTabSize = 8;
    text_.reserve(text.size());
    std::size_t column = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const Decoded d = decode_at(text, pos);
      pos += d.length;
      if (d.code_point == U'\t') {
        // Fills up to the next multiple of 8: at column 3 a tab becomes 5 spaces, at column 8 it
        // becomes 8. Columns count code points, not display width.
        const std::size_t spaces = kTabSize - column % kTabSize;
        text_.append(spaces, U' ');
        column += spaces;
        continue;
      }
      if (d.code_point == U'\n' || d.code_point == U'\r') {
        column = 0;
      } else {
        ++column;
      }
      text_.push_back(is_wrap_space(d.code_point) ? U' ' : d.code_point);
    }
  }

  char32_t at(std::size_t i) const { return text_[i]; }

  // Length of the em-dash stand-in at `pos` (two or more hyphens after word punctuation and
  // before a word character), or 0.
  std::size_t em_dash_at(std::size_t pos) const {
    // The run is recognised only from its first hyphen. From the second one, the character before
    // is a hyphen, which is no word punctuation.
    if (pos == 0 || at(pos) != U'-' || !is_word_punct(at(pos - 1))) {
      return 0;
    }
    std::size_t end = pos;
    while (end < text_.size() && at(end) == U'-') {
      ++end;
    }
    if (end - pos >= 2 && end < text_.size() && is_word(at(end))) {
      return end - pos;
    }
    return 0;
  }

  // The chunks of TextWrapper._split: wordsep_re.split(text) without empty pieces. Every
  // position starts a match of the pattern, so the pieces are exactly the successive matches.
  std::vector<Chunk> split() const {
    std::vector<Chunk> chunks;
    const std::size_t n = text_.size();
    std::size_t pos = 0;
    while (pos < n) {
      // "Hello--world foo" gives "Hello", "--", "world", " " and "foo". The em-dash must be tried
      // before word_end, which starts looking one position later and would take the first hyphen
      // as part of a word.
      std::size_t end = pos;
      if (is_wrap_space(at(pos))) {
        while (end < n && is_wrap_space(at(end))) {
          ++end;
        }
      } else if (const std::size_t dashes = em_dash_at(pos); dashes != 0) {
        end = pos + dashes;
      } else {
        end = word_end(pos);
      }
      chunks.push_back({pos, end});
      pos = end;
    }
    return chunks;
  }

  // The lazy non-whitespace branch of wordsep_re starting at `pos`: the shortest run that ends
  // after a hyphen between letters, before whitespace or the end, or before an em-dash.
  std::size_t word_end(std::size_t pos) const {
    const std::size_t n = text_.size();
    // Starting at pos + 1 keeps the chunk from being empty, which split needs to advance. The
    // tests below may look back past pos, as a regex lookbehind does.
    for (std::size_t e = pos + 1;; ++e) {
      // "well-known" is cut after its hyphen into "well-" and "known". In "a-b-c-d" single letters
      // count when another hyphen and letter adjoin them, which gives "a-b-" and "c-d".
      if (e < n && at(e) == U'-') {
        const bool behind =
            (e >= 2 && is_letter(at(e - 2)) && is_letter(at(e - 1))) ||
            (e >= 3 && is_letter(at(e - 3)) && at(e - 2) == U'-' && is_letter(at(e - 1)));
        const bool ahead =
            e + 2 < n && is_letter(at(e + 1)) &&
            (is_letter(at(e + 2)) || (e + 3 < n && at(e + 2) == U'-' && is_letter(at(e + 3))));
        if (behind && ahead) {
          return e + 1;
        }
      }
      if (e == n || is_wrap_space(at(e))) {
        return e;
      }
      if (em_dash_at(e) != 0) {
        return e;
      }
    }
  }

  // Uses Python's wider whitespace set, so a chunk of only no-break spaces is blank although split
  // does not break at one. An empty chunk is blank too, which lets wrap discard the empty piece of
  // a broken word.
  bool is_blank(const Chunk& chunk) const {
    for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
      if (!is_python_space(at(i))) {
        return false;
      }
    }
    return true;
  }

  // TextWrapper._handle_long_word with break_long_words and break_on_hyphens.
  void handle_long_word(std::vector<Chunk>& chunks, std::vector<Chunk>& line,
                        std::size_t line_len) const {
    // Not negative, because wrap adds a chunk only while the line stays within width_. It is 0
    // when the line is already full; the piece cut off is then empty and the word continues on the
    // next line.
    const std::size_t space_left = width_ - line_len;
    Chunk& chunk = chunks.back();
    // Without a usable hyphen the word is cut exactly where the line ends. For "abc-1234567" and
    // width 8 on an empty line, the hyphen at index 3 moves the cut to 4, giving "abc-" and then
    // "1234567".
    std::size_t end = space_left;
    // Break after the last hyphen that fits, unless only hyphens come before it.
    for (std::size_t i = space_left; i-- > 1;) {
      if (at(chunk.begin + i) == U'-') {
        bool other_before = false;
        for (std::size_t j = 0; j < i && !other_before; ++j) {
          other_before = at(chunk.begin + j) != U'-';
        }
        if (other_before) {
          end = i + 1;
        }
        break;
      }
    }
    line.push_back({chunk.begin, chunk.begin + end});
    // The rest is not empty: the chunk is longer than width_ and at most width_ code points were
    // taken. It stays on the stack for the next line.
    chunk.begin += end;
  }

  std::string join(const std::vector<Chunk>& line) const {
    std::string out;
    for (const Chunk& chunk : line) {
      for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
        append_utf8(out, at(i));
      }
    }
    return out;
  }

  std::size_t width_;
  std::u32string text_;
};

}  // namespace

// Folding goes further than lower case: "Straße" becomes "strasse", while unicode_lower keeps the
// ß. Use it for comparing, not for display.
std::string casefold(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return out;
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, to_piece(text), sink, nullptr, status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU-Faltung fehlgeschlagen: ") + u_errorName(status));
  }
  return out;
}

namespace {

using Utf8CaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&,
                                 icu::Edits*, UErrorCode&);

// The range first to last and the shift serve only the ASCII shortcut and must agree with the ICU
// mapping passed beside them. The result can differ in length from the input, as ß becomes SS in
// upper case, so the reserved size is only a starting point.
std::string map_case(std::string_view text, Utf8CaseMapping mapping, char first, char last,
                     int shift) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= first && c <= last) {
        c = static_cast<char>(c + shift);
      }
    }
    return out;
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no Turkish or Lithuanian special rules, as Python has none.
  mapping("", 0, to_piece(text), sink, nullptr, status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU-Umwandlung fehlgeschlagen: ") + u_errorName(status));
  }
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  return map_case(text, &icu::CaseMap::utf8ToLower, 'A', 'Z', 'a' - 'A');
}

// The shift is negative here: 'a' (97) minus 32 gives 'A' (65).
std::string unicode_upper(std::string_view text) {
  return map_case(text, &icu::CaseMap::utf8ToUpper, 'a', 'z', 'A' - 'a');
}

std::string nfkd(std::string_view text) {
  return normalize(&icu::Normalizer2::getNFKDInstance, text);
}

std::string nfc(std::string_view text) {
  return normalize(&icu::Normalizer2::getNFCInstance, text);
}

// Letters by general category, then anything with a numeric value, so Roman numeral signs and
// superscript digits count. Combining marks have neither and do not.
bool is_python_alnum(char32_t cp) {
  if (cp < 0x80U) {
    return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9');
  }
  const auto c = static_cast<UChar32>(cp);
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  }
}

namespace {

// Independent of the C locale, unlike std::tolower. Bytes of multi-byte UTF-8 sequences pass
// unchanged, so the functions built on it are fit for UTF-8 text.
char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

// The size test must come first, because std::equal reads as many bytes from b as a has. Non-ASCII
// letters must match byte for byte: "Ä" and "ä" differ.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower_char(x) == ascii_lower_char(y);
         });
}

// Includes the separators 0x1C to 0x1F, which is_ascii_space lacks. Zero width space (U+200B) lies
// just past the range in the default case and is no whitespace.
bool is_python_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Removes ASCII whitespace only; a no-break space stays. Use strip for the Unicode set.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_ascii_space(text[begin])) {
    ++begin;
  }
  while (end > begin && is_ascii_space(text[end - 1])) {
    --end;
  }
  return text.substr(begin, end - begin);
}

std::string_view strip(std::string_view text) {
  // Forward only: a backward UTF-8 scan would have to agree with decode_at on ill-formed bytes.
  std::size_t begin = text.size();
  // The start values are deliberately crossed, so a text without any non-space leaves begin >= end
  // and gives an empty view. For "  a b " they end as 2 and 5, which keeps the inner blank.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    if (!is_python_space(d.code_point)) {
      begin = std::min(begin, pos);
      end = pos + d.length;
    }
    pos += d.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    if (is_python_space(d.code_point)) {
      // A blank is only remembered here and written before the next non-space. Leading whitespace
      // is ignored because out is still empty, and trailing whitespace is not written because
      // nothing follows it.
      pending_blank = !out.empty();
    } else {
      if (pending_blank) {
        out.push_back(' ');
        pending_blank = false;
      }
      // Copies the original bytes, so ill-formed sequences pass through instead of turning into
      // U+FFFD.
      out.append(text.substr(pos, d.length));
    }
    pos += d.length;
  }
  return out;
}

std::vector<std::string> splitlines(std::string_view text, bool keepends) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    std::size_t next = pos + d.length;
    switch (d.code_point) {
      case U'\r':
        // "\r\n" is one line end; without this step it would add an empty line between the two
        // characters. Looking at the raw byte is enough, as '\n' is a single byte in UTF-8.
        if (next < text.size() && text[next] == '\n') {
          ++next;
        }
        [[fallthrough]];
      case U'\n':
      case U'\v':
      case U'\f':
      case 0x1C:
      case 0x1D:
      case 0x1E:
      case 0x85:
      case 0x2028:
      case 0x2029:
        // Lines are cut from the original bytes. "a\r\nb" gives "a" and "b", or "a\r\n" and "b"
        // with keepends.
        lines.emplace_back(text.substr(start, (keepends ? next : pos) - start));
        start = next;
        break;
      default:
        break;
    }
    pos = next;
  }
  // Only text after the last line end makes a further line, so "a\n" is one line and empty text is
  // none.
  if (start < text.size()) {
    lines.emplace_back(text.substr(start));
  }
  return lines;
}

std::vector<std::string> textwrap_wrap(std::string_view text, std::size_t width) {
  // With width 0 every long word would be cut into empty pieces and the loop in wrap would not
  // end.
  if (width == 0) {
    throw ValueError("Die Zeilenbreite muss größer als 0 sein.");
  }
  return Wrapper(text, width).wrap();
}

bool is_valid_utf8(std::string_view text) {
  // Compared by bytes because length alone cannot decide: F0 90 80 at the end of the text also
  // decodes to U+FFFD with length 3.
  constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80U) {
      ++pos;
      continue;
    }
    const Decoded decoded = decode_at(text, pos);
    // decode_at reads an ill-formed sequence as U+FFFD too; only the real one is three bytes of it.
    if (decoded.code_point == kReplacement &&
        text.substr(pos, decoded.length) != kEncodedReplacement) {
      return false;
    }
    pos += decoded.length;
  }
  return true;
}

bool is_utf16_or_utf32_charset(std::string_view charset) {
  const std::string name(trim(charset));
  // ICU reads the name as a C string, so anything after an embedded NUL would be silently ignored.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(
      ucnv_open(name.c_str(), &status), &ucnv_close);
  if (U_FAILURE(status) || !converter) return false;
  // By the converter ICU picks for the name, so every alias counts ("unicode", "csUCS4", "utf16").
  switch (ucnv_getType(converter.get())) {
    case UCNV_UTF16:
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF32:
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
      return true;
    default:
      return false;
  }
}

// An ill-formed sequence counts as one code point, the same unit truncate_code_points uses, so a
// limit tested here matches the cut made there.
std::size_t code_point_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).length) {
    ++count;
  }
  return count;
}

// Cuts only between code points: "é€" limited to 1 keeps the 2 bytes of é. A base letter and a
// combining mark are two code points and can be separated.
std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < max_code_points && pos < text.size(); ++count) {
    pos += decode_at(text, pos).length;
  }
  return text.substr(0, pos);
}

std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset) {
  // Lower case is needed for the label search below, which compares exactly.
  std::string name = ascii_lower(trim(charset));
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  // Text under these labels is decoded as windows-1252, as web browsers do. Byte 0x80 then becomes
  // the euro sign and 0x93 a curly quote instead of control characters.
  static constexpr std::string_view kWindows1252Labels[] = {
      "iso-8859-1",      "iso8859-1",   "iso_8859-1", "latin1", "l1",
      "cp819",           "ibm819",      "us-ascii",   "ascii",  "iso-ir-100",
      "iso_8859-1:1987", "csisolatin1", "x-cp1252"};
  if (std::find(std::begin(kWindows1252Labels), std::end(kWindows1252Labels), name) !=
      std::end(kWindows1252Labels)) {
    name = "windows-1252";
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> source(ucnv_open(name.c_str(), &status),
                                                                  &ucnv_close);
  // An unknown charset depends on the input and gives no value. A missing UTF-8 converter is a
  // fault of the ICU installation, so it throws below.
  if (U_FAILURE(status) || !source) return std::nullopt;
  status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> target(ucnv_open("UTF-8", &status),
                                                                  &ucnv_close);
  if (U_FAILURE(status) || !target) throw std::runtime_error("ICU has no UTF-8 converter");
  std::string out;
  // Comes after the charset is opened, so an unknown charset gives no value even for empty input.
  if (bytes.empty()) return out;
  // The default callbacks substitute: U+FFFD for what does not decode.
  // Room for the common case; ucnv_convertEx grows nothing, so convert in slices.
  std::vector<char> buffer(64 * 1024);
  std::vector<UChar> pivot(1024);
  // These two pointers mark the UTF-16 already decoded but not yet written. They must live outside
  // the loop, or that text would be lost whenever the output buffer fills up.
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  const char* in = bytes.data();
  const char* const in_end = bytes.data() + bytes.size();
  // Reset only on the first call. A later reset would discard the converters' state and the
  // pending pivot text in the middle of the input.
  bool reset = true;
  for (;;) {
    char* out_begin = buffer.data();
    // The overflow of the previous round must be cleared, because ICU functions return at once
    // when given a failed status.
    status = U_ZERO_ERROR;
    ucnv_convertEx(target.get(), source.get(), &out_begin, buffer.data() + buffer.size(), &in,
                   in_end, pivot.data(), &pivot_source, &pivot_target, pivot.data() + pivot.size(),
                   reset, true, &status);
    reset = false;
    out.append(buffer.data(), static_cast<std::size_t>(out_begin - buffer.data()));
    // A full buffer is the normal way to go on: its bytes are saved above, and `in` already stands
    // behind the input consumed. The flush argument can be true in every round, since the whole
    // input is present from the start.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    break;
  }
  return out;
}

}  // namespace kd::kit
