#pragma once

// The four levels of the bot's administration, strongest first: admin, moderator, team, member.
// They nest: an admin is also a moderator, a moderator also team. Discord's administrator
// permission makes an admin without any entry; the role lists of the permission file do the rest,
// read at every test, so a change applies to the next test without a restart.

#include <string>
#include <string_view>

#include "bot/permissions/config.hpp"
#include "discord/models.hpp"
#include "kit/json.hpp"

namespace kd::bot::permissions {

class PermissionManager final {
 public:
  // On the standard permission file.
  PermissionManager();
  explicit PermissionManager(PermissionFile file) : file_(std::move(file)) {}

  kit::Json get_roles(std::string_view category) const { return file_.get_roles(category); }
  // False when the id is listed already (nothing is written).
  bool add_role(std::string_view category, discord::Snowflake role_id) const {
    return file_.add_role(category, role_id);
  }
  // False when the id is not listed (nothing is written).
  bool remove_role(std::string_view category, discord::Snowflake role_id) const {
    return file_.remove_role(category, role_id);
  }
  bool has_role(std::string_view category, discord::Snowflake role_id) const;

  bool is_admin(const discord::Guild& guild, const discord::Member& member) const;
  bool is_moderator(const discord::Guild& guild, const discord::Member& member) const;
  bool is_team(const discord::Guild& guild, const discord::Member& member) const;
  // "admin", "moderator", "team" or "member".
  std::string level(const discord::Guild& guild, const discord::Member& member) const;

 private:
  enum class Rank { admin = 0, moderator = 1, team = 2, member = 3 };
  // The strongest level of the member, looking at the lists down to `weakest` only; one read of
  // the file, none for Discord's administrators.
  Rank rank_of(const discord::Guild& guild, const discord::Member& member, Rank weakest) const;

  PermissionFile file_;
};

}  // namespace kd::bot::permissions
