/*
 * Turns census entries into the options of a string select and hands the chosen role's id to a
 * callback. The constructor writes the id as decimal text into the option value, and
 * on_interaction parses it back.
 */
#include "bot/cogs/member_role_select.hpp"

#include <charconv>
#include <string>

namespace kd::bot::cogs {

MemberRoleSelect::MemberRoleSelect(const std::vector<migration::RoleCensusEntry>& roles,
                                   Callback on_choice)
    : discord::Select(discord::ComponentType::string_select), callback_(std::move(on_choice)) {
  placeholder = "Mitgliederrolle auswählen...";
  min_values = 1;
  max_values = 1;
  for (const auto& entry : roles) {
    if (options.size() == discord::limits::kSelectOptions) break;
    options.push_back(discord::select_option(entry.name, std::to_string(entry.id),
                                             std::to_string(entry.members) + " Mitglieder"));
  }
}

void MemberRoleSelect::on_interaction(discord::Interaction& interaction) {
  if (!callback_ || values.empty()) return;
  discord::Snowflake id = 0;
  const std::string& value = values.front();
  // The text has to parse to its very end: "12a" stops at the "a" and is dropped, so a partial id
  // cannot reach the callback.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
  if (error != std::errc() || end != value.data() + value.size()) return;
  callback_(interaction, id);
}

}  // namespace kd::bot::cogs
