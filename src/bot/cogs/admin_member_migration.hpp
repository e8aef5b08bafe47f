#pragma once

// The member migration wizard: takes an existing role of the guild over as the member role of the
// verification. Start, analysis, confirmation and finish, all in the dashboard message; only the
// finish stores anything, and only `member_role`.

#include <memory>
#include <optional>
#include <vector>

#include "bot/cogs/admin_page.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class AdminMemberMigrationView final : public AdminPage {
 public:
  AdminMemberMigrationView();
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

  void analyze(discord::Interaction& interaction);
  void confirm(discord::Interaction& interaction, discord::Snowflake role_id);
  void finish(discord::Interaction& interaction);

 private:
  // Replaces the items; the replaced ones live until the next step, since one of them may be the
  // item whose click is running.
  void replace_items(std::vector<std::shared_ptr<discord::Item>> items);
  void show(discord::Interaction& interaction, discord::Embed embed);

  std::optional<discord::Snowflake> role_id_;
  std::vector<std::shared_ptr<discord::Item>> retired_;
};

}  // namespace kd::bot::cogs
