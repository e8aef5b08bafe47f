#pragma once

// Every guild, channel, role-panel, media, ticket-configuration and ticket operation of the Discord
// control centre, each one work item on a pool of three threads. An operation says it started
// (on the caller's thread, at once), then either sends its result signal with the server's answer
// followed by its success text, or only the failure text. After shutdown() nothing is sent at all,
// not even a started text. The service keeps no data of its own.
//
// Operations that take a request number (program-wide unique, common::request_number()) name it
// in their answer and, before the failure text, in requestFailed: an editor applies an answer to
// the record it was for, and only a request's own failure ends what waits for it. 0 numbers
// nothing.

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

  void load_snapshot(std::uint64_t guild_id, quint64 request = 0);
  // Without a topic, the topic goes out as null.
  void save_channel(std::uint64_t guild_id, std::uint64_t channel_id, const QString& name,
                    const std::optional<QString>& topic, quint64 request = 0);
  void load_channel_live(std::uint64_t guild_id, std::uint64_t channel_id);
  void send_channel_message(std::uint64_t guild_id, std::uint64_t channel_id,
                            const QString& content);
  void load_panels(quint64 request = 0);
  // Replaces the panel under its id when it has a non-empty one, else creates it.
  void save_panel(const kit::Json& panel, quint64 request = 0);
  void delete_panel(const QString& panel_id, quint64 request = 0);
  void publish_panel(const QString& panel_id, std::uint64_t guild_id, std::uint64_t channel_id,
                     quint64 request = 0);
  // The answer carries `target` as given, whatever the server put there.
  void upload_media(const QString& path, const QString& target,
                    const QString& purpose = QStringLiteral("panel"), quint64 request = 0);
  void load_ticket_configuration(quint64 request = 0);
  void load_tickets();
  void load_ticket_detail(std::uint64_t channel_id, quint64 request = 0);
  void claim_ticket(std::uint64_t channel_id);
  void reply_ticket(std::uint64_t channel_id, const QString& content);
  void update_ticket_status(std::uint64_t channel_id, const QString& status);
  // `request` comes back with the answer, so the caller knows which of its saves it answers.
  void save_ticket_configuration(const kit::Json& configuration, quint64 request = 0);
  void publish_ticket_panel(std::uint64_t guild_id, std::uint64_t channel_id, quint64 request = 0);

 Q_SIGNALS:
  // With the guild the snapshot was asked for.
  void snapshotLoaded(const kd::kit::Json& snapshot, quint64 guild_id, quint64 request);
  void channelSaved(const kd::kit::Json& channel, quint64 request);
  // With the guild and the channel the live view was asked for.
  void channelLiveLoaded(const kd::kit::Json& live, quint64 guild_id, quint64 channel_id);
  void channelMessageSent(const kd::kit::Json& answer);
  void panelsLoaded(const kd::kit::Json& panels, quint64 request);
  void panelSaved(const kd::kit::Json& panel, quint64 request);
  void panelDeleted(const QString& panel_id, quint64 request);
  void panelPublished(const kd::kit::Json& panel, quint64 request);
  void mediaUploaded(const kd::kit::Json& media, quint64 request);
  void ticketConfigurationLoaded(const kd::kit::Json& configuration, quint64 request);
  void ticketConfigurationSaved(const kd::kit::Json& configuration, quint64 request);
  void ticketPanelPublished(const kd::kit::Json& configuration, quint64 request);
  void ticketsLoaded(const kd::kit::Json& tickets);
  // With the ticket's channel the history was asked for.
  void ticketDetailLoaded(const kd::kit::Json& detail, quint64 channel_id, quint64 request);
  void ticketUpdated(const kd::kit::Json& answer);
  void ticketMessageSent(const kd::kit::Json& answer);
  void operationStarted(const QString& text);
  void operationSucceeded(const QString& text);
  void operationFailed(const QString& error);
  // The failure of a numbered request, just before its operationFailed.
  void requestFailed(quint64 request, const QString& error);

 private:
  // run_operation for a numbered request: its failure also goes out as requestFailed.
  template <class Work, class Result>
  void run_request(quint64 request, const QString& started, const QString& succeeded, Work work,
                   Result result);
};

}  // namespace kd::studio::views::discord
