#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/fs.hpp"

namespace kd::test {

// The steps a FaultyFileSystem can count and break.
enum class FsOp {
  Open,
  Write,
  Fsync,
  Close,
  Rename,
  RenameNoReplace,
  Unlink,
  FsyncDirectory,
  ReadFile,
  LastByte,
  Exists,
  CreateDirectories,
};

std::string_view to_string(FsOp op);

struct Fault {
  FsOp at = FsOp::Write;
  int error = EIO;
  // Calls of `at` that still succeed before the failing one.
  std::size_t skip = 0;
  // Write only: bytes that really reach the file before the failure, as on a full disk.
  std::size_t partial_bytes = 0;
  // Keep failing every later call of `at` too, not just the first one.
  bool persistent = false;
};

// Passes every call on to another file system (the real one by default) and throws
// filesystem_error with the chosen errno at each armed step. Records the order of all calls.
class FaultyFileSystem final : public kit::FileSystem {
 public:
  explicit FaultyFileSystem(kit::FileSystem& inner = kit::real_file_system()) : inner_(inner) {}

  // Adds a fault; several may be armed at once (e.g. a failed write and a failed clean-up).
  void arm(const Fault& fault);
  void disarm();
  // Runs `action` each time just before a call of `op` is passed on (to play another process
  // acting in between two steps).
  void before(FsOp op, std::function<void()> action);
  // Whether an armed fault has been thrown at least once.
  bool fired() const;
  std::size_t calls(FsOp op) const;
  std::vector<FsOp> operations() const;
  void clear_operations();

  kit::FileHandle open(const std::filesystem::path& path, int flags, mode_t mode) override;
  void write_all(const kit::FileHandle& file, std::string_view data,
                 const std::filesystem::path& path) override;
  void fsync(const kit::FileHandle& file, const std::filesystem::path& path) override;
  void close(kit::FileHandle& file, const std::filesystem::path& path) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool rename_no_replace(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
  bool unlink(const std::filesystem::path& path) override;
  void fsync_directory(const std::filesystem::path& dir) override;
  std::optional<std::string> read_file(const std::filesystem::path& path) override;
  std::optional<char> last_byte(const kit::FileHandle& file,
                                const std::filesystem::path& path) override;
  bool exists(const std::filesystem::path& path) override;
  void create_directories(const std::filesystem::path& dir) override;

 private:
  // Records the call; returns the fault when this call is the one to fail.
  std::optional<Fault> enter(FsOp op);

  kit::FileSystem& inner_;
  mutable std::mutex mutex_;
  struct Armed {
    Fault fault;
    std::size_t seen = 0;
    bool spent = false;
  };
  std::vector<Armed> faults_;
  std::vector<std::pair<FsOp, std::function<void()>>> actions_;
  bool fired_ = false;
  std::vector<FsOp> operations_;
};

}  // namespace kd::test
