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

  // A turn that may write: takes the in-process mutex, creates the file's folder when it is
  // missing (owner-only, with its missing parents), then takes the lock file, waiting for other
  // processes. So the very first write of a store takes its turn like every later one. Throws
  // std::filesystem::filesystem_error when the folder or the lock file cannot be made or locked;
  // the mutex is free again then. With a recursive mutex only the outermost turn takes the lock
  // file, or a writing turn inside a reading one that could take none.
  void lock();

  // A turn that only reads. Where the folder does not exist there is nothing to read: the turn
  // holds only the mutex and nothing is created (reads of a store touch no file). Where nothing
  // can write (the folder is read-only to this process, or on a read-only file system), nobody can
  // have made a change to wait for and the turn reads without creating a lock file; one that is
  // there is still taken.
  void lock_for_reading();

  // Ends either kind of turn.
  void unlock() noexcept;

  const std::filesystem::path& lock_path() const noexcept { return lock_path_; }

 private:
  void take_lock_file(bool writing);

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

// Holds a reading turn for a scope, as std::lock_guard holds a writing one.
template <typename FileMutexType>
class [[nodiscard]] ReadingTurn final {
 public:
  explicit ReadingTurn(FileMutexType& mutex) : mutex_(mutex) { mutex_.lock_for_reading(); }
  ReadingTurn(const ReadingTurn&) = delete;
  ReadingTurn& operator=(const ReadingTurn&) = delete;
  ~ReadingTurn() { mutex_.unlock(); }

 private:
  FileMutexType& mutex_;
};

}  // namespace kd::kit
