#pragma once

// The local permission catalogue as the permission and role pages show it. GUI thread only: it
// reads the local database.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/database/connection.hpp"

namespace kd::studio::views::permissions {

// One category of the catalogue with its permissions in catalogue order.
using Category = std::pair<std::string, core::database::Rows>;

// The permissions grouped by `category`, the categories in ascending order of their names, each
// keeping the order of `permissions` inside.
std::vector<Category> categories_of(const core::database::Rows& permissions);

class PermissionController final {
 public:
  // Every permission, by category and then display name; kept for the counts.
  const core::database::Rows& load();

  const core::database::Rows& permissions() const { return permissions_; }
  std::vector<Category> categories() const { return categories_of(permissions_); }
  std::int64_t total_permissions() const;
  std::int64_t total_categories() const;
  // Permissions whose is_system flag is set, and the others.
  std::int64_t system_permissions() const;
  std::int64_t custom_permissions() const;

 private:
  core::database::Rows permissions_;
};

}  // namespace kd::studio::views::permissions
