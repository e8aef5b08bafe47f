#pragma once

// The process's single connection to the local database and the facade through which everything
// else reaches it.
//
// The connection belongs to the thread that opened it: in the studio that is the GUI thread, and
// every repository, facade and local-account call runs there. A call from another thread is
// refused with a DatabaseError. None of these classes takes a lock for the database's sake;
// SQLite's own file locking (write-ahead journal, 5 s busy wait) covers a second process.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/database/connection.hpp"

namespace kd::core::database {

class ConnectionManager final {
 public:
  ConnectionManager() = delete;

  // "database/kavodrell.db" in the per-user data folder, fixed at first use; while it is
  // missing, the legacy database is taken over once (copy_database: its committed contents,
  // write-ahead log included).
  static const std::filesystem::path& DATABASE_PATH();
  // "kavodrell.db" in the folder "database" of the program folder. Only ever read.
  static const std::filesystem::path& LEGACY_DATABASE_PATH();

  // The open connection; opens it first when there is none. A failure holds no connection, so
  // the next call tries again.
  static Connection& connect();
  // Closes the connection if one is open; the next connect() opens a new one.
  static void close();
  static bool is_open();

  // The file that connect() opens: `file`, or DATABASE_PATH() again for nothing. Closes an open
  // connection to another file first. For tests and tools that work on a database of their own.
  static void use_file(const std::optional<std::filesystem::path>& file);
  static std::filesystem::path current_file();
};

class DatabaseManager final {
 public:
  DatabaseManager() = delete;

  static Connection& connection();
  // A new statement ("cursor") on the connection.
  static Statement cursor(std::string_view sql);
  static void commit();
  static void rollback();
  static void close();

  // Opens the connection, then brings the schema up to date and seeds (MigrationManager).
  static void initialize();
  // The same on the given file with the scripts of the given folder.
  static void initialize(const std::filesystem::path& database_file,
                         const std::filesystem::path& migrations_folder);
};

}  // namespace kd::core::database
