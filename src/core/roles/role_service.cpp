/*
 * Passes reads and writes of local roles to one shared repository object. Lookups return an empty
 * optional where the repository finds no row, so callers must test before use.
 */
#include "core/roles/role_service.hpp"

namespace kd::core::roles {

const database::RoleRepository RoleService::repository_{};

database::Rows RoleService::get_all() { return repository_.get_all(); }

std::optional<database::Row> RoleService::get(std::int64_t role_id) {
  return repository_.get_by_id(role_id);
}

std::optional<database::Row> RoleService::get_by_name(std::string_view name) {
  return repository_.get_by_name(name);
}

std::int64_t RoleService::create(std::string_view name, std::string_view description,
                                 std::string_view icon, std::string_view color) {
  return repository_.create(name, description, icon, color);
}

// True means only that the repository call returned; remove, by contrast, passes on the
// repository's own answer.
bool RoleService::update(std::int64_t role_id, std::string_view name, std::string_view description,
                         std::string_view icon, std::string_view color) {
  repository_.update(role_id, name, description, icon, color);
  return true;
}

bool RoleService::remove(std::int64_t role_id) { return repository_.remove(role_id); }

}  // namespace kd::core::roles
