/*
 * Maintains the links between members and roles and resolves them into role ids, role rows or
 * permission keys. Writes run in their own transaction and stamp new links in UTC; assign() and
 * revoke() merely forward to assign_role() and remove_role(). The readers query the tables on each
 * call, so a changed link shows in the next read.
 */
#include "core/database/member_role_repository.hpp"

#include <string>

#include "core/database/timestamps.hpp"

namespace kd::core::database {

using kit::Json;

// Assigning a role twice keeps the first link with its created_at and created_by. SQLite accepts
// this conflict clause only if a unique index or primary key covers (member_id, role_id). Without
// created_by the column becomes NULL.
void MemberRoleRepository::assign_role(std::int64_t member_id, std::int64_t role_id,
                                       std::optional<std::int64_t> created_by) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute(
      "INSERT INTO member_roles (member_id, role_id, created_at, created_by) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (member_id, role_id) DO NOTHING",
      {member_id, role_id, utc_timestamp(), created_by ? Json(*created_by) : Json(nullptr)});
  transaction.commit();
}

// Removing a link that does not exist deletes nothing and raises no error.
void MemberRoleRepository::remove_role(std::int64_t member_id, std::int64_t role_id) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("DELETE FROM member_roles WHERE member_id = ? AND role_id = ?", {member_id, role_id});
  transaction.commit();
}

void MemberRoleRepository::assign(std::int64_t member_id, std::int64_t role_id) const {
  assign_role(member_id, role_id);
}

void MemberRoleRepository::revoke(std::int64_t member_id, std::int64_t role_id) const {
  remove_role(member_id, role_id);
}

IdSet MemberRoleRepository::get_roles(std::int64_t member_id) const {
  IdSet ids;
  for (const Row& row :
       connection().query("SELECT role_id FROM member_roles WHERE member_id = ?", {member_id})) {
    ids.insert(row["role_id"].get<std::int64_t>());
  }
  return ids;
}

// The inner join skips a link whose role row is missing, whereas get_roles() would still return
// its id.
Rows MemberRoleRepository::get_roles_for_member(std::int64_t member_id) const {
  return connection().query(
      "SELECT r.* FROM roles r JOIN member_roles mr ON mr.role_id = r.id "
      "WHERE mr.member_id = ? ORDER BY r.name",
      {member_id});
}

// Follows member to roles to grants to permissions. A key granted by two of the member's roles
// comes back once, thanks to DISTINCT.
PermissionSet MemberRoleRepository::get_permissions_for_member(std::int64_t member_id) const {
  PermissionSet keys;
  for (const Row& row :
       connection().query("SELECT DISTINCT p.permission_key FROM member_roles mr "
                          "JOIN role_permissions rp ON rp.role_id = mr.role_id "
                          "JOIN permissions p ON p.id = rp.permission_id WHERE mr.member_id = ?",
                          {member_id})) {
    keys.insert(row["permission_key"].get<std::string>());
  }
  return keys;
}

// Links that stay are rewritten too: going from roles 1 and 2 to 2 and 3 deletes both rows and
// inserts two, so role 2 gets a new created_at and loses its created_by. An empty list just
// removes all links.
void MemberRoleRepository::replace_roles(std::int64_t member_id,
                                         const std::vector<std::int64_t>& role_ids) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("DELETE FROM member_roles WHERE member_id = ?", {member_id});
  // Taken once, so all links of one replacement carry the same time.
  const std::string now = utc_timestamp();
  // Prepared once and bound anew for each role.
  Statement insert = db.prepare(
      "INSERT INTO member_roles (member_id, role_id, created_at, created_by) "
      "VALUES (?, ?, ?, NULL)");
  for (const std::int64_t role_id : role_ids) {
    insert.bind({member_id, role_id, now});
    insert.run();
  }
  transaction.commit();
}

// DISTINCT counts a member once even when linked to two roles of the same name.
std::int64_t MemberRoleRepository::count_members_with_role(std::string_view role_name) const {
  const Json count = connection().scalar(
      "SELECT COUNT(DISTINCT mr.member_id) FROM member_roles mr "
      "JOIN roles r ON r.id = mr.role_id WHERE r.name = ?",
      {std::string(role_name)});
  return count.is_number_integer() ? count.get<std::int64_t>() : 0;
}

}  // namespace kd::core::database
