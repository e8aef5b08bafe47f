#include "kit/csv.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

#include "kit/errors.hpp"

namespace kd::kit {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

void check_dialect(const CsvDialect& dialect) {
  const char delimiter = dialect.delimiter;
  const char quote = dialect.quote;
  if (!is_ascii(delimiter) || !is_ascii(quote) || is_line_break(delimiter) ||
      is_line_break(quote) || delimiter == quote) {
    throw ValueError(
        "Das CSV-Format ist ungültig: Trennzeichen und Anführungszeichen müssen zwei verschiedene "
        "ASCII-Zeichen außer Zeilenumbrüchen sein.");
  }
}

// What the reader reports besides the records; the reader proper ignores most of it, the dialect
// detector judges a reading by it.
struct Observer {
  virtual ~Observer() = default;
  // `terminated` is false for a last record that no line end closes.
  virtual void record(CsvRow&& fields, bool terminated) = 0;
  // A quoted field that closed before a delimiter or line end.
  virtual void quoted_field() {}
  // A character other than delimiter or line end after a closing quote.
  virtual void junk_after_quote(std::size_t /*line*/) {}
  // The text ends inside a quoted field opened on `line`.
  virtual void open_quote_at_end(std::size_t /*line*/) {}
  // The first character after a delimiter: a blank, or something else that is not the end of an
  // empty field.
  virtual void field_after_delimiter(bool /*blank*/) {}
};

// Python's csv reader state machine (Modules/_csv.c) with the excel dialect's doubled quotes and
// no escape character. The text is cut into lines as a file opened with newline="" is, and each
// line is followed by an end-of-line event, as there.
class Reader {
 public:
  Reader(const CsvDialect& dialect, Observer& observer)
      : delimiter_(dialect.delimiter),
        quote_(dialect.quote),
        skip_initial_space_(dialect.skip_initial_space),
        observer_(observer) {}

  void read(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
      const char c = text[i];
      process(c);
      if (c == '\n' || (c == '\r' && (i + 1 == size || text[i + 1] != '\n'))) {
        end_of_line(true);
      }
    }
    if (size > 0 && !is_line_break(text.back())) {
      end_of_line(false);
    }
    if (state_ == State::kInQuotedField) {
      observer_.open_quote_at_end(quote_line_);
      save_field();
      emit(false);
    }
  }

 private:
  enum class State {
    kStartRecord,
    kStartField,
    kInField,
    kInQuotedField,
    kQuoteInQuotedField,
    kEatLineBreak,
  };

  void process(char c) {
    switch (state_) {
      case State::kStartRecord:
        if (is_line_break(c)) {
          state_ = State::kEatLineBreak;  // a blank line
          return;
        }
        state_ = State::kStartField;
        [[fallthrough]];
      case State::kStartField:
        if (after_delimiter_) {
          after_delimiter_ = false;
          if (c == ' ') {
            observer_.field_after_delimiter(true);
          } else if (c != delimiter_ && !is_line_break(c)) {
            observer_.field_after_delimiter(false);
          }
        }
        if (is_line_break(c)) {
          save_field();
          state_ = State::kEatLineBreak;
        } else if (c == quote_) {
          quote_line_ = line_;
          state_ = State::kInQuotedField;
        } else if (c == ' ' && skip_initial_space_) {
          // dropped
        } else if (c == delimiter_) {
          save_field();
          after_delimiter_ = true;
        } else {
          field_.push_back(c);
          state_ = State::kInField;
        }
        return;
      case State::kInField:
        if (is_line_break(c)) {
          save_field();
          state_ = State::kEatLineBreak;
        } else if (c == delimiter_) {
          save_field();
          after_delimiter_ = true;
          state_ = State::kStartField;
        } else {
          field_.push_back(c);
        }
        return;
      case State::kInQuotedField:
        if (c == quote_) {
          state_ = State::kQuoteInQuotedField;
        } else {
          field_.push_back(c);
        }
        return;
      case State::kQuoteInQuotedField:
        if (c == quote_) {
          field_.push_back(c);  // "" inside quotes is one quote
          state_ = State::kInQuotedField;
        } else if (c == delimiter_) {
          observer_.quoted_field();
          save_field();
          after_delimiter_ = true;
          state_ = State::kStartField;
        } else if (is_line_break(c)) {
          observer_.quoted_field();
          save_field();
          state_ = State::kEatLineBreak;
        } else {
          observer_.junk_after_quote(line_);
          field_.push_back(c);
          state_ = State::kInField;
        }
        return;
      case State::kEatLineBreak:
        // Only the LF of a CRLF can come here: every other line break ends its line at once.
        return;
    }
  }

  void end_of_line(bool terminated) {
    switch (state_) {
      case State::kStartRecord:
      case State::kEatLineBreak:
        break;
      case State::kStartField:
      case State::kInField:
        save_field();
        break;
      case State::kQuoteInQuotedField:
        observer_.quoted_field();
        save_field();
        break;
      case State::kInQuotedField:
        ++line_;
        return;  // the record goes on in the next line
    }
    ++line_;
    state_ = State::kStartRecord;
    after_delimiter_ = false;
    emit(terminated);
  }

  void save_field() {
    fields_.push_back(std::move(field_));
    field_.clear();
  }

  void emit(bool terminated) {
    observer_.record(std::move(fields_), terminated);
    fields_.clear();
  }

  const char delimiter_;
  const char quote_;
  const bool skip_initial_space_;
  Observer& observer_;
  State state_ = State::kStartRecord;
  bool after_delimiter_ = false;
  std::size_t line_ = 1;
  std::size_t quote_line_ = 1;
  CsvRow fields_;
  std::string field_;
};

class Collector final : public Observer {
 public:
  explicit Collector(bool strict) : strict_(strict) {}

  void record(CsvRow&& fields, bool /*terminated*/) override { rows.push_back(std::move(fields)); }

  void junk_after_quote(std::size_t line) override {
    if (strict_) {
      throw ValueError("Die CSV-Daten sind fehlerhaft: In Zeile " + std::to_string(line) +
                       " folgt auf ein schließendes Anführungszeichen weder ein Trennzeichen "
                       "noch ein Zeilenende.");
    }
  }

  void open_quote_at_end(std::size_t line) override {
    if (strict_) {
      throw ValueError("Die CSV-Daten sind fehlerhaft: Das Anführungszeichen in Zeile " +
                       std::to_string(line) + " wird nicht geschlossen.");
    }
  }

  std::vector<CsvRow> rows;

 private:
  const bool strict_;
};

// How well one dialect reads a sample.
class Judge final : public Observer {
 public:
  void record(CsvRow&& fields, bool terminated) override {
    if (!fields.empty()) {
      records_.push_back({fields.size(), junk_in_record_, terminated});
    }
    junk_in_record_ = false;
  }
  void quoted_field() override { ++quoted_fields_; }
  void junk_after_quote(std::size_t /*line*/) override { junk_in_record_ = true; }
  void field_after_delimiter(bool blank) override { ++(blank ? blank_led_ : bare_led_); }

  bool blanks_after_every_delimiter() const { return blank_led_ > 0 && bare_led_ == 0; }
  std::size_t quoted_fields() const { return quoted_fields_; }

  // Records with the most common field count and sound quoting, and all records considered;
  // nullopt when that count is below two (one column says nothing about the delimiter).
  std::optional<std::pair<std::size_t, std::size_t>> consistency() const {
    std::size_t total = records_.size();
    if (total > 1 && !records_.back().terminated) {
      --total;  // cut by the end of the sample
    }
    if (total == 0) {
      return std::nullopt;
    }
    std::map<std::size_t, std::size_t> counts;  // field count -> sound records with it
    for (std::size_t i = 0; i < total; ++i) {
      if (!records_[i].junk) {
        ++counts[records_[i].fields];
      }
    }
    std::size_t best_fields = 0;
    std::size_t best_count = 0;
    for (const auto& [fields, count] : counts) {
      if (count >= best_count) {
        best_fields = fields;
        best_count = count;
      }
    }
    if (best_fields < 2) {
      return std::nullopt;
    }
    return std::pair{best_count, total};
  }

 private:
  struct Record {
    std::size_t fields;
    bool junk;
    bool terminated;
  };
  std::vector<Record> records_;
  std::size_t quoted_fields_ = 0;
  std::size_t blank_led_ = 0;
  std::size_t bare_led_ = 0;
  bool junk_in_record_ = false;
};

struct Candidate {
  CsvDialect dialect;
  std::size_t consistent = 0;
  std::size_t total = 1;
  std::size_t quoted_fields = 0;
};

// -1, 0 or 1 as `a` reads the sample worse, as well or better than `b`.
int compare(const Candidate& a, const Candidate& b) {
  const std::size_t left = a.consistent * b.total;
  const std::size_t right = b.consistent * a.total;
  if (left != right) {
    return left < right ? -1 : 1;
  }
  if (a.quoted_fields != b.quoted_fields) {
    return a.quoted_fields < b.quoted_fields ? -1 : 1;
  }
  return 0;
}

std::optional<Candidate> judge(std::string_view sample, char delimiter, char quote) {
  // Blank skipping is settled on a reading with it, so that a quote after blanks opens a field.
  CsvDialect dialect{.delimiter = delimiter, .quote = quote, .skip_initial_space = true};
  Judge with_skipping;
  Reader(dialect, with_skipping).read(sample);
  Judge without_skipping;
  if (!with_skipping.blanks_after_every_delimiter()) {
    dialect.skip_initial_space = false;
    Reader(dialect, without_skipping).read(sample);
  }
  const Judge& verdict = dialect.skip_initial_space ? with_skipping : without_skipping;
  const auto consistency = verdict.consistency();
  // At least nine of ten records must agree.
  if (!consistency || consistency->first * 10 < consistency->second * 9) {
    return std::nullopt;
  }
  return Candidate{dialect, consistency->first, consistency->second, verdict.quoted_fields()};
}

}  // namespace

std::vector<CsvRow> read_csv(std::string_view text, const CsvDialect& dialect) {
  check_dialect(dialect);
  Collector collector(dialect.strict);
  Reader(dialect, collector).read(text);
  return std::move(collector.rows);
}

CsvDialect detect_csv_dialect(std::string_view sample, std::string_view delimiters,
                              const CsvDialect& fallback) {
  check_dialect(fallback);
  constexpr std::array<char, 2> kQuotes = {'"', '\''};  // '"' wins a tie
  std::optional<Candidate> best;
  bool tied = false;
  for (const char delimiter : delimiters) {
    for (const char quote : kQuotes) {
      if (delimiter == quote) {
        continue;
      }
      check_dialect({.delimiter = delimiter, .quote = quote});
      const std::optional<Candidate> candidate = judge(sample, delimiter, quote);
      if (!candidate) {
        continue;
      }
      const int order = best ? compare(*candidate, *best) : 1;
      if (order > 0) {
        best = candidate;
        tied = false;
      } else if (order == 0 && candidate->dialect.delimiter != best->dialect.delimiter) {
        tied = true;
      }
    }
  }
  if (!best || tied) {
    return fallback;
  }
  CsvDialect detected = best->dialect;
  detected.strict = fallback.strict;
  return detected;
}

CsvWriter::CsvWriter(const CsvFormat& format)
    : delimiter_(format.delimiter), line_end_(format.line_end == CsvLineEnd::kLf ? "\n" : "\r\n") {
  if (!is_ascii(delimiter_) || is_line_break(delimiter_) || delimiter_ == '"') {
    throw ValueError(
        "Das CSV-Format ist ungültig: Das Trennzeichen muss ein ASCII-Zeichen außer "
        "Anführungszeichen und Zeilenumbrüchen sein.");
  }
  if (format.byte_order_mark) {
    text_.append(kByteOrderMark);
  }
}

void CsvWriter::write_row(std::initializer_list<std::string_view> fields) { write_fields(fields); }

void CsvWriter::write_row(std::span<const std::string> fields) { write_fields(fields); }

std::string CsvWriter::take_text() noexcept {
  std::string text = std::move(text_);
  text_.clear();
  return text;
}

template <typename Fields>
void CsvWriter::write_fields(const Fields& fields) {
  if (fields.size() == 1 && std::string_view(*fields.begin()).empty()) {
    text_.append("\"\"");
  } else {
    bool first = true;
    for (const auto& field : fields) {
      if (!first) {
        text_.push_back(delimiter_);
      }
      first = false;
      write_field(field);
    }
  }
  text_.append(line_end_);
}

void CsvWriter::write_field(std::string_view field) {
  const char specials[] = {delimiter_, '"', '\r', '\n'};
  if (field.find_first_of(std::string_view(specials, sizeof specials)) == std::string_view::npos) {
    text_.append(field);
    return;
  }
  text_.push_back('"');
  for (const char c : field) {
    if (c == '"') {
      text_.push_back('"');
    }
    text_.push_back(c);
  }
  text_.push_back('"');
}

std::string write_csv(std::span<const CsvRow> rows, const CsvFormat& format) {
  CsvWriter writer(format);
  for (const CsvRow& row : rows) {
    writer.write_row(row);
  }
  return writer.take_text();
}

std::string csv_inert_text(std::string_view text) {
  if (text.empty()) return std::string();
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return "'" + std::string(text);
    default:
      return std::string(text);
  }
}

std::string_view without_byte_order_marks(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return text;
}

}  // namespace kd::kit
