#pragma once

// The conversions between the species record's lists and the editor's text fields.

#include <QString>

#include <string>
#include <vector>

#include "kit/json.hpp"

namespace kd::studio::views::encyclopedia::pages {

// Line breaks count as commas; the parts are trimmed and empty ones dropped.
std::vector<std::string> split_values(const QString& text);
// The entries joined with ", ".
QString join_values(const std::vector<std::string>& values);

// One line per source: a text as it is; an object as "title | url | publisher (else author) |
// published_at (else year) | ja/nein" ("ja" for a `verified` that is true or a text or number
// that text_to_sources reads as checked); other entries and empty lines are left out.
QString sources_to_text(const std::vector<kit::Json>& sources);
// One source object per non-blank line, split at "|" into at most five trimmed parts: title, url,
// publisher, published_at and whether it was checked ("1", "ja", "yes", "true", "geprueft" or
// "geprüft", in any case).
std::vector<kit::Json> text_to_sources(const QString& text);

// The readings of an edited field over stored entries: a line that still shows a stored entry as
// loading showed it is that entry as stored (a fact holding a comma stays one, a source keeps its
// other keys and its `verified` as written); every other line is read as above.
std::vector<std::string> lines_to_values(const QString& text,
                                         const std::vector<std::string>& stored);
std::vector<kit::Json> text_to_sources(const QString& text, const std::vector<kit::Json>& stored);

}  // namespace kd::studio::views::encyclopedia::pages
