#pragma once

// Text routines with the exact semantics of Python's str methods and textwrap: stored texts,
// search keys and wrapped letter lines must come out byte for byte the same as there.
//
// All texts are UTF-8. An ill-formed byte sequence counts as one code point that is neither
// whitespace nor a letter and passes through unchanged; only textwrap_wrap writes U+FFFD for it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kd::kit {

// Full Unicode case folding like str.casefold ("Straße" -> "strasse", "ﬁ" -> "fi").
std::string casefold(std::string_view text);

// Full Unicode lower and upper case like str.lower and str.upper ("STRAẞE" -> "straße",
// "Straße" -> "STRASSE"), the same in every locale.
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

// Compatibility decomposition like unicodedata.normalize("NFKD", text).
std::string nfkd(std::string_view text);

// Canonical composition like unicodedata.normalize("NFC", text).
std::string nfc(std::string_view text);

// True for the code points that str.isspace accepts (and so str.strip and str.split remove).
bool is_python_space(char32_t code_point);

// True for the code points that str.isalnum accepts: letters, and characters with a numeric value.
bool is_python_alnum(char32_t code_point);

// ASCII letters in lower case, every other byte as it is: how header names and URL schemes compare,
// and what SQLite's lower() does.
std::string ascii_lower(std::string_view text);

// Equal but for the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);

// Without leading and trailing ASCII whitespace (space, \t, \n, \v, \f, \r). Views `text`.
std::string_view trim(std::string_view text);

// Without leading and trailing whitespace as str.strip() sees it. Views `text`.
std::string_view strip(std::string_view text);

// Every run of whitespace (str.isspace) becomes one blank, with none at either end: the form in
// which stores keep single-line texts.
std::string collapse_whitespace(std::string_view text);

// Lines like str.splitlines(keepends): breaks at \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, \x85,
// U+2028 and U+2029; no empty line after a final break.
std::vector<std::string> splitlines(std::string_view text, bool keepends = false);

// Lines like textwrap.wrap(text, width) with its defaults. Widths count code points.
// Throws ValueError when width is 0.
std::vector<std::string> textwrap_wrap(std::string_view text, std::size_t width);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF),
// what bytes.decode("utf-8") accepts.
bool is_valid_utf8(std::string_view text);

// `bytes` of the character set `charset` as UTF-8, through ICU's converters; every sequence that
// does not decode becomes U+FFFD. `charset` is a name as documents declare it ("windows-1252",
// "ISO-8859-15", "utf-8", in any case). ISO-8859-1 and US-ASCII are read as windows-1252, their
// superset that documents so declared use in practice (as the WHATWG encoding labels do). None
// when the character set is unknown.
std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset);

// Whether ICU reads `charset` as UTF-16 or UTF-32, under any of their names ("UTF-16LE",
// "utf32", "unicode", "ucs-2", "csUCS4", in any case). False for an unknown name.
bool is_utf16_or_utf32_charset(std::string_view charset);

// Number of code points, what len() of a Python str gives.
std::size_t code_point_length(std::string_view text);

// The first `max_code_points` code points of `text` (all of it when shorter). Views `text`.
std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points);

}  // namespace kd::kit
