#pragma once

// The local roles as the role page uses them. GUI thread only: it works on the local database.

#include <cstdint>

#include "core/database/connection.hpp"
#include "kit/json.hpp"

namespace kd::studio::views::roles {

// Whether a role row is a system role (its is_system flag set).
bool is_system_role(const core::database::Row& role);

class RoleController final {
 public:
  // Every role, ordered by name; kept for the counts.
  const core::database::Rows& load();
  // From a record of name, description, icon and color; returns the new role's id. Never a
  // system role.
  std::int64_t create(const kit::Json& record);
  bool update(std::int64_t role_id, const kit::Json& record);
  // The operation named delete: true when a row went (system roles never go).
  bool remove(std::int64_t role_id);

  const core::database::Rows& roles() const { return roles_; }
  std::int64_t total_roles() const;
  std::int64_t system_roles() const;
  std::int64_t custom_roles() const;

 private:
  core::database::Rows roles_;
};

}  // namespace kd::studio::views::roles
