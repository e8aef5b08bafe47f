/*
 * Maintains the links between roles and permissions and reads them back as ids or as permission
 * keys. Each write runs in its own transaction on the shared connection and commits last. New
 * links are stamped in local time.
 */
#include "core/database/role_permission_repository.hpp"

#include <string>

#include "core/database/timestamps.hpp"

namespace kd::core::database {

// Reads the link table alone, so it returns ids without checking that the permissions exist.
IdSet RolePermissionRepository::get_permissions(std::int64_t role_id) const {
  IdSet ids;
  for (const Row& row : connection().query(
           "SELECT permission_id FROM role_permissions WHERE role_id = ?", {role_id})) {
    ids.insert(row["permission_id"].get<std::int64_t>());
  }
  return ids;
}

// A repeated grant keeps the existing row and its created_at. The conflict clause needs a unique
// index or primary key over (role_id, permission_id).
void RolePermissionRepository::assign(std::int64_t role_id, std::int64_t permission_id) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute(
      "INSERT INTO role_permissions (role_id, permission_id, created_at) VALUES (?, ?, ?) "
      "ON CONFLICT (role_id, permission_id) DO NOTHING",
      {role_id, permission_id, local_timestamp()});
  transaction.commit();
}

void RolePermissionRepository::revoke(std::int64_t role_id, std::int64_t permission_id) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("DELETE FROM role_permissions WHERE role_id = ? AND permission_id = ?",
             {role_id, permission_id});
  transaction.commit();
}

// Deletes first, then inserts the full list, so links that stay also get a new created_at:
// replacing 4 and 5 by 5 and 6 writes 5 again. An empty list leaves the role without permissions.
void RolePermissionRepository::replace_permissions(
    std::int64_t role_id, const std::vector<std::int64_t>& permission_ids) const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("DELETE FROM role_permissions WHERE role_id = ?", {role_id});
  // One time for the whole replacement, taken before the loop.
  const std::string now = local_timestamp();
  Statement insert = db.prepare(
      "INSERT INTO role_permissions (role_id, permission_id, created_at) VALUES (?, ?, ?)");
  for (const std::int64_t permission_id : permission_ids) {
    insert.bind({role_id, permission_id, now});
    insert.run();
  }
  transaction.commit();
}

// The join turns ids into keys and leaves out a link whose permission row is missing, so the
// result can be smaller than that of get_permissions().
PermissionSet RolePermissionRepository::get_permission_keys(std::int64_t role_id) const {
  PermissionSet keys;
  for (const Row& row :
       connection().query("SELECT p.permission_key FROM role_permissions rp "
                          "JOIN permissions p ON p.id = rp.permission_id WHERE rp.role_id = ?",
                          {role_id})) {
    keys.insert(row["permission_key"].get<std::string>());
  }
  return keys;
}

}  // namespace kd::core::database
