#include "records/media/control_data.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace kd::records::media {

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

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
  return fs::temp_directory_path() / "kavodrell-core-control";
#endif
}

}  // namespace kd::records::media
