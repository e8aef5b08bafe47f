/*
 * Registers the /admin command, whose callback opens a newly built dashboard view for each call.
 */
#include "bot/cogs/admin.hpp"

#include <memory>

#include "bot/cogs/admin_dashboard.hpp"
#include "bot/cogs/admin_rolepanels.hpp"
#include "bot/modules/registry.hpp"
#include "bot/navigation/router.hpp"
#include "bot/permissions/checks.hpp"

namespace kd::bot::cogs {

Admin::Admin(discord::Bot& bot) {
  discord::AppCommand command;
  command.name = "admin";
  command.description = "KavoDrell Administration";
  command.checks = {permissions::admin_check()};
  command.callback = [](discord::Interaction& interaction) {
    navigation::Router::open_dashboard(interaction, std::make_shared<AdminDashboardView>());
  };
  bot.tree().add_command(std::move(command));
}

void setup_admin(discord::Bot& bot) {
  // The registry and the role panels page come before the command, so if either throws, /admin is
  // not added.
  modules::module_registry();
  register_role_panels_page();
  bot.add_extension(std::make_unique<Admin>(bot));
}

}  // namespace kd::bot::cogs
