#pragma once

// The association's eight local roles, twenty-six permissions and the grants between them. The
// seeders only add what is missing and never change or remove a row, so edits made later in the
// role editor survive while removed seeded rows and grants come back at the next start.

#include <array>
#include <string_view>
#include <vector>

#include "core/database/connection.hpp"

namespace kd::core::database {

struct SeedRole {
  std::string_view name;
  std::string_view description;
  std::string_view icon;
  std::string_view color;
};

struct SeedPermission {
  std::string_view permission_key;
  std::string_view display_name;
  std::string_view description;
  std::string_view category;
};

// A grant entry: a permission key, "area.*" for every key that starts with "area.", or "*".
struct SeedGrant {
  std::string_view role;
  std::vector<std::string_view> entries;
};

extern const std::array<SeedRole, 8> ROLES;
extern const std::array<SeedPermission, 26> PERMISSIONS;
extern const std::array<SeedGrant, 8> ROLE_PERMISSIONS;

// Each seeder commits its own rows before it returns; a database error ends it with nothing of
// its own left behind.
class RoleSeeder final {
 public:
  RoleSeeder() = delete;
  static void seed(Connection& connection);
};

class PermissionSeeder final {
 public:
  PermissionSeeder() = delete;
  static void seed(Connection& connection);
};

class RolePermissionSeeder final {
 public:
  RolePermissionSeeder() = delete;
  static void seed(Connection& connection);
};

}  // namespace kd::core::database
