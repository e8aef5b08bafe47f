#pragma once

// A thin RAII layer over one SQLite connection: prepared statements with bound parameters only,
// rows as JSON objects keyed by column name, and transactions that roll back unless committed.
//
// A connection belongs to the thread that opened it (in the studio the GUI thread). Every call
// from another thread is refused with a DatabaseError before it reaches SQLite.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/json.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kd::core::database {

// One row: every column of the result, by name. INTEGER -> integer, REAL -> float, TEXT -> text,
// NULL -> null, BLOB -> binary.
using Row = kit::Json;
using Rows = std::vector<Row>;

// Values bound to the "?" placeholders, in order: null, booleans (as 0/1), integers, floats,
// texts and binaries. Arrays and objects are refused.
using Params = std::vector<kit::Json>;

// SQLite's own message in what(), with its result codes beside it.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, int code = 1, int extended_code = 1)
      : std::runtime_error(message), code_(code), extended_code_(extended_code) {}

  int code() const noexcept { return code_; }
  int extended_code() const noexcept { return extended_code_; }

 private:
  int code_;
  int extended_code_;
};

class Connection;

// One prepared statement (the "cursor" of an operation): bind, step, read, all on one object.
class Statement final {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  void bind(const Params& params);
  // Advances to the next row; false when the statement is done.
  bool step();
  // The current row after a step() that returned true.
  Row row() const;
  // Runs to the end, reading nothing.
  void run();
  Rows all();

 private:
  friend class Connection;
  Statement(Connection& connection, sqlite3_stmt* statement);

  Connection* connection_;
  sqlite3_stmt* statement_;
};

class Connection final {
 public:
  // Opens (and creates) the file, then applies the connection settings: foreign keys on, the
  // write-ahead journal, synchronous NORMAL and a 5 s wait on another process's lock. A file that
  // is not a database fails here, not at the first query.
  static std::unique_ptr<Connection> open(const std::filesystem::path& file);

 private:
  struct OpenKey {
    explicit OpenKey() = default;
  };

 public:
  // Only open() can name the key.
  Connection(OpenKey, std::filesystem::path path, sqlite3* handle);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  const std::filesystem::path& path() const { return path_; }

  Statement prepare(std::string_view sql);
  void execute(std::string_view sql, const Params& params = {});
  Rows query(std::string_view sql, const Params& params = {});
  std::optional<Row> query_one(std::string_view sql, const Params& params = {});
  // The first column of the first row (null when there is no row).
  kit::Json scalar(std::string_view sql, const Params& params = {});

  // Runs a script of one or more statements, without parameters. Only for the program's own
  // migration files, never for text that comes from outside.
  void execute_script(std::string_view sql);

  // Whether a transaction is open (SQLite is out of autocommit mode).
  bool in_transaction() const;
  // Commit or roll back the open transaction; nothing when none is open.
  void commit();
  void rollback();

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Rows changed since the connection was opened.
  std::int64_t total_changes() const;

  // Throws DatabaseError when called from a thread other than the one that opened it.
  void check_thread() const;
  [[noreturn]] void fail(int code) const;

 private:
  std::filesystem::path path_;
  sqlite3* handle_;
  std::thread::id owner_;
};

// Takes over the database `source` into the new file `target`: its committed contents, also what
// still lies in a write-ahead log that was never checkpointed, read through SQLite's online backup
// on a read-only connection, so `source` itself is never written. The copy is made under a
// temporary name beside `target` and moved into place only when nothing exists there; returns
// false (and leaves `target` alone) when something does.
bool copy_database(const std::filesystem::path& source, const std::filesystem::path& target);

// Groups the statements of one operation: committed by commit(), rolled back when it goes out of
// scope without it (an exception on the way). Opened inside another transaction it becomes a
// savepoint of that one, so nested operations still undo only their own part.
class Transaction final {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();

 private:
  Connection& connection_;
  bool nested_;
  std::string savepoint_;
  bool done_ = false;
};

}  // namespace kd::core::database
