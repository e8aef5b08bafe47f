#pragma once

// Each user's personal studio preferences, one section per signed-in member in
// user_preferences.json. Every operation runs under one class-wide lock, so the GUI thread and
// workers can read and write without losing each other's changes.

#include <filesystem>
#include <string>
#include <string_view>

#include "kit/json.hpp"

namespace kd::link {

class UserPreferences final {
 public:
  UserPreferences() = delete;

  // The 13 defaults; a stored value of the user always wins.
  static const kit::Json& DEFAULTS();

  // Every default, overridden by the current user's values, plus stored keys without a default.
  static kit::Json all();
  // The stored value, else the default; the caller's fallback only for keys without a default.
  static kit::Json get(std::string_view key, const kit::Json& fallback = nullptr);
  static void set(const std::string& key, const kit::Json& value);
  // Several values in one write.
  static void update(const kit::Json& values);

  static std::filesystem::path path();

  // The section of the current member: their id as text, or "local-default".
  static std::string user_key();
};

}  // namespace kd::link
