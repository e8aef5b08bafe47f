#include "support/faulty_file_system.hpp"

#include <algorithm>
#include <system_error>

namespace kd::test {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const Fault& fault, const fs::path& path) {
  throw fs::filesystem_error("Eingeschleuster Fehler", path,
                             std::error_code(fault.error, std::generic_category()));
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
  faults_.push_back(Armed{fault});
}

void FaultyFileSystem::disarm() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
  actions_.clear();
  fired_ = false;
}

void FaultyFileSystem::before(FsOp op, std::function<void()> action) {
  const std::lock_guard lock(mutex_);
  actions_.emplace_back(op, std::move(action));
}

bool FaultyFileSystem::fired() const {
  const std::lock_guard lock(mutex_);
  return fired_;
}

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

std::optional<Fault> FaultyFileSystem::enter(FsOp op) {
  std::vector<std::function<void()>> due;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [at, action] : actions_) {
      if (at == op) due.push_back(action);
    }
  }
  // Outside the lock: an action may use the file system itself.
  for (const auto& action : due) action();
  const std::lock_guard lock(mutex_);
  operations_.push_back(op);
  std::optional<Fault> result;
  for (Armed& armed : faults_) {
    if (armed.fault.at != op) {
      continue;
    }
    // Every armed fault counts every call of its step, so `skip` means the same for each.
    const std::size_t index = armed.seen++;
    if (!result && !armed.spent && index >= armed.fault.skip) {
      armed.spent = !armed.fault.persistent;
      fired_ = true;
      result = armed.fault;
    }
  }
  return result;
}

kit::FileHandle FaultyFileSystem::open(const fs::path& path, int flags, mode_t mode) {
  if (const auto fault = enter(FsOp::Open)) {
    fail(*fault, path);
  }
  return inner_.open(path, flags, mode);
}

void FaultyFileSystem::write_all(const kit::FileHandle& file, std::string_view data,
                                 const fs::path& path) {
  if (const auto fault = enter(FsOp::Write)) {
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
}

void FaultyFileSystem::close(kit::FileHandle& file, const fs::path& path) {
  if (const auto fault = enter(FsOp::Close)) {
    // A real failed close still gives the descriptor up.
    kit::FileHandle gone = std::move(file);
    fail(*fault, path);
  }
  inner_.close(file, path);
}

void FaultyFileSystem::rename(const fs::path& from, const fs::path& to) {
  if (const auto fault = enter(FsOp::Rename)) {
    fail(*fault, from);
  }
  inner_.rename(from, to);
}

bool FaultyFileSystem::rename_no_replace(const fs::path& from, const fs::path& to) {
  if (const auto fault = enter(FsOp::RenameNoReplace)) {
    fail(*fault, from);
  }
  return inner_.rename_no_replace(from, to);
}

bool FaultyFileSystem::unlink(const fs::path& path) {
  if (const auto fault = enter(FsOp::Unlink)) {
    fail(*fault, path);
  }
  return inner_.unlink(path);
}

void FaultyFileSystem::fsync_directory(const fs::path& dir) {
  if (const auto fault = enter(FsOp::FsyncDirectory)) {
    fail(*fault, dir);
  }
  inner_.fsync_directory(dir);
}

std::optional<std::string> FaultyFileSystem::read_file(const fs::path& path) {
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
  inner_.create_directories(dir);
}

}  // namespace kd::test
