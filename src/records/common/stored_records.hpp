#pragma once

// Reading the records of a loaded store document, which may have been written by other hands:
// a value of an unexpected type reads as absent instead of failing the call.

#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::records::common {

// The text member `key` of `record`; anything that is no text reads as empty.
std::string stored_text(const kit::Json& record, std::string_view key);

// The record `id` of a collection (an object of records by id), or nullptr when it has none or the
// entry is no object.
kit::Json* find_record(kit::Json& collection, std::string_view id);
const kit::Json* find_record(const kit::Json& collection, std::string_view id);

// The list member `key` of `record`, made an empty list when missing or null; any other value
// fails with kit::ValueError `damaged`.
kit::Json& list_member(kit::Json& record, const char* key, std::string_view damaged);

}  // namespace kd::records::common
