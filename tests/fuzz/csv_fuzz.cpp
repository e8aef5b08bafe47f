// CSV: rows written and read back are the same rows; the reader reads any text leniently (and
// strictly, when it does not refuse it, to the same rows); the dialect detector reads any sample
// and answers a dialect from the caller's delimiters, or the fallback.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_target.hpp"
#include "kit/csv.hpp"
#include "kit/errors.hpp"

namespace {

using kd::kit::CsvDialect;
using kd::kit::CsvRow;

void check_reading(std::string_view text, CsvDialect dialect) {
  dialect.strict = false;
  const std::vector<CsvRow> lenient = kd::kit::read_csv(text, dialect);
  dialect.strict = true;
  try {
    KD_FUZZ_CHECK(kd::kit::read_csv(text, dialect) == lenient);
  } catch (const kd::kit::ValueError&) {
    // Strict reading refuses malformed quoting.
  }
}

void check_detection(std::string_view sample, std::string_view delimiters,
                     const CsvDialect& fallback) {
  CsvDialect detected;
  try {
    detected = kd::kit::detect_csv_dialect(sample, delimiters, fallback);
  } catch (const kd::kit::ValueError&) {
    // Only for a delimiter that no dialect may have.
    bool invalid = false;
    for (const char c : delimiters) {
      invalid = invalid || static_cast<unsigned char>(c) >= 0x80 || c == '\r' || c == '\n';
    }
    KD_FUZZ_CHECK(invalid);
    return;
  }
  if (detected != fallback) {
    KD_FUZZ_CHECK(delimiters.find(detected.delimiter) != std::string_view::npos);
    KD_FUZZ_CHECK(detected.quote == '"' || detected.quote == '\'');
    KD_FUZZ_CHECK(detected.strict == fallback.strict);
  }
  detected.strict = false;
  static_cast<void>(kd::kit::read_csv(sample, detected));
}

// Rows from the input: rows end at 0x1E; a row's first byte is its field count (mod 8), its
// fields end at 0x1F (missing ones are empty). Fields hold any other byte.
std::vector<CsvRow> rows_of(std::string_view text) {
  kd::fuzz::InputReader reader(text);
  std::vector<CsvRow> rows;
  while (!reader.empty()) {
    kd::fuzz::InputReader row(reader.until('\x1e'));
    CsvRow fields(row.byte() % 8);
    for (std::string& field : fields) field = std::string(row.until('\x1f'));
    rows.push_back(std::move(fields));
  }
  return rows;
}

void check_round_trip(std::string_view text, char delimiter, std::uint8_t options) {
  const kd::kit::CsvFormat format{
      .delimiter = delimiter,
      .line_end = (options & 1) != 0 ? kd::kit::CsvLineEnd::kCrlf : kd::kit::CsvLineEnd::kLf,
      .byte_order_mark = (options & 2) != 0};
  const std::vector<CsvRow> rows = rows_of(text);
  std::string written;
  try {
    written = kd::kit::write_csv(rows, format);
  } catch (const kd::kit::ValueError&) {
    KD_FUZZ_CHECK(static_cast<unsigned char>(delimiter) >= 0x80 || delimiter == '"' ||
                  delimiter == '\r' || delimiter == '\n');
    return;
  }
  std::string_view body = written;
  if (format.byte_order_mark) {
    KD_FUZZ_CHECK(body.starts_with("\xEF\xBB\xBF"));
    body.remove_prefix(3);
  }
  const CsvDialect dialect{.delimiter = delimiter, .quote = '"', .strict = true};
  KD_FUZZ_CHECK(kd::kit::read_csv(body, dialect) == rows);
}

}  // namespace

KD_FUZZ_TARGET(csv) {
  kd::fuzz::InputReader reader(input);
  const std::uint8_t mode = reader.byte();
  const char delimiter = static_cast<char>(reader.byte());
  const std::string_view delimiters = reader.until('\n').substr(0, 8);
  const std::string_view text = reader.rest();

  check_round_trip(text, delimiter, mode);
  const char quote = (mode & 4) != 0 ? '\'' : '"';
  const CsvDialect dialect{
      .delimiter = delimiter, .quote = quote, .skip_initial_space = (mode & 8) != 0};
  try {
    check_reading(text, dialect);
  } catch (const kd::kit::ValueError&) {
    KD_FUZZ_CHECK(static_cast<unsigned char>(delimiter) >= 0x80 || delimiter == quote ||
                  delimiter == '\r' || delimiter == '\n');
  }
  check_detection(text, delimiters,
                  CsvDialect{.delimiter = ';', .quote = '"', .strict = (mode & 16) != 0});
}
