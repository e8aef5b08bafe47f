#pragma once

// The JSON value type of the whole system and its fixed text forms. Digests, journals and stored
// files depend on these exact bytes.

#include <nlohmann/json.hpp>

#include <string>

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

// Shortest text that reads back as the same double, written the way Python's repr writes floats
// ("1.0", "1e-07", "1e+16", "inf", "nan").
std::string python_float_repr(double value);

}  // namespace kd::kit
