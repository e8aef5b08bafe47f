#pragma once

// Brings the local database's schema up to date from the SQL scripts among the program files,
// then seeds the roles, permissions and grants. Runs at every start; a script runs once per
// database file, the seeders every time (adding only what is missing).

#include <filesystem>
#include <set>
#include <string>

namespace kd::core::database {

class MigrationManager final {
 public:
  MigrationManager() = delete;

  // KDPaths::migrations(), fixed at first use.
  static const std::filesystem::path& MIGRATIONS_PATH();

  // Applies the pending scripts of MIGRATIONS_PATH() in ascending order of file name, then seeds
  // and writes the database_info row. Each script commits together with its history row, so a
  // script that fails leaves neither schema changes nor a record and runs again next time.
  static void initialize();
  static void initialize(const std::filesystem::path& migrations_folder);

  // The file names recorded in migration_history; empty while that table does not exist.
  static std::set<std::string> applied_migrations();
};

}  // namespace kd::core::database
