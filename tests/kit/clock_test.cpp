/*
 * Tests the way between instants and ISO 8601 text: formatting in UTC with or without a zero
 * fraction, parsing to an instant or to the fields as written, and a clock that is moved by hand.
 * The tables hold instants as counts since 1970, which two helpers turn into TimePoint by
 * flooring, so they also suit a clock with ticks coarser than a nanosecond. One table serves both
 * directions: what formatting is expected to write, parsing must read back.
 */
#include "kit/clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kd::kit {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Uses floor because a duration_cast cuts towards zero: with microsecond ticks, -1 ns would become
// 0 and print as 1970, while floor gives -1 microsecond, that is 23:59:59.999999 on the last day
// of 1969.
TimePoint at_nanos(std::int64_t nanos) {
  return TimePoint(std::chrono::floor<TimePoint::duration>(nanoseconds(nanos)));
}

TimePoint at_micros(std::int64_t micros) {
  return TimePoint(std::chrono::floor<TimePoint::duration>(microseconds(micros)));
}

// Both texts show the same instant; trimmed leaves out the fraction when the microseconds are zero
// and otherwise equals full.
struct FormatCase {
  std::int64_t nanos;
  const char* full;
  const char* trimmed;
};

// Expected texts from Python's datetime.isoformat() for the same instants.
const std::vector<FormatCase> kFormatCases = {
    {0, "1970-01-01T00:00:00.000000+00:00", "1970-01-01T00:00:00+00:00"},
    {1743408902123456000, "2025-03-31T08:15:02.123456+00:00", "2025-03-31T08:15:02.123456+00:00"},
    // Sub-microsecond parts are cut off, never rounded into the next second.
    {1743408902999999999, "2025-03-31T08:15:02.999999+00:00", "2025-03-31T08:15:02.999999+00:00"},
    {1709251199999999000, "2024-02-29T23:59:59.999999+00:00", "2024-02-29T23:59:59.999999+00:00"},
    {951782400000000000, "2000-02-29T00:00:00.000000+00:00", "2000-02-29T00:00:00+00:00"},
    // Before 1970 the cut still goes towards the past.
    {-1, "1969-12-31T23:59:59.999999+00:00", "1969-12-31T23:59:59.999999+00:00"},
    {-1001, "1969-12-31T23:59:59.999998+00:00", "1969-12-31T23:59:59.999998+00:00"},
    {-2208988799999999000, "1900-01-01T00:00:00.000001+00:00", "1900-01-01T00:00:00.000001+00:00"},
};

TEST(ClockFormat, KnownInstants) {
  for (const FormatCase& c : kFormatCases) {
    EXPECT_EQ(iso_utc(at_nanos(c.nanos)), c.full) << c.nanos;
    EXPECT_EQ(iso_utc_trimmed(at_nanos(c.nanos)), c.trimmed) << c.nanos;
  }
}

TEST(ClockFormat, BothFormsParseBackToTheTruncatedInstant) {
  for (const FormatCase& c : kFormatCases) {
    // The text ends at microseconds, so the expected instant must be cut the same way:
    // 1743408902999999999 ns reads back 999 ns earlier.
    const TimePoint expected = std::chrono::floor<microseconds>(at_nanos(c.nanos));
    EXPECT_EQ(parse_iso_utc(c.full), expected) << c.full;
    EXPECT_EQ(parse_iso_utc(c.trimmed), expected) << c.trimmed;
  }
}

// The offset is subtracted to reach UTC, so 10:15:02+0200 and 03:45:02-04:30 are both 08:15:02,
// and 00:30 at +01:00 on New Year's Day falls in the old year. Without an offset the text counts
// as UTC, a date alone is its midnight, and fraction digits after the sixth are dropped.
TEST(TimeParse, AcceptedForms) {
  struct Case {
    const char* text;
    std::int64_t micros;
  };
  const std::vector<Case> cases = {
      {"2025-03-31T08:15:02.123456+00:00", 1743408902123456},
      {"2025-03-31T08:15:02+00:00", 1743408902000000},
      {"2025-03-31T08:15:02Z", 1743408902000000},
      {"2025-03-31T10:15:02.5+02:00", 1743408902500000},
      {"2025-03-31T03:45:02-04:30", 1743408902000000},
      {"2025-03-31T10:15:02+0200", 1743408902000000},
      {"2025-03-31T08:15:02.123456789Z", 1743408902123456},
      {"2025-03-31 08:15:02", 1743408902000000},
      {"2025-03-31T08:15", 1743408900000000},
      {"2025-03-31", 1743379200000000},
      {"2024-02-29T00:00:00+00:00", 1709164800000000},
      {"2025-01-01T00:30:00+01:00", 1735687800000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_iso_utc(c.text), at_micros(c.micros)) << c.text;
  }
}

// Refusal is an empty optional, not an exception. The texts cover days missing from the calendar,
// fields out of range (a second of 60 too, so no leap seconds), wrong digit counts, a point
// without digits, and leftovers after the end, even a single blank. A date alone takes no Z.
TEST(TimeParse, RejectedForms) {
  const std::vector<const char*> texts = {
      "",
      "2025-02-29T00:00:00+00:00",
      "2025-13-01T00:00:00+00:00",
      "2025-04-31",
      "0000-01-01",
      "2025-03-31T24:00:00",
      "2025-03-31T08:60:00",
      "2025-03-31T08:15:60",
      "2025-03-31T08:15:02.",
      "2025-03-31T08:15:02+2:00",
      "2025-03-31T08:15:02+24:00",
      "2025-03-31T08:15:02+00:00junk",
      "2025-03-31T08:15:02 ",
      "2025-03-31X08:15:02",
      "2025-03-31Z",
      "25-03-31",
      "2025-3-31",
      "31.03.2025",
  };
  for (const char* text : texts) {
    EXPECT_EQ(parse_iso_utc(text), std::nullopt) << text;
  }
}

// Here nothing is moved to UTC. The last two fields are microseconds and the offset in minutes:
// .25 becomes 250000 and -05:30 becomes -(5 * 60 + 30) = -330. Z gives an offset of 0, a missing
// offset gives nullopt, so the two stay distinct.
TEST(TimeParse, StampsKeepTheirWrittenFieldsAndOffset) {
  struct Case {
    const char* text;
    IsoStamp stamp;
  };
  const std::vector<Case> cases = {
      {"2024-05-01T08:30:00Z", {2024, 5, 1, 8, 30, 0, 0, 0}},
      {"2024-05-01T08:30:00+0000", {2024, 5, 1, 8, 30, 0, 0, 0}},
      {"2024-05-01T10:30:15.25+02:00", {2024, 5, 1, 10, 30, 15, 250000, 120}},
      {"2024-05-01T03:00:00-05:30", {2024, 5, 1, 3, 0, 0, 0, -330}},
      {"2024-05-01 08:30", {2024, 5, 1, 8, 30, 0, 0, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_iso_stamp(c.text), c.stamp) << c.text;
  }
  EXPECT_EQ(parse_iso_stamp("01.05.2024 08:30"), std::nullopt);
}

TEST(TimeParse, InstantsBeyondTheClockRangeAreRejected) {
  // With a nanosecond clock the range ends in 2262; with a coarser one the text must round-trip.
  const auto last = std::chrono::sys_days(std::chrono::year(9999) / 12 / 31);
  const std::optional<TimePoint> parsed = parse_iso_utc("9999-12-31T00:00:00+00:00");
  // Compared in whole days, because the year 9999 does not fit a 64-bit count of nanoseconds and
  // converting it to such a clock would overflow.
  if (std::chrono::floor<std::chrono::days>(TimePoint::max()) < last) {
    EXPECT_EQ(parsed, std::nullopt);
  } else {
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(iso_utc_trimmed(*parsed), "9999-12-31T00:00:00+00:00");
  }
}

TEST(ClockFixed, MovesOnlyWhenTold) {
  FixedClock clock(at_micros(1743408902000000));
  EXPECT_EQ(now_iso_trimmed(clock), "2025-03-31T08:15:02+00:00");
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(now_iso(clock), "2025-03-31T08:15:03.500000+00:00");
  clock.set(TimePoint{});
  EXPECT_EQ(now_iso_trimmed(clock), "1970-01-01T00:00:00+00:00");
}

}  // namespace
}  // namespace kd::kit
