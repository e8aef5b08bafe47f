#pragma once

// The permissions table: the local permission catalogue.

#include <optional>
#include <string_view>

#include "core/database/base_repository.hpp"

namespace kd::core::database {

class PermissionRepository final : public BaseRepository {
 public:
  // Ascending by category, then display_name.
  Rows get_all() const;
  std::optional<Row> get_by_key(std::string_view permission_key) const;
  // Ascending by display_name.
  Rows get_by_category(std::string_view category) const;
};

}  // namespace kd::core::database
