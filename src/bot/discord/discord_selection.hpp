#pragma once

// The studio's shared Discord selection: the selected guild, and the selected Discord object,
// each one process-wide object on the GUI thread. The controller couples a server list to it.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <optional>

namespace kd::bot {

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

// The server list the controller fills; the studio's widget implements it.
class ServerPanel : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void set_servers(const QVariantList& servers) = 0;
  // The id as qulonglong, or an invalid variant when none is current.
  virtual QVariant current_guild_id() const = 0;

 Q_SIGNALS:
  void serverChanged(const QVariant& guild_id);
};

// Where the controller gets the guild list from.
class GuildSource {
 public:
  virtual ~GuildSource() = default;
  virtual QVariantList guilds() = 0;
};

class DiscordController final : public QObject {
  Q_OBJECT
 public:
  DiscordController(GuildSource& service, ServerPanel& panel, QObject* parent = nullptr);

  void on_status_changed(const QString& status_text);
  bool initialized() const { return initialized_; }

 private:
  GuildSource& service_;
  ServerPanel& panel_;
  bool initialized_ = false;
};

// A guild id from a variant: none for an invalid or non-numeric one.
std::optional<std::uint64_t> guild_id_from(const QVariant& value);

}  // namespace kd::bot
