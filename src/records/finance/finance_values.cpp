/*
 * Turns loosely typed JSON values into the fixed forms the books store: cleaned text, whole cents,
 * YYYY-MM-DD dates, YYYY-MM months and file names. The text-based routines go through value_text,
 * which makes a missing value an empty text, while amounts take their own path through amount_text
 * so that a zero survives. Date texts are split by small parsers that return nullopt on a
 * mismatch; the public functions turn that into a ValueError and print an accepted date with
 * format_date. No state is kept between calls, and the current time comes from the clock passed
 * in.
 */
#include "records/finance/finance_values.hpp"

#include <unicode/utf8.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "kit/errors.hpp"
#include "kit/money.hpp"
#include "kit/text.hpp"
#include "records/common/values.hpp"

namespace kd::records::finance {

namespace {

namespace chrono = std::chrono;

constexpr const char* kInvalidAmount = "Der Betrag ist ungültig.";
constexpr const char* kInvalidDate = "Das Buchungsdatum ist ungültig.";
constexpr const char* kInvalidPeriod = "Der Abrechnungsmonat muss dem Format JJJJ-MM entsprechen.";
constexpr const char* kInvalidBankDate = "Das Bank-Buchungsdatum ist ungültig.";

constexpr std::size_t kFilenameLimit = 180;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of `count` ASCII digits at `pos`, or nullopt when any of them is no digit.
std::optional<int> digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  // Checked first, so callers may ask past the end of a short text and get nullopt instead of an
  // out-of-range read.
  if (pos + count > text.size()) {
    return std::nullopt;
  }
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(text[i])) {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string format_date(const chrono::year_month_day& date) {
  // Ten characters and the terminator fit because the parsers let only years 1 to 9999 through;
  // year 987 is padded to "0987".
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

// Years outside 1..9999 have no four-digit form and are no dates to the association's books.
std::optional<chrono::year_month_day> checked_date(int year, int month, int day) {
  // ok() catches days the month lacks, such as 2025-02-29 or 2025-04-31, which pass the plain
  // range tests. Building the date before those tests throws nothing; an impossible date only
  // makes ok() false.
  const chrono::year_month_day date{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                    chrono::day{static_cast<unsigned>(day)}};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || !date.ok()) {
    return std::nullopt;
  }
  return date;
}

// The date of ISO week `week`, weekday `weekday` (1 = Monday) of ISO year `year`.
std::optional<chrono::year_month_day> iso_week_date(int year, int week, int weekday) {
  if (year < 1 || year > 9999 || week < 1 || week > 53 || weekday < 1 || weekday > 7) {
    return std::nullopt;
  }
  // Week 1 is the week that holds 4 January.
  const chrono::sys_days january_4{chrono::year{year} / chrono::January / 4};
  // Subtracting weekdays gives the 0 to 6 days back to Monday. 4 January 2025 is a Saturday, so 5
  // days are taken off and week 1 of 2025 starts on 30 December 2024.
  const chrono::sys_days week_1_monday = january_4 - (chrono::weekday{january_4} - chrono::Monday);
  if (week == 53) {
    // Only years whose week 53 still holds a Thursday of that ISO year have one.
    const chrono::sys_days next_week_1 =
        chrono::sys_days{chrono::year{year + 1} / chrono::January / 4};
    const chrono::sys_days next_monday =
        next_week_1 - (chrono::weekday{next_week_1} - chrono::Monday);
    // From 30 December 2024 to 29 December 2025 are 364 days, 52 weeks, so 2025-W53 is refused;
    // 2026 runs from 29 December 2025 to 4 January 2027, 371 days, and has a week 53.
    if ((next_monday - week_1_monday).count() / 7 < 53) {
      return std::nullopt;
    }
  }
  // For 2025-W14-1 the offset is 13 * 7 + 0 = 91 days after 30 December 2024, which is 31 March
  // 2025.
  const chrono::year_month_day date{week_1_monday + chrono::days{(week - 1) * 7 + weekday - 1}};
  // A week may reach into the next calendar year: 9999-W52-6 would be 1 January 10000, which has
  // no four-digit form.
  if (static_cast<int>(date.year()) < 1 || static_cast<int>(date.year()) > 9999) {
    return std::nullopt;
  }
  return date;
}

// YYYY-MM-DD, YYYYMMDD, YYYY-Www[-D] and YYYYWww[D]; the whole text must be used.
std::optional<chrono::year_month_day> parse_iso_date(std::string_view text) {
  if (text.size() != 7 && text.size() != 8 && text.size() != 10) {
    return std::nullopt;
  }
  const std::optional<int> year = digits_at(text, 0, 4);
  if (!year) {
    return std::nullopt;
  }
  std::size_t pos = 4;
  const bool extended = text[pos] == '-';
  if (extended) {
    ++pos;
  }
  if (pos < text.size() && text[pos] == 'W') {
    const std::optional<int> week = digits_at(text, pos + 1, 2);
    if (!week) {
      return std::nullopt;
    }
    pos += 3;
    int weekday = 1;
    if (pos < text.size()) {
      // The hyphen is demanded, and stepped over, only in the extended form; in the basic form the
      // && stops before pos++ runs, so pos still points at the weekday digit.
      if (extended && text[pos++] != '-') {
        return std::nullopt;
      }
      const std::optional<int> day = digits_at(text, pos, 1);
      if (!day) {
        return std::nullopt;
      }
      weekday = *day;
      ++pos;
    }
    if (pos != text.size()) {
      return std::nullopt;
    }
    return iso_week_date(*year, *week, weekday);
  }
  const std::optional<int> month = digits_at(text, pos, 2);
  if (!month) {
    return std::nullopt;
  }
  pos += 2;
  if (extended && (pos >= text.size() || text[pos++] != '-')) {
    return std::nullopt;
  }
  const std::optional<int> day = digits_at(text, pos, 2);
  // Text left over is refused: "2025033112" has an accepted length, but its day ends after 8 of 10
  // characters.
  if (!day || pos + 2 != text.size()) {
    return std::nullopt;
  }
  return checked_date(*year, *month, *day);
}

// One strptime field of a bank date. Reads the digits at `pos` and advances past them.
enum class BankField { Year, Month, Day };

std::optional<int> read_bank_field(std::string_view text, std::size_t& pos, BankField field) {
  if (field == BankField::Year) {
    const std::optional<int> year = digits_at(text, pos, 4);
    if (year) {
      pos += 4;
    }
    return year;
  }
  // strptime also takes a day padded with a blank (" 1").
  if (field == BankField::Day && pos + 1 < text.size() && text[pos] == ' ' &&
      is_digit(text[pos + 1]) && text[pos + 1] != '0') {
    pos += 2;
    return text[pos - 1] - '0';
  }
  std::size_t end = pos;
  while (end < text.size() && end - pos < 2 && is_digit(text[end])) {
    ++end;
  }
  if (end == pos) {
    return std::nullopt;
  }
  // A following third digit can never be consumed by the next field (always a separator or end),
  // so reading one or two digits greedily is what strptime's backtracking amounts to here.
  const int value = *digits_at(text, pos, end - pos);
  const int limit = field == BankField::Month ? 12 : 31;
  if (value < 1 || value > limit) {
    return std::nullopt;
  }
  pos = end;
  return value;
}

struct BankFormat {
  BankField fields[3];
  char separator;
};

// At most one entry can match a text: the first needs four digits before its separator, the others
// stop after two characters at most and differ in the separator. The order therefore does not
// change a result.
constexpr BankFormat kBankFormats[] = {
    {{BankField::Year, BankField::Month, BankField::Day}, '-'},
    {{BankField::Day, BankField::Month, BankField::Year}, '.'},
    {{BankField::Day, BankField::Month, BankField::Year}, '/'},
    {{BankField::Day, BankField::Month, BankField::Year}, '-'},
};

std::optional<chrono::year_month_day> parse_bank_format(std::string_view text,
                                                        const BankFormat& format) {
  int year = 0;
  int month = 0;
  int day = 0;
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != format.separator) {
        return std::nullopt;
      }
      ++pos;
    }
    const std::optional<int> value = read_bank_field(text, pos, format.fields[i]);
    if (!value) {
      return std::nullopt;
    }
    switch (format.fields[i]) {
      case BankField::Year:
        year = *value;
        break;
      case BankField::Month:
        month = *value;
        break;
      case BankField::Day:
        day = *value;
        break;
    }
  }
  if (pos != text.size()) {
    return std::nullopt;
  }
  return checked_date(year, month, day);
}

// The result is a view into `text` and must not outlive it; a text made up only of `chars` gives
// an empty view.
std::string_view strip_chars(std::string_view text, std::string_view chars) {
  const std::size_t begin = text.find_first_not_of(chars);
  if (begin == std::string_view::npos) {
    return {};
  }
  const std::size_t end = text.find_last_not_of(chars);
  return text.substr(begin, end - begin + 1);
}

std::string amount_text(const kit::Json& value) {
  if (value.is_boolean()) {
    throw kit::ValueError(kInvalidAmount);
  }
  if (value.is_number_integer()) {
    // is_number_integer holds for unsigned numbers too. Reading one above 9223372036854775807 as
    // std::int64_t would turn it negative, so the two are told apart.
    return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                      : std::to_string(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    return kit::python_float_repr(value.get<double>());
  }
  if (value.is_string()) {
    return value.get<std::string>();
  }
  // Absent amounts, lists and objects are no amounts at all.
  throw kit::ValueError(kInvalidAmount);
}

}  // namespace

bool is_given(const kit::Json& value) { return common::truthy(value); }

bool truth_value(const kit::Json& value) { return common::truthy(value); }

std::string value_text(const kit::Json& value) {
  return is_given(value) ? common::text_of(value) : std::string();
}

std::string lower_keyword(const kit::Json& value) {
  return kit::unicode_lower(kit::strip(value_text(value)));
}

std::string upper_text(std::string_view text) { return kit::unicode_upper(text); }

std::string _clean_text(const kit::Json& value, std::size_t limit) {
  std::string text = value_text(value);
  // Removed before collapsing: blanks on both sides of a NUL then form one run and leave a single
  // blank.
  std::erase(text, '\0');
  const std::string collapsed = kit::collapse_whitespace(text);
  return std::string(kit::truncate_code_points(collapsed, limit));
}

std::string _now(const kit::Clock& clock) { return kit::now_iso_trimmed(clock); }

std::string today_local(const kit::Clock& clock) {
  // The day can differ from the one in _now, which is UTC: at 23:30 UTC on 31 March a server two
  // hours ahead already gives 1 April.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(clock.now()));
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

// The value goes through amount_text and not value_text, so 0 reaches the money parser as "0" and
// is judged there as an amount rather than as a missing text.
std::int64_t _money_to_cents(const kit::Json& value) {
  return kit::money_to_cents(amount_text(value));
}

std::int64_t _signed_money_to_cents(const kit::Json& value) {
  return kit::signed_money_to_cents(amount_text(value));
}

std::string _cents_to_text(std::int64_t cents) { return kit::cents_to_text(cents); }

std::string _valid_date(const kit::Json& value, const kit::Clock& clock) {
  // Only a value that is not given means today; a text of blanks counts as given and fails below.
  if (!is_given(value)) {
    return today_local(clock);
  }
  const std::string text = value_text(value);
  const std::optional<chrono::year_month_day> date = parse_iso_date(kit::strip(text));
  if (!date) {
    throw kit::ValueError(kInvalidDate);
  }
  return format_date(*date);
}

std::string _valid_period(const kit::Json& value) {
  const std::string text = value_text(value);
  const std::string_view trimmed = kit::strip(text);
  const std::optional<int> year = digits_at(trimmed, 0, 4);
  if (!year || trimmed.size() < 6 || trimmed.size() > 7 || trimmed[4] != '-') {
    throw kit::ValueError(kInvalidPeriod);
  }
  // One or two characters remain: "2025-3" leaves one, which is read as 3 and printed as
  // "2025-03".
  const std::optional<int> month = digits_at(trimmed, 5, trimmed.size() - 5);
  if (!month || *month < 1 || *month > 12) {
    throw kit::ValueError(kInvalidPeriod);
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d", *year, *month);
  return buffer;
}

std::string _period_for_date(const kit::Json& value, const kit::Clock& clock) {
  // format_date and today_local put year and month in the first seven characters. A bad date fails
  // with the message for dates, not the one for months.
  return _valid_date(value, clock).substr(0, 7);
}

std::string _parse_bank_date(const kit::Json& value) {
  const std::string text = value_text(value);
  const std::string_view trimmed = kit::strip(text);
  for (const BankFormat& format : kBankFormats) {
    if (const auto date = parse_bank_format(trimmed, format)) {
      return format_date(*date);
    }
  }
  throw kit::ValueError(kInvalidBankDate);
}

std::string _safe_filename(const kit::Json& value, std::string_view fallback) {
  const std::string text = value_text(value);
  std::string_view name = text;
  // Without this, "scans/beleg.pdf/" would have an empty last component and end as the fallback.
  while (!name.empty() && name.back() == '/') {
    name.remove_suffix(1);
  }
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string kept;
  kept.reserve(name.size());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t pos = 0; pos < length;) {
    const std::int32_t start = pos;
    UChar32 c = 0;
    U8_NEXT(name.data(), pos, length, c);
    // Ill-formed bytes come back negative and are dropped like any other unsafe character.
    const bool allowed = c == ' ' || c == '-' || c == '.' || c == '_' ||
                         (c > 0 && kit::is_python_alnum(static_cast<char32_t>(c)));
    if (allowed) {
      kept.append(
          name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start)));
    }
  }
  // Trimmed after the filter, since dropping characters can expose new ends: "beleg .?" becomes
  // "beleg ." and then "beleg". A name such as ".." leaves nothing and gives the fallback.
  const std::string_view cut = kit::truncate_code_points(strip_chars(kept, " ."), kFilenameLimit);
  return cut.empty() ? std::string(fallback) : std::string(cut);
}

}  // namespace kd::records::finance
