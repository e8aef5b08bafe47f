/*
 * Applies the pending SQL scripts in file name order, each in one transaction with its history
 * row, then runs the seeders and makes sure the database_info row exists. The history is read once
 * before the loop and decides which files are skipped. The order matters: the seeders and the last
 * insert work on tables that the scripts have to provide.
 */
#include "core/database/migration_manager.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/database/database_manager.hpp"
#include "core/database/seeders.hpp"
#include "core/database/timestamps.hpp"
#include "core/system/paths.hpp"
#include "kit/fs.hpp"

namespace kd::core::database {

namespace fs = std::filesystem;
using kit::Json;

namespace {

// The ".sql" files directly in the folder, ascending by file name; none for a missing folder.
std::vector<fs::path> migration_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The length check excludes a file named just ".sql".
    if (name.size() > 4 && name.ends_with(".sql") && entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  // directory_iterator promises no order, so the sort decides it. Names compare as text:
  // "10_b.sql" runs before "2_a.sql", while "002_a.sql" runs before "010_b.sql".
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  return files;
}

void apply_script(Connection& connection, const fs::path& file) {
  const std::string name = file.filename().string();
  // Read before the transaction begins, so an unreadable file fails without touching the database.
  const std::string script = kit::read_text_file_or_throw(file);
  Transaction transaction(connection);
  try {
    connection.execute_script(script);
  } catch (const DatabaseError& error) {
    // Adds the file name to the message and keeps both error codes for the callers.
    throw DatabaseError(name + ": " + error.what(), error.code(), error.extended_code());
  }
  if (!connection.in_transaction()) {
    // The script committed on its own; the history row could no longer go with it.
    throw DatabaseError(name + ": Ein Migrationsskript darf keine eigene Transaktion beenden.");
  }
  // On a new database migration_history has to be created by the first script, or this insert
  // fails.
  connection.execute("INSERT INTO migration_history (filename, applied_at) VALUES (?, ?)",
                     {name, local_timestamp()});
  transaction.commit();
}

}  // namespace

const fs::path& MigrationManager::MIGRATIONS_PATH() {
  static const fs::path folder = KDPaths::migrations();
  return folder;
}

std::set<std::string> MigrationManager::applied_migrations() {
  Connection& connection = DatabaseManager::connection();
  std::set<std::string> applied;
  // Looks the table up in sqlite_master first, since selecting from a missing table is an error.
  const Json table = connection.scalar(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'migration_history'");
  if (table.is_null()) return applied;
  for (const Row& row : connection.query("SELECT filename FROM migration_history")) {
    if (row["filename"].is_string()) applied.insert(row["filename"].get<std::string>());
  }
  return applied;
}

void MigrationManager::initialize() { initialize(MIGRATIONS_PATH()); }

void MigrationManager::initialize(const fs::path& migrations_folder) {
  Connection& connection = DatabaseManager::connection();
  const std::set<std::string> applied = applied_migrations();
  for (const fs::path& file : migration_files(migrations_folder)) {
    // Only the file name is compared: a renamed script counts as new and runs again, while an
    // edited one under its old name is skipped.
    if (applied.contains(file.filename().string())) continue;
    apply_script(connection, file);
  }
  connection.commit();

  // Grants connect roles with permissions, so both are seeded before them.
  RoleSeeder::seed(connection);
  PermissionSeeder::seed(connection);
  RolePermissionSeeder::seed(connection);

  // Inserts only when row 1 is missing, so a version already stored there is kept.
  Transaction transaction(connection);
  connection.execute(
      "INSERT INTO database_info (id, version) SELECT 1, 1 "
      "WHERE NOT EXISTS (SELECT 1 FROM database_info WHERE id = 1)");
  transaction.commit();
}

}  // namespace kd::core::database
