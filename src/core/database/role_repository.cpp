/*
 * Reads and writes role rows, with each write in its own transaction that commits last. The
 * is_system flag separates built-in roles from created ones: create() always writes 0, update()
 * does not look at the flag, and remove() deletes only rows where it is 0.
 */
#include "core/database/role_repository.hpp"

#include <string>

#include "core/database/timestamps.hpp"

namespace kd::core::database {

namespace {
std::string text(std::string_view value) { return std::string(value); }
}  // namespace

Rows RoleRepository::get_all() const {
  return connection().query("SELECT * FROM roles ORDER BY name, id");
}

std::optional<Row> RoleRepository::get_by_id(std::int64_t role_id) const {
  return connection().query_one("SELECT * FROM roles WHERE id = ?", {role_id});
}

std::optional<Row> RoleRepository::get_by_name(std::string_view name) const {
  return connection().query_one("SELECT * FROM roles WHERE name = ?", {text(name)});
}

// Since is_system is 0, a role made here can later be deleted by remove().
std::int64_t RoleRepository::create(std::string_view name, std::string_view description,
                                    std::string_view icon, std::string_view color) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute(
      "INSERT INTO roles (name, description, icon, color, is_system, created_at) "
      "VALUES (?, ?, ?, ?, 0, ?)",
      {text(name), text(description), text(icon), text(color), local_timestamp()});
  // Has to follow the insert directly; another insert on the connection would replace the value.
  const std::int64_t id = db.last_insert_rowid();
  transaction.commit();
  return id;
}

// Overwrites all four texts, so a caller changing one must pass the current values of the others.
// An unknown id changes nothing and is not reported.
void RoleRepository::update(std::int64_t role_id, std::string_view name,
                            std::string_view description, std::string_view icon,
                            std::string_view color) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute(
      "UPDATE roles SET name = ?, description = ?, icon = ?, color = ?, updated_at = ? "
      "WHERE id = ?",
      {text(name), text(description), text(icon), text(color), utc_timestamp(), role_id});
  transaction.commit();
}

// The flag is tested inside the DELETE, so no separate lookup is needed. False can mean either an
// unknown id or a system role.
bool RoleRepository::remove(std::int64_t role_id) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("DELETE FROM roles WHERE id = ? AND is_system = 0", {role_id});
  const bool deleted = db.changes() > 0;
  transaction.commit();
  return deleted;
}

}  // namespace kd::core::database
