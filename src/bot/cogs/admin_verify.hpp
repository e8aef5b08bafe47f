#pragma once

// The verify settings page: the state of the verification and the publication of the verify panel
// into the channel in which the page is used.

#include <optional>

#include "bot/cogs/admin_page.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class AdminVerifyView final : public AdminPage {
 public:
  AdminVerifyView();
  // Reads the three verify settings every time.
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

  // Edits the recorded panel when it is in this channel; otherwise posts a new one and records
  // its channel and message. A refusal of Discord records nothing and says so.
  static void publish(discord::Interaction& interaction);
};

}  // namespace kd::bot::cogs
