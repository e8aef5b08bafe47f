#pragma once

// The module pages: the list of the bot's feature modules with their state, and one module's page
// that switches its flag.

#include <optional>
#include <string>

#include "bot/cogs/admin_page.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

// "🟢 Aktiv" or "🔴 Deaktiviert".
std::string module_status(bool enabled);

class AdminModulesView final : public AdminPage {
 public:
  AdminModulesView();
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
};

class AdminModuleEditorView final : public AdminPage {
 public:
  explicit AdminModuleEditorView(std::string module_id);
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

  // Flips the flag, saves modules.json and redraws the page.
  void toggle(discord::Interaction& interaction);

 private:
  std::string module_id_;
};

}  // namespace kd::bot::cogs
