#include "core/settings/settings_registry.hpp"

#include <memory>
#include <mutex>

#include "core/credentials/credential_store.hpp"
#include "core/logging/logger.hpp"
#include "core/system/paths.hpp"
#include "kit/clock.hpp"
#include "kit/fs.hpp"

namespace kd::core {

namespace fs = std::filesystem;
using kit::Json;

namespace {

constexpr std::string_view kSecretIds[] = {"instagram_token", "instagram_app_secret"};

std::string secret_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

bool SettingsRegistry::is_secret(std::string_view id) {
  for (auto secret : kSecretIds) {
    if (secret == id) return true;
  }
  return false;
}

SettingsRegistry::SettingsRegistry(fs::path data_file) : data_file_(std::move(data_file)) {
  const std::vector<Setting> defaults = {
      {"server_name", "general", "Servername", "Anzeigename des Discord-Servers.", "KavoDrell"},
      {"organization", "general", "Vereinsname", "Name der Organisation.", "KavoDrell"},
      {"footer", "general", "Footer", "Standardfooter aller Embeds.",
       "KavoDrell Core • Kindness Carries Far"},
      {"instagram_token", "social", "Instagram Token", "Long-Lived Instagram Access Token.", ""},
      {"instagram_app_id", "social", "Instagram App ID", "Meta App ID.", ""},
      {"instagram_app_secret", "social", "Instagram App Secret", "Meta App Secret.", ""},
      {"debug", "system", "Debugmodus", "Aktiviert ausführliche Debug-Ausgaben.", "true"},
      {"member_role", "verify", "Mitgliederrolle", "Offizielle KavoDrell Mitgliederrolle.", ""},
      {"verify_channel", "verify", "Verify Kanal", "Discord Kanal des Verify Panels.", ""},
      {"verify_message", "verify", "Verify Nachricht", "Nachrichten-ID des Verify Panels.", ""},
  };
  for (const Setting& setting : defaults) register_setting(setting);
  load();
}

void SettingsRegistry::register_setting(Setting setting) {
  for (Setting& existing : settings_) {
    if (existing.id == setting.id) {
      existing = std::move(setting);
      return;
    }
  }
  settings_.push_back(std::move(setting));
}

Setting* SettingsRegistry::get(std::string_view id) {
  for (Setting& setting : settings_) {
    if (setting.id == id) return &setting;
  }
  return nullptr;
}

const Setting* SettingsRegistry::get(std::string_view id) const {
  for (const Setting& setting : settings_) {
    if (setting.id == id) return &setting;
  }
  return nullptr;
}

std::vector<Setting*> SettingsRegistry::all() {
  std::vector<Setting*> result;
  result.reserve(settings_.size());
  for (Setting& setting : settings_) result.push_back(&setting);
  return result;
}

void SettingsRegistry::save() {
  // The secrets go to the store first: if that fails, the file (which may still hold a clear-text
  // value of an older version) stays as it is, so nothing is lost.
  CredentialStore& store = credential_store();
  for (auto id : kSecretIds) {
    const Setting* setting = get(id);
    if (setting == nullptr) continue;
    const std::string value = secret_text(setting->value);
    if (value.empty()) {
      store.remove(kCredentialService, id);
    } else {
      store.write(kCredentialService, id, value);
    }
  }
  Json document = Json::object();
  for (const Setting& setting : settings_) {
    document[setting.id] = is_secret(setting.id) ? Json("") : setting.value;
  }
  // Replaced as a whole, so a crash leaves the old file or the new one, never a cut one; the new
  // file is owner-only from its creation on.
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::AppendTmp;
  options.mode = 0600;
  options.create_parent_directories = true;
  kit::atomic_write(data_file_, kit::dump_pretty(document, 4, false), options);
}

void SettingsRegistry::load() {
  const std::optional<std::string> text = kit::read_text_file(data_file_);
  if (!text) {
    save();
    return;
  }
  Json document;
  try {
    document = kit::parse_json_or_throw(*text);
  } catch (const std::exception&) {
    // A syntax error, and also what the parser cannot hold (a number beyond a double, 1e999).
    document = nullptr;
  }
  if (!document.is_object()) {
    // Never write over a file we cannot read: keep it beside, then start from the defaults.
    const fs::path aside = kit::corrupt_sibling(data_file_, kit::system_clock().now());
    fs::rename(data_file_, aside);
    Logger::warning("settings.json war nicht lesbar und wurde als " + aside.filename().string() +
                    " beiseitegelegt; es gelten die Standardwerte.");
    save();
    return;
  }
  bool clear_text = false;
  for (const auto& [key, value] : document.items()) {
    if (Setting* setting = get(key)) setting->value = value;
    if (is_secret(key) && !secret_text(value).empty()) clear_text = true;
  }
  try {
    CredentialStore& store = credential_store();
    for (auto id : kSecretIds) {
      Setting* setting = get(id);
      if (setting == nullptr) continue;
      if (auto secret = store.read(kCredentialService, id)) setting->value = *secret;
    }
  } catch (const CredentialError& error) {
    Logger::warning(std::string("Geheime Einstellungen nicht lesbar: ") + error.what());
  }
  if (!clear_text) return;
  // A value an older version kept in the clear goes to the credential store now, not at some later
  // save; the file then holds "" in its place.
  try {
    save();
  } catch (const std::exception& error) {
    Logger::warning(std::string("Geheime Einstellungen bleiben vorerst in settings.json: ") +
                    error.what());
  }
}

namespace {

std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<SettingsRegistry>& registry_holder() {
  static std::unique_ptr<SettingsRegistry> registry;
  return registry;
}

}  // namespace

SettingsRegistry& settings_registry() {
  std::lock_guard lock(registry_mutex());
  auto& registry = registry_holder();
  if (!registry) registry = std::make_unique<SettingsRegistry>(KDPaths::data() / "settings.json");
  return *registry;
}

void reset_settings_registry() {
  std::lock_guard lock(registry_mutex());
  registry_holder().reset();
}

}  // namespace kd::core
