#pragma once

// The JSON value type of the whole system and its fixed text forms. Digests, journals and stored
// files depend on these exact bytes.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kd::kit {

// Insertion order is kept: stored documents and server payloads are written back as they were read.
using Json = nlohmann::ordered_json;

// Indented form (indent 2 or 4), non-ASCII kept, optionally ending in a newline.
std::string dump_pretty(const Json& value, int indent, bool final_newline);

// Compact canonical form: keys sorted by code point, separators "," and ":", non-ASCII kept.
std::string dump_canonical(const Json& value);

struct PythonDumpOptions {
  bool sort_keys = false;
  bool ensure_ascii = false;
};

// The default one-line text form with separators ", " and ": ".
std::string dump_python(const Json& value, PythonDumpOptions options = {});

// Parses a JSON text with key order kept, in time linear in its size (the ordered type's own
// parser searches the members for every key it adds, which is quadratic for the large maps by id
// that stores keep). Nothing when the text is no valid JSON (UTF-8 included). Duplicate keys end
// as the ordinary parser leaves them: the last value, at the place of the first.
std::optional<Json> parse_json(std::string_view text);

// parse_json, but a text that is no valid JSON raises nlohmann's parse_error with its position.
Json parse_json_or_throw(std::string_view text);

// Appends `key` to the object `object` without searching its members first, for filling large
// maps by id in linear time: the caller knows the key is new (a fresh random id). `object` must
// be an object.
void append_new_member(Json& object, std::string key, Json value);

// A value's truth as a truth test reads it: false for null, false, 0, 0.0, "", [] and {}.
bool truthy(const Json& value);

// Shortest text that reads back as the same double, written the way Python's repr writes floats
// ("1.0", "1e-07", "1e+16", "inf", "nan").
std::string python_float_repr(double value);

}  // namespace kd::kit
