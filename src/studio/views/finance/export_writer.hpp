#pragma once

// Saves a package the server sent (an object from file name to file text) as files in a folder
// the user chose: the finance centre's year and month packages and the fundraising package.

#include <filesystem>
#include <string>

#include "kit/json.hpp"

namespace kd::studio::views::finance {

struct PackageRule {
  // The package's own folder inside the chosen one ("" writes into the chosen folder itself).
  std::string subfolder;
  // True: every file starts with a byte-order mark; false: only names ending in ".csv".
  bool mark_every_file = false;
};

// The name a package's entry (or label) is saved under: its last path component, so a server's
// name never points outside the chosen folder. Empty for "", "." and "..".
std::string package_name(const std::string& name);

// Writes each entry of `files`, in its order, whole through the kit's atomic write, with the
// byte-order mark only when the rule asks for one and the text lacks it; bytes otherwise as
// received. Creates the package's folder (also for no files) and returns it. A folder or file
// that cannot be written throws kit::ValueError naming it; the files written before it stay.
std::filesystem::path write_package(const std::filesystem::path& chosen, const kit::Json& files,
                                    const PackageRule& rule);

}  // namespace kd::studio::views::finance
