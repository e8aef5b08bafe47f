#pragma once

// The one JSON document of a feed or social file: read whole on every call, replaced whole through
// a temporary sibling on every save (four-space indentation, non-ASCII kept, no final line break),
// so a crash never leaves a torn file.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::bot::social {

// The document, or none while the file does not exist; a text that is no JSON object fails with
// ValueError naming the file.
std::optional<kit::Json> read_document(kit::FileSystem& fs, const std::filesystem::path& file);
// `mode` for files that must stay private (created so, never readable by others for a moment).
void write_document(kit::FileSystem& fs, const std::filesystem::path& file,
                    const kit::Json& document, std::optional<mode_t> mode = std::nullopt);

// `name` in the per-user data folder, copied there once from the program folder's data folder
// while only that one exists.
std::filesystem::path standard_file(const char* name);

}  // namespace kd::bot::social
