#pragma once

// Where the encyclopedia finds the program's read-only files: the seed encyclopedia and the bot's
// legacy species files, which the migration imports.

#include <filesystem>
#include <vector>

namespace kd::records::encyclopedia {

// The root of the read-only program files: the source tree for a program run from its build tree,
// else <prefix>/share/kavodrell beside an installed <prefix>/bin, else the program's own folder.
std::filesystem::path program_files_root();

// The import roots the migration scans when it is given none: the seed encyclopedia, the legacy
// species files and the folder "migration-inbox" beside `store_root`.
std::vector<std::filesystem::path> default_import_roots(const std::filesystem::path& store_root);

}  // namespace kd::records::encyclopedia
