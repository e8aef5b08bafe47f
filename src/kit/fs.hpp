#pragma once

// File access for every store. All I/O goes through FileSystem so tests can make any single step
// fail; the free functions below build the crash-safe operations on top of it.
//
// Failures are std::filesystem::filesystem_error (a std::system_error): code() holds the errno,
// path1() the file concerned.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.hpp"

namespace kd::kit {

// Owns one open file descriptor. FileSystem::close reports errors; the destructor is only the
// safety net for paths that already fail and closes silently.
class FileHandle final {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const noexcept { return fd_; }
  bool is_open() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() noexcept;

 private:
  int fd_ = -1;
};

// The POSIX primitives the stores need, nothing more. Every method throws filesystem_error on
// failure unless it says otherwise.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // ::open with O_CLOEXEC added; `mode` only matters with O_CREAT and is subject to the umask.
  virtual FileHandle open(const std::filesystem::path& path, int flags, mode_t mode) = 0;
  // Writes all of `data`, retrying short writes; `path` is only for the error.
  virtual void write_all(const FileHandle& file, std::string_view data,
                         const std::filesystem::path& path) = 0;
  virtual void fsync(const FileHandle& file, const std::filesystem::path& path) = 0;
  // Like fsync, but leaves out metadata that reading the data back does not need (times).
  virtual void fdatasync(const FileHandle& file, const std::filesystem::path& path) = 0;
  // Closes and releases the handle; the descriptor is gone even when this throws.
  virtual void close(FileHandle& file, const std::filesystem::path& path) = 0;
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Moves `from` to `to` only when nothing exists at `to`, in one step, so that a file another
  // process created meanwhile is never replaced. Returns false (and leaves `from`) in that case.
  virtual bool rename_no_replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
  // Returns false when there was nothing to remove.
  virtual bool unlink(const std::filesystem::path& path) = 0;
  // Makes renames and new entries in `dir` durable.
  virtual void fsync_directory(const std::filesystem::path& dir) = 0;
  // The whole file, or nullopt when it does not exist.
  virtual std::optional<std::string> read_file(const std::filesystem::path& path) = 0;
  // The last byte of an open file (opened for reading), or nullopt when it is empty.
  virtual std::optional<char> last_byte(const FileHandle& file,
                                        const std::filesystem::path& path) = 0;
  virtual bool exists(const std::filesystem::path& path) = 0;
  virtual void create_directories(const std::filesystem::path& dir) = 0;
};

// The process-wide POSIX implementation.
FileSystem& real_file_system();

// How the temporary sibling of a target is named; each store keeps the rule its files always had.
enum class TempName {
  AppendTmp,         // "name.json" -> "name.json.tmp"
  ReplaceExtension,  // "name.json" -> "name.tmp"
};

struct AtomicWriteOptions {
  TempName temp_name = TempName::AppendTmp;
  // When set (e.g. 0600 for files with secrets), the file is created with this mode, so it is never
  // readable by others, not even for a moment. When unset it gets 0666 minus the umask. The mode of
  // an existing target is not carried over: the replaced file is a new file, just as with the
  // write-then-rename the stores always did, so a file that must stay private asks every time.
  std::optional<mode_t> mode;
  bool create_parent_directories = false;
};

// The temporary sibling of `target` under `rule`. Throws ValueError when the target has no file
// name or the rule would name the target itself ("x.tmp" with ReplaceExtension).
std::filesystem::path temp_sibling(const std::filesystem::path& target, TempName rule);

// Where a file that could not be read is kept before anything is written over it:
// "<name>.corrupt-<compact_utc(instant)>" beside it, so no other entry in it is silently lost.
std::filesystem::path corrupt_sibling(const std::filesystem::path& file, TimePoint instant);

// Opens a new file for writing that nobody else has: O_CREAT | O_EXCL | O_NOFOLLOW, so an entry
// already there (a planted symbolic link included) fails with errc::file_exists.
FileHandle create_exclusive(FileSystem& fs, const std::filesystem::path& path, mode_t mode);

// The most bytes of one name in a folder (NAME_MAX of the file systems the programs run on).
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

// The rule's temp sibling with a random part of this call's own before ".tmp":
// "name.json" -> "name.json.3f9a1c2e4b7d.tmp" (AppendTmp), "name.3f9a1c2e4b7d.tmp"
// (ReplaceExtension). The name before the random part is cut (at a character's start) where the
// whole would pass MAX_FILE_NAME_BYTES, so every target whose name fits gets a temp that fits.
std::filesystem::path unique_temp_sibling(const std::filesystem::path& target, TempName rule);

// A name (UTF-8) that fits into one folder entry: `name` itself when it has at most `max_bytes`
// bytes, else its start cut at a character's start, "-", the first 12 hex digits of the whole
// name's SHA-256 and its suffix (from its last ".", when that is at most 16 bytes), together at
// most `max_bytes` (of 30 or more). So a long name keeps its type, and two long names that begin
// alike stay apart.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = MAX_FILE_NAME_BYTES);

// Replaces `target` with `data` so that a crash leaves either the old or the new content: writes a
// temp sibling of this call's own (unique_temp_sibling, created exclusively, so concurrent writers
// of one file never meet on it), fsyncs and closes it, renames it over the target and fsyncs the
// folder. On any failure the temp is removed and the error rethrown. If
// only the final folder fsync fails, the new content is already in place but not known to be
// durable, and the call still throws.
void atomic_write(FileSystem& fs, const std::filesystem::path& target, std::string_view data,
                  const AtomicWriteOptions& options = {});
void atomic_write(const std::filesystem::path& target, std::string_view data,
                  const AtomicWriteOptions& options = {});

// The whole file, or nullopt when it is missing; any other failure throws.
std::optional<std::string> read_text_file(FileSystem& fs, const std::filesystem::path& path);
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Like read_text_file, but a missing file throws too (errc::no_such_file_or_directory).
std::string read_text_file_or_throw(FileSystem& fs, const std::filesystem::path& path);
std::string read_text_file_or_throw(const std::filesystem::path& path);

// Appends `line` and "\n" in a single O_APPEND write, so concurrent writers never interleave within
// a line. When the file does not end in a line feed (its last line was cut off by a crash), the
// entry starts on a new line, so it is never glued onto the cut bytes; readers see the cut line as
// a broken line of its own. `mode` applies when the file is created. The line is on the disk when
// this returns (fdatasync; a file it creates also gets its folder flushed), since these are
// journals whose last line may be all that records a change. A symbolic link or anything but a
// plain file in the journal's place is refused with PermissionError, and nothing is written.
void append_line(FileSystem& fs, const std::filesystem::path& path, std::string_view line,
                 std::optional<mode_t> mode = std::nullopt);
void append_line(const std::filesystem::path& path, std::string_view line,
                 std::optional<mode_t> mode = std::nullopt);

// Truncates and rewrites the file in place, then fsyncs it, for the files that keep their inode
// instead of being replaced. A crash midway can leave it cut short. `mode` applies on creation.
void write_in_place(FileSystem& fs, const std::filesystem::path& path, std::string_view data,
                    std::optional<mode_t> mode = std::nullopt);
void write_in_place(const std::filesystem::path& path, std::string_view data,
                    std::optional<mode_t> mode = std::nullopt);

// A file a user chose (an import), read whole in chunks with the thread's cancellation checked
// between them (kit::Cancelled), so a page that goes meanwhile is not held up. Nothing when the
// file holds more than `limit` bytes: a regular file is judged by its size before a byte is read.
// A missing file and any other failure throw as read_text_file_or_throw does.
std::optional<std::string> read_file_up_to(const std::filesystem::path& path, std::size_t limit);

// How long a temporary must have stood unchanged before a write of its file takes it for what a
// write cut off by a crash or a kill left. A running write changes its temporary until it renames
// it, so only a writer stopped for longer than this between its last byte and its rename (never
// seen; it would then fail, not lose data) could meet its temporary gone.
inline constexpr std::chrono::minutes LEFTOVER_TEMP_AGE{60};

// Removes what writes of `target` cut off by a crash or a kill left behind: the temporaries that
// atomic_write names after it under `rule` (unique_temp_sibling's "<name>.<hex>.tmp") and that
// were last changed LEFTOVER_TEMP_AGE or longer ago, nothing else. So it is safe whatever else
// writes the file meanwhile: another thread, another instance or another process, locked or not.
// Best effort: what cannot be listed, judged or removed stays, and the write that follows goes
// ahead.
void remove_leftover_temps(FileSystem& fs, const std::filesystem::path& target,
                           TempName rule) noexcept;

}  // namespace kd::kit
