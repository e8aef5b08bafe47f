#pragma once

// The permission pages: how many roles each of the three lists holds, and one list's page that
// adds and removes roles.

#include <memory>
#include <optional>
#include <string>

#include "bot/cogs/admin_page.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class AdminPermissionsView final : public AdminPage {
 public:
  AdminPermissionsView();
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;
};

class AdminPermissionRolesView final : public AdminPage {
 public:
  AdminPermissionRolesView(std::string list_key, std::string title);

  // Rebuilds the components for the guild first: the remove select offers the listed roles that
  // still exist, the 25 highest.
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

  void add(discord::Interaction& interaction, const discord::Role& role);
  void remove(discord::Interaction& interaction, const std::string& value);

  const std::string& list_key() const { return list_key_; }

 private:
  std::shared_ptr<AdminPermissionRolesView> again() const;

  std::string list_key_;
  std::string title_;
};

}  // namespace kd::bot::cogs
