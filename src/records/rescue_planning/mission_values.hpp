#pragma once

// How the rescue-planning store turns incoming values into stored fields. Every routine refuses a
// value of the wrong JSON type with kit::ValueError naming the field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/json.hpp"
#include "records/common/values.hpp"

namespace kd::records::rescue_planning {

// A value that counts as "not given": null, false, zero, empty text, list or object.
bool is_empty_value(const kit::Json& value);

// The value as text ("" for empty values, numbers and true as written), without NUL characters,
// trimmed and cut to `limit` code points. Lists and objects that are not empty are refused.
std::string clean_text(const kit::Json& value, std::size_t limit, std::string_view field);
std::string clean_text(std::string_view text, std::size_t limit);

// A list of texts: each element cleaned to 180 code points, empties dropped, and later elements
// that equal an earlier one up to case folding dropped. Empty values give an empty list.
kit::Json clean_text_list(const kit::Json& value, std::string_view field);

// A whole number given as a JSON number or as text holding one; nullopt for empty values
// (absent, null, empty text). Anything else, and numbers beyond 64 bits, are refused.
std::optional<std::int64_t> whole_number(const kit::Json& value, std::string_view field);

// Truthiness as the association's clients mean it: false, null, 0, "" and empty containers are
// false, everything else true.
bool truth_value(const kit::Json& value);

// A JSON object copied unchanged; empty values give {}.
kit::Json object_field(const kit::Json& value, std::string_view field);

// A JSON list copied unchanged; empty values give [].
kit::Json list_field(const kit::Json& value, std::string_view field);

// Team entries with only their known keys; elements that are not objects and entries without
// user id and display name are dropped.
kit::Json normalize_team(const kit::Json& value);

// Checklist entries; a text stands for an entry with that title, other non-objects and entries
// without a title are dropped, and entries without an id get a new one.
kit::Json normalize_checklist(const kit::Json& value);

// The member `key` of an object, or null when it is absent or `object` is no object.
using common::member;

}  // namespace kd::records::rescue_planning
