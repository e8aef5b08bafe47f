#include "kit/file_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kit/errors.hpp"
#include "support/temp_home.hpp"

namespace kd::kit {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFolder, MadeOrTurnedOwnerOnly) {
  const test::TempDir dir;
  const fs::path fresh = dir.path() / "neu";
  ensure_private_folder(fresh);
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(mode_of(fresh), 0700u);

  const fs::path open = dir.path() / "offen";
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0755));
  ensure_private_folder(open);
  EXPECT_EQ(mode_of(open), 0700u);
  ensure_private_folder(open);  // again: nothing to do
  EXPECT_EQ(mode_of(open), 0700u);
}

TEST(PrivateFolder, ALinkOrAFileInItsPlaceIsRefused) {
  const test::TempDir dir;
  const fs::path elsewhere = dir.path() / "anderswo";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms(0755));
  const fs::path link = dir.path() / "verweis";
  fs::create_directory_symlink(elsewhere, link);
  EXPECT_THROW(ensure_private_folder(link), PermissionError);
  EXPECT_EQ(mode_of(elsewhere), 0755u) << "the link's target is left alone";

  const fs::path file = dir.path() / "datei";
  std::ofstream(file) << "x";
  EXPECT_THROW(ensure_private_folder(file), fs::filesystem_error);
  EXPECT_THROW(ensure_private_folder(dir.path() / "fehlt" / "tiefer"), fs::filesystem_error);
}

}  // namespace
}  // namespace kd::kit
