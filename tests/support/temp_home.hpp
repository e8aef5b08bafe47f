#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kit/fs.hpp"

namespace kd::test {

// Sets or unsets environment variables and restores the previous values when it goes out of scope.
class ScopedEnv final {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh temporary folder, removed with everything in it at the end of its scope.
class TempDir final {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whether `dir` holds a temporary sibling that kit::atomic_write makes under its rule: a name
// "<stem>.<random>.tmp", e.g. stem "tickets.json" (AppendTmp) or "analytics" (ReplaceExtension).
bool has_temp_sibling(const std::filesystem::path& dir, const std::string& stem);

// Leaves beside `target` what a write of it cut off long ago leaves: a temporary named as
// kit::atomic_write names them under `rule`, holding `content`, last changed longer than
// kit::LEFTOVER_TEMP_AGE ago. Answers its path.
std::filesystem::path plant_old_temp(const std::filesystem::path& target, kit::TempName rule,
                                     std::string_view content);

// While it lives, every write into a file of this process fails (EFBIG: the file-size limit is
// zero and SIGXFSZ ignored), as on a full disk, so a test can make a save fail wherever its
// temporary file goes; root is bound by it too. Reading, and writing into pipes and sockets, go on.
class FullDisk final {
 public:
  FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  ~FullDisk();

 private:
  unsigned long long soft_limit_;
  void (*old_handler_)(int);
};

// Fixture that points HOME, XDG_DATA_HOME and KAVODRELL_CONTROL_DATA at a temporary folder, so no
// test ever touches the real home.
class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override;

  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path xdg_data_home() const { return home() / ".local" / "share"; }
  std::filesystem::path control_data() const { return home() / "control"; }

  ScopedEnv env_;

 private:
  TempDir dir_;
};

// Points the same variables at one temporary folder for the whole test program; registered once in
// main() of binaries whose code fixes paths on first use.
class TempHomeEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::optional<TempDir> dir_;
  std::optional<ScopedEnv> env_;
};

}  // namespace kd::test
