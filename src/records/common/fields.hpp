#pragma once

// How the casework stores turn the values of a request into stored fields. Every routine refuses a
// value of the wrong JSON type with kit::ValueError naming the field, so a bad request is refused
// before anything is saved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"

namespace kd::records::common {

// Whether cleaning takes NUL characters out of a text. Most stores drop them; some keep a text
// exactly as it came, NUL included.
enum class NulCharacters { kRemoved, kKept };

// A value that counts as "not given": null, false, zero, empty text, list or object.
bool is_empty_value(const kit::Json& value);

// Refuses the value of `field`: "Der Wert für „<field>“ <expectation>.".
[[noreturn]] void refuse_field(std::string_view field, std::string_view expectation);

// The request values: an object as it is, null as {}; anything else is refused.
const kit::Json& values_object(const kit::Json& values);

// The value as text ("" for empty values, numbers and true as written), trimmed as str.strip does
// and cut to `limit` code points. Lists and objects that are not empty are refused.
std::string clean_text(const kit::Json& value, std::size_t limit, std::string_view field,
                       NulCharacters nul = NulCharacters::kRemoved);
std::string clean_text(std::string_view text, std::size_t limit,
                       NulCharacters nul = NulCharacters::kRemoved);

// The elements of a list, each cleaned to `limit`, empty ones dropped; order and repeats kept.
// Empty values give none; a value that is no list is refused.
std::vector<std::string> clean_text_entries(const kit::Json& value, std::size_t limit,
                                            std::string_view field,
                                            NulCharacters nul = NulCharacters::kRemoved);

// A list of texts: each element cleaned to `limit` code points, empties dropped, and later
// elements that equal an earlier one up to case folding dropped. Empty values give [].
kit::Json clean_text_list(const kit::Json& value, std::string_view field, std::size_t limit = 180);

// A whole number given as a JSON number without fraction or as text holding one; nullopt for null
// and blank text. Anything else, booleans and numbers beyond 64 bits included, is refused.
std::optional<std::int64_t> whole_number_field(const kit::Json& value, std::string_view field);

// A JSON object copied unchanged; empty values give {}.
kit::Json object_field(const kit::Json& value, std::string_view field);

// A JSON list copied unchanged; empty values give [].
kit::Json list_field(const kit::Json& value, std::string_view field);

}  // namespace kd::records::common
