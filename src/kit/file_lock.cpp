#include "kit/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kd::kit {

namespace fs = std::filesystem;

namespace {

// The locked descriptor, or -1 when the folder does not exist.
int open_lock_file(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0 && errno == ENOENT) return -1;
  if (descriptor < 0) {
    throw fs::filesystem_error("Die Sperrdatei konnte nicht geöffnet werden", path,
                               std::error_code(errno, std::generic_category()));
  }
  while (::flock(descriptor, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const std::error_code error(errno, std::generic_category());
    ::close(descriptor);
    throw fs::filesystem_error("Die Sperrdatei konnte nicht gesperrt werden", path, error);
  }
  return descriptor;
}

}  // namespace

template <typename Mutex>
BasicFileMutex<Mutex>::BasicFileMutex(const fs::path& file) : lock_path_(file) {
  lock_path_ += ".lock";
}

template <typename Mutex>
void BasicFileMutex<Mutex>::lock() {
  mutex_.lock();
  if (depth_ == 0) {
    try {
      descriptor_ = open_lock_file(lock_path_);
    } catch (...) {
      mutex_.unlock();
      throw;
    }
  }
  ++depth_;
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
