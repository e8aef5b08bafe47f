#pragma once

// Select options for roles of a guild, named and described for the permission and panel pages.

#include <string_view>
#include <vector>

#include "discord/components.hpp"
#include "discord/models.hpp"

namespace kd::bot::ui {

class RoleOptionBuilder final {
 public:
  // The value of the single option that stands for "no role"; callers treat it as no choice.
  static constexpr std::string_view NONE = "none";

  RoleOptionBuilder() = delete;

  // One option per id that names a role of the guild, highest position first: the role's name,
  // its id in decimal as the value, "ID: {id}" as the description. Ids without a role are
  // skipped; when none is left, the single option "Keine Rollen vorhanden" with the value NONE.
  // The list is not cut to the 25 options of one select.
  static std::vector<discord::SelectOption> build(const discord::Guild& guild,
                                                  const std::vector<discord::Snowflake>& role_ids);
};

}  // namespace kd::bot::ui
