#pragma once

// A mutex that also holds a lock file beside a store's file, so that several store instances on
// one file (two server workers, a tool next to the server) take turns on its read-change-write,
// as the threads of one instance do. The file lock is an flock(2) on `<file>.lock`: it ends when
// the turn ends or the process dies, and the lock file itself stays (it holds nothing).

#include <filesystem>
#include <mutex>

namespace kd::kit {

template <typename Mutex>
class BasicFileMutex final {
 public:
  // `file` is the store's file; the lock file is `<file>.lock` in its folder.
  explicit BasicFileMutex(const std::filesystem::path& file);
  BasicFileMutex(const BasicFileMutex&) = delete;
  BasicFileMutex& operator=(const BasicFileMutex&) = delete;
  ~BasicFileMutex() = default;

  // Takes the in-process mutex, then the lock file (waiting for other processes). A folder that
  // does not exist yet is not created (reads of a store touch no file): such a turn holds only
  // the mutex, as there is no file to share yet; from the store's first write on, turns hold the
  // lock file. Throws std::filesystem::filesystem_error when the lock file cannot be opened or
  // locked; the mutex is free again then. With a recursive mutex, only the outermost turn takes
  // the lock file.
  void lock();
  void unlock() noexcept;

  const std::filesystem::path& lock_path() const noexcept { return lock_path_; }

 private:
  std::filesystem::path lock_path_;
  Mutex mutex_;
  // Guarded by mutex_.
  int depth_ = 0;
  int descriptor_ = -1;
};

using FileMutex = BasicFileMutex<std::mutex>;
using RecursiveFileMutex = BasicFileMutex<std::recursive_mutex>;

extern template class BasicFileMutex<std::mutex>;
extern template class BasicFileMutex<std::recursive_mutex>;

}  // namespace kd::kit
