/*
 * Reads entries of the process-wide settings registry as text or id and writes several in one
 * save. The readers build on each other: setting_id parses what setting_text returns, and that
 * formats through value_text.
 */
#include "bot/cogs/settings_values.hpp"

#include <charconv>

namespace kd::bot::cogs {

std::string value_text(const core::Setting& setting) {
  if (setting.value.is_string()) return setting.value.get<std::string>();
  if (setting.value.is_null()) return {};
  return setting.value.dump();
}

std::string setting_text(std::string_view id) {
  const core::Setting* setting = core::settings_registry().get(id);
  return setting == nullptr ? std::string() : value_text(*setting);
}

std::optional<discord::Snowflake> setting_id(std::string_view id) {
  const std::string text = setting_text(id);
  if (text.empty()) return std::nullopt;
  // Refuses signs, spaces and letters, such as "-5" or "12a". After this loop just a number too
  // large for a Snowflake can still fail in from_chars.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  discord::Snowflake value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void store_settings(const std::vector<std::pair<std::string_view, std::string>>& values) {
  core::SettingsRegistry& registry = core::settings_registry();
  std::vector<std::pair<core::Setting*, kit::Json>> previous;
  for (const auto& [id, value] : values) {
    core::Setting* setting = registry.get(id);
    // An unregistered id is skipped without an error; the other values are still set and saved.
    if (setting == nullptr) continue;
    previous.emplace_back(setting, setting->value);
    setting->value = value;
  }
  try {
    registry.save();
  } catch (...) {
    for (auto& [setting, value] : previous) setting->value = std::move(value);
    throw;
  }
}

}  // namespace kd::bot::cogs
