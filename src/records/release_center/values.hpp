#pragma once

// How this store reads loosely typed request values: the conversions the server's payloads have
// always been put through (text of a value, its truth value, a whole number from a number or a
// text), kept in one place so every field is read the same way.

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/json.hpp"
#include "records/common/values.hpp"

namespace kd::records::release_center::detail {

using common::cut;
using common::lower;
using common::member;
using common::real_number;
using common::round_to;
using common::text_of;
using common::truthy;
using common::whole_number;

// A text member of a request object: `fallback` when absent or null; any other type than text
// throws ValueError.
std::string text_field(const kit::Json& object, std::string_view key,
                       std::string_view fallback = {});

// The last component of a path given by a caller or a manifest, at "/" and "\\" alike, so that
// the name never leaves the folder it is looked up in. Empty for "." and "..".
std::string base_name(std::string_view path);

}  // namespace kd::records::release_center::detail
