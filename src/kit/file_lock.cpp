#include "kit/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kit/file_modes.hpp"

namespace kd::kit {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Whether a lock file that could not be created for `error` is one that nobody can write beside:
// a read-only file system, or a folder this process may not write to.
bool nobody_can_write_beside(const fs::path& lock_path, int error) {
  if (error == EROFS) return true;
  if (error != EACCES && error != EPERM) return false;
  const fs::path folder = lock_path.parent_path();
  return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK, AT_EACCESS) != 0;
}

// The locked descriptor, or -1 for a reading turn that has no lock file to take.
int open_lock_file(const fs::path& path, bool writing) {
  if (writing) create_private_directories(path.parent_path());
  int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0 && !writing) {
    const int error = errno;
    // No folder: nothing to read, and a read creates none.
    if (error == ENOENT) return -1;
    if (nobody_can_write_beside(path, error)) {
      // flock needs no write access, so a lock file that is there is still shared with writers.
      descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (descriptor < 0 && errno == ENOENT) return -1;
    } else {
      errno = error;
    }
  }
  if (descriptor < 0) fail("Die Sperrdatei konnte nicht geöffnet werden", path, errno);
  while (::flock(descriptor, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(descriptor);
    fail("Die Sperrdatei konnte nicht gesperrt werden", path, error);
  }
  return descriptor;
}

}  // namespace

template <typename Mutex>
BasicFileMutex<Mutex>::BasicFileMutex(const fs::path& file) : lock_path_(file) {
  lock_path_ += ".lock";
}

template <typename Mutex>
void BasicFileMutex<Mutex>::take_lock_file(bool writing) {
  mutex_.lock();
  // A reading turn that found no folder holds no lock file; a writing turn inside it takes one
  // now. What the reading part saw then was an empty store.
  if (depth_ == 0 || (writing && descriptor_ < 0)) {
    try {
      descriptor_ = open_lock_file(lock_path_, writing);
    } catch (...) {
      mutex_.unlock();
      throw;
    }
  }
  ++depth_;
}

template <typename Mutex>
void BasicFileMutex<Mutex>::lock() {
  take_lock_file(true);
}

template <typename Mutex>
void BasicFileMutex<Mutex>::lock_for_reading() {
  take_lock_file(false);
}

template <typename Mutex>
void BasicFileMutex<Mutex>::unlock() noexcept {
  if (--depth_ == 0 && descriptor_ >= 0) {
    // Closing the only descriptor of this open file ends the flock.
    ::close(descriptor_);
    descriptor_ = -1;
  }
  mutex_.unlock();
}

template class BasicFileMutex<std::mutex>;
template class BasicFileMutex<std::recursive_mutex>;

}  // namespace kd::kit
