/*
 * Reads and writes a whole JSON document for the stores, and lets through only a text whose top
 * level is an object.
 */
#include "bot/social/json_file.hpp"

#include <string>

#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "records/common/document_file.hpp"

namespace kd::bot::social {

std::optional<kit::Json> read_document(kit::FileSystem& fs, const std::filesystem::path& file) {
  const std::optional<std::string> text = kit::read_text_file(fs, file);
  if (!text) return std::nullopt;
  std::optional<kit::Json> document = kit::parse_json(*text);
  if (!document) {
    throw kit::ValueError("Die Datei " + file.filename().string() + " ist kein gültiges JSON.");
  }
  // Valid JSON such as [] or 5 is refused too, because the stores look up keys in the result.
  if (!document->is_object()) {
    throw kit::ValueError("Die Datei " + file.filename().string() + " enthält kein JSON-Objekt.");
  }
  return document;
}

void write_document(kit::FileSystem& fs, const std::filesystem::path& file,
                    const kit::Json& document, std::optional<mode_t> mode) {
  // Runs before the write begins, so a document refused here leaves the existing file as it was.
  records::common::check_nesting(document);
  kit::AtomicWriteOptions options;
  options.create_parent_directories = true;
  options.mode = mode;
  kit::atomic_write(fs, file, kit::dump_pretty(document, 4, false), options);
}

std::filesystem::path standard_file(const char* name) {
  return core::KDPaths::user_file(name, core::KDPaths::program() / "data" / name);
}

}  // namespace kd::bot::social
