/*
 * Reads and writes single member rows through the shared connection. Lookups return an empty
 * optional when no row matches, and each write runs in its own transaction that commits last, so
 * an exception on the way skips the commit. The password hash is stored exactly as the caller
 * passes it; no hashing happens here.
 */
#include "core/database/member_repository.hpp"

#include "core/database/timestamps.hpp"

namespace kd::core::database {

namespace {
// A string_view does not convert to std::string implicitly, so the values to bind are copied
// explicitly.
std::string text(std::string_view value) { return std::string(value); }
}  // namespace

// Selects a constant, since only the presence of a row matters.
bool MemberRepository::exists(std::string_view username) const {
  return connection()
      .query_one("SELECT 1 FROM members WHERE username = ? LIMIT 1", {text(username)})
      .has_value();
}

std::optional<Row> MemberRepository::get_by_username(std::string_view username) const {
  return connection().query_one("SELECT * FROM members WHERE username = ?", {text(username)});
}

std::optional<Row> MemberRepository::get_by_id(std::int64_t member_id) const {
  return connection().query_one("SELECT * FROM members WHERE id = ?", {member_id});
}

// The id breaks ties, so members with the same display name keep a stable order.
Rows MemberRepository::get_all() const {
  return connection().query("SELECT * FROM members ORDER BY display_name, id");
}

std::int64_t MemberRepository::create(std::string_view username, std::string_view display_name,
                                      std::string_view email,
                                      std::string_view password_hash) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute(
      "INSERT INTO members (username, display_name, email, password_hash, created_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {text(username), text(display_name), text(email), text(password_hash), local_timestamp()});
  // Read right after the insert, because a later insert on this connection would change the value.
  const std::int64_t id = db.last_insert_rowid();
  transaction.commit();
  return id;
}

// Leaves password_hash, created_at and last_login alone. An unknown id matches no row and is not
// reported to the caller.
void MemberRepository::update(std::int64_t member_id, std::string_view username,
                              std::string_view display_name, std::string_view email) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("UPDATE members SET username = ?, display_name = ?, email = ? WHERE id = ?",
             {text(username), text(display_name), text(email), member_id});
  transaction.commit();
}

void MemberRepository::update_last_login(std::int64_t member_id) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("UPDATE members SET last_login = ? WHERE id = ?", {local_timestamp(), member_id});
  transaction.commit();
}

bool MemberRepository::remove(std::int64_t member_id) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("DELETE FROM members WHERE id = ?", {member_id});
  // changes() counts the rows of the latest data-changing statement, so it is read before anything
  // else is written. An unknown id gives 0 and therefore false.
  const bool deleted = db.changes() > 0;
  transaction.commit();
  return deleted;
}

std::optional<Row> MemberRepository::get_by_email(std::string_view email) const {
  return connection().query_one(
      "SELECT * FROM members WHERE lower(email) = lower(?) ORDER BY id LIMIT 1", {text(email)});
}

}  // namespace kd::core::database
