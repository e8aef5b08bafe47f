/*
 * Checks where per-user and program files are placed and how files from older locations are copied
 * over, inside a temporary home. Tests change the environment through env_ and expect the next
 * call to follow it, so a path must not be remembered between calls. The copy tests prepare files
 * with write(), run user_file() or migrate_directory(), and inspect the result with read() and
 * names_in(). Where a failure or a race matters, a FaultyFileSystem is passed in; it records
 * operations, makes one fail or runs a callback just before one, so no second process is needed.
 */
#include "core/system/paths.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/system/resources.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::core {
namespace {

namespace fs = std::filesystem;

// Parent folders come first because ofstream doesn't create them. An existing file is truncated,
// and the temporary stream closes at the end of the statement, so the text can be read straight
// afterwards.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A missing file also reads as an empty text, so callers compare with a non-empty text or check
// existence separately.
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
  // Building this table calls all the accessors, so the folders already exist when the loop looks
  // for them.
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
  // The folder existed a moment ago. Only an accessor that creates it again on a later call, not
  // just on the first, passes the next check.
  fs::remove_all(root / "logs");
  EXPECT_TRUE(fs::is_directory(KDPaths::logs()));
}

TEST_F(PathsTest, ProgramFilesComeFromTheSourceTreeInABuildTreeRun) {
  // CMakeLists.txt sits at the top of the source tree, so finding it shows which folder program()
  // picked.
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
  // The mode is set explicitly so that it doesn't depend on the umask. The copy must keep it, or a
  // private session file could become readable for others.
  fs::permissions(legacy, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path target = KDPaths::user_file("sub/session.json", legacy);
  EXPECT_EQ(target, KDPaths::data() / "sub" / "session.json");
  EXPECT_EQ(read(target), "alt");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The modification time is carried over too, so a copied file keeps the age of its source.
  EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(legacy));

  // The source now differs from the copy. The second call must find the target and leave it at
  // "alt", since otherwise changes made there would be overwritten on a later call.
  write(legacy, "neu");
  KDPaths::user_file("sub/session.json", legacy);
  EXPECT_EQ(read(target), "alt");

  // Nothing is left beside the target from the copy.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// The returned path is a place, not a promise that a file exists: without a source, or with a
// missing one, the caller has to cope with an absent file.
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
  // This file exists on both sides with different text, which shows that the target's version
  // wins.
  write(target / "a.json", "a-edited");

  EXPECT_EQ(KDPaths::migrate_directory(legacy, target), target);
  EXPECT_EQ(read(target / "a.json"), "a-edited");
  EXPECT_EQ(read(target / "deep" / "b.json"), "b-legacy");
  EXPECT_EQ(read(target / ".hidden"), "h");
  EXPECT_TRUE(fs::is_directory(target / "empty"));

  const fs::path fresh = home() / "fresh" / "nested";
  // A missing source is no error, and the target is still created along with its parent folder.
  EXPECT_EQ(KDPaths::migrate_directory(home() / "nowhere", fresh), fresh);
  EXPECT_TRUE(fs::is_directory(fresh));
}

// directory_iterator gives no fixed order, hence the sort. It throws when the folder is missing,
// so an empty result also proves that the folder exists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PathsTest, ACopyIsOnDiskBeforeItCountsAsPresent) {
  const fs::path legacy = home() / "old" / "tickets.json";
  write(legacy, "alt");
  test::FaultyFileSystem file_system;
  const fs::path target = KDPaths::user_file(file_system, "tickets.json", legacy);
  EXPECT_EQ(read(target), "alt");
  // The contents are flushed before the move gives them their final name. The other way round, a
  // crash could leave an incomplete target that later calls take for present and never copy again.
  // The folder is flushed last so that the new name itself survives.
  EXPECT_EQ(file_system.operations(),
            (std::vector<test::FsOp>{test::FsOp::Open, test::FsOp::Fsync, test::FsOp::Close,
                                     test::FsOp::RenameNoReplace, test::FsOp::FsyncDirectory}));

  // A copy that cannot be flushed never takes the target's place, in either operation.
  file_system.arm(test::Fault{test::FsOp::Fsync, EIO, 0, 0, true});
  EXPECT_THROW(KDPaths::user_file(file_system, "session.json", legacy), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(KDPaths::data() / "session.json"));
  // tickets.json is from the first copy. Nothing else may be listed, so the failed attempt also
  // removed its temporary file.
  EXPECT_EQ(names_in(KDPaths::data()), std::vector<std::string>{"tickets.json"});

  const fs::path folder = home() / "target";
  // The fault is not armed again; the one set above has to hit this operation as well.
  EXPECT_THROW(KDPaths::migrate_directory(file_system, legacy.parent_path(), folder),
               fs::filesystem_error);
  EXPECT_TRUE(names_in(folder).empty());
}

TEST_F(PathsTest, ACopyNeverReplacesAFileThatAppearedMeanwhile) {
  const fs::path legacy = home() / "old" / "session.json";
  write(legacy, "alt");
  const fs::path target = KDPaths::data() / "session.json";
  const fs::path folder = home() / "target";
  // Another process finishes its own copy between our check and our move.
  test::FaultyFileSystem for_file;
  // The callback runs after the presence check and right before the move, the very gap in which
  // another process could slip in. The move then has to give way, and the call still returns the
  // target as usual.
  for_file.before(test::FsOp::RenameNoReplace, [&] { write(target, "vom anderen Prozess"); });
  test::FaultyFileSystem for_folder;
  for_folder.before(test::FsOp::RenameNoReplace,
                    [&] { write(folder / "session.json", "vom anderen Prozess"); });

  EXPECT_EQ(KDPaths::user_file(for_file, "session.json", legacy), target);
  EXPECT_EQ(read(target), "vom anderen Prozess");
  EXPECT_EQ(names_in(KDPaths::data()), std::vector<std::string>{"session.json"});

  EXPECT_EQ(KDPaths::migrate_directory(for_folder, legacy.parent_path(), folder), folder);
  EXPECT_EQ(read(folder / "session.json"), "vom anderen Prozess");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"session.json"});
}

TEST_F(PathsTest, WithoutHomeTheAccountsHomeFolderCounts) {
  // The entry belongs to the C library and must not be freed.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(KDPaths::home(), home());
  // The first pass removes HOME and the second sets it to an empty text; both have to lead to the
  // folder from the account entry.
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "HOME leer" : "HOME nicht gesetzt");
    if (empty) {
      env_.set("HOME", "");
    } else {
      env_.unset("HOME");
    }
    EXPECT_EQ(KDPaths::home(), fs::path(account->pw_dir));
    // The per-user folder still follows XDG_DATA_HOME without a home.
    EXPECT_EQ(KDPaths::appdata(), xdg_data_home() / "KavoDrell Studio");
  }
}

TEST_F(PathsTest, FolderThatCannotBeCreatedFails) {
  // A regular file can't hold a subfolder, so creating the application's folder below it fails.
  // The caller gets the exception instead of a path it can't use.
  write(home() / "blocker", "file in the way");
  env_.set("XDG_DATA_HOME", (home() / "blocker").string());
  EXPECT_THROW(KDPaths::appdata(), fs::filesystem_error);
}

}  // namespace
}  // namespace kd::core
