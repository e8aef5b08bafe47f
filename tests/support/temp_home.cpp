/*
 * Gives tests surroundings of their own and puts the old ones back afterwards. Destructors do the
 * restoring: of the file size limit, of changed environment variables and of the temporary
 * directory. The home fixtures combine the last two by pointing the home and data variables into a
 * fresh directory, either per test or for the whole run.
 */
#include "support/temp_home.hpp"

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

namespace kd::test {

FullDisk::FullDisk() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  soft_limit_ = limit.rlim_cur;
  // Writing past the limit raises SIGXFSZ, which ends the process by default; when ignored, the
  // write fails with EFBIG instead. Only the soft limit drops to 0, so the destructor can raise it
  // again without privileges.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = 0;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("RLIMIT_FSIZE");
}

FullDisk::~FullDisk() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(soft_limit_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler_);
}

bool has_temp_sibling(const std::filesystem::path& dir, const std::string& stem) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    // Wants exactly one dot-free, non-empty part between stem and ".tmp". For stem "a.json",
    // "a.json.x1.tmp" matches: the next dot is at 9, which is 13 - 4. "a.json.x.1.tmp" does not.
    if (name.size() > stem.size() + 5 && name.starts_with(stem + ".") && name.ends_with(".tmp") &&
        name.find('.', stem.size() + 1) == name.size() - 4) {
      return true;
    }
  }
  return false;
}

std::filesystem::path plant_old_temp(const std::filesystem::path& target, kit::TempName rule,
                                     std::string_view content) {
  const std::filesystem::path temp = kit::unique_temp_sibling(target, rule);
  kit::atomic_write(temp, content);
  std::filesystem::last_write_time(temp, std::filesystem::file_time_type::clock::now() -
                                             kit::LEFTOVER_TEMP_AGE - std::chrono::minutes(1));
  return temp;
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the first change saves the old value, so setting a name twice still restores what was
  // there before the first.
  if (saved_.count(name) == 0) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
  std::string pattern = (std::filesystem::temp_directory_path() / "kd-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {
void point_home_at(ScopedEnv& env, const std::filesystem::path& home) {
  env.set("HOME", home.string());
  env.set("XDG_DATA_HOME", (home / ".local" / "share").string());
  env.set("KAVODRELL_CONTROL_DATA", (home / "control").string());
}
}  // namespace

void TempHomeTest::SetUp() { point_home_at(env_, dir_.path()); }

void TempHomeEnvironment::SetUp() {
  dir_.emplace();
  env_.emplace();
  point_home_at(*env_, dir_->path());
}

void TempHomeEnvironment::TearDown() {
  // The variables go back first, while the directory they point into still exists.
  env_.reset();
  dir_.reset();
}

}  // namespace kd::test
