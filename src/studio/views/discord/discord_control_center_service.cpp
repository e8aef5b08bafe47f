/*
 * Sends each channel, role panel, media and ticket request of the control centre to the remote
 * client and emits its answer as a signal. A method supplies a started text, a success text, the
 * work that calls the client and the handler that emits the result. Methods with a request number
 * go through run_request(), which also reports failure under that number; the others call
 * run_operation() directly. The work captures values only, never this, so it shares no state with
 * the service while it runs. The class keeps no answers: receivers match them by request number or
 * by the ids sent along.
 */
#include "studio/views/discord/discord_control_center_service.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "link/endpoint.hpp"

namespace kd::studio::views::discord {

using kit::Json;

DiscordControlCenterService::DiscordControlCenterService(QObject* parent)
    : WorkerService(QStringLiteral("KavoDrellDiscordCenter"), 3, parent) {}

// Adds a failure handler bound to the request number and leaves the rest to run_operation(). For
// request 7 an error is emitted as requestFailed(7, error); for 0, which stands for no waiting
// receiver, the handler stays empty and that signal is not sent. The handler returns what report()
// returns, so a false tells run_operation() that a slot ended the service. Being a template
// defined in this source file, it can be used only by the methods here.
template <class Work, class Result>
void DiscordControlCenterService::run_request(quint64 request, const QString& started,
                                              const QString& succeeded, Work work, Result result) {
  std::function<bool(const QString&)> failing;
  // The request's receiver first: what waited for it has ended before any box shows.
  if (request != 0) {
    failing = [this, request](const QString& error) {
      return report(*this, &DiscordControlCenterService::requestFailed, request, error);
    };
  }
  run_operation(*this, started, succeeded, std::move(work), std::move(result), {},
                std::move(failing));
}

// The guild id travels back with the snapshot, so a receiver that has moved on to another guild
// can tell a late answer from the one it wants.
void DiscordControlCenterService::load_snapshot(std::uint64_t guild_id, quint64 request) {
  run_request(
      request, QStringLiteral("Discord-Server wird geladen ..."),
      QStringLiteral("Discord-Server wurde aktualisiert."),
      [guild_id](link::RemoteControlClient& client) { return client.guild_snapshot(guild_id); },
      [this, guild_id, request](const Json& snapshot) {
        Q_EMIT snapshotLoaded(snapshot, guild_id, request);
      });
}

void DiscordControlCenterService::save_channel(std::uint64_t guild_id, std::uint64_t channel_id,
                                               const QString& name,
                                               const std::optional<QString>& topic,
                                               quint64 request) {
  // Keeps an absent topic apart from an empty one: without a value the client gets no topic at
  // all, while an empty text is passed on as a topic.
  std::optional<std::string> topic_text;
  if (topic) topic_text = topic->toStdString();
  run_request(
      request, QStringLiteral("Discord-Kanal wird gespeichert ..."),
      QStringLiteral("Discord-Kanal wurde gespeichert."),
      [guild_id, channel_id, name = name.toStdString(),
       topic_text](link::RemoteControlClient& client) {
        // The view is made inside the work, where it points into the topic_text the closure owns.
        // A view made before the hand-over would point at a local that is gone once save_channel()
        // returns.
        std::optional<std::string_view> topic_view;
        if (topic_text) topic_view = *topic_text;
        return client.update_channel(guild_id, channel_id, name, topic_view);
      },
      [this, request](const Json& channel) { Q_EMIT channelSaved(channel, request); });
}

// Takes no request number, so a failure is not sent as requestFailed(); the guild and channel ids
// in the signal tell which channel an answer belongs to.
void DiscordControlCenterService::load_channel_live(std::uint64_t guild_id,
                                                    std::uint64_t channel_id) {
  run_operation(
      *this, QStringLiteral("Live-Kanal wird geladen ..."),
      QStringLiteral("Live-Kanal wurde aktualisiert."),
      [guild_id, channel_id](link::RemoteControlClient& client) {
        return client.channel_live(guild_id, channel_id);
      },
      [this, guild_id, channel_id](const Json& live) {
        Q_EMIT channelLiveLoaded(live, guild_id, channel_id);
      });
}

// The text is converted to a std::string owned by the work, so the caller may clear its input as
// soon as this returns. The signal itself serves as the result handler, because the answer is
// passed on without any id added.
void DiscordControlCenterService::send_channel_message(std::uint64_t guild_id,
                                                       std::uint64_t channel_id,
                                                       const QString& content) {
  run_operation(
      *this, QStringLiteral("Discord-Nachricht wird gesendet ..."),
      QStringLiteral("Nachricht wurde an Discord gesendet."),
      [guild_id, channel_id, content = content.toStdString()](link::RemoteControlClient& client) {
        return client.send_channel_message(guild_id, channel_id, content);
      },
      &DiscordControlCenterService::channelMessageSent);
}

void DiscordControlCenterService::load_panels(quint64 request) {
  run_request(
      request, QStringLiteral("Rollenpanels werden geladen ..."),
      QStringLiteral("Rollenpanels wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.role_panels(); },
      [this, request](const Json& panels) { Q_EMIT panelsLoaded(panels, request); });
}

void DiscordControlCenterService::save_panel(const Json& panel, quint64 request) {
  // The panel's own id decides between the two calls: a panel without one is created, one with an
  // id is updated in place. Either way the answer arrives as panelSaved(), so a receiver takes the
  // id of a new panel from there.
  const std::string id = link::endpoint::id_text(panel);
  run_request(
      request, QStringLiteral("Rollenpanel wird gespeichert ..."),
      QStringLiteral("Rollenpanel wurde gespeichert."),
      [id, panel](link::RemoteControlClient& client) {
        return id.empty() ? client.create_role_panel(panel) : client.update_role_panel(id, panel);
      },
      [this, request](const Json& saved) { Q_EMIT panelSaved(saved, request); });
}

void DiscordControlCenterService::delete_panel(const QString& panel_id, quint64 request) {
  // The answer is not read: the receivers get the id they asked to remove.
  run_request(
      request, QStringLiteral("Rollenpanel wird entfernt ..."),
      QStringLiteral("Rollenpanel wurde entfernt."),
      [id = panel_id.toStdString()](link::RemoteControlClient& client) {
        // Returns nothing, which is why the result handler below takes no argument.
        client.delete_role_panel(id);
      },
      [this, panel_id, request] { Q_EMIT panelDeleted(panel_id, request); });
}

// Only the ids are sent, not the panel's content, so edits that have not gone through save_panel()
// are not part of the request.
void DiscordControlCenterService::publish_panel(const QString& panel_id, std::uint64_t guild_id,
                                                std::uint64_t channel_id, quint64 request) {
  run_request(
      request, QStringLiteral("Rollenpanel wird veroeffentlicht ..."),
      QStringLiteral("Rollenpanel wurde auf Discord veroeffentlicht."),
      [id = panel_id.toStdString(), guild_id, channel_id](link::RemoteControlClient& client) {
        return client.publish_role_panel(id, guild_id, channel_id);
      },
      [this, request](const Json& panel) { Q_EMIT panelPublished(panel, request); });
}

void DiscordControlCenterService::upload_media(const QString& path, const QString& target,
                                               const QString& purpose, quint64 request) {
  run_request(
      request, QStringLiteral("Bild wird sicher auf den VPS uebertragen ..."),
      QStringLiteral("Das Bild ist fuer Discord bereit."),
      [file = std::filesystem::path(path.toStdString()), target = target.toStdString(),
       purpose = purpose.toStdString()](link::RemoteControlClient& client) {
        Json answer = client.upload_media(file, purpose);
        // Setting a member by key throws on an array, text or number, so any answer that is not an
        // object is replaced by an empty one. The upload still counts as a success then, and
        // mediaUploaded() carries the target alone.
        if (!answer.is_object()) answer = Json::object();
        // The editor that started the upload knows its answer by this.
        answer["target"] = target;
        return answer;
      },
      [this, request](const Json& media) { Q_EMIT mediaUploaded(media, request); });
}

void DiscordControlCenterService::load_ticket_configuration(quint64 request) {
  run_request(
      request, QStringLiteral("Ticket-Konfiguration wird geladen ..."),
      QStringLiteral("Ticket-Konfiguration wurde aktualisiert."),
      [](link::RemoteControlClient& client) { return client.ticket_configuration(); },
      [this, request](const Json& configuration) {
        Q_EMIT ticketConfigurationLoaded(configuration, request);
      });
}

// The list has neither a request number nor an id, so ticketsLoaded() carries just the answer, and
// overlapping loads cannot be told apart by it.
void DiscordControlCenterService::load_tickets() {
  run_operation(
      *this, QStringLiteral("Offene Discord-Tickets werden geladen ..."),
      QStringLiteral("Offene Discord-Tickets wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.open_tickets(); },
      &DiscordControlCenterService::ticketsLoaded);
}

// The channel id identifies the ticket and is repeated in the signal, so a receiver can drop a
// history that arrives after another ticket was opened.
void DiscordControlCenterService::load_ticket_detail(std::uint64_t channel_id, quint64 request) {
  run_request(
      request, QStringLiteral("Ticketverlauf wird geladen ..."),
      QStringLiteral("Ticketverlauf wurde aktualisiert."),
      [channel_id](link::RemoteControlClient& client) { return client.ticket_detail(channel_id); },
      [this, channel_id, request](const Json& detail) {
        Q_EMIT ticketDetailLoaded(detail, channel_id, request);
      });
}

// Shares ticketUpdated() with update_ticket_status(): a receiver handles both answers the same way
// and cannot tell from the signal which call caused it.
void DiscordControlCenterService::claim_ticket(std::uint64_t channel_id) {
  run_operation(
      *this, QStringLiteral("Ticket wird übernommen ..."),
      QStringLiteral("Ticket wurde übernommen."),
      [channel_id](link::RemoteControlClient& client) { return client.claim_ticket(channel_id); },
      &DiscordControlCenterService::ticketUpdated);
}

// Emits ticketMessageSent(), not ticketUpdated(), so a view that shows the history has to listen
// to both signals.
void DiscordControlCenterService::reply_ticket(std::uint64_t channel_id, const QString& content) {
  run_operation(
      *this, QStringLiteral("Antwort wird an Discord gesendet ..."),
      QStringLiteral("Antwort wurde an Discord gesendet."),
      [channel_id, content = content.toStdString()](link::RemoteControlClient& client) {
        return client.reply_ticket(channel_id, content);
      },
      &DiscordControlCenterService::ticketMessageSent);
}

// The status goes to the client as given; no value is checked or translated here.
void DiscordControlCenterService::update_ticket_status(std::uint64_t channel_id,
                                                       const QString& status) {
  run_operation(
      *this, QStringLiteral("Ticketstatus wird aktualisiert ..."),
      QStringLiteral("Ticketstatus wurde aktualisiert."),
      [channel_id, status = status.toStdString()](link::RemoteControlClient& client) {
        return client.update_ticket_status(channel_id, status);
      },
      &DiscordControlCenterService::ticketUpdated);
}

// The configuration is sent whole, as a copy taken at the call, so changes made in the editor
// while the save runs need another save.
void DiscordControlCenterService::save_ticket_configuration(const Json& configuration,
                                                            quint64 request) {
  run_request(
      request, QStringLiteral("Ticket-Konfiguration wird gespeichert ..."),
      QStringLiteral("Ticket-Konfiguration ist sofort aktiv."),
      [configuration](link::RemoteControlClient& client) {
        return client.update_ticket_configuration(configuration);
      },
      [this, request](const Json& answer) { Q_EMIT ticketConfigurationSaved(answer, request); });
}

// Sends only the place to publish to. Configuration edits are not included and have to go through
// save_ticket_configuration() first; since requests may overlap, wait for
// ticketConfigurationSaved() before calling this.
void DiscordControlCenterService::publish_ticket_panel(std::uint64_t guild_id,
                                                       std::uint64_t channel_id, quint64 request) {
  run_request(
      request, QStringLiteral("Ticketpanel wird veroeffentlicht ..."),
      QStringLiteral("Ticketpanel wurde auf Discord veroeffentlicht."),
      [guild_id, channel_id](link::RemoteControlClient& client) {
        return client.publish_ticket_panel(guild_id, channel_id);
      },
      [this, request](const Json& configuration) {
        Q_EMIT ticketPanelPublished(configuration, request);
      });
}

}  // namespace kd::studio::views::discord
