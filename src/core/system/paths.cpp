#include "core/system/paths.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kd::core {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;  // set but empty counts as unset
  return std::string(value);
}

fs::path home_folder() {
  if (auto home = env("HOME")) return *home;
  if (auto profile = env("USERPROFILE")) return *profile;
  throw std::runtime_error("Der Benutzerordner ist unbekannt (HOME ist nicht gesetzt).");
}

fs::path executable_folder() {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  const auto rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

// A program started from the build tree reads its program files from the source tree; an
// installed one from the data folder beside its binary.
bool runs_from_build_tree() {
  static const bool from_build_tree = [] {
    std::error_code ec;
    const fs::path build_root = fs::weakly_canonical(KD_BUILD_DIR, ec);
    return !ec && is_within(executable_folder(), build_root) &&
           fs::is_directory(fs::path(KD_SOURCE_DIR) / "src");
  }();
  return from_build_tree;
}

fs::path ensure_dir(const fs::path& folder) {
  fs::create_directories(folder);  // an existing folder is no error; anything else throws
  return folder;
}

// Copies into a temporary sibling first, so a copy that fails half-way never counts as present.
void copy_into_place(const fs::path& source, const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  temp += ".copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  try {
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing);
    fs::permissions(temp, fs::status(source).permissions(), fs::perm_options::replace);
    fs::last_write_time(temp, fs::last_write_time(source));
    if (fs::exists(fs::symlink_status(target))) {
      // Another caller got there first; its copy stands.
      fs::remove(temp);
      return;
    }
    fs::rename(temp, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

}  // namespace

fs::path KDPaths::program() {
  if (runs_from_build_tree()) return fs::path(KD_SOURCE_DIR);
  return executable_folder();
}

fs::path KDPaths::bundle() {
  if (runs_from_build_tree()) return fs::path(KD_SOURCE_DIR);
  // Installed layout: <prefix>/bin/<program> with the program files in <prefix>/share/kavodrell.
  const fs::path exe_dir = executable_folder();
  const fs::path shared = exe_dir.parent_path() / "share" / "kavodrell";
  std::error_code ec;
  if (fs::is_directory(shared, ec)) return shared;
  return exe_dir;
}

fs::path KDPaths::appdata() {
#ifdef _WIN32
  fs::path parent;
  if (auto local = env("LOCALAPPDATA")) {
    parent = *local;
  } else if (auto roaming = env("APPDATA")) {
    parent = *roaming;
  } else {
    parent = home_folder() / "AppData" / "Local";
  }
#else
  fs::path parent;
  if (auto xdg = env("XDG_DATA_HOME")) {
    parent = *xdg;
  } else {
    parent = home_folder() / ".local" / "share";
  }
#endif
  return ensure_dir(parent / std::string(APP_NAME));
}

fs::path KDPaths::data() { return ensure_dir(appdata() / "data"); }
fs::path KDPaths::logs() { return ensure_dir(appdata() / "logs"); }
fs::path KDPaths::avatars() { return ensure_dir(appdata() / "avatars"); }
fs::path KDPaths::cache() { return ensure_dir(appdata() / "cache"); }
fs::path KDPaths::backups() { return ensure_dir(appdata() / "backups"); }
fs::path KDPaths::exports() { return ensure_dir(appdata() / "exports"); }
fs::path KDPaths::temp() { return ensure_dir(appdata() / "temp"); }
fs::path KDPaths::database() { return ensure_dir(data() / "database"); }

fs::path KDPaths::resources() { return bundle() / "resources"; }
fs::path KDPaths::assets() { return resources() / "images"; }
fs::path KDPaths::themes() { return resources() / "themes"; }
fs::path KDPaths::migrations() { return bundle() / "database" / "migrations"; }
fs::path KDPaths::version_file() { return bundle() / "version.json"; }
fs::path KDPaths::encyclopedia_storage() {
  return bundle() / "core" / "encyclopedia" / "storage" / "animals";
}

fs::path KDPaths::user_file(const fs::path& name, const std::optional<fs::path>& legacy) {
  const fs::path target = data() / name;
  ensure_dir(target.parent_path());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec)) && legacy && fs::is_regular_file(*legacy, ec)) {
    copy_into_place(*legacy, target);
  }
  return target;
}

fs::path KDPaths::migrate_directory(const fs::path& legacy, const fs::path& target) {
  ensure_dir(target);
  std::error_code ec;
  if (!fs::is_directory(legacy, ec)) return target;
  for (auto it = fs::recursive_directory_iterator(legacy); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path relative = it->path().lexically_relative(legacy);
    const fs::path destination = target / relative;
    if (it->is_directory()) {
      ensure_dir(destination);
    } else if (it->is_regular_file() && !fs::exists(fs::symlink_status(destination, ec))) {
      ensure_dir(destination.parent_path());
      copy_into_place(it->path(), destination);
    }
  }
  return target;
}

fs::path KDPaths::encyclopedia_assets() {
  return migrate_directory(bundle() / "assets" / "encyclopedia" / "animals",
                           data() / "encyclopedia" / "animals");
}

}  // namespace kd::core
