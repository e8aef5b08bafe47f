/*
 * Writes instants as UTC text, reads such text back and hands out the process-wide clocks. The two
 * ISO writers share format_iso and differ only in whether a zero fraction is dropped. Reading has
 * two stages: parse_iso_stamp moves a Reader over date, time and offset and keeps the fields as
 * written, then parse_iso_utc combines them into an instant. Unusable text gives nullopt, while a
 * year outside 1 to 9999 makes the ISO writers throw ValueError.
 */
#include "kit/clock.hpp"

#include <array>
#include <cstdio>
#include <ctime>

#include "kit/errors.hpp"

namespace kd::kit {

namespace chr = std::chrono;

namespace {

std::string format_iso(TimePoint instant, bool trim_zero_fraction) {
  // floor, not duration_cast: before 1970 truncation must still go towards the past.
  const auto micros = chr::floor<chr::microseconds>(instant);
  // The day is floored as well, so the time of day is never negative: one microsecond before 1970
  // becomes 1969-12-31 with 23:59:59.999999.
  const auto day = chr::floor<chr::days>(micros);
  const chr::year_month_day date(day);
  const chr::hh_mm_ss time(micros - day);

  const int year = static_cast<int>(date.year());
  // Four year digits are what parse_iso_stamp can read back, and they hold the text to 32
  // characters at most, which fits the buffer.
  if (year < 1 || year > 9999) {
    throw ValueError("Der Zeitpunkt liegt außerhalb der Jahre 1 bis 9999.");
  }
  const auto month = static_cast<unsigned>(date.month());
  const auto mday = static_cast<unsigned>(date.day());
  const auto hours = static_cast<long>(time.hours().count());
  const auto minutes = static_cast<long>(time.minutes().count());
  const auto seconds = static_cast<long>(time.seconds().count());
  const auto fraction = static_cast<long>(time.subseconds().count());
  std::array<char, 40> buffer{};
  const int length =
      (trim_zero_fraction && fraction == 0)
          ? std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02ld:%02ld:%02ld+00:00",
                          year, month, mday, hours, minutes, seconds)
          : std::snprintf(buffer.data(), buffer.size(),
                          "%04d-%02u-%02uT%02ld:%02ld:%02ld.%06ld+00:00", year, month, mday, hours,
                          minutes, seconds, fraction);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// A cursor over the text; every reader returns false without moving on a mismatch it cannot use.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  // The '\0' at the end lets skip() and fraction() stop there without a bounds check of their own.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  bool skip(char c) {
    if (peek() != c) {
      return false;
    }
    ++pos_;
    return true;
  }

  // Exactly `count` digits.
  bool digits(int count, int& value) {
    // The loop below indexes the text directly, so the length is checked first. Position and value
    // change only once all the digits have matched.
    if (text_.size() - pos_ < static_cast<std::size_t>(count)) {
      return false;
    }
    int result = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') {
        return false;
      }
      result = result * 10 + (c - '0');
    }
    pos_ += static_cast<std::size_t>(count);
    value = result;
    return true;
  }

  // One or more digits as microseconds; digits past the sixth are read and dropped.
  bool fraction(long& micros) {
    long result = 0;
    int count = 0;
    while (peek() >= '0' && peek() <= '9') {
      if (count < 6) {
        result = result * 10 + (peek() - '0');
      }
      ++count;
      ++pos_;
    }
    if (count == 0) {
      return false;
    }
    // Scales a short fraction up to microseconds: ".5" reads 5 and five rounds make it 500000. For
    // ".1234567" the result is already 123456, the count is 7 and no round runs.
    for (int i = count; i < 6; ++i) {
      result *= 10;
    }
    micros = result;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Parses the offset at the end of the text into minutes east of UTC.
bool read_offset(Reader& reader, int& offset_minutes) {
  offset_minutes = 0;
  // No offset and a final Z both succeed with zero; text after the Z fails.
  if (reader.at_end() || reader.skip('Z')) {
    return reader.at_end();
  }
  int sign = 0;
  if (reader.skip('+')) {
    sign = 1;
  } else if (reader.skip('-')) {
    sign = -1;
  } else {
    return false;
  }
  int hours = 0;
  int minutes = 0;
  if (!reader.digits(2, hours)) {
    return false;
  }
  // The colon is optional: "+05:30" and "+0530" both give 330.
  reader.skip(':');
  if (!reader.digits(2, minutes) || hours > 23 || minutes > 59) {
    return false;
  }
  // The sign covers hours and minutes together, so "-05:30" is -(5 * 60 + 30) = -330.
  offset_minutes = sign * (hours * 60 + minutes);
  return reader.at_end();
}

}  // namespace

Clock& system_clock() {
  // Built on the first call, which the language makes thread-safe, so other static objects may use
  // it during their own construction.
  static SystemClock instance;
  return instance;
}

MonotonicClock& monotonic_clock() {
  class Steady final : public MonotonicClock {
   public:
    MonotonicTimePoint now() const override { return std::chrono::steady_clock::now(); }
  };
  static Steady instance;
  return instance;
}

std::string iso_utc(TimePoint instant) { return format_iso(instant, false); }

std::string iso_utc_trimmed(TimePoint instant) { return format_iso(instant, true); }

std::string compact_utc(TimePoint instant) {
  // Flooring first makes half a second before 1970 second -1, written as 19691231T235959Z,
  // whatever rounding to_time_t applies.
  const std::time_t seconds = chr::system_clock::to_time_t(chr::floor<chr::seconds>(instant));
  // gmtime_r fills this local struct, where gmtime would share one buffer between threads.
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
  return buffer;
}

std::string now_iso(const Clock& clock) { return iso_utc(clock.now()); }

std::string now_iso_trimmed(const Clock& clock) { return iso_utc_trimmed(clock.now()); }

std::optional<IsoStamp> parse_iso_stamp(std::string_view text) {
  Reader reader(text);
  IsoStamp stamp;
  if (!reader.digits(4, stamp.year) || !reader.skip('-') || !reader.digits(2, stamp.month) ||
      !reader.skip('-') || !reader.digits(2, stamp.day)) {
    return std::nullopt;
  }
  const chr::year_month_day date{chr::year(stamp.year),
                                 chr::month(static_cast<unsigned>(stamp.month)),
                                 chr::day(static_cast<unsigned>(stamp.day))};
  // ok() knows month lengths and leap years: 2024-02-29 passes, 2025-02-29 does not. It accepts
  // year 0, hence the separate test.
  if (stamp.year < 1 || !date.ok()) {
    return std::nullopt;
  }

  // A bare date is midnight through the defaults of IsoStamp. An offset needs a time before it, so
  // "2025-03-31Z" is refused.
  if (!reader.at_end()) {
    if (!reader.skip('T') && !reader.skip(' ')) {
      return std::nullopt;
    }
    if (!reader.digits(2, stamp.hour) || !reader.skip(':') || !reader.digits(2, stamp.minute)) {
      return std::nullopt;
    }
    if (reader.skip(':')) {
      if (!reader.digits(2, stamp.second)) {
        return std::nullopt;
      }
      // A comma may stand for the point, but once either is read at least one digit must follow.
      if ((reader.skip('.') || reader.skip(',')) && !reader.fraction(stamp.microsecond)) {
        return std::nullopt;
      }
    }
    // Hour 24 and the leap second 60 are refused too.
    if (stamp.hour > 23 || stamp.minute > 59 || stamp.second > 59) {
      return std::nullopt;
    }
  }
  // Must be taken before read_offset moves the reader: that function reports 0 both for "Z" and
  // for no offset, and only this flag tells them apart.
  const bool has_offset = !reader.at_end();
  int offset_minutes = 0;
  if (!read_offset(reader, offset_minutes)) {
    return std::nullopt;
  }
  if (has_offset) stamp.offset_minutes = offset_minutes;
  return stamp;
}

std::optional<TimePoint> parse_iso_utc(std::string_view text) {
  const std::optional<IsoStamp> stamp = parse_iso_stamp(text);
  if (!stamp) {
    return std::nullopt;
  }
  const chr::year_month_day date{chr::year(stamp->year),
                                 chr::month(static_cast<unsigned>(stamp->month)),
                                 chr::day(static_cast<unsigned>(stamp->day))};
  // Local time minus its offset is UTC: 10:15 at +02:00 minus 120 minutes is 08:15.
  const auto utc = chr::sys_days(date) + chr::hours(stamp->hour) + chr::minutes(stamp->minute) +
                   chr::seconds(stamp->second) + chr::microseconds(stamp->microsecond) -
                   chr::minutes(stamp->offset_minutes.value_or(0));
  // TimePoint may count nanoseconds and then spans only a few centuries.
  if (utc < chr::ceil<chr::microseconds>(TimePoint::min()) ||
      utc > chr::floor<chr::microseconds>(TimePoint::max())) {
    return std::nullopt;
  }
  // The range test has to come first, because converting to a finer unit could overflow. Its
  // bounds are rounded inwards, so both ends still fit.
  return chr::time_point_cast<TimePoint::duration>(utc);
}

}  // namespace kd::kit
