/*
 * Follows the local database from opening a file through migrating and seeding to rolling back a
 * failed operation. A start runs the scripts whose names are not yet in the history, in name
 * order, and brings back seeded rows that are missing; the tests repeat a start by calling the
 * initializers again and compare what changed. MigrationScripts works on a copied scripts folder,
 * so its cases can add, edit and rename files. The legacy case opens connections of its own and
 * does without the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/database/migration_manager.hpp"
#include "core/database/seeders.hpp"
#include "core/roles/member_role_service.hpp"
#include "core/roles/role_permission_service.hpp"
#include "core/roles/role_service.hpp"
#include "local_database_fixture.hpp"

namespace kd::core::test {
namespace {

namespace fs = std::filesystem;
using database::ConnectionManager;
using database::DatabaseError;
using database::DatabaseManager;
using database::MigrationManager;
using kit::Json;

// Truncates an existing file, so a second call with the same name replaces the script. The stream
// is closed on return, so the content can be read by the next call.
void write_file(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
}

// Reads the grants by SQL instead of through the role services, so it does not depend on them. A
// role that does not exist gives an empty set, the same as a role without grants.
PermissionSet keys_of_role(const std::string& name) {
  PermissionSet keys;
  for (const auto& row : DatabaseManager::connection().query(
           "SELECT p.permission_key FROM role_permissions rp JOIN roles r ON r.id = rp.role_id "
           "JOIN permissions p ON p.id = rp.permission_id WHERE r.name = ?",
           {name})) {
    keys.insert(row["permission_key"].get<std::string>());
  }
  return keys;
}

using LocalDatabase = LocalDatabaseTest;

TEST_F(LocalDatabase, ConnectionSettings) {
  // SQLite keeps foreign_keys, synchronous and busy_timeout per connection, so they have to be set
  // at each opening; only the WAL mode is stored in the file.
  EXPECT_EQ(db().scalar("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(db().scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db().scalar("PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(db().scalar("PRAGMA busy_timeout"), 5000);
}

TEST_F(LocalDatabase, FirstStartSeedsRolesPermissionsAndGrants) {
  // The 70 grants are the sum of the sizes listed below: 26 + 23 + 4 + 5 + 5 + 3 + 3 + 1. A change
  // to the seeded roles or permissions has to be carried into all of these numbers.
  EXPECT_EQ(count("roles"), 8);
  EXPECT_EQ(count("permissions"), 26);
  EXPECT_EQ(count("role_permissions"), 70);
  EXPECT_EQ(db().query("SELECT id, version FROM database_info"),
            (database::Rows{Json{{"id", 1}, {"version", 1}}}));
  // The names form a set, so equal sizes also show that no script was recorded twice.
  EXPECT_EQ(MigrationManager::applied_migrations().size(),
            static_cast<std::size_t>(count("migration_history")));
  EXPECT_TRUE(MigrationManager::applied_migrations().contains("001_migration_history.sql"));

  const std::map<std::string, std::size_t> expected = {
      {"Administrator", 26}, {"Vorstand", 23}, {"Kassenwart", 4}, {"Schriftführer", 5},
      {"Presse", 5},         {"Moderator", 3}, {"Mitglied", 3},   {"Gast", 1},
  };
  for (const auto& [role, size] : expected) EXPECT_EQ(keys_of_role(role).size(), size) << role;

  const PermissionSet board = keys_of_role("Vorstand");
  // These three keys are the difference between all 26 permissions and the 23 of this role.
  for (const char* key : {"roles.create", "roles.edit", "roles.delete"}) {
    EXPECT_FALSE(board.contains(key)) << key;
  }
  EXPECT_EQ(keys_of_role("Schriftführer"),
            (PermissionSet{"members.view", "documents.view", "documents.create", "documents.edit",
                           "documents.delete"}));

  // Texts byte for byte: the shield has no variation selector.
  const auto board_row = db().query_one("SELECT * FROM roles WHERE name = 'Vorstand'");
  ASSERT_TRUE(board_row);
  EXPECT_EQ((*board_row)["icon"], "\xF0\x9F\x9B\xA1");
  EXPECT_EQ((*board_row)["color"], "#2196F3");
  EXPECT_EQ((*board_row)["is_system"], 1);
  EXPECT_TRUE(std::regex_match((*board_row)["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00)")));
  const auto history = db().query_one("SELECT applied_at FROM migration_history LIMIT 1");
  // History times have no offset, while the role times above end in "+00:00". The two formats are
  // separate and must not be unified by accident.
  EXPECT_TRUE(std::regex_match((*history)["applied_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})")));
}

TEST_F(LocalDatabase, SecondStartAppliesNothingAndChangesNoRow) {
  const auto history_before = db().query("SELECT * FROM migration_history ORDER BY id");
  // total_changes counts from the opening of a connection, so on the old one it would include
  // everything the first start wrote.
  DatabaseManager::close();
  DatabaseManager::initialize(database_file(), KDPaths::migrations());
  // A fresh connection counts from zero: the whole second start wrote nothing.
  EXPECT_EQ(db().total_changes(), 0);
  EXPECT_EQ(db().query("SELECT * FROM migration_history ORDER BY id"), history_before);
  EXPECT_EQ(count("role_permissions"), 70);
}

TEST_F(LocalDatabase, SeedersRestoreWhatWasRemovedAndKeepEdits) {
  const std::int64_t press = role_id("Presse");
  // Three kinds of change come before the repeated start: seeded data removed, seeded roles
  // edited, and permissions added that the seed does not contain.
  roles::RolePermissionService::revoke(press, permission_id("documents.edit"));
  // Seeded roles are system rows; only a direct delete removes one.
  db().execute("DELETE FROM roles WHERE name = 'Gast'");
  const std::int64_t moderator = role_id("Moderator");
  roles::RoleService::update(moderator, "Community", "Neu", "x", "#000000");
  const std::int64_t board = role_id("Vorstand");
  const auto board_before = *roles::RoleService::get(board);
  roles::RoleService::update(board, "Vorstand", "Geändert", "B", "#123456");
  db().execute(
      "INSERT INTO permissions (permission_key, display_name, description, category, created_at) "
      "VALUES ('reports.view', 'Berichte', 'Berichte', 'Reports', 'now'), "
      "('documentsarchive.view', 'Archiv', 'Archiv', 'Archive', 'now')");

  // Acts as the next start on the open connection. Seeding compares names with what is there,
  // which is why the revoked grant and the deleted role return.
  MigrationManager::initialize();

  EXPECT_TRUE(keys_of_role("Presse").contains("documents.edit"));
  EXPECT_EQ(keys_of_role("Gast"), PermissionSet{"documents.view"});
  // The renamed role keeps its name; the seeded name comes back as a new role with its grants.
  EXPECT_EQ((*roles::RoleService::get(moderator))["name"], "Community");
  // No role is called Moderator after the renaming, so the seeder creates a second row, which gets
  // its own id.
  EXPECT_NE(role_id("Moderator"), moderator);
  EXPECT_EQ(keys_of_role("Moderator").size(), 3u);
  EXPECT_EQ((*roles::RoleService::get(board))["description"], "Geändert");
  // Confirms that the description was a different one before the edit, without which the check
  // above would prove nothing.
  EXPECT_NE(board_before["description"], "Geändert");
  // Added by other means: granted to Administrator only.
  EXPECT_TRUE(keys_of_role("Administrator").contains("reports.view"));
  EXPECT_FALSE(keys_of_role("Vorstand").contains("reports.view"));
  // "documents.*" means the prefix "documents." with its dot.
  EXPECT_TRUE(keys_of_role("Administrator").contains("documentsarchive.view"));
  EXPECT_FALSE(keys_of_role("Schriftführer").contains("documentsarchive.view"));
  // 8 seeded roles, minus the deleted Gast, plus its replacement, plus the new Moderator beside
  // the renamed one: 8 - 1 + 1 + 1 = 9.
  EXPECT_EQ(count("roles"), 9);
}

class MigrationScripts : public LocalDatabaseTest {
 protected:
  // Replaces the base SetUp without calling it, because that one would migrate from the program's
  // own folder. The sign-out is repeated here for that reason; TearDown is inherited.
  void SetUp() override {
    SessionManager::logout();
    for (const auto& entry : fs::directory_iterator(KDPaths::migrations())) {
      fs::create_directories(scripts());
      fs::copy_file(entry.path(), scripts() / entry.path().filename());
    }
    database::DatabaseManager::initialize(database_file(), scripts());
  }

  fs::path scripts() const { return folder() / "migrations"; }

  bool table_exists(const std::string& name) {
    // scalar gives null when no row matches, so null alone means that the table is missing.
    return !db().scalar("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {name})
                .is_null();
  }
};

TEST_F(MigrationScripts, FailingScriptLeavesNoSchemaAndNoRecord) {
  // Both scripts begin with a valid CREATE TABLE and fail afterwards, the first on a missing
  // table, the second on a syntax error. SQLite can roll back schema changes, so the table from
  // the first statement has to vanish too.
  const std::vector<std::string> broken = {
      "CREATE TABLE extra (x INTEGER);\nINSERT INTO nowhere VALUES (1);\n",
      "CREATE TABLE extra (x INTEGER);\nCREATE TABLE;\n",
  };
  for (const std::string& script : broken) {
    // The same file name is used in each round. It is still pending the second time because a
    // failed script is not recorded.
    write_file(scripts() / "090_extra.sql", script);
    const auto applied_before = MigrationManager::applied_migrations();
    try {
      MigrationManager::initialize(scripts());
      // Reached only if the start wrongly succeeds. ADD_FAILURE records the failure without
      // throwing, so the checks after the catch still run.
      ADD_FAILURE() << "no error for: " << script;
    } catch (const DatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find("090_extra.sql"), std::string::npos);
    }
    EXPECT_FALSE(table_exists("extra")) << script;
    EXPECT_EQ(MigrationManager::applied_migrations(), applied_before);
    // SQLite does not nest transactions, so one left open here would make the next attempt fail at
    // its own BEGIN.
    EXPECT_FALSE(db().in_transaction());
  }

  // Mended, it runs at the next start.
  write_file(scripts() / "090_extra.sql", "CREATE TABLE extra (x INTEGER);\n");
  MigrationManager::initialize(scripts());
  EXPECT_TRUE(table_exists("extra"));
  EXPECT_TRUE(MigrationManager::applied_migrations().contains("090_extra.sql"));
}

TEST_F(MigrationScripts, PendingScriptsRunByNameOnly) {
  // Sorts before every applied script and still runs.
  write_file(scripts() / "000_late.sql",
             "CREATE TABLE notes (n INTEGER);\nINSERT INTO notes VALUES (1);\n");
  MigrationManager::initialize(scripts());
  EXPECT_EQ(count("notes"), 1);

  // Among pending scripts the name order holds.
  write_file(scripts() / "201_second.sql", "INSERT INTO notes SELECT MAX(n) * 10 FROM notes;\n");
  // Created after 201 but has to run before it: 200 inserts 2, then 201 inserts 2 * 10 = 20. In
  // the wrong order 201 would see only the 1 and insert 10, and the maximum would be 10.
  write_file(scripts() / "200_first.sql", "INSERT INTO notes VALUES (2);\n");
  MigrationManager::initialize(scripts());
  EXPECT_EQ(db().scalar("SELECT MAX(n) FROM notes"), 20);

  // Only names count: an edited script stays applied, a renamed one runs again.
  write_file(scripts() / "000_late.sql", "INSERT INTO notes VALUES (99);\n");
  MigrationManager::initialize(scripts());
  // The rows are 1, 2 and 20. Running the edited script again would add 99 as a fourth.
  EXPECT_EQ(count("notes"), 3);
  fs::rename(scripts() / "200_first.sql", scripts() / "202_first.sql");
  MigrationManager::initialize(scripts());
  // The history knows the script only under its old name, so the renamed file is pending and
  // inserts its 2 once more.
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM notes WHERE n = 2"), 2);
}

TEST_F(LocalDatabase, WithoutScriptsTheStartFails) {
  EXPECT_THROW(DatabaseManager::initialize(folder() / "empty.db", folder() / "missing"),
               DatabaseError);
  // The failed start has already moved the shared connection to empty.db; the fixture's own file
  // has a filled history and would not pass this.
  EXPECT_TRUE(MigrationManager::applied_migrations().empty());
}

TEST_F(LocalDatabase, ConnectionBelongsToTheThreadThatOpenedIt) {
  std::string refused;
  // The error is caught inside the thread because an exception leaving a thread function ends the
  // process. The text is read only after join, so the two threads never use it at once.
  std::thread other([&] {
    try {
      roles::RoleService::get_all();
    } catch (const DatabaseError& error) {
      refused = error.what();
    }
  });
  other.join();
  EXPECT_FALSE(refused.empty());
  EXPECT_EQ(roles::RoleService::get_all().size(), 8u);  // still usable on its own thread
}

TEST_F(LocalDatabase, FileThatIsNotADatabaseFailsAndIsRetried) {
  const fs::path file = folder() / "garbage.db";
  // 4096 bytes of "x" lack the header SQLite expects, so the file exists but cannot be used as a
  // database.
  write_file(file, std::string(4096, 'x'));
  ConnectionManager::use_file(file);
  EXPECT_THROW(ConnectionManager::connect(), DatabaseError);
  EXPECT_FALSE(ConnectionManager::is_open());
  fs::remove(file);
  // Nothing stayed open after the failure, so this call tries afresh, and SQLite creates the file
  // that is now missing.
  EXPECT_NO_THROW(ConnectionManager::connect());
  EXPECT_TRUE(ConnectionManager::is_open());
}

// Returns the whole file unchanged, for comparing before and after. A file that cannot be opened
// gives an empty string.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LegacyDatabase, IsTakenOverWithWhatItsWriteAheadLogHolds) {
  const kd::test::TempDir dir;
  const fs::path running = dir.path() / "running" / "kavodrell.db";
  const fs::path legacy = dir.path() / "program" / "database" / "kavodrell.db";
  fs::create_directories(running.parent_path());
  fs::create_directories(legacy.parent_path());
  {
    // The files as an older program left them when it was ended without a checkpoint.
    const auto writer = database::Connection::open(running);
    // Without automatic checkpoints the table and its row stay in the "-wal" file and do not reach
    // the main file.
    writer->execute("PRAGMA wal_autocheckpoint = 0");
    writer->execute("CREATE TABLE animals (name TEXT)");
    writer->execute("INSERT INTO animals (name) VALUES (?)", {"Igel"});
    // Copied while the writer is still open: closing the last connection would move the log into
    // the main file and delete it.
    fs::copy_file(running, legacy);
    fs::copy_file(running.string() + "-wal", legacy.string() + "-wal");
  }
  // Guards the setup. With an empty log the case would no longer show that the log's content is
  // taken over.
  ASSERT_GT(fs::file_size(legacy.string() + "-wal"), 0u);
  const std::string legacy_bytes = file_bytes(legacy);
  const std::string log_bytes = file_bytes(legacy.string() + "-wal");

  const fs::path target = dir.path() / "data" / "database" / "kavodrell.db";
  fs::create_directories(target.parent_path());
  EXPECT_TRUE(database::copy_database(legacy, target));
  std::vector<std::string> names;
  // Listed before the copy is opened, since opening it may create side files. Only the database
  // may be there, with no log or temporary file left from the copying.
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"kavodrell.db"});
  {
    const auto copy = database::Connection::open(target);
    EXPECT_EQ(copy->scalar("SELECT name FROM animals"), "Igel");
  }
  EXPECT_EQ(file_bytes(legacy), legacy_bytes) << "die alte Datei wird nie geschrieben";
  EXPECT_EQ(file_bytes(legacy.string() + "-wal"), log_bytes);

  // A database that exists already is never replaced.
  EXPECT_FALSE(database::copy_database(legacy, target));
  EXPECT_THROW(database::copy_database(dir.path() / "fehlt.db", dir.path() / "neu.db"),
               DatabaseError);
  // A leftover target would count as an existing database at the next attempt, which would then
  // copy nothing.
  EXPECT_FALSE(fs::exists(dir.path() / "neu.db"));
}

TEST_F(LocalDatabase, CloseThenAnyCallReopensWithTheBanner) {
  DatabaseManager::close();
  EXPECT_FALSE(ConnectionManager::is_open());
  ::testing::internal::CaptureStdout();
  // The service call finds no open connection and opens the file set earlier, with no initialize
  // in between.
  const auto roles = roles::RoleService::get_all();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(roles.size(), 8u);
  const std::string rule(60, '=');
  // The whole output is compared, so the banner has to appear exactly once and nothing else may be
  // printed.
  EXPECT_EQ(out,
            "\n" + rule + "\nDATABASE PATH:\n" + database_file().string() + "\n" + rule + "\n\n");
}

TEST_F(LocalDatabase, FailedOperationRollsBackItsOwnStatements) {
  const std::int64_t member = add_account("anna", "anna@example.org", "pw");
  const std::int64_t press = role_id("Presse");
  // Sets the committed state that the failing replacement has to return to.
  roles::MemberRoleService::replace_roles(member, {press});
  // The second link violates the foreign key after the delete already ran.
  EXPECT_THROW(roles::MemberRoleService::replace_roles(member, {role_id("Gast"), 999999}),
               DatabaseError);
  // Presse is back although it was deleted, and the valid link to Gast from the same call has not
  // stayed either.
  EXPECT_EQ(roles::MemberRoleService::get_roles(member), database::IdSet{press});
  EXPECT_FALSE(db().in_transaction());
}

}  // namespace
}  // namespace kd::core::test
