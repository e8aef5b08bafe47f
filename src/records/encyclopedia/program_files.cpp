#include "records/encyclopedia/program_files.hpp"

#include <system_error>

namespace kd::records::encyclopedia {

namespace fs = std::filesystem;

namespace {

fs::path executable_folder() {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

// A program started from the build tree reads the program files from the source tree, the same
// rule the studio and the bot follow for their locations.
bool runs_from_build_tree() {
  static const bool from_build_tree = [] {
    std::error_code ec;
    const fs::path build_root = fs::weakly_canonical(KD_BUILD_DIR, ec);
    return !ec && is_within(executable_folder(), build_root) &&
           fs::is_directory(fs::path(KD_SOURCE_DIR) / "src", ec);
  }();
  return from_build_tree;
}

}  // namespace

fs::path program_files_root() {
  if (runs_from_build_tree()) return fs::path(KD_SOURCE_DIR);
  const fs::path exe_dir = executable_folder();
  const fs::path shared = exe_dir.parent_path() / "share" / "kavodrell";
  std::error_code ec;
  if (fs::is_directory(shared, ec)) return shared;
  return exe_dir;
}

std::vector<fs::path> default_import_roots(const fs::path& store_root) {
  const fs::path program = program_files_root();
  fs::path root = store_root;
  if (!root.has_filename()) root = root.parent_path();  // "…/encyclopedia/" names the same folder
  return {
      program / "assets" / "encyclopedia" / "animals",
      program / "core" / "encyclopedia" / "storage" / "animals",
      root.parent_path() / "migration-inbox",
  };
}

}  // namespace kd::records::encyclopedia
