/*
 * Turns typed dates and times into checked calendar values, or throws ValueError with a message
 * for the person typing. Small scanners take a string_view by reference and cut off what they
 * read, so each step starts where the last one stopped. Both entry points strip the text, scan it
 * to its end and only then test the numbers against the calendar, so a malformed text and an
 * impossible day get different messages.
 */
#include "kit/dates.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::kit {

namespace {

constexpr const char* kInvalidDate =
    "Das Datum ist ungültig. Bitte als TT.MM.JJJJ eingeben, etwa 15.03.2026.";
constexpr const char* kInvalidDateTime =
    "Datum und Uhrzeit sind ungültig. Bitte als TT.MM.JJJJ HH:MM eingeben, etwa 15.03.2026 18:30.";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of a run of one to `most` ASCII digits at the front of `text`, which it consumes;
// nothing (and `text` unchanged) when fewer than `least` digits stand there.
std::optional<int> take_number(std::string_view& text, std::size_t least, std::size_t most) {
  std::size_t length = 0;
  while (length < text.size() && length < most && is_digit(text[length])) ++length;
  if (length < least) return std::nullopt;
  int value = 0;
  // Callers ask for at most four digits, so the int cannot overflow.
  for (std::size_t i = 0; i < length; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(length);
  return value;
}

bool take(std::string_view& text, char mark) {
  if (text.empty() || text.front() != mark) return false;
  text.remove_prefix(1);
  return true;
}

// Gives the last two decimal digits of a non-negative value. checked() prints a year with two
// calls: 2026 / 100 gives "20", and 2026 itself gives "26".
std::string two_digits(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

struct DayParts {
  int day;
  int month;
  int year;
};

// "D.M.YYYY" with one or two digits for day and month, or "DDMMYYYY"; consumes what it reads.
std::optional<DayParts> take_day(std::string_view& text) {
  // Scanning works on a copy, so `text` stays unchanged when neither form fits.
  std::string_view rest = text;
  const std::optional<int> day = take_number(rest, 1, 2);
  if (day && take(rest, '.')) {
    const std::optional<int> month = take_number(rest, 1, 2);
    if (!month || !take(rest, '.')) return std::nullopt;
    // Exactly four digits: a fifth would be read as no year at all.
    const std::optional<int> year = take_number(rest, 4, 4);
    if (!year || (!rest.empty() && is_digit(rest.front()))) return std::nullopt;
    text = rest;
    return DayParts{*day, *month, *year};
  }
  // For "15032026" the first attempt took "15" and found no point, so the compact form starts
  // again from the front. Once a first point was read, there is no second attempt.
  rest = text;
  const std::optional<int> compact_day = take_number(rest, 2, 2);
  const std::optional<int> compact_month = take_number(rest, 2, 2);
  const std::optional<int> compact_year = take_number(rest, 4, 4);
  if (!compact_day || !compact_month || !compact_year ||
      (!rest.empty() && is_digit(rest.front()))) {
    return std::nullopt;
  }
  text = rest;
  return DayParts{*compact_day, *compact_month, *compact_year};
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; checked() tests it before calling.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

CalendarDate checked(const DayParts& parts) {
  if (parts.year < 1 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
      parts.day > days_in_month(parts.year, parts.month)) {
    throw ValueError("Den " + two_digits(parts.day) + "." + two_digits(parts.month) + "." +
                     two_digits(parts.year / 100) + two_digits(parts.year) + " gibt es nicht.");
  }
  return CalendarDate{parts.year, parts.month, parts.day};
}

}  // namespace

CalendarDate typed_date(std::string_view text) {
  std::string_view rest = strip(text);
  const std::optional<DayParts> parts = take_day(rest);
  if (!parts || !rest.empty()) throw ValueError(kInvalidDate);
  return checked(*parts);
}

DateAndTime typed_date_time(std::string_view text) {
  std::string_view rest = strip(text);
  const std::optional<DayParts> parts = take_day(rest);
  if (!parts || !take(rest, ' ')) throw ValueError(kInvalidDateTime);
  // The condition itself consumes the further blanks, so the body is empty.
  while (take(rest, ' ')) {
  }
  const std::optional<int> hour = take_number(rest, 1, 2);
  if (!hour || !take(rest, ':')) throw ValueError(kInvalidDateTime);
  const std::optional<int> minute = take_number(rest, 2, 2);
  // A third minute digit is still in `rest` here, so "8:055" is refused, as is "8:5" for having
  // too few.
  if (!minute || !rest.empty()) throw ValueError(kInvalidDateTime);
  // The day first: it is the larger mistake of the two.
  const CalendarDate date = checked(*parts);
  if (*hour > 23 || *minute > 59) {
    throw ValueError("Die Uhrzeit " + two_digits(*hour) + ":" + two_digits(*minute) +
                     " gibt es nicht.");
  }
  return DateAndTime{date, *hour, *minute};
}

}  // namespace kd::kit
