#pragma once

// The encyclopedia browser's welcome panel, which the command posts into the channel.

#include <optional>

#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "bot/ui/views.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class LexiconDashboardView final : public ui::KavoDrellView {
 public:
  // `stores` reaches every view the browser opens from here.
  explicit LexiconDashboardView(encyclopedia::StoreFactory stores = {});

  // The welcome embed.
  discord::Embed build_embed(const std::optional<discord::Guild>& guild = std::nullopt) override;

  // "🐋 Tiere": the species list in place of the panel.
  void open_animals(discord::Interaction& interaction);

 private:
  encyclopedia::StoreFactory stores_;
};

}  // namespace kd::bot::cogs
