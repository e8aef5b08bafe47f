#pragma once

// The roles table: the local role vocabulary.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/database/base_repository.hpp"

namespace kd::core::database {

class RoleRepository final : public BaseRepository {
 public:
  // Ascending by name.
  Rows get_all() const;
  std::optional<Row> get_by_id(std::int64_t role_id) const;
  std::optional<Row> get_by_name(std::string_view name) const;
  // A role that is not a system role, created_at now (local time); returns the new id.
  std::int64_t create(std::string_view name, std::string_view description, std::string_view icon,
                      std::string_view color) const;
  // Sets the four columns and updated_at (UTC).
  void update(std::int64_t role_id, std::string_view name, std::string_view description,
              std::string_view icon, std::string_view color) const;
  // Deletes the row (the operation named delete) unless it is a system role; whether a row went.
  bool remove(std::int64_t role_id) const;
};

}  // namespace kd::core::database
