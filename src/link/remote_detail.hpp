#pragma once

// Small readers of server answers shared by the client's source files.

#include <string>
#include <string_view>

#include "kit/http.hpp"
#include "kit/json.hpp"

namespace kd::link::detail {

// What the server's own code treats as "present and not empty": false for null, false, 0, "",
// [] and {}.
using kit::truthy;

// A time-out or a failed connection: the server gave no answer at all.
bool is_transient(const kit::HttpError& error);

// The member as text when it is one, else empty text (also for a non-object).
std::string text_of(const kit::Json& object, std::string_view key);

}  // namespace kd::link::detail
