/*
 * On POSIX the folder is created or found by path, then opened once, and its owner and mode are
 * read and set through that one descriptor. A path swapped after the open therefore cannot
 * redirect the later steps. On Windows missing parents are created too, and no owner or rights are
 * looked at.
 */
#include "kit/private_folder.hpp"

#include <cerrno>
#include <system_error>

#include "kit/errors.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/fs.hpp"
#endif

namespace kd::kit {

namespace fs = std::filesystem;

void ensure_private_folder(const fs::path& folder) {
#ifdef _WIN32
  fs::create_directories(folder);
#else
  // Reads errno at the time of the call, so throw it before anything else can change errno.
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
  // The owner is checked before fchmod, so a foreign folder keeps its mode even when the process
  // could change it.
  if (info.st_uid != ::geteuid()) {
    throw PermissionError("Der Ordner " + folder.string() +
                          " gehört einem anderen Benutzer und wird nicht verwendet.");
  }
  // The mask includes setuid, setgid and sticky, so 02700 is reset to 0700 just as 0755 is.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(handle.get(), 0700) != 0) {
    throw failure("Ordnerrechte konnten nicht gesetzt werden");
  }
#endif
}

}  // namespace kd::kit
