/*
 * Keeps the permission object on disk and answers questions about single categories. A change runs
 * as one cycle: load_permissions parses the file, list_in hands out a reference into that object,
 * the list is altered in place, and save_permissions writes the whole object back, so other keys
 * survive. Reads start with the same load and end in roles_in, which returns a copy. Nothing is
 * cached between calls.
 */
#include "bot/permissions/config.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "records/common/document_file.hpp"

namespace kd::bot::permissions {

namespace {

kit::Json default_permissions() {
  return {{ADMIN_ROLES, kit::Json::array()},
          {MODERATOR_ROLES, kit::Json::array()},
          {TEAM_ROLES, kit::Json::array()}};
}

bool is_role_id(const kit::Json& entry) {
  // Both integer kinds count, so 42 passes however it is stored, while -5, 4.0 and "42" do not.
  return entry.is_number_unsigned() ||
         (entry.is_number_integer() && entry.get<std::int64_t>() >= 0);
}

bool names(const kit::Json& entry, discord::Snowflake role_id) {
  // The type test runs first, so an entry of another type never reaches the conversion and simply
  // does not match.
  return is_role_id(entry) && entry.get<discord::Snowflake>() == role_id;
}

[[noreturn]] void not_a_list(const std::string& key) {
  throw kit::ValueError("Der Eintrag " + key + " in " + std::string(PermissionFile::FILE_NAME) +
                        " ist keine Liste.");
}

// The list under `category`, created empty when absent.
kit::Json& list_in(kit::Json& permissions, std::string_view category) {
  const std::string key(category);
  // The new list exists only in the caller's object until that is saved. The returned reference
  // points into the same object, which must outlive it.
  if (!permissions.contains(key)) permissions[key] = kit::Json::array();
  kit::Json& list = permissions[key];
  if (!list.is_array()) not_a_list(key);
  return list;
}

}  // namespace

std::vector<discord::Snowflake> listed_role_ids(const kit::Json& roles) {
  std::vector<discord::Snowflake> ids;
  // Unlike roles_in, a value that is no list gives no ids here instead of an error.
  if (!roles.is_array()) return ids;
  for (const auto& entry : roles) {
    if (is_role_id(entry)) ids.push_back(entry.get<discord::Snowflake>());
  }
  return ids;
}

kit::Json roles_in(const kit::Json& permissions, std::string_view category) {
  const std::string key(category);
  // A const object cannot gain the key, so absence has to be answered before the lookup.
  if (!permissions.contains(key)) return kit::Json::array();
  const kit::Json& list = permissions[key];
  if (!list.is_array()) not_a_list(key);
  return list;
}

// Only the address of the file system is kept, so it must outlive this object and its copies.
PermissionFile::PermissionFile(std::filesystem::path path, kit::FileSystem& file_system)
    : path_(std::move(path)), file_system_(&file_system) {}

PermissionFile PermissionFile::standard() {
  return PermissionFile(core::KDPaths::user_file(
      std::string(FILE_NAME), core::KDPaths::program() / "data" / std::string(FILE_NAME)));
}

kit::Json PermissionFile::load_permissions() const {
  const std::optional<std::string> text = kit::read_text_file(*file_system_, path_);
  // Only an absent text brings in the defaults; a file that fails to parse throws further down and
  // is not overwritten.
  if (!text) {
    kit::Json fresh = default_permissions();
    save_permissions(fresh);
    return fresh;
  }
  std::optional<kit::Json> permissions = kit::parse_json(*text);
  if (!permissions) {
    throw kit::ValueError("Die Datei " + std::string(FILE_NAME) + " ist kein gültiges JSON.");
  }
  if (!permissions->is_object()) {
    throw kit::ValueError("Die Datei " + std::string(FILE_NAME) + " enthält kein JSON-Objekt.");
  }
  return std::move(*permissions);
}

void PermissionFile::save_permissions(const kit::Json& permissions) const {
  // Runs before the write, so an exception from it leaves the stored file as it was.
  records::common::check_nesting(permissions);
  kit::AtomicWriteOptions options;
  options.create_parent_directories = true;
  kit::atomic_write(*file_system_, path_, kit::dump_pretty(permissions, 4, false), options);
}

kit::Json PermissionFile::get_roles(std::string_view category) const {
  return roles_in(load_permissions(), category);
}

void PermissionFile::set_roles(std::string_view category,
                               const std::vector<discord::Snowflake>& role_ids) const {
  kit::Json permissions = load_permissions();
  kit::Json& list = list_in(permissions, category);
  // The assignment goes through the reference and so changes the loaded object itself. The ids are
  // then stored as given, in their order and with duplicates.
  list = kit::Json::array();
  for (const discord::Snowflake id : role_ids) list.push_back(id);
  save_permissions(permissions);
}

bool PermissionFile::add_role(std::string_view category, discord::Snowflake role_id) const {
  kit::Json permissions = load_permissions();
  kit::Json& list = list_in(permissions, category);
  // With [5, "7"] stored, adding 5 changes nothing, while adding 7 appends it, because the text
  // does not match.
  if (std::any_of(list.begin(), list.end(),
                  [role_id](const kit::Json& entry) { return names(entry, role_id); })) {
    return false;
  }
  list.push_back(role_id);
  save_permissions(permissions);
  return true;
}

bool PermissionFile::remove_role(std::string_view category, discord::Snowflake role_id) const {
  kit::Json permissions = load_permissions();
  kit::Json& list = list_in(permissions, category);
  const auto it = std::find_if(list.begin(), list.end(),
                               [role_id](const kit::Json& entry) { return names(entry, role_id); });
  // Leaving here also discards an empty list that list_in may just have added.
  if (it == list.end()) return false;
  list.erase(it);
  save_permissions(permissions);
  return true;
}

}  // namespace kd::bot::permissions
