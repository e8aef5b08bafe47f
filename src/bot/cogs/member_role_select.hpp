#pragma once

// The choice of the member role in the member migration: one option per census entry, the first 25.

#include <functional>
#include <vector>

#include "bot/migration/member_migration.hpp"
#include "discord/components.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class MemberRoleSelect final : public discord::Select {
 public:
  using Callback = std::function<void(discord::Interaction&, discord::Snowflake)>;

  // Discord refuses a select without options: callers show something else for an empty census.
  MemberRoleSelect(const std::vector<migration::RoleCensusEntry>& roles, Callback on_choice);
  void on_interaction(discord::Interaction& interaction) override;

 private:
  Callback callback_;
};

}  // namespace kd::bot::cogs
