#pragma once

// The settings table: text values by category and key.

#include <optional>
#include <string>
#include <string_view>

#include "core/database/base_repository.hpp"

namespace kd::core::database {

class SettingsRepository final : public BaseRepository {
 public:
  // The stored value (an empty text included), else `fallback`.
  std::optional<std::string> get(std::string_view category, std::string_view key,
                                 std::optional<std::string> fallback = std::nullopt) const;
  // Inserts the pair or replaces its value; updated_at now (local time).
  void set(std::string_view category, std::string_view key, std::string_view value) const;
  bool exists(std::string_view category, std::string_view key) const;
  // Deletes the pair (the operation named delete).
  void remove(std::string_view category, std::string_view key) const;
};

}  // namespace kd::core::database
