/*
 * Passes each read and write straight to one constant repository object shared by all callers. No
 * value is kept here, so a read after a write asks the repository again.
 */
#include "core/settings/settings_service.hpp"

#include <utility>

namespace kd::core::settings {

// A static member that is not inline needs exactly one definition outside its class.
const database::SettingsRepository SettingsService::repository_{};

std::optional<std::string> SettingsService::value(std::string_view category, std::string_view key,
                                                  std::optional<std::string> fallback) {
  return repository_.get(category, key, std::move(fallback));
}

void SettingsService::set_value(std::string_view category, std::string_view key,
                                std::string_view value) {
  repository_.set(category, key, value);
}

bool SettingsService::exists(std::string_view category, std::string_view key) {
  return repository_.exists(category, key);
}

void SettingsService::remove(std::string_view category, std::string_view key) {
  repository_.remove(category, key);
}

}  // namespace kd::core::settings
