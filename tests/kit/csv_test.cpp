/*
 * Tests reading, dialect detection and writing of CSV text, along with the helpers for
 * formula-like cells and byte-order marks. Reading is lenient unless the dialect is strict, and
 * detection picks a dialect that can be handed straight to the reader. Writing is checked twice:
 * against the exact text, and by reading that text back into the same rows. Errors are compared by
 * their full message, since that is what tells the user the line or the rule.
 */
#include "kit/csv.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kit/errors.hpp"

namespace kd::kit {

// GoogleTest finds this through the namespace of CsvDialect, so it has to stand in kd::kit and not
// in the unnamed namespace below, where that lookup would miss it and failures would show raw
// bytes.
void PrintTo(const CsvDialect& dialect, std::ostream* out) {
  *out << "{delimiter " << testing::PrintToString(dialect.delimiter) << ", quote "
       << testing::PrintToString(dialect.quote) << ", skip " << dialect.skip_initial_space
       << ", strict " << dialect.strict << "}";
}

namespace {

using Rows = std::vector<CsvRow>;

// The default dialect: semicolon, double quote, blanks kept, lenient. The others name just what
// differs from it.
constexpr CsvDialect kSemicolon{};
constexpr CsvDialect kSemicolonSkipping{.skip_initial_space = true};
constexpr CsvDialect kComma{.delimiter = ','};
constexpr CsvDialect kTab{.delimiter = '\t'};
constexpr CsvDialect kCommaApostrophe{.delimiter = ',', .quote = '\''};
constexpr CsvDialect kStrict{.strict = true};

// Gives the empty string when nothing was thrown, so a missing error fails the comparison with the
// expected message. An exception of another type passes through and fails the test.
template <typename Call>
std::string error_of(Call call) {
  try {
    call();
  } catch (const ValueError& error) {
    return error.what();
  }
  return "";
}

struct ReadCase {
  const char* name;
  std::string text;
  CsvDialect dialect;
  // A record without fields, {}, is not the same as one with a single empty field, {""}: a blank
  // line gives the first, a line of two quotes the second.
  Rows rows;
};

TEST(CsvRead, SplitsAsPythonsReader) {
  // A quote counts as one only at the start of a field, so a blank before it makes it an ordinary
  // character and the delimiter inside splits, unless blanks are skipped. A delimiter before the
  // line end opens one more empty field: ;; gives three. CRLF is one line end, so the text
  // a\n\r\n\rb\n has two blank lines between a and b.
  const std::vector<ReadCase> cases = {
      {"empty text", "", kSemicolon, {}},
      {"LF", "a;b\nc;d\n", kSemicolon, {{"a", "b"}, {"c", "d"}}},
      {"CRLF", "a;b\r\nc;d\r\n", kSemicolon, {{"a", "b"}, {"c", "d"}}},
      {"CR only", "a;b\rc;d\r", kSemicolon, {{"a", "b"}, {"c", "d"}}},
      {"last line without line end", "a;b\nc;d", kSemicolon, {{"a", "b"}, {"c", "d"}}},
      {"quoted delimiter", "\"a;b\";c\n", kSemicolon, {{"a;b", "c"}}},
      {"doubled quotes",
       "\"er sagte \"\"ja\"\"\";\"\"\"\"\n",
       kSemicolon,
       {{"er sagte \"ja\"", "\""}}},
      {"quoted empty field", "\"\";x\n\"\"\n", kSemicolon, {{"", "x"}, {""}}},
      {"quoted CRLF stays",
       "\"Zeile 1\r\nZeile 2\";x\r\nn;y\r\n",
       kSemicolon,
       {{"Zeile 1\r\nZeile 2", "x"}, {"n", "y"}}},
      {"quoted LF and CR stay", "\"a\nb\rc\";x", kSemicolon, {{"a\nb\rc", "x"}}},
      {"quote inside a bare field is a character", "5\" Rohr;x\n", kSemicolon, {{"5\" Rohr", "x"}}},
      {"ragged rows", "a;b;c\nd\ne;f\n", kSemicolon, {{"a", "b", "c"}, {"d"}, {"e", "f"}}},
      {"empty fields", ";;\n;x;\nx;", kSemicolon, {{"", "", ""}, {"", "x", ""}, {"x", ""}}},
      {"blank lines are empty records", "a\n\r\n\rb\n", kSemicolon, {{"a"}, {}, {}, {"b"}}},
      {"blanks kept without skipping",
       "a; b;  c; \"d;e\"\n",
       kSemicolon,
       {{"a", " b", "  c", " \"d", "e\""}}},
      {"blanks dropped with skipping",
       "a; b;  c; \"d;e\";  \n  f\n",
       kSemicolonSkipping,
       {{"a", "b", "c", "d;e", ""}, {"f"}}},
      {"skipping keeps inner and trailing blanks",
       "a b ; c d \n",
       kSemicolonSkipping,
       {{"a b ", "c d "}}},
      {"comma", "a,\"b,c\";d\n", kComma, {{"a", "b,c;d"}}},
      {"tab", "a\tb;c\t\"d\te\"\n", kTab, {{"a", "b;c", "d\te"}}},
      {"apostrophe as quote", "'a,b',\"c\"\n", kCommaApostrophe, {{"a,b", "\"c\""}}},
      {"UTF-8 passes", "Straße;Größe €\n", kSemicolon, {{"Straße", "Größe €"}}},
      // Lenient like Python: text after a closing quote joins the field; an open quote takes
      // the rest of the text.
      {"text after a closing quote", "\"a\"b;c\n", kSemicolon, {{"ab", "c"}}},
      {"quote open at the end", "a;\"b\nc;d\n", kSemicolon, {{"a", "b\nc;d\n"}}},
      {"quote opened at the very end", "a;\"", kSemicolon, {{"a", ""}}},
  };
  for (const ReadCase& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(read_csv(item.text, item.dialect), item.rows);
  }
}

TEST(CsvRead, StrictRefusesBrokenQuotingWithTheLine) {
  // A line end inside closed quotes is correct CSV and passes the strict reader too.
  EXPECT_EQ(read_csv("\"a\";\"b\nc\"\n", kStrict), (Rows{{"a", "b\nc"}}));
  EXPECT_EQ(error_of([] { read_csv("a\n\"b\"c;d\n", kStrict); }),
            "Die CSV-Daten sind fehlerhaft: In Zeile 2 folgt auf ein schließendes "
            "Anführungszeichen weder ein Trennzeichen noch ein Zeilenende.");
  EXPECT_EQ(error_of([] { read_csv("a\r\nb;\"c\r\nd\r\n", kStrict); }),
            "Die CSV-Daten sind fehlerhaft: Das Anführungszeichen in Zeile 2 wird nicht "
            "geschlossen.");
}

TEST(CsvRead, RefusesAnUnusableDialect) {
  const std::string message =
      "Das CSV-Format ist ungültig: Trennzeichen und Anführungszeichen müssen zwei verschiedene "
      "ASCII-Zeichen außer Zeilenumbrüchen sein.";
  // The first dialect clashes with the default quote, the next two use line ends, and 0xC3 is the
  // first byte of a two-byte UTF-8 character, which a single char cannot hold.
  for (const CsvDialect& dialect : {CsvDialect{.delimiter = '"'}, CsvDialect{.delimiter = '\n'},
                                    CsvDialect{.quote = '\r'}, CsvDialect{.delimiter = '\xC3'}}) {
    SCOPED_TRACE(testing::PrintToString(dialect));
    EXPECT_EQ(error_of([&] { read_csv("a", dialect); }), message);
  }
}

struct DetectCase {
  const char* name;
  std::string sample;
  CsvDialect dialect;
};

TEST(CsvDetect, SettlesDelimiterQuoteAndBlanks) {
  constexpr std::string_view kBank = ";,\t";
  // Unlike anything detected, so that a case falling back shows.
  constexpr CsvDialect kFallback{
      .delimiter = '|', .quote = '\'', .skip_initial_space = true, .strict = true};
  // A delimiter is accepted when it splits the records evenly, with quoted text left whole: in the
  // first sample the comma of 50,00 is missing from the header, so the semicolon wins. In the
  // sample with two equally good delimiters both give two fields on each line, so neither is
  // chosen. Detected dialects are strict, hence an open quote in a cut last record must not count
  // against them. The fallback comes back unchanged.
  const std::vector<DetectCase> cases = {
      {"semicolon with quoted commas",
       "Buchungstag;Verwendungszweck;Betrag\n"
       "01.03.2025;\"Spende, Max\";50,00\n"
       "02.03.2025;\"Futter; Heu, Stroh\";-12,50\n"
       "03.03.2025;Miete;-400,00\n",
       {.delimiter = ';', .strict = true}},
      {"comma statement",
       "Datum,Betrag,Text\n"
       "2025-03-01,\"50,00\",Spende\n"
       "2025-03-02,\"-12,50\",\"Futter; Heu\"\n",
       {.delimiter = ',', .strict = true}},
      {"tab statement",
       "Datum\tBetrag\tText\r\n01.03.2025\t50,00\tSpende, bar\r\n02.03.2025\t-1,00\tGebühr\r\n",
       {.delimiter = '\t', .strict = true}},
      {"blanks after every delimiter",
       "Datum, Betrag, Text\n01.03.2025, \"50,00\", Spende\n02.03.2025, 7, \n",
       {.delimiter = ',', .skip_initial_space = true, .strict = true}},
      {"apostrophe quotes",
       "Datum;Text\n01.03.2025;'Spende; bar'\n02.03.2025;'Futter'\n",
       {.delimiter = ';', .quote = '\'', .strict = true}},
      {"cut last record left out",
       "a;b;c\n1;2;3\n4;5;6\n7;\"8\n",
       {.delimiter = ';', .strict = true}},
      {"single column", "Name\n\"Müller, Anna\"\n\"Schmidt; Bert\"\nKarl\n", kFallback},
      {"ragged", "a;b;c\nd,e\nf\tg;h,i,j\n", kFallback},
      {"two delimiters equally good", "Name;Betrag, EUR\nMax;5,00\n", kFallback},
      {"delimiter outside the set", "a|b|c\n1|2|3\n", kFallback},
      {"empty sample", "", kFallback},
  };
  for (const DetectCase& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(detect_csv_dialect(item.sample, kBank, kFallback), item.dialect);
  }
}

TEST(CsvDetect, DetectedDialectReadsTheStatement) {
  const std::string text =
      "Buchungstag;Verwendungszweck;Betrag\n"
      "01.03.2025;\"Spende, Max\";50,00\n"
      "02.03.2025;\"Zeile 1\nZeile 2\";-1,00\n";
  // The quoted line end in the last record must not be taken for the end of a record, neither by
  // the detection nor by the reader, or the rows would come out uneven.
  EXPECT_EQ(read_csv(text, detect_csv_dialect(text, ";,\t")),
            (Rows{{"Buchungstag", "Verwendungszweck", "Betrag"},
                  {"01.03.2025", "Spende, Max", "50,00"},
                  {"02.03.2025", "Zeile 1\nZeile 2", "-1,00"}}));
}

struct WriteCase {
  const char* name;
  CsvFormat format;
  Rows rows;
  std::string text;
};

TEST(CsvWrite, QuotesExactlyWhatNeedsIt) {
  // An empty format means semicolon, CRLF and no mark. Quotes go around fields that hold the
  // delimiter in use, a quote or a line end, so a,b stays bare beside semicolons. The mark is a
  // separate literal because a hex escape takes as many hex digits as follow, and the D of Datum
  // is one.
  const std::vector<WriteCase> cases = {
      {"semicolon, LF and byte-order mark",
       {.delimiter = ';', .line_end = CsvLineEnd::kLf, .byte_order_mark = true},
       {{"Datum", "Text"}, {"2025-03-01", "Spende"}},
       "\xEF\xBB\xBF"
       "Datum;Text\n2025-03-01;Spende\n"},
      {"semicolon and CRLF without byte-order mark",
       {.delimiter = ';', .line_end = CsvLineEnd::kCrlf},
       {{"Datum", "Text"}, {"2025-03-01", "Spende"}},
       "Datum;Text\r\n2025-03-01;Spende\r\n"},
      {"fields that need quotes",
       {},
       {{"a;b", "er sagte \"ja\"", "x\ry", "x\ny", "", "plain", "a,b", " blank "}},
       "\"a;b\";\"er sagte \"\"ja\"\"\";\"x\ry\";\"x\ny\";;plain;a,b; blank \r\n"},
      {"comma delimiter", {.delimiter = ','}, {{"a;b", "a,b"}}, "a;b,\"a,b\"\r\n"},
      {"tab delimiter", {.delimiter = '\t'}, {{"a\tb", "c"}}, "\"a\tb\"\tc\r\n"},
      {"empty fields stay bare", {}, {{"", ""}, {"", "x", ""}}, ";\r\n;x;\r\n"},
      {"a row without fields is the line end", {}, {{"a"}, {}, {"b"}}, "a\r\n\r\nb\r\n"},
      {"a single empty field is quoted", {}, {{""}}, "\"\"\r\n"},
      {"no rows", {.byte_order_mark = true}, {}, "\xEF\xBB\xBF"},
      {"UTF-8 passes", {}, {{"Straße", "Größe €"}}, "Straße;Größe €\r\n"},
  };
  for (const WriteCase& item : cases) {
    SCOPED_TRACE(item.name);
    const std::string text = write_csv(item.rows, item.format);
    EXPECT_EQ(text, item.text);
    // Just the delimiter has to be passed on, since the reader takes either line end. The way back
    // explains the quotes around a single empty field: bare, it would be a blank line and return
    // as a row without fields.
    const CsvDialect dialect{.delimiter = item.format.delimiter};
    EXPECT_EQ(read_csv(without_byte_order_marks(text), dialect), item.rows);
  }
}

TEST(CsvWrite, RowsFromLiteralsAndVectorsGiveOneText) {
  CsvWriter writer({.line_end = CsvLineEnd::kLf});
  const std::string title = "Projekt; Hunde";
  writer.write_row({"Projekt", title});
  // A row without fields still writes its line end, which gives the blank line in the text below.
  writer.write_row({});
  writer.write_row(CsvRow{"Kennzahl", "Wert"});
  EXPECT_EQ(writer.text(), "Projekt;\"Projekt; Hunde\"\n\nKennzahl;Wert\n");
  // text shows what has been written so far, while take_text hands it over and leaves the writer
  // empty.
  EXPECT_EQ(writer.take_text(), "Projekt;\"Projekt; Hunde\"\n\nKennzahl;Wert\n");
  EXPECT_EQ(writer.text(), "");
}

TEST(CsvWrite, RefusesAnUnusableDelimiter) {
  for (const char delimiter : {'"', '\r', '\n', '\xC3'}) {
    SCOPED_TRACE(testing::PrintToString(delimiter));
    // The constructor itself refuses, before a row is written. The double quote is among the
    // refused characters because the writer quotes with it.
    EXPECT_EQ(error_of([&] { CsvWriter writer({.delimiter = delimiter}); }),
              "Das CSV-Format ist ungültig: Das Trennzeichen muss ein ASCII-Zeichen außer "
              "Anführungszeichen und Zeilenumbrüchen sein.");
  }
}

// Spreadsheet programs take a cell that starts with such a character for a formula, and the
// apostrophe makes it text. The first character decides, so " =1" stays as it is. Amounts such as
// -20,00 are changed too, so a column meant for calculating should not pass through here.
TEST(CsvInertText, FormulaStartsGetAnApostrophe) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
      {"+49 30 1234", "'+49 30 1234"},
      {"-20,00", "'-20,00"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"", ""},
      {"Spende =5", "Spende =5"},
      {" =1", " =1"},
      {"'=1", "'=1"},
  };
  for (const auto& [text, cell] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(csv_inert_text(text), cell);
  }
}

TEST(CsvByteOrderMark, EveryLeadingMarkGoes) {
  // The literal is split before the a, which is a hex digit and would otherwise become part of the
  // escape. The later mark is content and stays.
  EXPECT_EQ(without_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF"
                                     "a\xEF\xBB\xBF"),
            "a\xEF\xBB\xBF");
  EXPECT_EQ(without_byte_order_marks("a"), "a");
  // Two of the three bytes are not a mark, so nothing is removed.
  EXPECT_EQ(without_byte_order_marks("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
}  // namespace kd::kit
