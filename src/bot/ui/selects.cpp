/*
 * Implements three selects that pass the member's choice to a callback. Channel and role selects
 * receive ids as text and first turn them into the entities that came with the interaction, while
 * the string select passes its values on untouched. Without a callback, a choice does nothing and
 * the interaction stays unanswered.
 */
#include "bot/ui/selects.hpp"

#include <charconv>
#include <map>
#include <optional>

namespace kd::bot::ui {

namespace {

std::optional<discord::Snowflake> id_of(const std::string& value) {
  discord::Snowflake id = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
  // The whole text must be a number that fits: "12a" stops before the end, an empty text has no
  // digits and too large a number reports an error, so all three give none.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return id;
}

// The resolved entities of the chosen ids, in the order of the choice.
template <typename T>
std::vector<T> chosen(const std::vector<std::string>& values,
                      const std::map<discord::Snowflake, T>& resolved) {
  std::vector<T> out;
  out.reserve(values.size());
  for (const auto& value : values) {
    const auto id = id_of(value);
    // Ids that do not parse or were not resolved are dropped, so the callback can get fewer
    // entities than were chosen, even an empty list.
    if (!id) continue;
    if (auto it = resolved.find(*id); it != resolved.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace

ChannelSelect::ChannelSelect(Callback on_choice, std::string text)
    : discord::Select(discord::ComponentType::channel_select), on_choice_(std::move(on_choice)) {
  placeholder = std::move(text);
  // Discord then offers text channels only, and the limits below allow exactly one choice.
  channel_types = {discord::ChannelType::text};
  min_values = 1;
  max_values = 1;
}

void ChannelSelect::on_interaction(discord::Interaction& interaction) {
  if (on_choice_) on_choice_(interaction, chosen(values, interaction.data.resolved.channels));
}

RoleSelect::RoleSelect(Callback on_choice, std::string text, int least, int most)
    : discord::Select(discord::ComponentType::role_select), on_choice_(std::move(on_choice)) {
  placeholder = std::move(text);
  min_values = least;
  max_values = most;
}

void RoleSelect::on_interaction(discord::Interaction& interaction) {
  if (on_choice_) on_choice_(interaction, chosen(values, interaction.data.resolved.roles));
}

StringSelect::StringSelect(Callback on_choice, std::vector<discord::SelectOption> choices,
                           std::string text, int least, int most)
    : discord::Select(discord::ComponentType::string_select), on_choice_(std::move(on_choice)) {
  // The parameter is named choices because one named options would hide the inherited member being
  // set here.
  options = std::move(choices);
  placeholder = std::move(text);
  min_values = least;
  max_values = most;
}

void StringSelect::on_interaction(discord::Interaction& interaction) {
  // Values arrive as the options defined them, so a marker such as RoleOptionBuilder::NONE reaches
  // the callback as plain text.
  if (on_choice_) on_choice_(interaction, values);
}

}  // namespace kd::bot::ui
