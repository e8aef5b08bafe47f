#pragma once

// Every guild, channel, role-panel, media, ticket-configuration and ticket operation of the Discord
// control centre, each one work item on a pool of three threads. An operation says it started
// (on the caller's thread, at once), then either sends its result signal with the server's answer
// followed by its success text, or only the failure text. After shutdown() nothing is sent at all,
// not even a started text. The service keeps no data of its own.

#include <QString>

#include <cstdint>
#include <optional>

#include "kit/json.hpp"
#include "studio/views/common/worker_service.hpp"

namespace kd::studio::views::discord {

class DiscordControlCenterService final : public common::WorkerService {
  Q_OBJECT
 public:
  explicit DiscordControlCenterService(QObject* parent = nullptr);

  void load_snapshot(std::uint64_t guild_id);
  // Without a topic, the topic goes out as null.
  void save_channel(std::uint64_t guild_id, std::uint64_t channel_id, const QString& name,
                    const std::optional<QString>& topic);
  void load_channel_live(std::uint64_t guild_id, std::uint64_t channel_id);
  void send_channel_message(std::uint64_t guild_id, std::uint64_t channel_id,
                            const QString& content);
  void load_panels();
  // Replaces the panel under its id when it has a non-empty one, else creates it.
  void save_panel(const kit::Json& panel);
  void delete_panel(const QString& panel_id);
  void publish_panel(const QString& panel_id, std::uint64_t guild_id, std::uint64_t channel_id);
  // The answer carries `target` as given, whatever the server put there.
  void upload_media(const QString& path, const QString& target,
                    const QString& purpose = QStringLiteral("panel"));
  void load_ticket_configuration();
  void load_tickets();
  void load_ticket_detail(std::uint64_t channel_id);
  void claim_ticket(std::uint64_t channel_id);
  void reply_ticket(std::uint64_t channel_id, const QString& content);
  void update_ticket_status(std::uint64_t channel_id, const QString& status);
  // `request` comes back with the answer, so the caller knows which of its saves it answers.
  void save_ticket_configuration(const kit::Json& configuration, quint64 request = 0);
  void publish_ticket_panel(std::uint64_t guild_id, std::uint64_t channel_id);

 Q_SIGNALS:
  // With the guild the snapshot was asked for.
  void snapshotLoaded(const kd::kit::Json& snapshot, quint64 guild_id);
  void channelSaved(const kd::kit::Json& channel);
  void channelLiveLoaded(const kd::kit::Json& live);
  void channelMessageSent(const kd::kit::Json& answer);
  void panelsLoaded(const kd::kit::Json& panels);
  void panelSaved(const kd::kit::Json& panel);
  void panelDeleted(const QString& panel_id);
  void panelPublished(const kd::kit::Json& panel);
  void mediaUploaded(const kd::kit::Json& media);
  void ticketConfigurationLoaded(const kd::kit::Json& configuration);
  void ticketConfigurationSaved(const kd::kit::Json& configuration, quint64 request);
  void ticketPanelPublished(const kd::kit::Json& configuration);
  void ticketsLoaded(const kd::kit::Json& tickets);
  void ticketDetailLoaded(const kd::kit::Json& detail);
  void ticketUpdated(const kd::kit::Json& answer);
  void ticketMessageSent(const kd::kit::Json& answer);
  void operationStarted(const QString& text);
  void operationSucceeded(const QString& text);
  void operationFailed(const QString& error);
};

}  // namespace kd::studio::views::discord
