#pragma once

#include <string>

#include "kit/json.hpp"

namespace kd::records::encyclopedia {

// SHA-256 (lower-case hex) of the compact JSON text with sorted keys and non-ASCII kept: the
// record and publication checksums and every comparison of the migration rest on these bytes.
std::string canonical_digest(const kit::Json& value);

}  // namespace kd::records::encyclopedia
