#include "records/media/control_data.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "kit/errors.hpp"

namespace kd::records::media {

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

#ifndef _WIN32
// The shared temporary folder is writable by everyone: the fallback root is made owner-only, and
// one that someone else made (who could then read or plant the stores' files) is refused.
fs::path private_temp_root() {
  const fs::path root = fs::temp_directory_path() / "kavodrell-core-control";
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    throw fs::filesystem_error("Ordner konnte nicht angelegt werden", root,
                               std::error_code(errno, std::generic_category()));
  }
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) {
    throw fs::filesystem_error("Ordner konnte nicht geprüft werden", root,
                               std::error_code(errno, std::generic_category()));
  }
  if (info.st_uid != ::geteuid()) {
    throw kit::PermissionError("Der Ordner " + root.string() +
                               " gehört einem anderen Benutzer und wird nicht verwendet.");
  }
  // An older version created it with the default mode.
  if (S_ISDIR(info.st_mode) && (info.st_mode & 07777) != 0700 && ::chmod(root.c_str(), 0700) != 0) {
    throw fs::filesystem_error("Ordnerrechte konnten nicht gesetzt werden", root,
                               std::error_code(errno, std::generic_category()));
  }
  return root;
}
#endif

}  // namespace

fs::path control_data_root() {
  if (auto configured = env("KAVODRELL_CONTROL_DATA")) return fs::path(*configured);
#ifdef _WIN32
  // The per-user folder of the studio and the bot, chosen as they choose it.
  fs::path parent;
  if (auto local = env("LOCALAPPDATA")) {
    parent = *local;
  } else if (auto roaming = env("APPDATA")) {
    parent = *roaming;
  } else if (auto profile = env("USERPROFILE")) {
    parent = fs::path(*profile) / "AppData" / "Local";
  } else {
    parent = fs::temp_directory_path();
  }
  return parent / "KavoDrell Studio" / "control";
#else
  if (auto xdg = env("XDG_DATA_HOME")) return fs::path(*xdg) / "kavodrell-core-control";
  return private_temp_root();
#endif
}

}  // namespace kd::records::media
