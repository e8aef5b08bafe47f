// The text routines: none throws for any text (textwrap only for a width of 0); from valid UTF-8
// each gives valid UTF-8, and textwrap and the charset decoder give it from any bytes.

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.hpp"
#include "kit/text.hpp"

namespace {

// An input byte modulo the table's size picks the name, so adding, removing or moving an entry
// changes which charset a stored input runs.
constexpr std::string_view kCharsets[] = {"utf-8",       "windows-1252", "ISO-8859-1", "UTF-16LE",
                                          "UTF-32",      "shift_jis",    "gb18030",    "utf-7",
                                          "iso-2022-jp", "ebcdic-cp-us", "big5",       "x-kaputt"};

bool valid(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!kd::kit::is_valid_utf8(line)) return false;
  }
  return true;
}

}  // namespace

// Two bytes are read for the charset and the width before the rest becomes the text. A change to
// this order gives the stored inputs another meaning.
KD_FUZZ_TARGET(text) {
  kd::fuzz::InputReader reader(input);
  const std::uint8_t choice = reader.byte();
  // The modulo comes first and the 1 is added after it, so the width lies between 1 and 100: a
  // byte of 100 gives 1 and a byte of 255 gives 56.
  const std::size_t width = 1 + reader.byte() % 100;
  const std::string_view text = reader.rest();
  const bool utf8 = kd::kit::is_valid_utf8(text);

  for (const std::string& out :
       {kd::kit::casefold(text), kd::kit::unicode_lower(text), kd::kit::unicode_upper(text),
        kd::kit::nfkd(text), kd::kit::nfc(text), kd::kit::collapse_whitespace(text),
        kd::kit::ascii_lower(text)}) {
    // An implication: for text that is not valid UTF-8 the condition holds at once, and just the
    // absence of an exception is tested.
    KD_FUZZ_CHECK(!utf8 || kd::kit::is_valid_utf8(out));
  }

  const std::string collapsed = kd::kit::collapse_whitespace(text);
  KD_FUZZ_CHECK(!collapsed.starts_with(' ') && !collapsed.ends_with(' '));
  KD_FUZZ_CHECK(collapsed.find("  ") == std::string::npos);

  std::string joined;
  for (const std::string& line : kd::kit::splitlines(text, true)) joined += line;
  // With true the lines keep their line ends, so joined they must give back the text byte for
  // byte; a lost or doubled line end fails here.
  KD_FUZZ_CHECK(joined == text);
  KD_FUZZ_CHECK(!utf8 || valid(kd::kit::splitlines(text)));

  // Python's textwrap: no line is wider than asked.
  const std::vector<std::string> wrapped = kd::kit::textwrap_wrap(text, width);
  KD_FUZZ_CHECK(valid(wrapped));
  for (const std::string& line : wrapped) KD_FUZZ_CHECK(kd::kit::code_point_length(line) <= width);

  const std::string_view stripped = kd::kit::strip(text);
  const std::string_view trimmed = kd::kit::trim(text);
  // The result must be one unbroken piece of the text. An empty result is found at position 0, so
  // text of nothing but blanks passes.
  KD_FUZZ_CHECK(text.find(stripped) != std::string_view::npos);
  KD_FUZZ_CHECK(text.find(trimmed) != std::string_view::npos);
  KD_FUZZ_CHECK(!utf8 || kd::kit::is_valid_utf8(stripped));

  const std::size_t length = kd::kit::code_point_length(text);
  const std::string_view cut = kd::kit::truncate_code_points(text, width);
  KD_FUZZ_CHECK(text.starts_with(cut));
  // Exactly the width, or the whole length for a shorter text, so a cut that stops too early fails
  // as well.
  KD_FUZZ_CHECK(kd::kit::code_point_length(cut) == std::min(width, length));
  KD_FUZZ_CHECK(!utf8 || kd::kit::is_valid_utf8(cut));

  // ICU's UTF-8 converter agrees with our reading of what is well-formed.
  const std::optional<std::string> decoded =
      kd::kit::decode_to_utf8(text, kCharsets[choice % std::size(kCharsets)]);
  KD_FUZZ_CHECK(!decoded || kd::kit::is_valid_utf8(*decoded));
  // An empty optional never equals a string, so this holds in both directions: valid text must
  // come back unchanged, and invalid text must give nothing or other bytes.
  KD_FUZZ_CHECK((kd::kit::decode_to_utf8(text, "utf-8") == std::string(text)) == utf8);
}
