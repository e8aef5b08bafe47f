/*
 * Passes file operations on to inner_ and lets a test make chosen steps fail, run an action before
 * them, or cut the power. Each operation first goes through enter(), which throws after a cut and
 * otherwise returns the fault due, if there is one. With tracking on, follow() notes a path's
 * state before it is first touched, and the methods from opened() to folder_flushed() keep a
 * model: names_ holds the current names, flushed_names_ and flushed_content_ what would survive. A
 * cut writes the surviving state back to the disk. All this state is guarded by mutex_.
 */
#include "support/faulty_file_system.hpp"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace kd::test {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const Fault& fault, const fs::path& path) {
  throw fs::filesystem_error("Eingeschleuster Fehler", path,
                             std::error_code(fault.error, std::generic_category()));
}

// One name per file however a call spells it, so renames and folder flushes find each other.
fs::path key_of(const fs::path& path) {
  // Works on the text alone: "/d/./a" and "/d/x/../a" both become "/d/a", but symbolic links are
  // not resolved.
  return fs::absolute(path.empty() ? fs::path(".") : path).lexically_normal();
}

// What an open descriptor holds now, whatever name it has by then.
std::string content_of(kit::FileSystem& file_system, int fd) {
  // Opening the /proc entry gives a fresh descriptor, so the read starts at the beginning even
  // when `fd` is write-only or stands at the end.
  return file_system.read_file("/proc/self/fd/" + std::to_string(fd)).value_or("");
}

}  // namespace

std::string_view to_string(FsOp op) {
  switch (op) {
    case FsOp::Open:
      return "Open";
    case FsOp::Write:
      return "Write";
    case FsOp::Fsync:
      return "Fsync";
    case FsOp::Fdatasync:
      return "Fdatasync";
    case FsOp::Close:
      return "Close";
    case FsOp::Rename:
      return "Rename";
    case FsOp::RenameNoReplace:
      return "RenameNoReplace";
    case FsOp::Unlink:
      return "Unlink";
    case FsOp::FsyncDirectory:
      return "FsyncDirectory";
    case FsOp::ReadFile:
      return "ReadFile";
    case FsOp::LastByte:
      return "LastByte";
    case FsOp::Exists:
      return "Exists";
    case FsOp::CreateDirectories:
      return "CreateDirectories";
  }
  return "?";
}

void FaultyFileSystem::arm(const Fault& fault) {
  const std::lock_guard lock(mutex_);
  // Counting starts here: calls made before arming do not use up `skip`.
  faults_.push_back(Armed{fault});
}

// Drops faults, actions and the fired flag. Recorded operations, tracking and a planned power cut
// stay.
void FaultyFileSystem::disarm() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
  actions_.clear();
  fired_ = false;
}

void FaultyFileSystem::before(FsOp op, std::function<void()> action) {
  const std::lock_guard lock(mutex_);
  // The action runs before every call of this step until disarm(), not just the next one.
  actions_.emplace_back(op, std::move(action));
}

bool FaultyFileSystem::fired() const {
  const std::lock_guard lock(mutex_);
  return fired_;
}

// Calls that failed by an armed fault count too; calls refused after a power cut do not.
std::size_t FaultyFileSystem::calls(FsOp op) const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(operations_.begin(), operations_.end(), op));
}

std::vector<FsOp> FaultyFileSystem::operations() const {
  const std::lock_guard lock(mutex_);
  return operations_;
}

void FaultyFileSystem::clear_operations() {
  const std::lock_guard lock(mutex_);
  operations_.clear();
}

void FaultyFileSystem::track_flushes() {
  const std::lock_guard lock(mutex_);
  // Whatever a file holds when it is first touched after this counts as flushed.
  tracking_ = true;
}

void FaultyFileSystem::cut_power_after(std::size_t calls) {
  const std::lock_guard lock(mutex_);
  // Counts calls of every kind: 0 cuts at the next call, 2 lets two through and cuts at the third.
  calls_before_cut_ = calls;
}

void FaultyFileSystem::cut_power() {
  const std::lock_guard lock(mutex_);
  if (power_off_) {
    return;
  }
  // Without tracking the disk stays as it is, and only later calls fail.
  if (tracking_) {
    restore_flushed_state_locked();
  }
  power_off_ = true;
}

bool FaultyFileSystem::power_cut() const {
  const std::lock_guard lock(mutex_);
  return power_off_;
}

std::optional<Fault> FaultyFileSystem::enter(FsOp op) {
  std::vector<std::function<void()>> due;
  {
    const std::lock_guard lock(mutex_);
    // Compares before it decrements: starting from 2 the calls see 2, 1 and 0, and the third cuts.
    // The counter wraps there, but power_off_ is tested first from then on, so it is not read
    // again.
    if (!power_off_ && calls_before_cut_ && (*calls_before_cut_)-- == 0) {
      if (tracking_) {
        restore_flushed_state_locked();
      }
      power_off_ = true;
    }
    if (power_off_) {
      throw fs::filesystem_error("Stromausfall", std::error_code(EIO, std::generic_category()));
    }
    for (const auto& [at, action] : actions_) {
      if (at == op) due.push_back(action);
    }
  }
  // Outside the lock: an action may use the file system itself.
  for (const auto& action : due) action();
  // Faults are looked up only after the actions have run, so a fault armed by an action can
  // already hit this call. Operations made by an action are listed ahead of it.
  const std::lock_guard lock(mutex_);
  operations_.push_back(op);
  std::optional<Fault> result;
  for (Armed& armed : faults_) {
    if (armed.fault.at != op) {
      continue;
    }
    // Every armed fault counts every call of its step, so `skip` means the same for each.
    const std::size_t index = armed.seen++;
    // With `skip` 2 the calls with index 0 and 1 pass and index 2 fails. If several faults are due
    // at once, the first armed wins and the others stay unspent: two one-time faults with `skip` 0
    // hit the first and the second call.
    if (!result && !armed.spent && index >= armed.fault.skip) {
      armed.spent = !armed.fault.persistent;
      fired_ = true;
      result = armed.fault;
    }
  }
  return result;
}

void FaultyFileSystem::follow_locked(const fs::path& path) {
  const fs::path key = key_of(path);
  // Only the first touch may set the starting state; a later one would take unflushed changes for
  // flushed ones.
  if (flushed_names_.contains(key)) {
    return;
  }
  std::error_code error;
  // A missing file, a folder or a symbolic link is noted as "no file here", so after a cut a
  // regular file under this name is removed.
  if (!fs::is_regular_file(fs::symlink_status(key, error))) {
    flushed_names_[key] = std::nullopt;
    return;
  }
  // A node stands for the file itself, as an inode does, so its content stays with it through
  // renames.
  const Node node = next_node_++;
  flushed_content_[node] = inner_.read_file(key).value_or("");
  names_[key] = node;
  flushed_names_[key] = node;
}

std::optional<FaultyFileSystem::Node> FaultyFileSystem::node_at_locked(const fs::path& key) const {
  const auto found = names_.find(key);
  return found == names_.end() ? std::nullopt : std::optional<Node>(found->second);
}

// Has to run before the real operation, while the old state is still on the disk. The result tells
// the caller whether to update the model afterwards.
bool FaultyFileSystem::follow(std::initializer_list<const fs::path*> paths) {
  const std::lock_guard lock(mutex_);
  if (!tracking_) {
    return false;
  }
  for (const fs::path* path : paths) {
    follow_locked(*path);
  }
  return true;
}

void FaultyFileSystem::opened(const fs::path& path, const kit::FileHandle& file) {
  const std::lock_guard lock(mutex_);
  const fs::path key = key_of(path);
  // An existing file keeps its node and flushed content even when this open truncates it, so a cut
  // brings the old bytes back.
  std::optional<Node> node = node_at_locked(key);
  if (!node) {
    // Created by this open: after a cut it is empty, if its name survives at all.
    node = next_node_++;
    flushed_content_[*node] = "";
    names_[key] = *node;
  }
  open_files_[file.get()] = *node;
}

void FaultyFileSystem::flushed(const kit::FileHandle& file) {
  const std::lock_guard lock(mutex_);
  const auto found = open_files_.find(file.get());
  // Found by descriptor, so a rename between writing and flushing does not matter.
  if (tracking_ && found != open_files_.end()) {
    flushed_content_[found->second] = content_of(inner_, file.get());
  }
}

void FaultyFileSystem::closing(const kit::FileHandle& file) {
  const std::lock_guard lock(mutex_);
  // The system hands out descriptor numbers again; a stale entry would credit a later flush to the
  // wrong file.
  open_files_.erase(file.get());
}

// Changes only the current names. After writing "a.tmp", flushing it and renaming it to "a", a cut
// still restores the old "a"; once the folder is flushed, the new one survives.
void FaultyFileSystem::moved(const fs::path& from, const fs::path& to) {
  const std::lock_guard lock(mutex_);
  const fs::path source = key_of(from);
  const fs::path target = key_of(to);
  const std::optional<Node> node = node_at_locked(source);
  names_.erase(source);
  if (node) {
    names_[target] = *node;
  } else {
    names_.erase(target);  // a folder moved over it: no file of ours
  }
}

void FaultyFileSystem::removed(const fs::path& path) {
  const std::lock_guard lock(mutex_);
  names_.erase(key_of(path));
}

void FaultyFileSystem::folder_flushed(const fs::path& dir) {
  const std::lock_guard lock(mutex_);
  if (!tracking_) {
    return;
  }
  const fs::path folder = key_of(dir);
  // Covers direct children only, so a move between two folders needs both flushed. A name that no
  // longer exists becomes empty, and a cut then removes the file.
  for (auto& [name, node] : flushed_names_) {
    if (name.parent_path() == folder) {
      node = node_at_locked(name);
    }
  }
}

// Expects mutex_ to be held and goes straight to inner_, so it neither locks again nor meets an
// armed fault.
void FaultyFileSystem::restore_flushed_state_locked() {
  names_.clear();
  open_files_.clear();
  for (const auto& [name, node] : flushed_names_) {
    if (!node) {
      std::error_code error;
      if (fs::is_regular_file(fs::symlink_status(name, error))) {
        inner_.unlink(name);
      }
      continue;
    }
    kit::FileHandle file = inner_.open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // at() finds an entry because each new node gets its flushed content when it is made.
    inner_.write_all(file, flushed_content_.at(*node), name);
    inner_.close(file, name);
    names_[name] = *node;
  }
}

kit::FileHandle FaultyFileSystem::open(const fs::path& path, int flags, mode_t mode) {
  // The pattern of the changing calls: a fault stops the call before disk or model change,
  // follow() saves the old state, and the model is updated only after inner_ has succeeded.
  if (const auto fault = enter(FsOp::Open)) {
    fail(*fault, path);
  }
  const bool tracked = follow({&path});
  kit::FileHandle file = inner_.open(path, flags, mode);
  if (tracked) {
    opened(path, file);
  }
  return file;
}

void FaultyFileSystem::write_all(const kit::FileHandle& file, std::string_view data,
                                 const fs::path& path) {
  if (const auto fault = enter(FsOp::Write)) {
    // Imitates a write that breaks off: with 10 bytes of data and partial_bytes 4, the first 4
    // reach the file before the error. The min covers data shorter than that.
    if (fault->partial_bytes > 0) {
      inner_.write_all(file, data.substr(0, std::min(fault->partial_bytes, data.size())), path);
    }
    fail(*fault, path);
  }
  inner_.write_all(file, data, path);
}

void FaultyFileSystem::fsync(const kit::FileHandle& file, const fs::path& path) {
  if (const auto fault = enter(FsOp::Fsync)) {
    fail(*fault, path);
  }
  inner_.fsync(file, path);
  flushed(file);
}

void FaultyFileSystem::fdatasync(const kit::FileHandle& file, const fs::path& path) {
  if (const auto fault = enter(FsOp::Fdatasync)) {
    fail(*fault, path);
  }
  inner_.fdatasync(file, path);
  flushed(file);
}

void FaultyFileSystem::close(kit::FileHandle& file, const fs::path& path) {
  if (const auto fault = enter(FsOp::Close)) {
    // A real failed close still gives the descriptor up.
    closing(file);
    kit::FileHandle gone = std::move(file);
    fail(*fault, path);
  }
  // Comes before the real close, while the handle still knows its descriptor.
  closing(file);
  inner_.close(file, path);
}

void FaultyFileSystem::rename(const fs::path& from, const fs::path& to) {
  if (const auto fault = enter(FsOp::Rename)) {
    fail(*fault, from);
  }
  // The target is followed as well, since its content must be saved before the rename replaces it.
  const bool tracked = follow({&from, &to});
  inner_.rename(from, to);
  if (tracked) {
    moved(from, to);
  }
}

bool FaultyFileSystem::rename_no_replace(const fs::path& from, const fs::path& to) {
  if (const auto fault = enter(FsOp::RenameNoReplace)) {
    fail(*fault, from);
  }
  const bool tracked = follow({&from, &to});
  const bool done = inner_.rename_no_replace(from, to);
  // On false nothing was moved, so the model must stay as it was.
  if (tracked && done) {
    moved(from, to);
  }
  return done;
}

bool FaultyFileSystem::unlink(const fs::path& path) {
  if (const auto fault = enter(FsOp::Unlink)) {
    fail(*fault, path);
  }
  // Reads the content while the file still exists; it comes back after a cut unless its folder was
  // flushed.
  const bool tracked = follow({&path});
  const bool done = inner_.unlink(path);
  if (tracked && done) {
    removed(path);
  }
  return done;
}

void FaultyFileSystem::fsync_directory(const fs::path& dir) {
  if (const auto fault = enter(FsOp::FsyncDirectory)) {
    fail(*fault, dir);
  }
  inner_.fsync_directory(dir);
  folder_flushed(dir);
}

std::optional<std::string> FaultyFileSystem::read_file(const fs::path& path) {
  // Reads leave the model alone but pass through enter() too, so they count towards a planned cut
  // and fail after it.
  if (const auto fault = enter(FsOp::ReadFile)) {
    fail(*fault, path);
  }
  return inner_.read_file(path);
}

std::optional<char> FaultyFileSystem::last_byte(const kit::FileHandle& file, const fs::path& path) {
  if (const auto fault = enter(FsOp::LastByte)) {
    fail(*fault, path);
  }
  return inner_.last_byte(file, path);
}

bool FaultyFileSystem::exists(const fs::path& path) {
  if (const auto fault = enter(FsOp::Exists)) {
    fail(*fault, path);
  }
  return inner_.exists(path);
}

void FaultyFileSystem::create_directories(const fs::path& dir) {
  if (const auto fault = enter(FsOp::CreateDirectories)) {
    fail(*fault, dir);
  }
  // Folders are not part of the model, so those made here remain after a cut.
  inner_.create_directories(dir);
}

}  // namespace kd::test
