/*
 * Wraps SQLite so that failures surface as DatabaseError and handles and statements are released
 * by their owners. A query passes from Connection through prepare() to a Statement, which binds
 * the values, steps through the rows and turns columns into JSON. A Statement points back to its
 * Connection and must not outlive it. Transaction asks the connection whether one is already open
 * and picks BEGIN or a savepoint accordingly. Copying a database works on separate raw handles and
 * publishes the finished copy by a rename.
 */
#include "core/database/connection.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <utility>

#include "kit/errors.hpp"
#include "kit/file_modes.hpp"
#include "kit/fs.hpp"

namespace kd::core::database {

namespace fs = std::filesystem;
using kit::Json;

namespace {

constexpr int kBusyTimeoutMs = 5000;

[[noreturn]] void fail_with(sqlite3* handle, int code) {
  // Without a handle the generic text for the code is used, for callers whose handle is closed or
  // does not carry the error.
  const int extended = handle != nullptr ? sqlite3_extended_errcode(handle) : code;
  std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
  // The low byte is the primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff gives 5 (SQLITE_BUSY).
  throw DatabaseError(message, code & 0xff, extended);
}

// Returns SQLite's result code for the caller to check; a value with no SQLite counterpart throws
// instead.
int bind_one(sqlite3_stmt* statement, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(statement, index);
    case Json::value_t::boolean:
      return sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // SQLite integers are signed with 64 bits: 9223372036854775808 would turn negative in the
      // cast below.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw kit::ValueError("Die Zahl ist für die lokale Datenbank zu groß.");
      }
      return sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
    }
    case Json::value_t::number_float:
      return sqlite3_bind_double(statement, index, value.get<double>());
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the parameters may be gone by the time
      // the statement is stepped.
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    case Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    default:
      throw kit::ValueError("Dieser Wert kann nicht in der lokalen Datenbank gespeichert werden.");
  }
}

Json column_value(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
      return Json(static_cast<std::int64_t>(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
      return Json(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: {
      // Fetch the text before its size: this call may convert the value, and the size then belongs
      // to the converted form. Using the size also keeps zero bytes inside the text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
      const int size = sqlite3_column_bytes(statement, index);
      return Json(std::string(text, static_cast<std::size_t>(size)));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
      const int size = sqlite3_column_bytes(statement, index);
      return Json::binary(std::vector<std::uint8_t>(data, data + size));
    }
    default:
      return Json(nullptr);
  }
}

// Counts across all connections and threads, starting with "kd_savepoint_1", so nested savepoints
// never share a name.
std::string next_savepoint_name() {
  static std::atomic<unsigned long> counter{0};
  return "kd_savepoint_" + std::to_string(++counter);
}

}  // namespace

// --- Statement ---------------------------------------------------------------------------------

Statement::Statement(Connection& connection, sqlite3_stmt* statement)
    : connection_(&connection), statement_(statement) {}

// The source is left with a null statement, which its destructor skips; otherwise both would
// finalize the same one.
Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Self-assignment would otherwise finalize the statement and then keep the dead pointer.
  if (this != &other) {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
    connection_ = other.connection_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

void Statement::bind(const Params& params) {
  connection_->check_thread();
  const int expected = sqlite3_bind_parameter_count(statement_);
  // SQLite would treat a placeholder without a value as NULL, so two "?" with one value are
  // refused here.
  if (static_cast<std::size_t>(expected) != params.size()) {
    throw DatabaseError("Die Anzahl der Datenbankparameter passt nicht zur Abfrage.", SQLITE_RANGE,
                        SQLITE_RANGE);
  }
  // SQLite refuses to bind to a statement that has been stepped and not reset; this lets one
  // object be bound and run repeatedly.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers placeholders from 1, so params[0] goes to index 1.
    const int rc = bind_one(statement_, static_cast<int>(i + 1), params[i]);
    if (rc != SQLITE_OK) connection_->fail(rc);
  }
}

bool Statement::step() {
  connection_->check_thread();
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The statement must not hold its read lock or a half-finished write after an error.
  sqlite3_reset(statement_);
  connection_->fail(rc);
}

Row Statement::row() const {
  Row row = Row::object();
  const int count = sqlite3_column_count(statement_);
  for (int i = 0; i < count; ++i) {
    // Columns of the same name overwrite each other and the last one wins: a join selecting a.id
    // and b.id needs aliases to keep both.
    row[sqlite3_column_name(statement_, i)] = column_value(statement_, i);
  }
  return row;
}

void Statement::run() {
  // Stepping to the end matters even when rows are dropped: outside a transaction, a write is
  // committed when its statement finishes.
  while (step()) {
  }
}

Rows Statement::all() {
  Rows rows;
  while (step()) rows.push_back(row());
  return rows;
}

// --- Connection --------------------------------------------------------------------------------

Connection::Connection(OpenKey, fs::path path, sqlite3* handle)
    : path_(std::move(path)), handle_(handle), owner_(std::this_thread::get_id()) {}

Connection::~Connection() {
  // Unfinished statements are finalized by their owners first; close_v2 copes with stragglers.
  sqlite3_close_v2(handle_);
}

namespace {

// The database holds password hashes and e-mail addresses. A new file is created owner-only
// before SQLite opens it; one of an older version loses its group and others bits; the
// write-ahead log and its index, which SQLite gives the database's mode, are checked as well.
void create_owner_only(const fs::path& file) {
  // O_EXCL leaves an existing file untouched. The empty file made here is accepted by SQLite as a
  // new database.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
  // EEXIST: the file is there; any other failure shows itself in SQLite's open.
}

void restrict_database_files(const fs::path& file) noexcept {
  // The empty suffix is the database itself; "kd.db" also covers "kd.db-wal", "kd.db-shm" and
  // "kd.db-journal".
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path part = file;
    part += suffix;
    try {
      kit::restrict_to_owner(part);
    } catch (const fs::filesystem_error&) {
      // Not ours to change (another owner): SQLite's own checks decide whether it opens.
    }
  }
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const fs::path& file) {
  // SQLite opens a private temporary database for an empty path, so neither case has a named file
  // to restrict.
  const bool in_memory = file.empty() || file == ":memory:";
  if (!in_memory) {
    create_owner_only(file);
    restrict_database_files(file);
  }
  sqlite3* handle = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. Its message must be copied before the close,
    // which also accepts null.
    const int extended = handle != nullptr ? sqlite3_extended_errcode(handle) : rc;
    const std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    throw DatabaseError(message, rc & 0xff, extended);
  }
  auto connection = std::make_unique<Connection>(OpenKey{}, file, handle);
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  // Every pragma touches the file, so one that is not a database fails here.
  connection->execute("PRAGMA foreign_keys = ON;");
  // Answers with a row naming the mode in force; an in-memory database keeps its own mode without
  // an error.
  connection->query("PRAGMA journal_mode = WAL;");
  connection->execute("PRAGMA synchronous = NORMAL;");
  connection->commit();
  if (!in_memory) restrict_database_files(file);
  return connection;
}

void Connection::check_thread() const {
  if (std::this_thread::get_id() != owner_) {
    throw DatabaseError(
        "Die lokale Datenbank darf nur von dem Thread benutzt werden, der sie geöffnet hat.",
        SQLITE_MISUSE, SQLITE_MISUSE);
  }
}

void Connection::fail(int code) const { fail_with(handle_, code); }

Statement Connection::prepare(std::string_view sql) {
  check_thread();
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    fail(rc);
  }
  // Owned before the checks below, so their exceptions finalize it.
  Statement result(*this, statement);
  // One statement per call keeps bound parameters from meeting a second, unchecked statement.
  if (tail != nullptr) {
    // After "SELECT 1; " only a blank is left, which passes; "SELECT 1; SELECT 2" leaves " SELECT
    // 2" and is refused. A comment after the semicolon is refused as well.
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n' || rest.front() == '\t' ||
                             rest.front() == '\r' || rest.front() == ';')) {
      rest.remove_prefix(1);
    }
    if (!rest.empty()) {
      throw DatabaseError("Eine Abfrage darf nur eine Anweisung enthalten.", SQLITE_MISUSE,
                          SQLITE_MISUSE);
    }
  }
  // Text holding only blanks or comments compiles without an error but gives no statement.
  if (statement == nullptr) {
    throw DatabaseError("Die Abfrage ist leer.", SQLITE_MISUSE, SQLITE_MISUSE);
  }
  return result;
}

void Connection::execute(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  statement.bind(params);
  statement.run();
}

Rows Connection::query(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  statement.bind(params);
  return statement.all();
}

std::optional<Row> Connection::query_one(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  statement.bind(params);
  // Further rows are left unread; the statement is finalized on return, and the row holds copies
  // of the values.
  if (!statement.step()) return std::nullopt;
  return statement.row();
}

Json Connection::scalar(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  statement.bind(params);
  // Null can also be a stored NULL; use query_one() where the difference matters.
  if (!statement.step()) return Json(nullptr);
  return column_value(statement.statement_, 0);
}

void Connection::execute_script(std::string_view sql) {
  check_thread();
  const std::string script(sql);  // sqlite3_exec needs the terminating zero
  char* message = nullptr;
  // Stops at the first failing statement. Those before it stay in effect unless a surrounding
  // transaction is rolled back.
  const int rc = sqlite3_exec(handle_, script.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    const std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw DatabaseError(text, rc & 0xff, sqlite3_extended_errcode(handle_));
  }
}

bool Connection::in_transaction() const {
  check_thread();
  return sqlite3_get_autocommit(handle_) == 0;
}

void Connection::commit() {
  // Asks SQLite instead of keeping a flag, since some errors make it end the transaction by
  // itself.
  if (in_transaction()) execute("COMMIT");
}

void Connection::rollback() {
  if (in_transaction()) execute("ROLLBACK");
}

std::int64_t Connection::last_insert_rowid() const {
  check_thread();
  return sqlite3_last_insert_rowid(handle_);
}

std::int64_t Connection::changes() const {
  check_thread();
  // Leaves out changes made by triggers and keeps its value across a SELECT, so read it right
  // after the write.
  return sqlite3_changes64(handle_);
}

std::int64_t Connection::total_changes() const {
  check_thread();
  // Unlike changes(), this includes rows changed by triggers.
  return sqlite3_total_changes64(handle_);
}

// --- Taking over another database ----------------------------------------------------------------

namespace {

// Closes a handle that sqlite3_open_v2 gave, also after a failed open.
struct HandleCloser {
  void operator()(sqlite3* handle) const noexcept { sqlite3_close_v2(handle); }
};
using Handle = std::unique_ptr<sqlite3, HandleCloser>;

Handle open_handle(const fs::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // Takes ownership before the result is checked, so a failed open is closed as well.
  Handle handle(raw);
  if (rc != SQLITE_OK) fail_with(handle.get(), rc);
  sqlite3_extended_result_codes(handle.get(), 1);
  sqlite3_busy_timeout(handle.get(), kBusyTimeoutMs);
  return handle;
}

void backup_into(sqlite3* source, const fs::path& file) {
  Handle target = open_handle(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source, "main");
  // A failed init leaves its error on the target connection, not on the source.
  if (backup == nullptr) fail_with(target.get(), sqlite3_errcode(target.get()));
  // -1 copies all remaining pages in one call.
  const int stepped = sqlite3_backup_step(backup, -1);
  // Needed after a failed step too, since it releases the backup object. The step's error is
  // reported first, as the cause.
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) fail_with(nullptr, stepped);
  if (finished != SQLITE_OK) fail_with(target.get(), finished);
  // The copy's last commit was synced by SQLite (synchronous FULL on this connection).
  const int closed = sqlite3_close(target.release());
  if (closed != SQLITE_OK) fail_with(nullptr, closed);
}

}  // namespace

bool copy_database(const fs::path& source, const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  // Process id and counter keep parallel copies apart, as in "kd.db.takeover-4711-0". Staying
  // beside the target keeps the rename within one directory.
  temp += ".takeover-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  kit::FileSystem& file_system = kit::real_file_system();
  auto remove_temp = [&] {
    // The error_code form ignores failures, so cleanup does not replace the exception being passed
    // on.
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      fs::path part = temp;
      part += suffix;
      fs::remove(part, ignored);
    }
  };
  try {
    // Read-only: SQLite reads the write-ahead log without ever checkpointing it into `source`.
    const Handle from = open_handle(source, SQLITE_OPEN_READONLY);
    backup_into(from.get(), temp);
    // The name is claimed only after the copy is complete and closed, so nobody finds a
    // half-written target.
    if (!file_system.rename_no_replace(temp, target)) {
      remove_temp();
      return false;
    }
    // Makes the new name itself survive a power loss. If this throws, the target is already in
    // place and stays there.
    file_system.fsync_directory(target.parent_path());
  } catch (...) {
    remove_temp();
    throw;
  }
  return true;
}

// --- Transaction -------------------------------------------------------------------------------

Transaction::Transaction(Connection& connection)
    : connection_(connection), nested_(connection.in_transaction()) {
  if (nested_) {
    savepoint_ = next_savepoint_name();
    connection_.execute("SAVEPOINT " + savepoint_);
  } else {
    // Taking the write lock up front lets the busy wait apply instead of failing on upgrade.
    connection_.execute("BEGIN IMMEDIATE");
  }
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      if (nested_) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it,
        // and the outer transaction goes on.
        connection_.execute("ROLLBACK TO " + savepoint_);
        connection_.execute("RELEASE " + savepoint_);
      } else {
        connection_.rollback();
      }
    } catch (...) {
      // Nothing may leave a destructor; SQLite rolls back itself when the connection closes.
    }
  }
}

void Transaction::commit() {
  if (done_) return;
  if (nested_) {
    // Only merges the changes into the outer transaction, whose rollback would still undo them.
    connection_.execute("RELEASE " + savepoint_);
  } else {
    connection_.execute("COMMIT");
  }
  // Set only after success: if COMMIT throws, for example on a busy database, the destructor still
  // rolls back.
  done_ = true;
}

}  // namespace kd::core::database
