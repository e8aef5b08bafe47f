#pragma once

// How the stores read loosely typed request values: the conversions the server's payloads have
// always been put through (text of a value, its truth value, a whole number from a number or a
// text), kept in one place so every field of every store is read the same way.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::records::common {

// The value as text: texts as they are, null as empty, true/false as "True"/"False", numbers as
// written, anything else as its JSON text.
std::string text_of(const kit::Json& value);

// Falsy are null, false, 0, 0.0, "", [] and {}.
using kit::truthy;

// A whole number: integers as they are, floats cut towards zero, booleans as 0/1, texts of an
// optionally signed decimal number (blanks around allowed). null gives `fallback`. Anything else
// throws ValueError.
std::int64_t whole_number(const kit::Json& value, std::int64_t fallback = 0);

// A number as double; texts must hold one. null gives `fallback`.
double real_number(const kit::Json& value, double fallback);

// The value rounded to `digits` decimals, exact ties to even, as round(value, digits) does.
double round_to(double value, int digits);

// The first `count` characters of `text`.
std::string cut(std::string_view text, std::size_t count);

// The last component of an uploaded file's name: everything up to the last slash or backslash
// dropped, since uploads from Windows name their folders with backslashes.
std::string last_path_component(std::string_view name);

// Whether a stored file name names a file in the store's own folder, as the stores write them:
// not empty, no slash or backslash, not "." or "..", no NUL. Names read back from an index pass
// this before they become part of a path, so an edited index cannot point elsewhere.
bool is_plain_file_name(std::string_view name);

// ASCII lower case; enough for the stores' fixed vocabularies.
std::string lower(std::string_view text);

// The member, or null when `object` is no object or lacks it.
const kit::Json& member(const kit::Json& object, std::string_view key);

// Whether a fixed vocabulary (an array or list of texts) holds `value`.
template <typename Vocabulary>
bool contains(const Vocabulary& vocabulary, std::string_view value) {
  return std::find(vocabulary.begin(), vocabulary.end(), value) != vocabulary.end();
}

// The object member `key` of a document, made an empty object when it is missing or no object.
kit::Json& collection(kit::Json& document, const char* key);

}  // namespace kd::records::common
