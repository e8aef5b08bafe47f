/*
 * Turns role ids into select options by looking them up in the guild, sorting the roles found and
 * writing one option for each.
 */
#include "bot/ui/role_options.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace kd::bot::ui {

std::vector<discord::SelectOption> RoleOptionBuilder::build(
    const discord::Guild& guild, const std::vector<discord::Snowflake>& role_ids) {
  std::unordered_map<discord::Snowflake, const discord::Role*> by_id;
  by_id.reserve(guild.roles.size());
  // The map holds pointers into guild.roles, which spare copying the roles and are used only
  // within this call.
  for (const auto& role : guild.roles) by_id.emplace(role.id, &role);

  std::vector<const discord::Role*> roles;
  for (const discord::Snowflake id : role_ids) {
    if (auto it = by_id.find(id); it != by_id.end()) roles.push_back(it->second);
  }
  // A stable sort keeps roles of equal position in the order of role_ids: positions 2, 5, 5 become
  // 5, 5, 2 with the two fives unswapped.
  std::stable_sort(roles.begin(), roles.end(), [](const discord::Role* a, const discord::Role* b) {
    return a->position > b->position;
  });

  std::vector<discord::SelectOption> options;
  options.reserve(roles.size());
  for (const discord::Role* role : roles) {
    const std::string id = std::to_string(role->id);
    options.push_back(discord::select_option(role->name, id, "ID: " + id));
  }
  // Discord refuses a string select without options, so an empty result gets a placeholder.
  if (options.empty()) {
    options.push_back(discord::select_option("Keine Rollen vorhanden", std::string(NONE)));
  }
  return options;
}

}  // namespace kd::bot::ui
