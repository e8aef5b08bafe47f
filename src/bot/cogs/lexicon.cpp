/*
 * Connects the encyclopedia browser to the bot: setup_lexicon registers the extension and a
 * command whose callback calls panel, which builds a new view for each use and sends it together
 * with the embed that view produced.
 */
#include "bot/cogs/lexicon.hpp"

#include <memory>

#include "bot/cogs/lexicon_dashboard.hpp"
#include "discord/commands.hpp"
#include "discord/message.hpp"

namespace kd::bot::cogs {

void Lexicon::panel(discord::Interaction& interaction) {
  auto view = std::make_shared<LexiconDashboardView>(stores_);
  discord::Embed embed = view->build_embed(interaction.guild());
  interaction.response().send_message(discord::MessagePayload::of(std::move(embed), view, false));
}

void setup_lexicon(discord::Bot& bot, encyclopedia::StoreFactory stores) {
  auto extension = std::make_unique<Lexicon>(std::move(stores));
  // Taken before the move empties extension; the object keeps its address once the bot owns it,
  // and the callback relies on that.
  Lexicon* lexicon = extension.get();
  bot.add_extension(std::move(extension));  // first: the command below points into it

  discord::AppCommand panel;
  panel.name = "panel";
  panel.description = "Öffnet die KavoDrell Encyclopedia.";
  panel.callback = [lexicon](discord::Interaction& interaction) { lexicon->panel(interaction); };

  discord::AppCommand group;
  group.name = std::string(Lexicon::GROUP);
  group.description = "KavoDrell Encyclopedia";
  group.subcommands.push_back(std::move(panel));

  bot.tree().add_command(std::move(group));
}

}  // namespace kd::bot::cogs
