#pragma once

// Verification: the verify panel, whose button gives the member role of the settings to a member
// who accepts the rules, and the prefix command that posts a panel without recording it.

#include <memory>
#include <string>
#include <string_view>

#include "discord/client.hpp"
#include "discord/components.hpp"
#include "discord/embed.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

// Persistent: registered once at the first ready event, it answers the button of every verify
// panel ever posted.
class VerifyView final : public discord::View {
 public:
  static constexpr std::string_view BUTTON_ID = "kavodrell_verify_accept";

  VerifyView();
  static std::shared_ptr<discord::View> make() { return std::make_shared<VerifyView>(); }

  // The panel's embed.
  static discord::Embed build_embed();

  // Gives the member role (`member_role` of the settings) and answers ephemerally.
  static void accept(discord::Interaction& interaction);
};

// The extension of cogs.verify: the prefix command `verifysetup`, for administrators only.
class Verify final : public discord::Extension {
 public:
  explicit Verify(discord::Bot& bot);
  std::string name() const override { return "Verify"; }
};

void setup_verify(discord::Bot& bot);

}  // namespace kd::bot::cogs
