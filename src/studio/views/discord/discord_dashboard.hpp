#pragma once

// The Discord control centre: the hosted bot's status, actions and live log, the guild selector,
// and in four tabs the guild explorer with the inspector, the role panels and the ticket desk. The
// page builds the bot service (its poll starts with the page) and the control centre service,
// hands the second to its panels, and shuts both down when the main window closes. The hosted bot
// keeps running.

#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/record_changes.hpp"
#include "studio/views/discord/discord_bot_service.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QLabel;
class QTabWidget;

namespace kd::studio::views::discord {

class BotPanel;
class ChannelPanel;
class DiscordControlCenterService;
class InspectorPanel;
class LogPanel;
class RolePanelPanel;
class ServerPanel;
class TicketConfigPanel;

class DiscordDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  explicit DiscordDashboard(int poll_interval_ms = DiscordBotService::POLL_INTERVAL_MS,
                            QWidget* parent = nullptr);

  // Loads the open tickets.
  void on_open() override;
  bool has_apply_filter() const override { return true; }
  // Filters with the tab "tickets" show the ticket desk and load the open tickets.
  void apply_filter(const main_window::NavigationContext& context) override;
  // The control centre service first, then the bot service.
  void shutdown() override;

  DiscordBotService* bot_service() const { return bot_service_; }
  DiscordControlCenterService* control_service() const { return control_; }
  std::optional<std::uint64_t> current_guild_id() const { return current_guild_id_; }
  BotPanel* bot_card() const { return bot_card_; }
  ServerPanel* server_card() const { return server_card_; }
  QLabel* status_line() const { return status_; }
  QTabWidget* tabs() const { return tabs_; }
  ChannelPanel* explorer() const { return explorer_; }
  InspectorPanel* inspector() const { return inspector_; }
  RolePanelPanel* role_panels() const { return role_panels_; }
  TicketConfigPanel* tickets() const { return tickets_; }
  LogPanel* log() const { return log_; }

 private:
  void status_changed(const QString& line);
  void guilds_changed(const QList<link::RemoteGuild>& guilds);
  void select_guild(std::uint64_t guild_id);
  // Applied only while its guild is still the chosen one, and not when it was asked for before a
  // channel save's answer (the reload after that save follows) or before the snapshot shown.
  void snapshot_loaded(const kit::Json& snapshot, std::uint64_t guild_id, quint64 request);
  void load_guild(std::uint64_t guild_id);
  void reload_guild();

  // Built before the widgets.
  DiscordBotService* bot_service_;
  DiscordControlCenterService* control_;
  std::optional<std::uint64_t> current_guild_id_;
  // Snapshot loads on their way, with their stamps (of the inspector's saves).
  std::map<quint64, common::RecordChanges::Stamp> snapshot_loads_;
  common::RecordChanges::Stamp shown_snapshot_ = 0;
  BotPanel* bot_card_;
  ServerPanel* server_card_;
  QLabel* status_;
  QTabWidget* tabs_;
  ChannelPanel* explorer_;
  InspectorPanel* inspector_;
  RolePanelPanel* role_panels_;
  TicketConfigPanel* tickets_;
  LogPanel* log_;
};

}  // namespace kd::studio::views::discord
