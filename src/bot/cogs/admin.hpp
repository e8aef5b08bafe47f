#pragma once

// The administration command: /admin opens the dashboard for administrators.

#include <string>

#include "discord/client.hpp"

namespace kd::bot::cogs {

// The extension of cogs.admin. Loading it builds the module registry, so a modules.json that does
// not load stops the bot's start at this module.
class Admin final : public discord::Extension {
 public:
  explicit Admin(discord::Bot& bot);
  std::string name() const override { return "Admin"; }
};

void setup_admin(discord::Bot& bot);

}  // namespace kd::bot::cogs
