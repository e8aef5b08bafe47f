/*
 * Couples the server list to the shared selection: a choice in the panel sets the guild in
 * DiscordContext, and the status text fills the list or clears both.
 */
#include "bot/discord/discord_selection.hpp"

namespace kd::bot {

DiscordController::DiscordController(GuildSource& service, ServerPanel& panel, QObject* parent)
    : QObject(parent), service_(service), panel_(panel) {
  connect(&panel_, &ServerPanel::serverChanged, this,
          [](const QVariant& id) { DiscordContext::instance().set_guild(guild_id_from(id)); });
}

void DiscordController::on_status_changed(const QString& status_text) {
  if (!status_text.startsWith(QStringLiteral("🟢 Online"))) {
    initialized_ = false;
    panel_.set_servers({});
    DiscordContext::instance().clear();
    return;
  }
  if (initialized_) return;
  // Further online texts leave the list alone until another status resets this flag.
  initialized_ = true;
  panel_.set_servers(service_.guilds());
  if (auto id = guild_id_from(panel_.current_guild_id())) DiscordContext::instance().set_guild(id);
}

}  // namespace kd::bot
