#pragma once

// The studio's own settings: text values by category and key in the local database. GUI thread
// only, like all of the local database.

#include <optional>
#include <string>
#include <string_view>

#include "core/database/settings_repository.hpp"

namespace kd::core::settings {

class SettingsService final {
 public:
  SettingsService() = delete;

  // The stored text (an empty one included), else `fallback` (nothing when none is given).
  static std::optional<std::string> value(std::string_view category, std::string_view key,
                                          std::optional<std::string> fallback = std::nullopt);
  // Inserts or replaces the value and stamps updated_at.
  static void set_value(std::string_view category, std::string_view key, std::string_view value);
  static bool exists(std::string_view category, std::string_view key);
  // The operation named delete.
  static void remove(std::string_view category, std::string_view key);

 private:
  static const database::SettingsRepository repository_;
};

}  // namespace kd::core::settings
