#include "core/system/paths.hpp"

#include <fcntl.h>
#include <unistd.h>
#ifndef _WIN32
#include <pwd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "kit/file_modes.hpp"
#include "kit/fs.hpp"

namespace kd::core {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;  // set but empty counts as unset
  return std::string(value);
}

#ifndef _WIN32
// The account's home folder from the password database, for a process started without HOME.
std::optional<fs::path> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return fs::path(found->pw_dir);
}
#endif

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

// The per-user folders hold member data and secrets: new ones are owner-only whatever the umask.
fs::path ensure_dir(const fs::path& folder) {
  kit::create_private_directories(folder);  // an existing folder is no error; anything else throws
  return folder;
}

void remove_quietly(kit::FileSystem& file_system, const fs::path& path) noexcept {
  try {
    file_system.unlink(path);
  } catch (...) {
    // The error that got us here is the one worth reporting.
  }
}

// Copies into a temporary sibling first, flushes it to disk and only then moves it into place, so
// a copy that fails half-way or is cut by a power failure never counts as present. The move never
// replaces a target that another caller created meanwhile: that copy stands.
void copy_into_place(kit::FileSystem& file_system, const fs::path& source, const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  temp += ".copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  bool created = false;
  try {
    fs::copy_file(source, temp);
    created = true;
    fs::permissions(temp, fs::status(source).permissions(), fs::perm_options::replace);
    fs::last_write_time(temp, fs::last_write_time(source));
    kit::FileHandle copy = file_system.open(temp, O_RDONLY, 0);
    file_system.fsync(copy, temp);
    file_system.close(copy, temp);
    if (!file_system.rename_no_replace(temp, target)) {
      file_system.unlink(temp);
      return;
    }
    created = false;
    file_system.fsync_directory(target.parent_path());
  } catch (...) {
    if (created) remove_quietly(file_system, temp);
    throw;
  }
}

}  // namespace

fs::path KDPaths::home() {
  if (auto variable = env("HOME")) return *variable;
#ifndef _WIN32
  if (auto account = account_home()) return *account;
#endif
  if (auto profile = env("USERPROFILE")) return *profile;
  throw std::runtime_error("Der Benutzerordner ist unbekannt (HOME ist nicht gesetzt).");
}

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
    parent = home() / "AppData" / "Local";
  }
#else
  fs::path parent;
  if (auto xdg = env("XDG_DATA_HOME")) {
    parent = *xdg;
  } else {
    parent = home() / ".local" / "share";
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
  return user_file(kit::real_file_system(), name, legacy);
}

fs::path KDPaths::user_file(kit::FileSystem& file_system, const fs::path& name,
                            const std::optional<fs::path>& legacy) {
  const fs::path target = data() / name;
  ensure_dir(target.parent_path());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec)) && legacy && fs::is_regular_file(*legacy, ec)) {
    copy_into_place(file_system, *legacy, target);
  }
  return target;
}

fs::path KDPaths::migrate_directory(const fs::path& legacy, const fs::path& target) {
  return migrate_directory(kit::real_file_system(), legacy, target);
}

fs::path KDPaths::migrate_directory(kit::FileSystem& file_system, const fs::path& legacy,
                                    const fs::path& target) {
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
      copy_into_place(file_system, it->path(), destination);
    }
  }
  return target;
}

fs::path KDPaths::encyclopedia_assets() {
  return migrate_directory(bundle() / "assets" / "encyclopedia" / "animals",
                           data() / "encyclopedia" / "animals");
}

}  // namespace kd::core
