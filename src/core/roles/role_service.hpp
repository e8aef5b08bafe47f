#pragma once

// The role editor's and member editor's access to the local roles. GUI thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/database/role_repository.hpp"

namespace kd::core::roles {

class RoleService final {
 public:
  RoleService() = delete;

  // Ascending by name.
  static database::Rows get_all();
  static std::optional<database::Row> get(std::int64_t role_id);
  static std::optional<database::Row> get_by_name(std::string_view name);
  // Never a system role; returns the new id.
  static std::int64_t create(std::string_view name, std::string_view description,
                             std::string_view icon, std::string_view color);
  static bool update(std::int64_t role_id, std::string_view name, std::string_view description,
                     std::string_view icon, std::string_view color);
  // The operation named delete: false for a system role or an unknown id.
  static bool remove(std::int64_t role_id);

 private:
  static const database::RoleRepository repository_;
};

}  // namespace kd::core::roles
