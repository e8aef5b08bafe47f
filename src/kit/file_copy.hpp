#pragma once

// Copying one file through the stores' file interface: in chunks, so large files need little
// memory and the copy ends soon after its owner cancels (the kit's cancellation is checked between
// the chunks).

#include <cstddef>
#include <filesystem>

#include "kit/fs.hpp"

namespace kd::kit {

// Copies the regular file `from` to the new file `to` (never through a symbolic link at either
// end), forces the copy to the disk and gives it the source's times. The copy is owner-only
// (0600) whatever the source's mode: a copy is a new file of this program's, and the source's
// bits (a 0644 picture, a backup made under another umask) must not open it to others. Returns
// false, writing nothing, when `from` is no regular file. On any failure, Cancelled included, the
// partial copy is removed and the error rethrown.
bool copy_file(FileSystem& file_system, const std::filesystem::path& from,
               const std::filesystem::path& to, std::size_t chunk_size = std::size_t{1} << 20);

}  // namespace kd::kit
