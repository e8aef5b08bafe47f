/*
 * Ties the bot service and the control centre service to the page's cards and tabs, and decides
 * which guild snapshot the page may show. Status lines and guild lists from the bot service set or
 * clear the current guild; choosing a guild starts a numbered snapshot load with a stamp taken
 * from the inspector. The answer reaches the panels only while its guild is still current and its
 * stamp is behind neither a channel save nor the snapshot on view. A saved channel starts the same
 * load again, so that the explorer catches up with the inspector.
 */
#include "studio/views/discord/discord_dashboard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "studio/services/notification_service.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/discord/channel_panel.hpp"
#include "studio/views/discord/dashboard_cards.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/discord/discord_values.hpp"
#include "studio/views/discord/inspector_panel.hpp"
#include "studio/views/discord/role_panel_panel.hpp"
#include "studio/views/discord/ticket_config_panel.hpp"

namespace kd::studio::views::discord {

using kit::Json;

DiscordDashboard::DiscordDashboard(int poll_interval_ms, QWidget* parent)
    : StudioPage(parent),
      bot_service_(new DiscordBotService(poll_interval_ms, this)),
      control_(new DiscordControlCenterService(this)) {
  auto* layout = new QVBoxLayout(this);
  auto* cards = new QHBoxLayout();
  bot_card_ = new BotPanel(this);
  server_card_ = new ServerPanel(this);
  cards->addWidget(bot_card_, 2);
  cards->addWidget(server_card_, 1);
  layout->addLayout(cards);
  status_ = common::plain_label(
      QStringLiteral("Discord Control Center verbindet sich mit dem VPS ..."), this);
  status_->setWordWrap(true);
  layout->addWidget(status_);

  tabs_ = new QTabWidget(this);
  auto* guild_tab = new QWidget(tabs_);
  auto* guild_row = new QHBoxLayout(guild_tab);
  // The panels connect to the service as they are built, before the page's own connections: on a
  // channel save the inspector shows the answer before the page reloads the guild.
  explorer_ = new ChannelPanel(control_, guild_tab);
  inspector_ = new InspectorPanel(control_, guild_tab);
  guild_row->addWidget(explorer_, 2);
  guild_row->addWidget(inspector_, 1);
  role_panels_ = new RolePanelPanel(control_, tabs_);
  tickets_ = new TicketConfigPanel(control_, tabs_);
  log_ = new LogPanel(tabs_);
  // "&&": a single "&" would mark a shortcut key and not be shown.
  tabs_->addTab(guild_tab, QStringLiteral("Server && Kanaele"));
  tabs_->addTab(role_panels_, QStringLiteral("Rollenpanels"));
  tabs_->addTab(tickets_, QStringLiteral("Tickets"));
  tabs_->addTab(log_, QStringLiteral("Live-Log"));
  layout->addWidget(tabs_, 1);

  // Connected only once the widgets exist, because the handlers below use the cards, the explorer
  // and the inspector without a null test.
  DiscordBotService* bot = bot_service_;
  connect(bot_card_->start_button(), &QPushButton::clicked, bot, &DiscordBotService::start);
  connect(bot_card_->stop_button(), &QPushButton::clicked, bot, &DiscordBotService::stop);
  connect(bot_card_->restart_button(), &QPushButton::clicked, bot, &DiscordBotService::restart);
  connect(bot_card_->sync_button(), &QPushButton::clicked, bot, &DiscordBotService::sync_commands);
  // The line is more than a label text: status_changed takes the online state from how it begins.
  connect(bot, &DiscordBotService::statusChanged, this, [this](const QString& line) {
    bot_card_->status_value()->setText(line);
    status_changed(line);
  });
  connect(bot, &DiscordBotService::guildChanged, this, [this](const QString& text) {
    bot_card_->guild_value()->setText(text);
    server_card_->guild_value()->setText(text);
  });
  connect(bot, &DiscordBotService::latencyChanged, bot_card_->latency_value(), &QLabel::setText);
  connect(bot, &DiscordBotService::uptimeChanged, bot_card_->uptime_value(), &QLabel::setText);
  connect(bot, &DiscordBotService::membersChanged, server_card_->members_value(), &QLabel::setText);
  connect(bot, &DiscordBotService::channelsChanged, server_card_->channels_value(),
          &QLabel::setText);
  connect(bot, &DiscordBotService::rolesChanged, server_card_->roles_value(), &QLabel::setText);
  connect(bot, &DiscordBotService::guildsChanged, this, &DiscordDashboard::guilds_changed);
  connect(bot, &DiscordBotService::logMessage, log_, &LogPanel::append);
  connect(server_card_, &ServerPanel::serverChanged, this,
          [this](qulonglong guild_id) { select_guild(guild_id); });

  using S = DiscordControlCenterService;
  connect(control_, &S::snapshotLoaded, this, &DiscordDashboard::snapshot_loaded);
  connect(control_, &S::channelSaved, this, &DiscordDashboard::reload_guild);
  // A failed load brings no snapshotLoaded, so its entry has to go here. The signal also comes for
  // saves and other numbered operations; their numbers are not in the map and erase then does
  // nothing.
  connect(control_, &S::requestFailed, this,
          [this](quint64 request) { snapshot_loads_.erase(request); });
  connect(control_, &S::operationStarted, status_, &QLabel::setText);
  connect(control_, &S::operationSucceeded, this,
          [this](const QString& text) { status_->setText(QStringLiteral("🟢 ") + text); });
  connect(control_, &S::operationFailed, this, [this](const QString& error) {
    status_->setText(QStringLiteral("🔴 ") + error);
    services::NotificationService::error(error);
  });
}

void DiscordDashboard::on_open() { control_->load_tickets(); }

void DiscordDashboard::apply_filter(const main_window::NavigationContext& context) {
  // A context whose filters are not an object is read as an empty one, so the tab comes out empty
  // and the page stays as it is.
  const Json& filters = common::json_member(context, "filters");
  if (member_text(filters.is_object() ? filters : Json::object(), "tab") !=
      QLatin1String("tickets")) {
    return;
  }
  tabs_->setCurrentWidget(tickets_);
  control_->load_tickets();
}

void DiscordDashboard::shutdown() {
  control_->shutdown();
  bot_service_->shutdown();
}

void DiscordDashboard::status_changed(const QString& line) {
  // Every other line counts as offline: the requested actions, starting, reconnecting, the
  // control error and a failed poll.
  const bool online = line.startsWith(QStringLiteral("🟢 Online"));
  // Start and the other three buttons exclude each other: a line that does not begin as online
  // leaves only start enabled.
  bot_card_->start_button()->setEnabled(!online);
  for (QPushButton* button :
       {bot_card_->stop_button(), bot_card_->restart_button(), bot_card_->sync_button()}) {
    button->setEnabled(online);
  }
  if (online) return;
  // Without a current guild, snapshot_loaded drops the answers still on their way. It also makes
  // the next guild that guilds_changed finds in the card differ from the current one, so its
  // snapshot is loaded again once the bot is back, even if it is the same guild.
  current_guild_id_.reset();
  server_card_->set_servers({});
  explorer_->clear(line);
  inspector_->set_guild_id(std::nullopt);
}

void DiscordDashboard::guilds_changed(const QList<link::RemoteGuild>& guilds) {
  // Read before set_servers replaces the list that the choice belongs to.
  const std::optional<std::uint64_t> remembered = server_card_->current_guild_id();
  server_card_->set_servers(guilds);
  // A guild the user chose stays chosen while it is listed; that is no new choice.
  if (remembered) server_card_->keep_server(*remembered);
  const std::optional<std::uint64_t> current = server_card_->current_guild_id();
  // A list that leaves the same guild chosen loads nothing: with 7 in the card and 7 current the
  // test fails. If 7 is gone and the card now stands on 9, the snapshot of 9 is loaded.
  if (current && current != current_guild_id_) select_guild(*current);
}

void DiscordDashboard::select_guild(std::uint64_t guild_id) {
  // Set before the load goes out, since snapshot_loaded compares answers with it; from here on an
  // answer for the former guild is dropped.
  current_guild_id_ = guild_id;
  // The inspector keeps the guild of the channels the explorer shows until the new snapshot is
  // there: a channel of the old tree is saved in its own guild.
  load_guild(guild_id);
}

void DiscordDashboard::load_guild(std::uint64_t guild_id) {
  const quint64 request = common::request_number();
  // The stamp is taken before the request leaves, so that a save answered while the load is under
  // way can make its snapshot stale. The entry must be there too, as a numbered answer without one
  // is not shown.
  snapshot_loads_[request] = inspector_->snapshot_sent();
  control_->load_snapshot(guild_id, request);
}

void DiscordDashboard::snapshot_loaded(const Json& snapshot, std::uint64_t guild_id,
                                       quint64 request) {
  // Taken out before the guild is compared, so an answer dropped there leaves no entry behind.
  const auto sent = snapshot_loads_.extract(request);
  // The answer for a guild chosen before: showing it would pair its channels with another guild.
  if (current_guild_id_ != guild_id) return;
  common::RecordChanges::Stamp stamp = 0;
  // Number 0 has no entry and no stamp: such a snapshot skips the age checks, and the inspector is
  // not told of it at the end.
  if (request != 0) {
    if (!sent) return;
    stamp = sent.mapped();
    // It would show channels as they were before a save answered since.
    if (inspector_->snapshot_stale(stamp) || stamp < shown_snapshot_) return;
    // Raised only by a snapshot that passed the checks, so it never falls. If loads stamped 4 and
    // 6 are under way and 6 is shown first, the answer stamped 4 is dropped because 4 < 6; a
    // second one stamped 6 would still be shown.
    shown_snapshot_ = stamp;
  }
  // The inspector changes guild in the same pass in which the explorer gets that guild's channels,
  // so that a save pairs the channel with its own guild.
  inspector_->set_guild_id(guild_id);
  explorer_->set_snapshot(snapshot);
  role_panels_->set_snapshot(snapshot);
  tickets_->set_snapshot(snapshot);
  role_panels_->refresh();
  tickets_->load_configuration();
  control_->load_tickets();
  // Comes last, when the explorer holds the new tree: the inspector may now forget the sent texts
  // it was laying over older records.
  if (stamp != 0) inspector_->snapshot_shown(stamp);
}

void DiscordDashboard::reload_guild() {
  // The current guild is loaded, whichever guild the saved channel belongs to. A save answered
  // after the bot went offline finds no guild and loads nothing.
  if (current_guild_id_ && *current_guild_id_ != 0) load_guild(*current_guild_id_);
}

}  // namespace kd::studio::views::discord
