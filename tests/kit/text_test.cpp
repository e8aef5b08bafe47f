#include "kit/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "support/testdata.hpp"

namespace kd::kit {
namespace {

using Lines = std::vector<std::string>;

Lines to_lines(const Json& array) {
  Lines lines;
  for (const Json& line : array) {
    lines.push_back(line.get<std::string>());
  }
  return lines;
}

TEST(TextReference, CasefoldMatchesPython) {
  const Json data = test::load_testdata("text-folding.json");
  ASSERT_FALSE(data.at("casefold").empty());
  for (const Json& item : data.at("casefold")) {
    const auto text = item.at("text").get<std::string>();
    SCOPED_TRACE(text);
    EXPECT_EQ(casefold(text), item.at("folded").get<std::string>());
  }
}

TEST(TextReference, NfkdMatchesPython) {
  const Json data = test::load_testdata("text-folding.json");
  ASSERT_FALSE(data.at("nfkd").empty());
  for (const Json& item : data.at("nfkd")) {
    const auto text = item.at("text").get<std::string>();
    SCOPED_TRACE(text);
    EXPECT_EQ(nfkd(text), item.at("nfkd").get<std::string>());
  }
}

TEST(TextReference, SplitlinesMatchesPython) {
  const Json data = test::load_testdata("text-folding.json");
  ASSERT_FALSE(data.at("splitlines").empty());
  for (const Json& item : data.at("splitlines")) {
    const auto text = item.at("text").get<std::string>();
    SCOPED_TRACE(text);
    EXPECT_EQ(splitlines(text), to_lines(item.at("lines")));
  }
}

TEST(TextReference, TextwrapMatchesPythonAt88) {
  const Json data = test::load_testdata("textwrap-88.json");
  ASSERT_FALSE(data.at("cases").empty());
  for (const Json& item : data.at("cases")) {
    const auto text = item.at("text").get<std::string>();
    SCOPED_TRACE(text);
    EXPECT_EQ(textwrap_wrap(text, 88), to_lines(item.at("python_textwrap_wrap_88")));
  }
}

// Each case pins a textwrap rule the reference file does not reach (outputs taken from Python).
TEST(TextWrap, NarrowWidthsFollowPython) {
  struct Case {
    std::string text;
    std::size_t width;
    Lines lines;
  };
  const std::vector<Case> cases = {
      // A long word broken after a full line leaves that line's trailing blank in place.
      {"abc xxxxxxxxxxxxxxxxxxxx", 4, {"abc ", "xxxx", "xxxx", "xxxx", "xxxx", "xxxx"}},
      // No hyphen inside the width: cut at the width, then the hyphen chunks go on.
      {"Bindestrich-Wort-Kette", 10, {"Bindestric", "h-Wort-", "Kette"}},
      // Leading hyphens alone are no break point.
      {"---abcdefghijk", 5, {"---ab", "cdefg", "hijk"}},
      // Digits are no letters: one chunk, broken after its hyphens as a long word.
      {"5-6-7", 2, {"5-", "6-", "7"}},
      // A single letter before the hyphen makes no chunk of its own.
      {"e-mail-adresse", 6, {"e-", "mail-a", "dresse"}},
      // Umlauts are letters for the hyphen rule.
      {"ab äö-üß", 6, {"ab äö-", "üß"}},
      // Two hyphens between words are a chunk of their own.
      {"Das ist ein--Gedankenstrich und so", 10, {"Das ist", "ein--Gedan", "kenstrich", "und so"}},
      // Widths count code points, not bytes.
      {"ÄÖÜäöüß ÄÖÜäöüß", 7, {"ÄÖÜäöüß", "ÄÖÜäöüß"}},
      // No-break spaces never break, yet a piece of them opening a line is dropped.
      {"Hallo\u00a0\u00a0 Welt", 6, {"Hallo\u00a0", " Welt"}},
      // Tab columns restart after a line break; a tab run wider than the line is cut too.
      {"Zeile1\nZeile2\tTab", 88, {"Zeile1 Zeile2  Tab"}},
      {"ab\tc\td", 4, {"ab", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textwrap_wrap(c.text, c.width), c.lines);
  }
}

TEST(TextWrap, ZeroWidthIsRefused) { EXPECT_THROW(textwrap_wrap("abc", 0), ValueError); }

TEST(TextNormalize, NfcComposes) {
  EXPECT_EQ(nfc("Cafe\u0301"), "Caf\u00e9");
  EXPECT_EQ(nfc("\u212b"), "\u00c5");  // the Ångström sign is a canonical duplicate
  EXPECT_EQ(nfc("\ufb01"), "\ufb01");  // but a ligature is only a compatibility one
}

// Expected texts from Python's str.lower and str.upper.
TEST(TextCase, FullUnicodeMappingLikePython) {
  struct Case {
    std::string text;
    std::string lower;
    std::string upper;
  };
  const std::vector<Case> cases = {
      {"MiXeD 42-_", "mixed 42-_", "MIXED 42-_"},
      {"Tierärztin ÖZ", "tierärztin öz", "TIERÄRZTIN ÖZ"},
      {"Straße \u1e9e", "straße ß", "STRASSE \u1e9e"},
      {"\ufb01x", "\ufb01x", "FIX"},
      // Dotted capital I keeps its dot; no Turkish rule applies.
      {"\u0130I", "i\u0307i", "\u0130I"},
      // A final sigma takes its final form.
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", "\u039f\u0394\u039f\u03a3"},
      // The Kelvin sign.
      {"\u212a", "k", "\u212a"},
      // Ill-formed bytes pass through.
      {"\xff\u00c4\xe2\x82", "\xff\u00e4\xe2\x82", "\xff\u00c4\xe2\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unicode_lower(c.text), c.lower);
    EXPECT_EQ(unicode_upper(c.text), c.upper);
  }
}

TEST(TextWhitespace, StripTrimAndCollapse) {
  struct Case {
    std::string text;
    std::string trimmed;
    std::string stripped;
    std::string collapsed;
  };
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {" \t\n\v\f\r", "", "", ""},
      {"  Zebra  Fink \n", "Zebra  Fink", "Zebra  Fink", "Zebra Fink"},
      // Unicode whitespace (no-break, ideographic, line separator, \x1f) counts for strip only.
      {"\u00a0\u3000a\u2028\u202f b\x1f", "\u00a0\u3000a\u2028\u202f b\x1f", "a\u2028\u202f b",
       "a b"},
      // A zero-width space is no whitespace for Python.
      {"\u200b x \u200b", "\u200b x \u200b", "\u200b x \u200b", "\u200b x \u200b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim(c.text), c.trimmed);
    EXPECT_EQ(strip(c.text), c.stripped);
    EXPECT_EQ(collapse_whitespace(c.text), c.collapsed);
  }
}

TEST(TextWhitespace, PythonSpaceSet) {
  for (const char32_t cp : {0x09, 0x0D, 0x1C, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_python_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  for (const char32_t cp : {0x08, 0x0E, 0x21, 0x84, 0x180E, 0x200B, 0x2060, 0xFEFF}) {
    EXPECT_FALSE(is_python_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(TextLines, SplitlinesKeepends) {
  EXPECT_EQ(splitlines("a\r\nb\rc\n", true), (Lines{"a\r\n", "b\r", "c\n"}));
  EXPECT_EQ(splitlines("\u2028x", true), (Lines{"\u2028", "x"}));
  EXPECT_EQ(splitlines("\r\r\n"), (Lines{"", ""}));
  // \x1f is whitespace but no line break.
  EXPECT_EQ(splitlines("a\x1f"
                       "b"),
            (Lines{"a\x1f"
                   "b"}));
}

TEST(TextUtf8, WellFormedOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"Straße 🐈", true},
      {"\xEF\xBF\xBD", true},  // U+FFFD itself
      {"\xEF\xBB\xBF"
       "a",
       true},
      {"\xff", false},
      {"a\xC3", false},             // cut sequence
      {"\xC3\x28", false},          // bad continuation
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF0\x9F\x90", false},      // three of four bytes
      {"M\xFCller", false},         // Latin-1
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(is_valid_utf8(text), valid);
  }
}

TEST(TextCodePoints, LengthAndTruncate) {
  struct Case {
    std::string text;
    std::size_t length;
    std::size_t limit;
    std::string truncated;
  };
  const std::vector<Case> cases = {
      {"", 0, 3, ""},
      {"Straße", 6, 5, "Straß"},
      {"Kätzchen", 8, 2, "Kä"},
      {"🐈🐕", 2, 1, "🐈"},
      {"abc", 3, 0, ""},
      {"abc", 3, 10, "abc"},
      // Ill-formed bytes count one each and are never split from their sequence.
      {"\xff\xe2\x82", 2, 1, "\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(code_point_length(c.text), c.length);
    EXPECT_EQ(truncate_code_points(c.text, c.limit), c.truncated);
  }
}

TEST(TextCharsets, DecodesToUtf8AndReplacesWhatDoesNotDecode) {
  struct Case {
    std::string bytes;
    const char* charset;
    std::optional<std::string> utf8;
  };
  const std::vector<Case> cases = {
      {"Tiersch\xFCtz \x80 \xA4", "windows-1252", "Tierschütz € ¤"},
      {"Tiersch\xFCtz \x80 \xA4", " ISO-8859-15 ", "Tierschütz \u0080 €"},
      {"\x80 caf\xE9", "iso-8859-1", "€ café"},  // read as windows-1252, its superset
      {"\x80 caf\xE9", "US-ASCII", "€ café"},
      {"gr\xC3\xBC\xC3\x9F", "UTF-8", "grüß"},
      {"a\xFF"
       "b\xE2\x82",
       "utf-8", "a\uFFFDb\uFFFD"},
      {std::string("\xFC\x00", 2), "UTF-16LE", "ü"},
      {"", "windows-1252", ""},
      {"abc", "x-kaputt", std::nullopt},
      {"abc", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_to_utf8(c.bytes, c.charset), c.utf8) << c.charset;
  }
  // Large input goes through in slices.
  const std::string big(200000, '\xE4');
  const std::optional<std::string> decoded = decode_to_utf8(big, "windows-1252");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 400000u);
  EXPECT_EQ(decoded->substr(0, 4), "ää");
}

// Every name ICU gives the two wide forms, and none of the 8-bit ones (UTF-7 and the compressed
// Unicode forms read ASCII as ASCII).
TEST(TextCharsets, KnowsUtf16AndUtf32ByAnyName) {
  for (const char* wide :
       {"UTF-16", "utf16", "UTF-16LE", " utf-16be ", "unicode", "csUnicode", "ucs-2",
        "ISO-10646-UCS-2", "UTF-32", "utf32le", "ucs-4", "csUCS4", "UTF16_PlatformEndian"}) {
    EXPECT_TRUE(is_utf16_or_utf32_charset(wide)) << wide;
  }
  for (const std::string& narrow :
       {std::string("utf-8"), std::string("windows-1252"), std::string("ISO-8859-1"),
        std::string("UTF-7"), std::string("SCSU"), std::string("BOCU-1"), std::string("CESU-8"),
        std::string("shift_jis"), std::string("x-kaputt"), std::string(),
        std::string("utf-16\0", 7)}) {
    EXPECT_FALSE(is_utf16_or_utf32_charset(narrow)) << narrow;
  }
}

}  // namespace
}  // namespace kd::kit
