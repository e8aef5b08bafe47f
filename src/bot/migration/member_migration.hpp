#pragma once

// The role census of the member migration: how many of the guild's members (as far as the bot
// knows them) hold each ordinary role.

#include <cstddef>
#include <string>
#include <vector>

#include "discord/models.hpp"

namespace kd::bot::migration {

struct RoleCensusEntry {
  discord::Snowflake id = 0;
  std::string name;
  std::size_t members = 0;
  bool operator==(const RoleCensusEntry&) const = default;
};

class MemberMigration final {
 public:
  MemberMigration() = delete;

  // Every role except @everyone and the roles managed by an integration or a bot, most members
  // first; equal counts keep the hierarchy's order, lowest role first.
  static std::vector<RoleCensusEntry> analyze_roles(const discord::Guild& guild);
};

}  // namespace kd::bot::migration
