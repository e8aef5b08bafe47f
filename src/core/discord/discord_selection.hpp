#pragma once

// What the studio and the bot share of Discord: the selected guild and the selected Discord object
// (a channel or role record of a guild snapshot), each one process-wide object on the GUI thread.
// QtCore only, so the studio's pages and the bot's mirror both reach it.

#include <QObject>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace kd::core {

class DiscordContext final : public QObject {
  Q_OBJECT
 public:
  static DiscordContext& instance();

  std::optional<std::uint64_t> guild_id() const { return guild_id_; }
  // Ignores none and the held id.
  void set_guild(std::optional<std::uint64_t> guild_id);
  void clear();

 Q_SIGNALS:
  // The new id as qulonglong, or an invalid variant for none.
  void guildChanged(const QVariant& guild_id);

 private:
  DiscordContext() = default;
  std::optional<std::uint64_t> guild_id_;
};

class DiscordSelection final : public QObject {
  Q_OBJECT
 public:
  static DiscordSelection& instance();

  const QVariant& current() const { return current_; }
  // Emits every time, also for none and for the object already held.
  void set(const QVariant& object);

 Q_SIGNALS:
  void objectChanged(const QVariant& object);

 private:
  DiscordSelection() = default;
  QVariant current_;
};

// A guild id from a variant: none for an invalid or non-numeric one.
std::optional<std::uint64_t> guild_id_from(const QVariant& value);

}  // namespace kd::core
