#pragma once

// CSV as the association's imports and exports use it: the reader follows Python's csv reader
// (excel dialect with a chosen delimiter, quote character and blank skipping; the text read as
// a file opened with newline=""), so imports split exactly as they did there, and the writer
// quotes minimally, so exports come out byte for byte as their formats say.
//
// Texts are UTF-8 and handled as bytes: delimiter and quote character are ASCII, everything else
// passes through unchanged.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kd::kit {

using CsvRow = std::vector<std::string>;

// How a text is read. The defaults (";", '"', no blank skipping, lenient) are the association's
// own files and the fallback for bank statements. A doubled quote inside a quoted field is always
// one quote character.
struct CsvDialect {
  char delimiter = ';';
  char quote = '"';
  // Blanks (spaces only) right after a delimiter or at a record's start are dropped, so a quote
  // after them still opens a quoted field (Python's skipinitialspace).
  bool skip_initial_space = false;
  // Lenient (false) reads anything, as Python does: text after a closing quote joins the field
  // ("a"b gives ab), and a quote still open at the end takes the rest of the text into its field.
  // Strict (true) refuses both with a ValueError naming the line.
  bool strict = false;

  bool operator==(const CsvDialect&) const = default;
};

// The records of `text`, in order. Records end at LF, CRLF or a lone CR; a line break inside a
// quoted field stays in the field as written. The last record needs no line end. A blank line is
// an empty record (no fields); rows keep their own field counts. There is no field size limit:
// callers bound the input. Linear in the text's length.
// Throws ValueError for a dialect whose delimiter and quote are not two different ASCII
// characters other than CR and LF, and in strict mode for malformed quoting.
std::vector<CsvRow> read_csv(std::string_view text, const CsvDialect& dialect = {});

// The dialect of a sample (typically the first few thousand characters of a file): the delimiter,
// chosen only from `delimiters` (e.g. ";,\t"), the quote character ('"' or '\'') and blank
// skipping. A delimiter counts when reading with it splits the sample's records into the same
// number (two or more) of fields in at least nine of ten records without broken quoting; the most
// consistent delimiter wins, then the one that reads more quoted fields. A last record without a
// line end is left out when others exist (the sample may cut it). When no delimiter counts or two
// are equally good (a single column, ragged or empty text), `fallback` is returned as it is;
// `strict` is always taken from `fallback`.
// Throws ValueError for an invalid delimiter in `delimiters` or an invalid `fallback`.
CsvDialect detect_csv_dialect(std::string_view sample, std::string_view delimiters,
                              const CsvDialect& fallback = {});

enum class CsvLineEnd {
  kLf,    // "\n"
  kCrlf,  // "\r\n"
};

// How a text is written. The quote character is always '"'.
struct CsvFormat {
  char delimiter = ';';
  CsvLineEnd line_end = CsvLineEnd::kCrlf;
  // The text starts with U+FEFF in UTF-8 (EF BB BF), as spreadsheet programs expect.
  bool byte_order_mark = false;
};

// Builds a CSV text row by row. A field is quoted exactly when it holds the delimiter, '"', CR or
// LF, with inner quotes doubled; every other field is bare, empty ones included. The one
// exception is a row of a single empty field, written as "" so that it does not read back as a
// blank line. Every row, the last included, ends with the line end; a row without fields is only
// the line end.
class CsvWriter final {
 public:
  // Throws ValueError for a delimiter that is not ASCII or is '"', CR or LF.
  explicit CsvWriter(const CsvFormat& format = {});

  void write_row(std::initializer_list<std::string_view> fields);
  void write_row(std::span<const std::string> fields);

  const std::string& text() const noexcept { return text_; }
  // Hands the text over; the writer is empty afterwards (without a new byte-order mark).
  std::string take_text() noexcept;

 private:
  template <typename Fields>
  void write_fields(const Fields& fields);
  void write_field(std::string_view field);

  char delimiter_;
  std::string_view line_end_;
  std::string text_;
};

// All rows through one CsvWriter.
std::string write_csv(std::span<const CsvRow> rows, const CsvFormat& format = {});

// A text cell that spreadsheet programs show as text instead of running it: one that starts with
// "=", "+", "-", "@", a tab or a carriage return gets a leading apostrophe, every other text is
// returned as it is. Only for texts from outside; numbers, amounts and dates are written as they
// are.
std::string csv_inert_text(std::string_view text);

// `text` without the byte-order marks (U+FEFF in UTF-8) at its start, however many. Views `text`.
std::string_view without_byte_order_marks(std::string_view text);

}  // namespace kd::kit
