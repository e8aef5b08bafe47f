#pragma once

// How the encyclopedia's stores read loose request values and write their files, kept in one place
// so that every field and file is handled the same way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/common/values.hpp"

namespace kd::records::encyclopedia::detail {

// Texts as they are, null as empty, truth values as "True"/"False", numbers as written, anything
// else as its compact JSON text.
std::string text_of(const kit::Json& value);

// text_of, without surrounding whitespace.
std::string trimmed_text(const kit::Json& value);

// The member's trimmed text; empty when `object` is no object or lacks the key.
std::string member_text(const kit::Json& object, std::string_view key);

// Falsy are null, false, 0, "", [] and {}.
using common::truthy;

// common::whole_number, but a value that is no whole number throws ValueError with `message`.
std::int64_t whole_number(const kit::Json& value, std::int64_t fallback, const char* message);

// Equality as the stored values mean it: object members in any order, 1 equal to 1.0.
bool deep_equal(const kit::Json& a, const kit::Json& b);

// The member, or a shared null when absent or `object` is no object.
using common::member;

// The parsed file, or nullopt when it is missing. A file that does not parse throws
// std::runtime_error naming the file.
std::optional<kit::Json> read_json_file(kit::FileSystem& fs, const std::filesystem::path& path);

// Every store file is written alike: parents created, two-space JSON with non-ASCII kept and a
// final newline, through a temporary "<name>.<random>.tmp" with mode 0600, renamed over the target.
void write_json_file(kit::FileSystem& fs, const std::filesystem::path& path,
                     const kit::Json& value);

}  // namespace kd::records::encyclopedia::detail
