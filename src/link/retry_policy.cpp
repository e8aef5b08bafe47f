/*
 * Computes capped, doubling pauses between tries and grants repeats to reading methods only.
 */
#include "link/retry_policy.hpp"

#include <algorithm>
#include <cmath>

#include "kit/text.hpp"

namespace kd::link {

double RetryPolicy::delay(int attempt, double jitter) const {
  // With the defaults, attempts 0 to 4 give 0.35, 0.7, 1.4, 2.8 and 3.0 seconds. The jitter is
  // added after the cap, so the sum may exceed maximum_delay.
  const double exponent = static_cast<double>(std::max(attempt, 0));
  return std::min(maximum_delay, base_delay * std::pow(2.0, exponent)) + std::max(jitter, 0.0);
}

int RetryPolicy::attempts_for(std::string_view method) const {
  const bool reading = kit::ascii_iequals(method, "GET") || kit::ascii_iequals(method, "HEAD") ||
                       kit::ascii_iequals(method, "OPTIONS");
  return reading ? attempts : 1;
}

}  // namespace kd::link
