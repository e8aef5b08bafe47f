/*
 * Passes role records on to RoleService and keeps the list of the last load() for the counts.
 * Creating, updating or removing a role does not touch that list, so the counts follow a change
 * only after another load().
 */
#include "studio/views/roles/role_controller.hpp"

#include <algorithm>
#include <string>

#include "core/roles/role_service.hpp"

namespace kd::studio::views::roles {

namespace {

// A missing key or a value that is not text gives an empty string instead of an exception.
std::string text_of(const kit::Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Accepts the flag as a boolean or a number: 1 gives true, 0 gives false. A missing flag, null or
// text counts as not set.
bool is_system_role(const core::database::Row& role) {
  const auto found = role.find("is_system");
  if (found == role.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  return found->is_number() && found->get<double>() != 0.0;
}

const core::database::Rows& RoleController::load() {
  roles_ = core::roles::RoleService::get_all();
  return roles_;
}

std::int64_t RoleController::create(const kit::Json& record) {
  return core::roles::RoleService::create(text_of(record, "name"), text_of(record, "description"),
                                          text_of(record, "icon"), text_of(record, "color"));
}

// A field absent from the record is passed on as empty text, not left out, so callers supply all
// four.
bool RoleController::update(std::int64_t role_id, const kit::Json& record) {
  return core::roles::RoleService::update(role_id, text_of(record, "name"),
                                          text_of(record, "description"), text_of(record, "icon"),
                                          text_of(record, "color"));
}

bool RoleController::remove(std::int64_t role_id) {
  return core::roles::RoleService::remove(role_id);
}

std::int64_t RoleController::total_roles() const {
  return static_cast<std::int64_t>(roles_.size());
}

std::int64_t RoleController::system_roles() const {
  return std::count_if(roles_.begin(), roles_.end(), is_system_role);
}

std::int64_t RoleController::custom_roles() const { return total_roles() - system_roles(); }

}  // namespace kd::studio::views::roles
