#include "core/system/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/system/resources.hpp"
#include "support/temp_home.hpp"

namespace kd::core {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

class PathsTest : public test::TempHomeTest {};

TEST_F(PathsTest, PerUserFolderFollowsTheEnvironment) {
  EXPECT_EQ(KDPaths::appdata(), xdg_data_home() / "KavoDrell Studio");
  EXPECT_TRUE(fs::is_directory(KDPaths::appdata()));

  env_.set("XDG_DATA_HOME", "");  // set but empty counts as unset
  EXPECT_EQ(KDPaths::appdata(), home() / ".local" / "share" / "KavoDrell Studio");

  env_.set("XDG_DATA_HOME", (home() / "elsewhere").string());
  EXPECT_EQ(KDPaths::appdata(), home() / "elsewhere" / "KavoDrell Studio");
}

TEST_F(PathsTest, UserFoldersAreCreatedOnEveryCall) {
  const fs::path root = KDPaths::appdata();
  const std::vector<std::pair<fs::path, fs::path>> folders = {
      {KDPaths::data(), root / "data"},       {KDPaths::logs(), root / "logs"},
      {KDPaths::avatars(), root / "avatars"}, {KDPaths::cache(), root / "cache"},
      {KDPaths::backups(), root / "backups"}, {KDPaths::exports(), root / "exports"},
      {KDPaths::temp(), root / "temp"},       {KDPaths::database(), root / "data" / "database"},
  };
  for (const auto& [got, expected] : folders) {
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(fs::is_directory(expected)) << expected;
  }
  fs::remove_all(root / "logs");
  EXPECT_TRUE(fs::is_directory(KDPaths::logs()));
}

TEST_F(PathsTest, ProgramFilesComeFromTheSourceTreeInABuildTreeRun) {
  EXPECT_TRUE(fs::is_regular_file(KDPaths::program() / "CMakeLists.txt"));
  EXPECT_EQ(KDPaths::bundle(), KDPaths::program());
  EXPECT_EQ(KDPaths::migrations(), KDPaths::bundle() / "database" / "migrations");
  EXPECT_EQ(KDPaths::themes(), KDPaths::bundle() / "resources" / "themes");
  EXPECT_EQ(KDResources::root(), KDPaths::resources());
  EXPECT_EQ(KDResources::studio_logo_white(),
            KDPaths::resources() / "logos" / "studio_logo_white.svg");
  EXPECT_EQ(KDResources::sound("start.wav"), KDPaths::resources() / "sounds" / "start.wav");
}

TEST_F(PathsTest, UserFileCopiesTheLegacyFileOnlyOnce) {
  const fs::path legacy = home() / "old" / ".kavodrell_session.json";
  write(legacy, "alt");
  fs::permissions(legacy, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path target = KDPaths::user_file("sub/session.json", legacy);
  EXPECT_EQ(target, KDPaths::data() / "sub" / "session.json");
  EXPECT_EQ(read(target), "alt");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(legacy));

  write(legacy, "neu");
  KDPaths::user_file("sub/session.json", legacy);
  EXPECT_EQ(read(target), "alt");

  // Nothing is left beside the target from the copy.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(PathsTest, UserFileWithoutLegacyOnlyCreatesTheFolder) {
  const fs::path target = KDPaths::user_file("remote/control.json");
  EXPECT_TRUE(fs::is_directory(target.parent_path()));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(KDPaths::user_file("x.json", home() / "missing.json"), KDPaths::data() / "x.json");
  EXPECT_FALSE(fs::exists(KDPaths::data() / "x.json"));
}

TEST_F(PathsTest, MigrateDirectoryAddsOnlyMissingFiles) {
  const fs::path legacy = home() / "legacy";
  const fs::path target = home() / "target";
  write(legacy / "a.json", "a-legacy");
  write(legacy / "deep" / "b.json", "b-legacy");
  write(legacy / ".hidden", "h");
  fs::create_directories(legacy / "empty");
  write(target / "a.json", "a-edited");

  EXPECT_EQ(KDPaths::migrate_directory(legacy, target), target);
  EXPECT_EQ(read(target / "a.json"), "a-edited");
  EXPECT_EQ(read(target / "deep" / "b.json"), "b-legacy");
  EXPECT_EQ(read(target / ".hidden"), "h");
  EXPECT_TRUE(fs::is_directory(target / "empty"));

  const fs::path fresh = home() / "fresh" / "nested";
  EXPECT_EQ(KDPaths::migrate_directory(home() / "nowhere", fresh), fresh);
  EXPECT_TRUE(fs::is_directory(fresh));
}

TEST_F(PathsTest, FolderThatCannotBeCreatedFails) {
  write(home() / "blocker", "file in the way");
  env_.set("XDG_DATA_HOME", (home() / "blocker").string());
  EXPECT_THROW(KDPaths::appdata(), fs::filesystem_error);
}

}  // namespace
}  // namespace kd::core
