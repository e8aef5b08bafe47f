#pragma once

// The two timestamp kinds of the local database's columns.

#include <string>

#include "kit/clock.hpp"

namespace kd::core::database {

// Local wall-clock time, ISO 8601 with six fraction digits and no offset
// ("2025-03-31T10:15:02.123456").
std::string local_timestamp(const kit::Clock& clock = kit::system_clock());

// UTC with six fraction digits and "+00:00".
std::string utc_timestamp(const kit::Clock& clock = kit::system_clock());

}  // namespace kd::core::database
