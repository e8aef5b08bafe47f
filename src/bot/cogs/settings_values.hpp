#pragma once

// The bot's reading of the settings registry: values as texts, and the verify settings as ids.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings/settings_registry.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

// A text value as stored; a number or flag of an older file in its JSON form.
std::string value_text(const core::Setting& setting);
// The value of the process's setting `id` as text; empty for an id that was never registered.
std::string setting_text(std::string_view id);
// The value as an id: decimal digits only. Anything else (also an empty value) counts as not set,
// since the settings pages accept any text.
std::optional<discord::Snowflake> setting_id(std::string_view id);

// Sets the values of registered settings and saves the registry; a failed save puts the old values
// back and passes its error on, so memory and file never disagree.
void store_settings(const std::vector<std::pair<std::string_view, std::string>>& values);

}  // namespace kd::bot::cogs
