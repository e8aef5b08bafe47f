/*
 * Read-only queries on the permissions table; nothing here starts a transaction.
 */
#include "core/database/permission_repository.hpp"

#include <string>

namespace kd::core::database {

// The id settles ties, so equal names keep a stable order.
Rows PermissionRepository::get_all() const {
  return connection().query("SELECT * FROM permissions ORDER BY category, display_name, id");
}

std::optional<Row> PermissionRepository::get_by_key(std::string_view permission_key) const {
  return connection().query_one("SELECT * FROM permissions WHERE permission_key = ?",
                                {std::string(permission_key)});
}

// The category must match exactly; an unknown one gives an empty result rather than an error.
Rows PermissionRepository::get_by_category(std::string_view category) const {
  return connection().query(
      "SELECT * FROM permissions WHERE category = ? ORDER BY display_name, id",
      {std::string(category)});
}

}  // namespace kd::core::database
