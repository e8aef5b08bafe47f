#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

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
