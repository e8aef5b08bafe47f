#pragma once

// The JSON value type of the whole system and its fixed text forms. Digests, journals and stored
// files depend on these exact bytes.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kit/indexed_ordered_map.hpp"

namespace kd::kit {

// Insertion order is kept: stored documents and server payloads are written back as they were read.
// Members are found by key in constant time on average (see IndexedOrderedMap).
using Json = nlohmann::basic_json<json_object::IndexedOrderedMap>;

// The deepest nesting of arrays and objects that parse_json reads. Deeper texts are refused, so no
// routine that walks a tree read from outside (copy, comparison, nlohmann's dump) can exhaust the
// stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// How deeply `value` nests arrays and objects: 0 for a scalar, 1 for [] or {"a": 1}, and so on.
// parse_json reads a text back exactly when this is at most kMaxJsonDepth. Walks without using
// the call stack, so a tree of any depth built in code can be measured.
std::size_t json_depth(const Json& value);

// The text forms write trees of any depth (they keep their own stack).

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

// Parses a JSON text with key order kept, reading exactly what nlohmann's parser reads: a leading
// byte-order mark is skipped; integers that fit 64 bits stay integers (unsigned unless negative),
// other numbers are doubles; of duplicate keys the last value stays, at the place of the first.
// Nothing when the text is no valid JSON (UTF-8 included) or nests deeper than kMaxJsonDepth.
std::optional<Json> parse_json(std::string_view text);

// parse_json, but a text that is no valid JSON raises nlohmann's parse_error naming the position
// of the fault (and the depth, for a text nested too deeply).
Json parse_json_or_throw(std::string_view text);

// Whether parse_json refuses `text` for its nesting alone: everything up to the bracket that opens
// one level too many is valid JSON.
bool json_too_deep(std::string_view text);

// Where a text that is no valid JSON stops being JSON: the offset of the byte at fault (nothing
// for valid JSON). Also for what nlohmann refuses without naming a place (a number beyond a
// double's range).
std::optional<std::size_t> json_fault_offset(std::string_view text);

// A value's truth as a truth test reads it: false for null, false, 0, 0.0, "", [] and {}.
bool truthy(const Json& value);

// Shortest text that reads back as the same double, written the way Python's repr writes floats
// ("1.0", "1e-07", "1e+16", "inf", "nan").
std::string python_float_repr(double value);

}  // namespace kd::kit
