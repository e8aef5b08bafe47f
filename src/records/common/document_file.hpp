#pragma once

// The one JSON document of a store: read whole on every call, replaced whole on every save.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::common {

// Refuses with kit::ValueError "Die Angaben sind zu tief verschachtelt und werden nicht
// gespeichert." a value that, `enclosing_levels` deep in its file, would nest deeper than the
// reader takes (kit::kMaxJsonDepth): every file a store writes must stay readable.
void check_nesting(const kit::Json& value, std::size_t enclosing_levels = 0);

// A stored text as JSON: a text nested deeper than the reader takes (written by other hands) fails
// with ValueError(`damaged`), any other fault with the parser's error naming its place.
kit::Json parse_stored_json(std::string_view text, std::string_view damaged);

// The document in `file`: `defaults` when the file is missing; a text that is no JSON fails with
// the parser's error, a top level that is no object with ValueError(`not_an_object`), by default
// "<file name> ist kein JSON-Objekt.", and a text nested too deeply with `not_an_object` too, by
// default "<file name> ist zu tief verschachtelt und kann nicht gelesen werden."; top-level keys
// missing from the file are filled in from `defaults`.
kit::Json load_document(kit::FileSystem& fs, const std::filesystem::path& file,
                        const kit::Json& defaults, std::string_view not_an_object = {});

// Refuses with ValueError(`damaged`) a document in which a member that `defaults` holds as a
// collection (an object or a list) is of another type (a missing one is no damage): read as
// empty, what it held would be gone for good with the next save, so the file is left as it is.
void require_collections(const kit::Json& document, const kit::Json& defaults,
                         std::string_view damaged);

// As load_document with the store's own word for a broken document, `damaged`, which a member
// whose default is a collection while the stored value is none fails with as well
// (require_collections).
kit::Json load_checked_document(kit::FileSystem& fs, const std::filesystem::path& file,
                                const kit::Json& defaults, std::string_view damaged);

// Writes UTF-8 JSON with two-space indentation, non-ASCII kept and a final newline to the temp
// sibling that `temp_name` names, owner-only (0600), and renames it over `file`. A document nested
// too deeply to be read again is refused (check_nesting) and nothing is written. Temporaries of
// `file` that writes cut off by a crash left behind long ago are removed first
// (kit::remove_leftover_temps); those of writes that may still run, in this process or another,
// stay.
void save_document(kit::FileSystem& fs, const std::filesystem::path& file,
                   const kit::Json& document, kit::TempName temp_name);

}  // namespace kd::records::common
