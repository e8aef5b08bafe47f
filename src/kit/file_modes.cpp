/*
 * Sets owner-only permissions in three ways: through the process umask, by path, and through an
 * open descriptor. The path-based functions follow symbolic links, since they use stat and chmod;
 * ensure_private_folder instead opens the folder once and runs its owner and mode checks on that
 * descriptor, so a swap of the path in between cannot redirect them.
 */
#include "kit/file_modes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "kit/errno_error.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"

namespace kd::kit {

namespace fs = std::filesystem;

mode_t use_owner_only_file_modes() noexcept { return ::umask(077); }

void create_private_directories(const fs::path& dir) {
  if (dir.empty()) return;
  // The missing folders, innermost first.
  std::vector<fs::path> missing;
  // Climbs until a folder exists. For "a/b/c" with only "a" present the list becomes "a/b/c",
  // "a/b", and the reverse walk below makes "a/b" first.
  for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) throw_errno(ENOTDIR, "Ordner konnte nicht angelegt werden", at);
      break;
    }
    if (errno != ENOENT) throw_errno(errno, "Ordner konnte nicht geprüft werden", at);
    missing.push_back(at);
    // The root is its own parent, so without this the climb would not end; a relative path ends at
    // the empty parent instead.
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      // Made meanwhile by another thread or process: theirs stands as it is.
      if (errno == EEXIST) continue;
      throw_errno(errno, "Ordner konnte nicht angelegt werden", *it);
    }
    // A umask that also takes the owner's bits would leave an unusable folder.
    if (::chmod(it->c_str(), 0700) != 0)
      throw_errno(errno, "Ordnerrechte konnten nicht gesetzt werden", *it);
  }
}

void restrict_to_owner(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throw_errno(errno, "Dateirechte konnten nicht gelesen werden", path);
  }
  // Keeps the special bits as well: 0644 becomes 0600 and 04755 becomes 04700, while 0700 returns
  // below without a chmod.
  const mode_t mode = info.st_mode & 07777;
  if ((mode & 077) == 0) return;
  if (::chmod(path.c_str(), mode & ~static_cast<mode_t>(077)) != 0) {
    throw_errno(errno, "Dateirechte konnten nicht gesetzt werden", path);
  }
}

void ensure_private_folder(const fs::path& folder) {
  // Reads errno when called, so it has to run directly after the failed call.
  const auto failure = [&folder](const char* what) {
    return fs::filesystem_error(what, folder, std::error_code(errno, std::generic_category()));
  };
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw failure("Ordner konnte nicht angelegt werden");
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    // A link opened without following it fails as either, depending on the kernel.
    struct stat link {};
    // Only chooses which error is thrown; the folder is refused either way.
    if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      throw PermissionError("Der Ordner " + folder.string() +
                            " ist ein symbolischer Verweis und wird nicht verwendet.");
    }
    throw fs::filesystem_error("Kein Ordner", folder,
                               std::make_error_code(std::errc::not_a_directory));
  }
  if (fd < 0) throw failure("Ordner konnte nicht geöffnet werden");
  const FileHandle handle(fd);
  struct stat info {};
  if (::fstat(handle.get(), &info) != 0) throw failure("Ordner konnte nicht geprüft werden");
  // Comes before the fchmod, because a privileged process could otherwise change another user's
  // folder.
  if (info.st_uid != ::geteuid()) {
    throw PermissionError("Der Ordner " + folder.string() +
                          " gehört einem anderen Benutzer und wird nicht verwendet.");
  }
  // Compares the special bits too, so a setgid 02700 is also reset to 0700.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(handle.get(), 0700) != 0) {
    throw failure("Ordnerrechte konnten nicht gesetzt werden");
  }
}

}  // namespace kd::kit
