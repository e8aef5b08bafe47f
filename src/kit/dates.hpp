#pragma once

// Dates as people type them into the studio's date and date-and-time fields. One reading for
// every field, so no field books another day than the one typed.

#include <string_view>

namespace kd::kit {

// A day of the calendar, checked: the month has that day, the year has four digits.
struct CalendarDate {
  int year = 1;
  int month = 1;
  int day = 1;

  bool operator==(const CalendarDate&) const = default;
};

// A day and a time of day to the minute, in no zone: what a wall clock shows.
struct DateAndTime {
  CalendarDate date;
  int hour = 0;
  int minute = 0;

  bool operator==(const DateAndTime&) const = default;
};

// The day a person typed: day and month with one or two digits and a point after each, then the
// year with four digits ("15.03.2026", "5.3.2026", "05.03.2026"), or the eight digits alone
// ("15032026"); blanks around it are allowed. Throws ValueError "Das Datum ist ungültig. Bitte
// als TT.MM.JJJJ eingeben, etwa 15.03.2026." for any other text (an empty one too) and "Den
// 31.02.2026 gibt es nicht." for a day that does not exist, so nothing is ever moved to a
// neighbouring day.
CalendarDate typed_date(std::string_view text);

// A day as typed_date reads it, one or more blanks, and the time as "HH:MM" with the hour of one
// or two digits ("15.03.2026 18:30", "15.03.2026 8:05"). Throws ValueError "Datum und Uhrzeit
// sind ungültig. Bitte als TT.MM.JJJJ HH:MM eingeben, etwa 15.03.2026 18:30." for any other
// text, "Den 31.02.2026 gibt es nicht." for an impossible day and "Die Uhrzeit 24:00 gibt es
// nicht." for an impossible time.
DateAndTime typed_date_time(std::string_view text);

}  // namespace kd::kit
