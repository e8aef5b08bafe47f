#include "link/retry_policy.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace kd::link {

double RetryPolicy::delay(int attempt, double jitter) const {
  const double exponent = static_cast<double>(std::max(attempt, 0));
  return std::min(maximum_delay, base_delay * std::pow(2.0, exponent)) + std::max(jitter, 0.0);
}

int RetryPolicy::attempts_for(std::string_view method) const {
  std::string upper(method);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper == "GET" || upper == "HEAD" || upper == "OPTIONS" ? attempts : 1;
}

}  // namespace kd::link
