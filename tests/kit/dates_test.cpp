/*
 * Checks how typed German dates and date-times turn into calendar values and which German sentence
 * a refused input gets. Both tests walk a table: error_of runs the parser and turns a ValueError
 * into its text, so accepted and refused rows go through one comparison, and accepted rows are
 * parsed a second time to compare the value. Refusals come in two kinds, a wrong form and a
 * well-formed day or time that does not exist.
 */
#include "kit/dates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/errors.hpp"

namespace kd::kit {
namespace {

constexpr const char* kInvalidDate =
    "Das Datum ist ungültig. Bitte als TT.MM.JJJJ eingeben, etwa 15.03.2026.";
constexpr const char* kInvalidDateTime =
    "Datum und Uhrzeit sind ungültig. Bitte als TT.MM.JJJJ HH:MM eingeben, etwa 15.03.2026 18:30.";

// The German sentence of the ValueError `call` throws, or "" when it returns.
template <typename Call>
std::string error_of(Call call) {
  // Only ValueError is caught; another exception type leaves the helper and fails the test.
  try {
    call();
  } catch (const ValueError& error) {
    return error.what();
  }
  return "";
}

// In refused rows the date stays {} and is never compared.
struct DateCase {
  std::string typed;
  CalendarDate date;  // when error is empty
  std::string error;
};

// With dots, day and month take one or two digits and the year exactly four; without dots it must
// be eight digits, so "5032026" with seven is no date. The refusal of a missing day quotes the
// date padded, not as typed: "0.3.2026" comes back as 00.03.2026. 2000 has a 29 February and 2100
// has none, as a century is a leap year only when 400 divides it.
TEST(TypedDate, ReadsTheDayAsTyped) {
  const std::vector<DateCase> cases = {
      {"15.03.2026", {2026, 3, 15}, ""},
      {"5.3.2026", {2026, 3, 5}, ""},
      {"05.03.2026", {2026, 3, 5}, ""},
      {"15.3.2026", {2026, 3, 15}, ""},
      {"15032026", {2026, 3, 15}, ""},
      {" 31.12.2026 ", {2026, 12, 31}, ""},
      {"29.02.2028", {2028, 2, 29}, ""},
      {"29.02.2000", {2000, 2, 29}, ""},
      {"01.01.0001", {1, 1, 1}, ""},
      // Days that do not exist are refused, never moved to a neighbouring day.
      {"31.02.2026", {}, "Den 31.02.2026 gibt es nicht."},
      {"15.13.2026", {}, "Den 15.13.2026 gibt es nicht."},
      {"29.02.2026", {}, "Den 29.02.2026 gibt es nicht."},
      {"29.02.2100", {}, "Den 29.02.2100 gibt es nicht."},
      {"31.04.2026", {}, "Den 31.04.2026 gibt es nicht."},
      {"0.3.2026", {}, "Den 00.03.2026 gibt es nicht."},
      {"15.00.2026", {}, "Den 15.00.2026 gibt es nicht."},
      {"15.03.0000", {}, "Den 15.03.0000 gibt es nicht."},
      {"31022026", {}, "Den 31.02.2026 gibt es nicht."},
      // Anything but the typed forms is no date.
      {"", {}, kInvalidDate},
      {"15.03.26", {}, kInvalidDate},
      {"15.03.20261", {}, kInvalidDate},
      {"150326", {}, kInvalidDate},
      {"1503202", {}, kInvalidDate},
      {"150320261", {}, kInvalidDate},
      {"5032026", {}, kInvalidDate},
      {"2026-03-15", {}, kInvalidDate},
      {"15/03/2026", {}, kInvalidDate},
      {"15.03.2026.", {}, kInvalidDate},
      {"15..03.2026", {}, kInvalidDate},
      {"115.03.2026", {}, kInvalidDate},
      {"15.03", {}, kInvalidDate},
      {"15.03.2026 18:30", {}, kInvalidDate},
      {"+5.3.2026", {}, kInvalidDate},
      {"١٥.٠٣.٢٠٢٦", {}, kInvalidDate},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(error_of([&] { typed_date(c.typed); }), c.error);
    // Refused rows must stop here, since a second parse would throw out of the loop.
    if (c.error.empty()) {
      EXPECT_EQ(typed_date(c.typed), c.date);
    }
  }
}

struct DateTimeCase {
  std::string typed;
  DateAndTime moment;  // when error is empty
  std::string error;
};

// A well-formed moment with an impossible day gets the sentence about the day, while a malformed
// day such as "15.03.26 18:30" gets the date-time sentence, not the one for dates alone. The hour
// may have one digit, the minutes need two.
TEST(TypedDate, ReadsTheDayAndTimeAsTyped) {
  const std::vector<DateTimeCase> cases = {
      {"15.03.2026 18:30", {{2026, 3, 15}, 18, 30}, ""},
      {"15.03.2026 8:05", {{2026, 3, 15}, 8, 5}, ""},
      {"5.3.2026 08:05", {{2026, 3, 5}, 8, 5}, ""},
      {"15032026 18:30", {{2026, 3, 15}, 18, 30}, ""},
      {" 15.03.2026  0:00 ", {{2026, 3, 15}, 0, 0}, ""},
      {"31.12.2026 23:59", {{2026, 12, 31}, 23, 59}, ""},
      {"31.02.2026 18:30", {}, "Den 31.02.2026 gibt es nicht."},
      {"15.13.2026 18:30", {}, "Den 15.13.2026 gibt es nicht."},
      {"15.03.2026 24:00", {}, "Die Uhrzeit 24:00 gibt es nicht."},
      {"15.03.2026 18:60", {}, "Die Uhrzeit 18:60 gibt es nicht."},
      {"15.03.2026", {}, kInvalidDateTime},
      {"15.03.202618:30", {}, kInvalidDateTime},
      {"15.03.2026 1830", {}, kInvalidDateTime},
      {"15.03.2026 18:3", {}, kInvalidDateTime},
      {"15.03.2026 118:30", {}, kInvalidDateTime},
      {"15.03.2026 18:30:00", {}, kInvalidDateTime},
      {"15.03.2026 18.30", {}, kInvalidDateTime},
      {"15.03.26 18:30", {}, kInvalidDateTime},
      {"", {}, kInvalidDateTime},
  };
  for (const DateTimeCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(error_of([&] { typed_date_time(c.typed); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(typed_date_time(c.typed), c.moment);
    }
  }
}

}  // namespace
}  // namespace kd::kit
