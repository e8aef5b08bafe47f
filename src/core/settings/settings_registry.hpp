#pragma once

// The bot's flat settings file: ten named settings with German labels, values as texts by id. The
// two secret-valued settings live in the credential store; settings.json holds "" for them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"

namespace kd::core {

struct Setting {
  std::string id;
  std::string category;
  std::string name;
  std::string description;
  // A text as a rule; a number or flag found in an older file is kept in its own JSON form.
  kit::Json value = "";
};

class SettingsRegistry final {
 public:
  // The credential-store service under which the secret-valued settings are kept, by setting id.
  static constexpr std::string_view kCredentialService = "KavoDrell Core";

  // Registers the ten settings and loads `data_file` (written with the defaults when missing).
  explicit SettingsRegistry(std::filesystem::path data_file);

  // A setting registered again under its id replaces the record and keeps its place.
  void register_setting(Setting setting);
  // The setting, or nullptr for an id that was never registered; callers assign `value` in place.
  Setting* get(std::string_view id);
  const Setting* get(std::string_view id) const;
  // Every setting, in registration order.
  std::vector<Setting*> all();

  // Writes the secret-valued settings to the credential store and every setting to the file.
  void save();
  void load();

  const std::filesystem::path& data_file() const { return data_file_; }

  static bool is_secret(std::string_view id);

 private:
  std::filesystem::path data_file_;
  std::vector<Setting> settings_;
};

// The one registry of the process, over settings.json in the per-user data folder, built at the
// first call.
SettingsRegistry& settings_registry();
// Drops the process's registry, so the next call reads the file anew (tests, each in its own home).
void reset_settings_registry();

}  // namespace kd::core
