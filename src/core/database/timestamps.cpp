/*
 * Formats a clock's current time for the database, as local time here and as UTC through the kit.
 */
#include "core/database/timestamps.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kd::core::database {

std::string local_timestamp(const kit::Clock& clock) {
  namespace chrono = std::chrono;
  // Cut to microseconds first, so the remainder fits the six fraction digits.
  const auto now = chrono::time_point_cast<chrono::microseconds>(clock.now());
  // Whole seconds towards the past, so the fraction is never negative before 1970.
  const auto whole_seconds = chrono::floor<chrono::seconds>(now);
  // Between 0 and 999999: at 0.25 s before 1970 the floor is -1 s and this is 750000.
  const auto micros = (now - whole_seconds).count();
  const std::time_t whole = chrono::system_clock::to_time_t(whole_seconds);
  std::tm local{};
  ::localtime_r(&whole, &local);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(micros));
  return text;
}

std::string utc_timestamp(const kit::Clock& clock) { return kit::now_iso(clock); }

}  // namespace kd::core::database
