#include "kit/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "kit/fs.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"

namespace kd::kit {
namespace {

namespace fs = std::filesystem;

// Whether another open file description can take the lock file now.
bool lock_is_free(const fs::path& lock_path) {
  const int descriptor = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return true;
  const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  ::close(descriptor);
  return free;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The first write of a store comes when its folder does not exist yet: it takes the lock as every
// later one does, in a folder made for it, while a read of the missing store creates nothing.
TEST(FileMutex, TheFirstWriteMakesTheFolderAndHoldsTheLock) {
  const test::TempDir dir;
  const fs::path file = dir.path() / "neu" / "tiefer" / "akte.json";
  FileMutex mutex(file);
  {
    const ReadingTurn turn(mutex);
    EXPECT_FALSE(fs::exists(dir.path() / "neu"));
  }
  {
    const std::lock_guard turn(mutex);
    EXPECT_EQ(mode_of(dir.path() / "neu"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "neu" / "tiefer"), 0700u);
    EXPECT_FALSE(lock_is_free(mutex.lock_path()));
  }
  EXPECT_TRUE(lock_is_free(mutex.lock_path()));
  {
    // Once the folder is there, reads take their turn too.
    const ReadingTurn turn(mutex);
    EXPECT_FALSE(lock_is_free(mutex.lock_path()));
  }
  EXPECT_FALSE(fs::exists(file));
}

// A writing turn inside a reading one that found no folder takes the lock it lacked.
TEST(FileMutex, AWriteInsideAReadOfAMissingFolderTakesTheLock) {
  const test::TempDir dir;
  RecursiveFileMutex mutex(dir.path() / "neu" / "akte.json");
  const ReadingTurn reading(mutex);
  {
    const std::lock_guard writing(mutex);
    EXPECT_FALSE(lock_is_free(mutex.lock_path()));
  }
  EXPECT_FALSE(lock_is_free(mutex.lock_path()));
}

// A folder nobody may write to holds no lock file and can get none: reads go on without one,
// writes fail at the lock. The child runs unprivileged, as root passes every permission bit.
TEST(FileMutex, ReadsOfAFolderNobodyCanWriteTakeNoLockFile) {
  const test::TempDir dir;
  const fs::path folder = dir.path() / "nur-lesen";
  fs::create_directory(folder);
  kit::atomic_write(folder / "akte.json", "{}");
  test::hand_to_unprivileged(dir.path());
  test::hand_to_unprivileged(folder);
  test::hand_to_unprivileged(folder / "akte.json");
  fs::permissions(folder, fs::perms(0500));
  const int outcome = test::run_unprivileged([&] {
    FileMutex mutex(folder / "akte.json");
    { const ReadingTurn turn(mutex); }
    if (fs::exists(mutex.lock_path())) return false;
    try {
      const std::lock_guard turn(mutex);
      return false;
    } catch (const fs::filesystem_error& error) {
      return error.code() == std::errc::permission_denied;
    }
  });
  fs::permissions(folder, fs::perms(0700));
  EXPECT_EQ(outcome, 0);
}

// A lock file that is there is still taken by a read that may neither write it nor beside it, so
// the read waits for a writer that holds it.
TEST(FileMutex, AReadOfAReadOnlyFolderStillTakesAnExistingLockFile) {
  const test::TempDir dir;
  const fs::path folder = dir.path() / "nur-lesen";
  FileMutex writer(folder / "akte.json");
  { const std::lock_guard turn(writer); }
  test::hand_to_unprivileged(dir.path());
  test::hand_to_unprivileged(folder);
  test::hand_to_unprivileged(writer.lock_path());
  fs::permissions(writer.lock_path(), fs::perms(0400));
  fs::permissions(folder, fs::perms(0500));
  const int outcome = test::run_unprivileged([&] {
    FileMutex reader(folder / "akte.json");
    const ReadingTurn turn(reader);
    // Held by this process now: another open of the file cannot take it.
    return !lock_is_free(reader.lock_path());
  });
  fs::permissions(folder, fs::perms(0700));
  EXPECT_EQ(outcome, 0);
}

}  // namespace
}  // namespace kd::kit
