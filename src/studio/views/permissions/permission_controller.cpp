/*
 * Reads the permission rows on load() and answers the grouping and the counts from that copy,
 * without asking the database again. The helpers that read a row accept missing or oddly typed
 * fields, so one incomplete row does not stop the page.
 */
#include "studio/views/permissions/permission_controller.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/permissions/permission_service.hpp"

namespace kd::studio::views::permissions {

namespace {

// A missing or non-text category becomes the empty name, and such rows form one group that sorts
// first.
std::string category_of(const core::database::Row& permission) {
  const auto found = permission.find("category");
  return found != permission.end() && found->is_string() ? found->get<std::string>()
                                                         : std::string();
}

// The flag may be a boolean or a number: true and 1 count; 0, text and a missing flag do not.
bool is_system(const core::database::Row& permission) {
  const auto found = permission.find("is_system");
  if (found == permission.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  return found->is_number() && found->get<double>() != 0.0;
}

}  // namespace

std::vector<Category> categories_of(const core::database::Rows& permissions) {
  std::map<std::string, core::database::Rows> grouped;
  for (const core::database::Row& permission : permissions) {
    grouped[category_of(permission)].push_back(permission);
  }
  std::vector<Category> categories;
  categories.reserve(grouped.size());
  for (auto& [name, rows] : grouped) categories.emplace_back(name, std::move(rows));
  return categories;
}

const core::database::Rows& PermissionController::load() {
  // If get_all throws, the assignment is not reached and the earlier rows stay.
  permissions_ = core::permissions::PermissionService::get_all();
  return permissions_;
}

std::int64_t PermissionController::total_permissions() const {
  return static_cast<std::int64_t>(permissions_.size());
}

std::int64_t PermissionController::total_categories() const {
  std::set<std::string> names;
  for (const core::database::Row& permission : permissions_) names.insert(category_of(permission));
  return static_cast<std::int64_t>(names.size());
}

std::int64_t PermissionController::system_permissions() const {
  return std::count_if(permissions_.begin(), permissions_.end(), is_system);
}

std::int64_t PermissionController::custom_permissions() const {
  // Rows without the flag land here too: 12 rows with 9 flags set give 3.
  return total_permissions() - system_permissions();
}

}  // namespace kd::studio::views::permissions
