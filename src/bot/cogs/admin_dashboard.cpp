/*
 * Builds the start page of the administration: an embed that describes the areas and a row of
 * buttons that open their pages through the router. Most page types are fixed here, while the role
 * panels page is supplied from outside as a factory in a mutex-guarded static. Pages and dashboard
 * are created anew at each press, so no view object is reused between openings.
 */
#include "bot/cogs/admin_dashboard.hpp"

#include <mutex>
#include <string>
#include <utility>

#include "bot/cogs/admin_colors.hpp"
#include "bot/cogs/admin_member_migration.hpp"
#include "bot/cogs/admin_modules.hpp"
#include "bot/cogs/admin_permissions.hpp"
#include "bot/cogs/admin_settings.hpp"
#include "bot/cogs/admin_verify.hpp"
#include "bot/navigation/router.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"

namespace kd::bot::cogs {

namespace {

std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a bare reference, so callers must hold factory_mutex() while they use it.
AdminDashboardView::PageFactory& role_panels_factory() {
  static AdminDashboardView::PageFactory factory;
  return factory;
}

// Returns a copy, which lets the caller run the factory without holding the lock.
AdminDashboardView::PageFactory current_role_panels_factory() {
  std::lock_guard lock(factory_mutex());
  return role_panels_factory();
}

template <typename Page>
std::shared_ptr<ui::KavoButton> page_button(const char* label, const char* emoji) {
  return ui::KavoButton::make(
      {.label = label, .emoji = emoji, .callback = [](discord::Interaction& i) {
         navigation::router.open(i, std::make_shared<Page>());
       }});
}

}  // namespace

AdminDashboardView::AdminDashboardView() {
  add_item(page_button<AdminPermissionsView>("Berechtigungen", "🔐"));
  // Without a registered factory the button is left out. The lambda keeps its own copy, so a later
  // set_role_panels_page changes new dashboards but not this one.
  if (PageFactory factory = current_role_panels_factory()) {
    add_item(ui::KavoButton::make(
        {.label = "Rollenpanels", .emoji = "🎭", .callback = [factory](discord::Interaction& i) {
           navigation::router.open(i, factory());
         }}));
  }
  add_item(page_button<AdminColorsView>("Namensfarben", "🎨"));
  add_item(page_button<AdminModulesView>("Module", "🌊"));
  add_item(page_button<AdminSettingsView>("Einstellungen", "⚙️"));
  add_item(page_button<AdminMemberMigrationView>("Mitgliedermigration", "👥"));
  add_item(page_button<AdminVerifyView>("Verify", "🛡️"));
}

// An empty factory removes the button from dashboards built afterwards.
void AdminDashboardView::set_role_panels_page(PageFactory factory) {
  std::lock_guard lock(factory_mutex());
  role_panels_factory() = std::move(factory);
}

discord::Embed AdminDashboardView::build_embed(const std::optional<discord::Guild>&) {
  discord::Embed embed = ui::KavoDrellEmbed::info(
      "⚙️ KavoDrell Administration",
      "Willkommen im Administrationszentrum von KavoDrell Core.\n\n"
      "Von hier aus werden künftig sämtliche Module, Rollen, Berechtigungen und Systeme "
      "verwaltet.");
  embed.add_field("🔐 Berechtigungen", "Administrator-, Moderator- und Teamrollen verwalten.",
                  false);
  embed.add_field("🎭 Rollenpanels", "Selbstzuweisbare Rollen erstellen und veröffentlichen.",
                  false);
  embed.add_field("🎨 Namensfarben", "Farbrollen verwalten und veröffentlichen.", false);
  embed.add_field("🌊 Module", "KavoDrell Module verwalten.", false);
  embed.add_field("⚙️ Einstellungen", "Globale Systemeinstellungen.", false);
  embed.add_field("👥 Mitgliedermigration",
                  "Mitglieder und Rollen sicher auf den Hauptserver übertragen.", false);
  embed.add_field("🛡 Verify",
                  "Verwalte das Verifizierungssystem und veröffentliche das Verify-Panel.", false);
  return embed;
}

// Builds a new dashboard instead of returning to the earlier one, so it picks up the factory
// registered by now.
void back_to_dashboard(discord::Interaction& interaction) {
  navigation::router.open(interaction, std::make_shared<AdminDashboardView>());
}

}  // namespace kd::bot::cogs
