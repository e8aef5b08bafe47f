#include "kit/fs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "kit/cancel.hpp"
#include "kit/crypto.hpp"
#include "kit/errno_error.hpp"
#include "kit/errors.hpp"
#include "kit/file_modes.hpp"

namespace kd::kit {

namespace fs = std::filesystem;

void throw_errno(int error, const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

namespace {

// The longest start of `text` of at most `max_bytes` bytes that ends before a character's start,
// so no UTF-8 sequence is cut in two.
std::size_t utf8_cut(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

void close_quietly(int fd) noexcept {
  if (fd >= 0) {
    ::close(fd);
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  FileHandle open(const fs::path& path, int flags, mode_t mode) override {
    for (;;) {
      const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
      if (fd >= 0) {
        return FileHandle(fd);
      }
      if (errno != EINTR) {
        throw_errno(errno, "Datei konnte nicht geöffnet werden", path);
      }
    }
  }

  void write_all(const FileHandle& file, std::string_view data, const fs::path& path) override {
    while (!data.empty()) {
      const ssize_t n = ::write(file.get(), data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw_errno(errno, "Datei konnte nicht geschrieben werden", path);
      }
      if (n == 0) {
        // No progress and no errno: give up instead of spinning.
        throw_errno(EIO, "Datei konnte nicht geschrieben werden", path);
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void fsync(const FileHandle& file, const fs::path& path) override {
    if (::fsync(file.get()) != 0) {
      throw_errno(errno, "Datei konnte nicht auf den Datenträger geschrieben werden", path);
    }
  }

  void fdatasync(const FileHandle& file, const fs::path& path) override {
    if (::fdatasync(file.get()) != 0) {
      throw_errno(errno, "Datei konnte nicht auf den Datenträger geschrieben werden", path);
    }
  }

  void close(FileHandle& file, const fs::path& path) override {
    // On Linux the descriptor is released even when close fails, so it must not be retried, and
    // EINTR does not mean the data is lost.
    if (::close(file.release()) != 0 && errno != EINTR) {
      throw_errno(errno, "Datei konnte nicht geschlossen werden", path);
    }
  }

  void rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      throw fs::filesystem_error("Datei konnte nicht umbenannt werden", from, to,
                                 std::error_code(errno, std::generic_category()));
    }
  }

  bool rename_no_replace(const fs::path& from, const fs::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
      // A file system without RENAME_NOREPLACE: a hard link fails just as atomically on an
      // existing target, and the temporary name is dropped after it.
      if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
      }
      error = errno;
    }
    if (error == EEXIST) {
      return false;
    }
    throw fs::filesystem_error("Datei konnte nicht umbenannt werden", from, to,
                               std::error_code(error, std::generic_category()));
  }

  bool unlink(const fs::path& path) override {
    if (::unlink(path.c_str()) == 0) {
      return true;
    }
    if (errno == ENOENT) {
      return false;
    }
    throw_errno(errno, "Datei konnte nicht gelöscht werden", path);
  }

  void fsync_directory(const fs::path& dir) override {
    const fs::path& target = dir.empty() ? dot_ : dir;
    FileHandle handle = open(target, O_RDONLY | O_DIRECTORY, 0);
    // Some file systems cannot sync a folder at all; the rename itself has still happened.
    if (::fsync(handle.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
      throw_errno(errno, "Ordner konnte nicht auf den Datenträger geschrieben werden", target);
    }
  }

  std::optional<std::string> read_file(const fs::path& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) {
        return std::nullopt;
      }
      throw_errno(errno, "Datei konnte nicht geöffnet werden", path);
    }
    const FileHandle file(fd);
    struct stat info {};
    std::size_t capacity = 64 * 1024;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      // One byte more than the size, so the end shows without growing the buffer.
      capacity = static_cast<std::size_t>(info.st_size) + 1;
    }
    std::string content(capacity, '\0');
    std::size_t length = 0;
    for (;;) {
      if (length == content.size()) {
        content.resize(content.size() * 2);
      }
      const ssize_t n = ::read(fd, content.data() + length, content.size() - length);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw_errno(errno, "Datei konnte nicht gelesen werden", path);
      }
      if (n == 0) {
        break;
      }
      length += static_cast<std::size_t>(n);
    }
    content.resize(length);
    return content;
  }

  std::optional<char> last_byte(const FileHandle& file, const fs::path& path) override {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
      throw_errno(errno, "Datei konnte nicht geprüft werden", path);
    }
    if (info.st_size <= 0) {
      return std::nullopt;
    }
    char byte = 0;
    for (;;) {
      const ssize_t n = ::pread(file.get(), &byte, 1, info.st_size - 1);
      if (n == 1) {
        return byte;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      throw_errno(n < 0 ? errno : EIO, "Datei konnte nicht gelesen werden", path);
    }
  }

  bool exists(const fs::path& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
      return false;
    }
    throw_errno(errno, "Datei konnte nicht geprüft werden", path);
  }

  // The stores' folders hold member data: owner-only whatever the umask.
  void create_directories(const fs::path& dir) override { create_private_directories(dir); }

 private:
  const fs::path dot_{"."};
};

void remove_quietly(FileSystem& file_system, const fs::path& path) noexcept {
  try {
    file_system.unlink(path);
  } catch (...) {
    // The error that got us here is the one worth reporting.
  }
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close_quietly(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() { close_quietly(fd_); }

int FileHandle::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

FileSystem& real_file_system() {
  static PosixFileSystem instance;
  return instance;
}

fs::path temp_sibling(const fs::path& target, TempName rule) {
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") {
    throw ValueError("Der Pfad nennt keine Datei: " + target.string());
  }
  fs::path temp = target;
  if (rule == TempName::AppendTmp) {
    temp += ".tmp";
  } else {
    temp.replace_extension(".tmp");
    if (temp == target) {
      throw ValueError("Die temporäre Datei hieße wie die Zieldatei selbst: " + target.string());
    }
  }
  return temp;
}

fs::path corrupt_sibling(const fs::path& file, TimePoint instant) {
  fs::path aside = file;
  aside += ".corrupt-" + compact_utc(instant);
  return aside;
}

FileHandle create_exclusive(FileSystem& file_system, const fs::path& path, mode_t mode) {
  return file_system.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

fs::path unique_temp_sibling(const fs::path& target, TempName rule) {
  const fs::path temp = temp_sibling(target, rule);
  const std::string random = "." + token_hex(6) + ".tmp";
  std::string start = temp.stem().string();
  if (start.size() + random.size() > MAX_FILE_NAME_BYTES) {
    start.resize(utf8_cut(start, MAX_FILE_NAME_BYTES - random.size()));
  }
  return temp.parent_path() / (start + random);
}

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  constexpr std::size_t kMaxSuffix = 16;
  std::string_view suffix;
  if (const std::size_t dot = name.rfind('.');
      dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxSuffix) {
    suffix = name.substr(dot);
  }
  const std::string mark = "-" + sha256_hex(name).substr(0, 12);
  const std::size_t room =
      max_bytes > mark.size() + suffix.size() ? max_bytes - mark.size() - suffix.size() : 0;
  const std::string_view start = name.substr(0, name.size() - suffix.size());
  std::string fitted(start.substr(0, utf8_cut(start, room)));
  fitted += mark;
  fitted += suffix;
  return fitted;
}

void atomic_write(FileSystem& file_system, const fs::path& target, std::string_view data,
                  const AtomicWriteOptions& options) {
  const fs::path dir = target.parent_path();
  if (options.create_parent_directories && !dir.empty()) {
    file_system.create_directories(dir);
  }
  // A name of this call's own, created exclusively: two writers of one file never share a temp,
  // and a link planted under a predictable name is never followed.
  fs::path temp;
  FileHandle file;
  for (int attempt = 0;; ++attempt) {
    temp = unique_temp_sibling(target, options.temp_name);
    try {
      file = create_exclusive(file_system, temp, options.mode.value_or(0666));
      break;
    } catch (const fs::filesystem_error& error) {
      if (error.code() != std::errc::file_exists || attempt >= 8) throw;
    }
  }

  bool renamed = false;
  try {
    file_system.write_all(file, data, temp);
    file_system.fsync(file, temp);
    file_system.close(file, temp);
    file_system.rename(temp, target);
    renamed = true;
    file_system.fsync_directory(dir);
  } catch (...) {
    if (!renamed) remove_quietly(file_system, temp);
    throw;
  }
}

void atomic_write(const fs::path& target, std::string_view data,
                  const AtomicWriteOptions& options) {
  atomic_write(real_file_system(), target, data, options);
}

std::optional<std::string> read_text_file(FileSystem& file_system, const fs::path& path) {
  return file_system.read_file(path);
}

std::optional<std::string> read_text_file(const fs::path& path) {
  return read_text_file(real_file_system(), path);
}

std::string read_text_file_or_throw(FileSystem& file_system, const fs::path& path) {
  std::optional<std::string> content = file_system.read_file(path);
  if (!content) {
    throw fs::filesystem_error("Datei nicht gefunden", path,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return std::move(*content);
}

std::string read_text_file_or_throw(const fs::path& path) {
  return read_text_file_or_throw(real_file_system(), path);
}

void append_line(FileSystem& file_system, const fs::path& path, std::string_view line,
                 std::optional<mode_t> mode) {
  // Read access only to look at the last byte; O_APPEND still puts every write at the end. The
  // first open does not create, so that only a file this call creates costs a folder flush. A
  // link planted in the journal's place is never followed, neither to a file elsewhere nor to
  // create one there; O_NONBLOCK keeps a FIFO planted there from holding the call up.
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  const auto open_journal = [&](int flags, mode_t create_mode) {
    try {
      return file_system.open(path, flags, create_mode);
    } catch (const fs::filesystem_error& error) {
      if (error.code() == std::errc::too_many_symbolic_link_levels) {
        throw PermissionError("Die Datei " + path.string() +
                              " ist ein symbolischer Verweis und wird nicht beschrieben.");
      }
      throw;
    }
  };
  FileHandle file;
  bool created = false;
  try {
    file = open_journal(kFlags, 0);
  } catch (const fs::filesystem_error& error) {
    if (error.code() != std::errc::no_such_file_or_directory) {
      throw;
    }
    file = open_journal(kFlags | O_CREAT, mode.value_or(0666));
    created = true;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw PermissionError("Die Datei " + path.string() +
                          " ist keine gewöhnliche Datei und wird nicht beschrieben.");
  }
  const std::optional<char> last = file_system.last_byte(file, path);
  std::string record;
  record.reserve(line.size() + 2);
  if (last && *last != '\n') {
    record.push_back('\n');
  }
  record.append(line);
  record.push_back('\n');
  file_system.write_all(file, record, path);
  file_system.fdatasync(file, path);
  file_system.close(file, path);
  if (created) {
    // Another writer may have created it in between; flushing the folder once more costs little.
    file_system.fsync_directory(path.parent_path());
  }
}

void append_line(const fs::path& path, std::string_view line, std::optional<mode_t> mode) {
  append_line(real_file_system(), path, line, mode);
}

void write_in_place(FileSystem& file_system, const fs::path& path, std::string_view data,
                    std::optional<mode_t> mode) {
  FileHandle file = file_system.open(path, O_WRONLY | O_CREAT | O_TRUNC, mode.value_or(0666));
  file_system.write_all(file, data, path);
  file_system.fsync(file, path);
  file_system.close(file, path);
}

void write_in_place(const fs::path& path, std::string_view data, std::optional<mode_t> mode) {
  write_in_place(real_file_system(), path, data, mode);
}

std::optional<std::string> read_file_up_to(const fs::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_errno(errno, "Datei konnte nicht geöffnet werden", path);
  const FileHandle file(fd);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  constexpr std::size_t kChunk = 1 << 20;
  std::string content;
  for (;;) {
    throw_if_cancelled();
    const std::size_t length = content.size();
    // One byte past the limit tells a file that grew beyond it.
    const std::size_t room = std::min(kChunk, limit + 1 - length);
    content.resize(length + room);
    const ssize_t n = ::read(fd, content.data() + length, room);
    if (n < 0) {
      content.resize(length);
      if (errno == EINTR) continue;
      throw_errno(errno, "Datei konnte nicht gelesen werden", path);
    }
    content.resize(length + static_cast<std::size_t>(n));
    if (n == 0) return content;
    if (content.size() > limit) return std::nullopt;
  }
}

void remove_leftover_temps(FileSystem& file_system, const fs::path& target,
                           TempName rule) noexcept {
  try {
    // unique_temp_sibling: the rule's sibling with "." and lower-case hex digits before ".tmp".
    const std::string prefix = temp_sibling(target, rule).stem().string() + ".";
    constexpr std::string_view kSuffix = ".tmp";
    const fs::path dir = target.parent_path();
    std::error_code error;
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, error), end;
         !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) ||
          !name.ends_with(kSuffix)) {
        continue;
      }
      const std::string_view random = std::string_view(name).substr(
          prefix.size(), name.size() - prefix.size() - kSuffix.size());
      if (random.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
      // A younger one may be another writer's, between its last byte and its rename.
      std::error_code age_error;
      const fs::file_time_type changed = it->last_write_time(age_error);
      if (age_error || fs::file_time_type::clock::now() - changed < LEFTOVER_TEMP_AGE) continue;
      try {
        file_system.unlink(dir / name);
      } catch (...) {
        // Left for a later write.
      }
    }
  } catch (...) {
    // A name that has no temporary sibling has no leftovers either.
  }
}

}  // namespace kd::kit
