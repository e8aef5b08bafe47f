#pragma once

// Small routines the parts of the document store share. Internal to this domain.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/json.hpp"
#include "kit/text.hpp"

namespace kd::records::documents::detail {

// A value as text, the way the server's own code always turned values into text: texts as they
// are, numbers in their usual form, true/false as True/False and null as None.
std::string text_of(const kit::Json& value);

// Like text_of, but null (and a missing value) gives the empty text.
std::string text_or_empty(const kit::Json& value);

// text_or_empty of the member; empty when `object` is no object or lacks `key`.
std::string member_text(const kit::Json& object, std::string_view key);

// The texts of a list value: null gives none, a single value counts as a list of one.
std::vector<std::string> text_list(const kit::Json& value);

// Whether the value reads as true (empty texts, lists, objects, 0 and null do not).
using kit::truthy;

// A whole number from an integer, a float (cut towards zero) or a text holding one.
std::optional<std::int64_t> whole_number(const kit::Json& value);

using kit::ascii_lower;
std::string trimmed(std::string_view text);

// Role keys trimmed, lower-cased, restricted to the document roles, without repeats, in the order
// first seen; `fallback` when the given list is empty.
template <std::size_t N>
std::vector<std::string> role_vector(const std::array<std::string_view, N>& roles) {
  return std::vector<std::string>(roles.begin(), roles.end());
}

std::vector<std::string> normalize_roles(const std::vector<std::string>& given,
                                         const std::vector<std::string>& fallback);
kit::Json role_array(const std::vector<std::string>& roles);

// Tags trimmed, without empty ones and repeats, sorted without regard to case.
kit::Json normalize_tags(const std::vector<std::string>& tags);
// Per link kind a list of texts, trimmed, without empty ones and repeats, first-seen order.
kit::Json normalize_links(const kit::Json& links);

// The last component of an uploaded name, with either kind of folder separator.
std::string last_component(std::string_view filename);
// The last suffix as a path's suffix reads: "" for ".pdf" or "name.".
std::string suffix_of(std::string_view name);
std::string stem_of(std::string_view name);

// The UTF-8 text with every ill-formed sequence left out.
std::string drop_invalid_utf8(std::string_view bytes);

// "20261215T050835Z"
using kit::compact_utc;

// UTF-8 JSON with two-space indentation, non-ASCII kept, final newline.
std::string pretty(const kit::Json& value);

// Parses a stored file; a syntax error becomes a ValueError carrying the parser's message, a text
// nested deeper than the reader takes the ValueError `damaged`.
kit::Json parse_stored(const std::string& text, std::string_view damaged);

// The records of a parsed index: its "documents", or in the earliest layout the whole mapping.
// Refused with ValueError(`damaged`) unless they are an object whose every id is a plain name:
// ids name the documents' folders under "files" and in the trash, and an index holding another
// (edited, tampered with, or restored from such a backup) could point those outside the store.
const kit::Json& index_records(const kit::Json& index, std::string_view damaged);

// Status "draft" with the other five fields null.
kit::Json blank_review();

// What every operation returns for a record: a deep copy with version_count, latest_version and
// the defaults for keys that older records lack.
kit::Json public_view(const kit::Json& record);

// The access rule for "read", "edit", "approve" and "download".
bool allows(const kit::Json& record, const std::vector<std::string>& roles,
            std::string_view user_id, std::string_view action);

}  // namespace kd::records::documents::detail
