/*
 * Holds the process's one SQLite connection in a static slot and opens it on demand. The first
 * connect() picks the file, creates its folder, opens it and stores the result; later calls return
 * the same object after its thread check. The DatabaseManager calls, apart from close(), go
 * through connect(), so even a commit or a new statement on a closed database opens it first.
 */
#include "core/database/database_manager.hpp"

#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/database/migration_manager.hpp"
#include "core/system/paths.hpp"
#include "kit/file_modes.hpp"

namespace kd::core::database {

namespace fs = std::filesystem;

namespace {

struct ConnectionSlot {
  // Guards the slot itself, so that a stray call from another thread meets the connection's own
  // thread check instead of a half-written pointer.
  std::mutex mutex;
  std::unique_ptr<Connection> connection;
  // Set only by use_file(); while empty, current_file() falls back to DATABASE_PATH().
  std::optional<fs::path> file;
};

ConnectionSlot& slot() {
  static ConnectionSlot instance;
  return instance;
}

void print_banner(const fs::path& file) {
  const std::string rule(60, '=');
  std::cout << "\n" << rule << "\nDATABASE PATH:\n" << file.string() << "\n" << rule << "\n\n";
  std::cout.flush();
}

}  // namespace

// --- ConnectionManager -------------------------------------------------------------------------

const fs::path& ConnectionManager::LEGACY_DATABASE_PATH() {
  static const fs::path legacy = KDPaths::program() / "database" / "kavodrell.db";
  return legacy;
}

const fs::path& ConnectionManager::DATABASE_PATH() {
  // If the copy throws, the static stays uninitialized and the next call runs this lambda again.
  static const fs::path file = [] {
    const fs::path target = KDPaths::user_file("database/kavodrell.db");
    // With an error_code a failed lookup counts as "not there" instead of throwing. symlink_status
    // looks at the link itself, so even a dangling symlink at the target blocks the takeover.
    std::error_code ec;
    // A byte copy would lose what the legacy program left in its write-ahead log.
    if (!fs::exists(fs::symlink_status(target, ec)) &&
        fs::is_regular_file(LEGACY_DATABASE_PATH(), ec)) {
      copy_database(LEGACY_DATABASE_PATH(), target);
    }
    return target;
  }();
  return file;
}

fs::path ConnectionManager::current_file() {
  std::optional<fs::path> chosen;
  {
    std::lock_guard lock(slot().mutex);
    chosen = slot().file;
  }
  return chosen ? *chosen : DATABASE_PATH();
}

Connection& ConnectionManager::connect() {
  {
    std::lock_guard lock(slot().mutex);
    if (slot().connection) {
      slot().connection->check_thread();
      return *slot().connection;
    }
  }
  // current_file() locks the same non-recursive mutex, so it may only be called after the block
  // above has released it.
  const fs::path file = current_file();
  print_banner(file);
  // A bare name such as "test.db" has no parent path and needs no folder.
  if (file.has_parent_path()) kit::create_private_directories(file.parent_path());
  // Opened into a local first, so an exception leaves the slot empty.
  std::unique_ptr<Connection> opened = Connection::open(file);
  std::lock_guard lock(slot().mutex);
  slot().connection = std::move(opened);
  return *slot().connection;
}

void ConnectionManager::close() {
  // Declared outside the locked block, so the connection is destroyed after the mutex is released.
  std::unique_ptr<Connection> closing;
  {
    std::lock_guard lock(slot().mutex);
    // Checked before the move: a refused call throws while the connection still sits in the slot.
    if (slot().connection) slot().connection->check_thread();
    closing = std::move(slot().connection);
  }
}

bool ConnectionManager::is_open() {
  std::lock_guard lock(slot().mutex);
  return slot().connection != nullptr;
}

void ConnectionManager::use_file(const std::optional<fs::path>& file) {
  // close() takes the mutex itself and so has to run before the lock below. If it throws, the
  // chosen file stays unchanged.
  close();
  std::lock_guard lock(slot().mutex);
  slot().file = file;
}

// --- DatabaseManager ---------------------------------------------------------------------------

Connection& DatabaseManager::connection() { return ConnectionManager::connect(); }

Statement DatabaseManager::cursor(std::string_view sql) { return connection().prepare(sql); }

void DatabaseManager::commit() { connection().commit(); }

void DatabaseManager::rollback() { connection().rollback(); }

void DatabaseManager::close() { ConnectionManager::close(); }

void DatabaseManager::initialize() {
  connection();
  MigrationManager::initialize();
}

void DatabaseManager::initialize(const fs::path& database_file, const fs::path& migrations_folder) {
  // The file must be chosen before connection() opens it, because the migrations fetch that same
  // connection themselves.
  ConnectionManager::use_file(database_file);
  connection();
  MigrationManager::initialize(migrations_folder);
}

}  // namespace kd::core::database
