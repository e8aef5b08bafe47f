/*
 * Holds the selected guild and the selected Discord object and announces changes through Qt
 * signals. Both setters store the new value before emitting, so a slot that reads the singleton
 * already sees it.
 */
#include "core/discord/discord_selection.hpp"

namespace kd::core {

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
  // Passing none does not deselect; clear() does that. Ignoring the held id also stops listeners
  // that set it back from looping.
  if (!guild_id || guild_id == guild_id_) return;
  guild_id_ = guild_id;
  Q_EMIT guildChanged(QVariant::fromValue(static_cast<qulonglong>(*guild_id)));
}

void DiscordContext::clear() {
  // Without a selected guild no signal is sent.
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

}  // namespace kd::core
