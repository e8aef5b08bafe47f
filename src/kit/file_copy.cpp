/*
 * Streams a regular file through one reused buffer into a newly created target. The source is
 * opened and judged by its descriptor before the target exists. The steps from the first read to
 * the target's close share one try block, whose handler drops the target before passing the error
 * on.
 */
#include "kit/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/cancel.hpp"
#include "kit/errno_error.hpp"
#include "kit/errors.hpp"

namespace kd::kit {

namespace fs = std::filesystem;

namespace {

void copy_times(int fd, const struct stat& info) noexcept {
  // Where the platform cannot keep them, the copy is still complete.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  (void)::futimens(fd, times);
}

}  // namespace

bool copy_file(FileSystem& file_system, const fs::path& from, const fs::path& to,
               std::size_t chunk_size) {
  if (chunk_size == 0) {
    throw ValueError("Die Blockgröße zum Kopieren muss mindestens ein Byte betragen.");
  }
  // O_NOFOLLOW also covers a link put in place after the folder was listed.
  FileHandle source = file_system.open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) {
    throw_errno(errno, "Datei konnte nicht geprüft werden", from);
  }
  // A FIFO gets this far because O_NONBLOCK keeps its open from waiting for a writer.
  if (!S_ISREG(info.st_mode)) {
    return false;
  }
  // Stands outside the try block: when `to` already exists this throws, and the cleanup below must
  // not delete a file this call did not make.
  FileHandle target = create_exclusive(file_system, to, 0600);
  try {
    std::string buffer(chunk_size, '\0');
    for (;;) {
      throw_if_cancelled();
      const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw_errno(errno, "Datei konnte nicht gelesen werden", from);
      }
      if (n == 0) {
        break;
      }
      file_system.write_all(target, std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                            to);
    }
    file_system.fsync(target, to);
    // Must follow the last write, which would set the modification time anew.
    copy_times(target.get(), info);
    file_system.close(target, to);
  } catch (...) {
    // Closes the descriptor if it is still held; after a failed close it is already released and
    // this does nothing.
    target = FileHandle();
    try {
      file_system.unlink(to);
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  file_system.close(source, from);
  return true;
}

}  // namespace kd::kit
