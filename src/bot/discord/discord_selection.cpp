#include "bot/discord/discord_selection.hpp"

namespace kd::bot {

std::optional<std::uint64_t> guild_id_from(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  bool ok = false;
  const qulonglong id = value.toULongLong(&ok);
  if (!ok) return std::nullopt;
  return static_cast<std::uint64_t>(id);
}

DiscordContext& DiscordContext::instance() {
  static DiscordContext* context = new DiscordContext();  // lives until the process ends
  return *context;
}

void DiscordContext::set_guild(std::optional<std::uint64_t> guild_id) {
  if (!guild_id || guild_id == guild_id_) return;
  guild_id_ = guild_id;
  Q_EMIT guildChanged(QVariant::fromValue(static_cast<qulonglong>(*guild_id)));
}

void DiscordContext::clear() {
  if (!guild_id_) return;
  guild_id_.reset();
  Q_EMIT guildChanged(QVariant());
}

DiscordSelection& DiscordSelection::instance() {
  static DiscordSelection* selection = new DiscordSelection();  // lives until the process ends
  return *selection;
}

void DiscordSelection::set(const QVariant& object) {
  current_ = object;
  Q_EMIT objectChanged(object);
}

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
  initialized_ = true;
  panel_.set_servers(service_.guilds());
  if (auto id = guild_id_from(panel_.current_guild_id())) DiscordContext::instance().set_guild(id);
}

}  // namespace kd::bot
