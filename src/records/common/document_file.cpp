/*
 * Loads and saves a store's JSON document so that a damaged file is refused rather than
 * overwritten with defaults. Loading parses the text, requires an object at the top, fills in
 * missing keys and, in the checked variant, compares the collection types with the defaults.
 * Saving applies the reader's depth limit first, then clears old temporaries and replaces the file
 * atomically.
 */
#include "records/common/document_file.hpp"

#include <optional>
#include <string>
#include <utility>

#include "kit/errors.hpp"

namespace kd::records::common {

namespace {

constexpr std::string_view kTooDeep =
    "Die Angaben sind zu tief verschachtelt und werden nicht gespeichert.";

}  // namespace

void check_nesting(const kit::Json& value, std::size_t enclosing_levels) {
  // A value exactly at the maximum depth passes with no enclosing level and is refused with one.
  if (enclosing_levels + kit::json_depth(value) > kit::kMaxJsonDepth) {
    throw kit::ValueError(std::string(kTooDeep));
  }
}

kit::Json parse_stored_json(std::string_view text, std::string_view damaged) {
  if (std::optional<kit::Json> document = kit::parse_json(text)) return std::move(*document);
  // Only a text that failed to parse is tested for depth; the second parse below is there to throw
  // the error with its position.
  if (kit::json_too_deep(text)) throw kit::ValueError(std::string(damaged));
  return kit::parse_json_or_throw(text);
}

kit::Json load_document(kit::FileSystem& fs, const std::filesystem::path& file,
                        const kit::Json& defaults, std::string_view not_an_object) {
  const std::optional<std::string> text = kit::read_text_file(fs, file);
  if (!text) return defaults;
  kit::Json document = parse_stored_json(
      *text, not_an_object.empty() ? file.filename().string() +
                                         " ist zu tief verschachtelt und kann nicht gelesen werden."
                                   : std::string(not_an_object));
  if (!document.is_object()) {
    throw kit::ValueError(not_an_object.empty()
                              ? file.filename().string() + " ist kein JSON-Objekt."
                              : std::string(not_an_object));
  }
  for (const auto& [key, value] : defaults.items()) {
    // Fills absent keys only: a stored null stays null, and require_collections then refuses it
    // where the default is a collection.
    if (!document.contains(key)) document[key] = value;
  }
  return document;
}

void require_collections(const kit::Json& document, const kit::Json& defaults,
                         std::string_view damaged) {
  for (const auto& [key, value] : defaults.items()) {
    if (!value.is_structured()) continue;
    const auto stored = document.find(key);
    // The exact type counts, so a list stored where the default is an object is refused too.
    if (stored != document.end() && stored->type() != value.type()) {
      throw kit::ValueError(std::string(damaged));
    }
  }
}

kit::Json load_checked_document(kit::FileSystem& fs, const std::filesystem::path& file,
                                const kit::Json& defaults, std::string_view damaged) {
  kit::Json document = load_document(fs, file, defaults, damaged);
  // Must follow the load, which has already filled in absent members, so only values really stored
  // in the file can fail here.
  require_collections(document, defaults, damaged);
  return document;
}

void save_document(kit::FileSystem& fs, const std::filesystem::path& file,
                   const kit::Json& document, kit::TempName temp_name) {
  // Comes before any file operation, so a refused document leaves the old file and its temporaries
  // untouched.
  check_nesting(document);
  // What earlier writes left when they were cut off can go (it may be large) before this one
  // takes more space; only old ones, since a store may have writers in other processes.
  kit::remove_leftover_temps(fs, file, temp_name);
  kit::atomic_write(fs, file, kit::dump_pretty(document, 2, true),
                    {.temp_name = temp_name, .mode = 0600, .create_parent_directories = true});
}

}  // namespace kd::records::common
