#pragma once

// How often and after which pauses a request is tried again after a time-out or a broken
// connection. Only reading requests are repeated: a write must never reach the server twice, and
// a cancelled request (kit::Cancelled) never is.

#include <string_view>

namespace kd::link {

struct RetryPolicy final {
  int attempts = 4;
  double base_delay = 0.35;
  double maximum_delay = 3.0;

  // Seconds before the attempt after `attempt` (counted from 0): base_delay * 2^attempt, at
  // most maximum_delay, plus the jitter; negative arguments count as 0.
  double delay(int attempt, double jitter = 0.0) const;
  // `attempts` for GET, HEAD and OPTIONS (in any case), 1 for every other method.
  int attempts_for(std::string_view method) const;
};

}  // namespace kd::link
