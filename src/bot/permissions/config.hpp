#pragma once

// The permission file: the role ids that make a member admin, moderator or team, by category. It
// is read whole on every call and replaced whole (through a temporary sibling) on every change, so
// a crash never leaves a torn file that would refuse every level test.

#include <filesystem>
#include <string_view>
#include <vector>

#include "discord/models.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::bot::permissions {

// The categories, as the file names them.
inline constexpr std::string_view ADMIN_ROLES = "admin_roles";
inline constexpr std::string_view MODERATOR_ROLES = "moderator_roles";
inline constexpr std::string_view TEAM_ROLES = "team_roles";

// The entries of a role list that are role ids: JSON integers. An id written as text never counts.
std::vector<discord::Snowflake> listed_role_ids(const kit::Json& roles);

// The category's list in a permission object: an empty one when the key is absent; ValueError
// when it is no list.
kit::Json roles_in(const kit::Json& permissions, std::string_view category);

class PermissionFile final {
 public:
  static constexpr std::string_view FILE_NAME = "permissions.json";

  explicit PermissionFile(std::filesystem::path path,
                          kit::FileSystem& file_system = kit::real_file_system());
  // permissions.json in the per-user data folder, first copied there from the folder data of the
  // program folder when only that one exists.
  static PermissionFile standard();

  const std::filesystem::path& path() const { return path_; }

  // The file's object; a missing file is first written with the three empty lists. A file that is
  // no JSON, or no JSON object, fails with ValueError.
  kit::Json load_permissions() const;
  // Four-space indentation, non-ASCII kept, no final line break.
  void save_permissions(const kit::Json& permissions) const;

  // The list of the category as stored (an empty one when the key is absent); ValueError when it
  // is no list.
  kit::Json get_roles(std::string_view category) const;
  void set_roles(std::string_view category, const std::vector<discord::Snowflake>& role_ids) const;
  // Appends the id unless it is listed; only a change writes the file. True when it changed.
  bool add_role(std::string_view category, discord::Snowflake role_id) const;
  // Takes out the first occurrence of the id; only a change writes the file. True when it changed.
  bool remove_role(std::string_view category, discord::Snowflake role_id) const;

 private:
  std::filesystem::path path_;
  kit::FileSystem* file_system_;
};

}  // namespace kd::bot::permissions
