#pragma once

// How the chat stores read the values a caller passes and the records they keep.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::records::chat {

// The length of every id the chat takes from a caller.
inline constexpr std::size_t kIdLimit = 120;

// The value as text (missing, null, false, 0 and empty values give ""), every NUL removed, white
// space stripped at both ends, cut to `limit` code points.
std::string clean_text(const kit::Json& value, std::size_t limit);
std::string clean_text(std::string_view text, std::size_t limit);
inline std::string clean_text(const std::string& text, std::size_t limit) {
  return clean_text(std::string_view(text), limit);
}

// A stored text field; "" when the record lacks it or holds something else there.
const std::string& stored_text(const kit::Json& record, std::string_view key);

// A count the caller asks for, read as a whole number and held within [low, high]. A value that is
// no whole number throws ValueError.
std::int64_t limit_between(const kit::Json& value, std::int64_t low, std::int64_t high);

}  // namespace kd::records::chat
