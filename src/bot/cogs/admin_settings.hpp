#pragma once

// The settings pages: the list of the bot's global settings, one setting's page and the form that
// edits its value. The two secret settings are never shown nor sent back to Discord: a set secret
// shows as a fixed mask, and its form starts empty.

#include <optional>
#include <string>

#include "bot/cogs/admin_page.hpp"
#include "core/settings/settings_registry.hpp"
#include "discord/components.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

// What a set secret shows in place of its value.
inline constexpr std::string_view kSecretMask = "••••••••";
// Longest value shown in the settings list, so the list stays within Discord's 4096 characters.
inline constexpr std::size_t kListedValueLength = 200;

// The value as the pages show it: the stored text, or for a secret the mask (empty when unset).
std::string shown_value(const core::Setting& setting);

class AdminSettingsView final : public AdminPage {
 public:
  AdminSettingsView();
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
};

class AdminSettingEditorView final : public AdminPage {
 public:
  explicit AdminSettingEditorView(std::string setting_id);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

 private:
  std::string setting_id_;
};

// One paragraph input; its submission stores the text without surrounding blanks and redraws the
// setting's page.
class AdminSettingModal final : public discord::Modal {
 public:
  explicit AdminSettingModal(const core::Setting& setting);
  void on_submit(discord::Interaction& interaction) override;

 private:
  std::string setting_id_;
};

}  // namespace kd::bot::cogs
