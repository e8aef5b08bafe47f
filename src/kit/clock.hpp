#pragma once

// The time source stores and services take, and the UTC timestamp texts written into their files.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kd::kit {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// A clock that only moves when told to; safe to read from other threads while a test moves it.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint start = TimePoint{}) : ticks_(start.time_since_epoch().count()) {}

  TimePoint now() const override { return TimePoint(TimePoint::duration(ticks_.load())); }
  void set(TimePoint instant) { ticks_.store(instant.time_since_epoch().count()); }
  void advance(TimePoint::duration by) { ticks_.fetch_add(by.count()); }

 private:
  std::atomic<TimePoint::rep> ticks_;
};

// The process-wide real clock, the default wherever a clock is taken.
Clock& system_clock();

// Elapsed time that never jumps with the wall clock: rate windows and intervals.
using MonotonicTimePoint = std::chrono::steady_clock::time_point;

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual MonotonicTimePoint now() const = 0;
};

// The process-wide std::chrono::steady_clock.
MonotonicClock& monotonic_clock();

// A monotonic clock that only moves when told to; safe to read from other threads.
class FixedMonotonicClock final : public MonotonicClock {
 public:
  MonotonicTimePoint now() const override {
    return MonotonicTimePoint(MonotonicTimePoint::duration(ticks_.load()));
  }
  void advance(MonotonicTimePoint::duration by) { ticks_.fetch_add(by.count()); }

 private:
  std::atomic<MonotonicTimePoint::rep> ticks_{0};
};

// "2025-03-31T08:15:02.123456+00:00": always six fraction digits. Sub-microsecond parts are cut
// off (towards the past), never rounded up into the next second.
std::string iso_utc(TimePoint instant);

// As iso_utc, but without the fraction when it is zero ("2025-03-31T08:15:02+00:00"), which is the
// form Python's isoformat() writes and older files contain.
std::string iso_utc_trimmed(TimePoint instant);

// "20250331T081502Z": whole seconds, towards the past; the stamp in names of set-aside files.
std::string compact_utc(TimePoint instant);

std::string now_iso(const Clock& clock = system_clock());
std::string now_iso_trimmed(const Clock& clock = system_clock());

// A stamp's fields as written, in its own offset.
struct IsoStamp {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long microsecond = 0;
  std::optional<int> offset_minutes;  // east of UTC; none when the text names no offset

  bool operator==(const IsoStamp&) const = default;
};

// Reads "YYYY-MM-DD[(T| )HH:MM[:SS[.fraction]]][Z|+HH:MM|-HH:MM|+HHMM|-HHMM]", fraction digits past
// the sixth dropped. nullopt for anything else, including impossible dates.
std::optional<IsoStamp> parse_iso_stamp(std::string_view text);

// The instant of parse_iso_stamp's text. The result is truncated to whole microseconds, so it
// compares equal to what the same text means in Python. A text without an offset counts as UTC.
std::optional<TimePoint> parse_iso_utc(std::string_view text);

}  // namespace kd::kit
