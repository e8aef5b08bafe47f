#pragma once

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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
  Fdatasync,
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
//
// Power cuts: once track_flushes() is called it remembers what each file held at its last fsync or
// fdatasync and which names each folder held at its last folder flush. A cut puts every file and
// folder it has seen back to that state, so appends not flushed are dropped, renames whose folder
// was not flushed are undone and files created since their folder's last flush are gone; every
// later call then fails with EIO, as on a machine that is off. Data not flushed is lost whole: a
// cut never keeps part of it. Folders made by create_directories count as flushed at once, and what
// was there when tracking began counts as flushed.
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

  // Starts remembering what is flushed; what exists now counts as flushed.
  void track_flushes();
  // The power goes off after `calls` further calls (of any step): the next call finds the files
  // as the last flushes left them and fails, like every call after it. 0 cuts before the next.
  void cut_power_after(std::size_t calls);
  // Cuts the power now (when it is not off already).
  void cut_power();
  bool power_cut() const;

  kit::FileHandle open(const std::filesystem::path& path, int flags, mode_t mode) override;
  void write_all(const kit::FileHandle& file, std::string_view data,
                 const std::filesystem::path& path) override;
  void fsync(const kit::FileHandle& file, const std::filesystem::path& path) override;
  void fdatasync(const kit::FileHandle& file, const std::filesystem::path& path) override;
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
  // Records the call; returns the fault when this call is the one to fail. Throws EIO once the
  // power is cut.
  std::optional<Fault> enter(FsOp op);

  // The flush model (only while tracking; every member below is guarded by mutex_).
  using Node = std::size_t;
  // Starts following `path` the first time a call names it, taking what is on disk as flushed.
  void follow_locked(const std::filesystem::path& path);
  std::optional<Node> node_at_locked(const std::filesystem::path& key) const;
  void opened(const std::filesystem::path& path, const kit::FileHandle& file);
  void flushed(const kit::FileHandle& file);
  void closing(const kit::FileHandle& file);
  void moved(const std::filesystem::path& from, const std::filesystem::path& to);
  void removed(const std::filesystem::path& path);
  void folder_flushed(const std::filesystem::path& dir);
  void restore_flushed_state_locked();
  // Called before a call that may change names: starts following them; false when not tracking.
  bool follow(std::initializer_list<const std::filesystem::path*> paths);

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

  bool tracking_ = false;
  bool power_off_ = false;
  std::optional<std::size_t> calls_before_cut_;
  Node next_node_ = 0;
  // What each file held at its last flush.
  std::map<Node, std::string> flushed_content_;
  // The names as they are now, and as their folders held them at their last flush (none: no
  // file). Every followed path is a key of `flushed_names_`.
  std::map<std::filesystem::path, Node> names_;
  std::map<std::filesystem::path, std::optional<Node>> flushed_names_;
  std::map<int, Node> open_files_;
};

// The real file system without its flushes (fsync, fdatasync and the folder flush do nothing),
// for tests that make many writes and look at what two writers do to each other, not at what a
// power cut would keep: hundreds of flushed writes take many seconds on a disk.
class UnflushedFileSystem final : public kit::FileSystem {
 public:
  kit::FileHandle open(const std::filesystem::path& path, int flags, mode_t mode) override {
    return real_.open(path, flags, mode);
  }
  void write_all(const kit::FileHandle& file, std::string_view data,
                 const std::filesystem::path& path) override {
    real_.write_all(file, data, path);
  }
  void fsync(const kit::FileHandle&, const std::filesystem::path&) override {}
  void fdatasync(const kit::FileHandle&, const std::filesystem::path&) override {}
  void close(kit::FileHandle& file, const std::filesystem::path& path) override {
    real_.close(file, path);
  }
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    real_.rename(from, to);
  }
  bool rename_no_replace(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    return real_.rename_no_replace(from, to);
  }
  bool unlink(const std::filesystem::path& path) override { return real_.unlink(path); }
  void fsync_directory(const std::filesystem::path&) override {}
  std::optional<std::string> read_file(const std::filesystem::path& path) override {
    return real_.read_file(path);
  }
  std::optional<char> last_byte(const kit::FileHandle& file,
                                const std::filesystem::path& path) override {
    return real_.last_byte(file, path);
  }
  bool exists(const std::filesystem::path& path) override { return real_.exists(path); }
  void create_directories(const std::filesystem::path& dir) override {
    real_.create_directories(dir);
  }

 private:
  kit::FileSystem& real_ = kit::real_file_system();
};

}  // namespace kd::test
