#pragma once

// The encyclopedia browser's extension: the command group "lexikon" with "panel", which posts the
// browser into the channel for everyone to use.

#include <string>

#include "bot/encyclopedia/encyclopedia_service.hpp"
#include "discord/client.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class Lexicon final : public discord::Extension {
 public:
  static constexpr std::string_view GROUP = "lexikon";

  explicit Lexicon(encyclopedia::StoreFactory stores = {}) : stores_(std::move(stores)) {}

  std::string name() const override { return "Lexicon"; }

  // /lexikon panel: the welcome panel as a message visible to all.
  void panel(discord::Interaction& interaction);

 private:
  encyclopedia::StoreFactory stores_;
};

// The module "cogs.lexicon": adds the extension and its command group. The browser reads the
// default encyclopedia store unless `stores` is given.
void setup_lexicon(discord::Bot& bot, encyclopedia::StoreFactory stores = {});

}  // namespace kd::bot::cogs
