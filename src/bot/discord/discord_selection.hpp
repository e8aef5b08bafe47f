#pragma once

// The studio's shared Discord selection (core/discord), and the controller that couples a server
// list to it.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "core/discord/discord_selection.hpp"

namespace kd::bot {

// The selection lives in kd_core, which the studio shares; the bot keeps its names.
using DiscordContext = core::DiscordContext;
using DiscordSelection = core::DiscordSelection;
using core::guild_id_from;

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

}  // namespace kd::bot
