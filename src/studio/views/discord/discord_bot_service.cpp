/*
 * Polls the hosted bot's status and log on a timer, sends it the four actions, and turns the
 * answers into display texts sent out as signals. A poll fetches both reports in one job;
 * apply_status() then publishes the state and apply_logs() the new lines, or poll_failed() resets
 * the display. An action's answer goes through apply_status() too, except for sync. Since a slot
 * may end the service, signals go out through report(), and a false from it means returning
 * without touching a member again.
 */
#include "studio/views/discord/discord_bot_service.hpp"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "studio/services/sound_service.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/discord/discord_values.hpp"

namespace kd::studio::views::discord {

using kit::Json;

namespace {

const QString kDash = QStringLiteral("-");

// A whole number of a report, 0 when absent, null or not a number.
std::int64_t whole(const Json& value) {
  // Tested first because is_number_integer() holds for unsigned values as well. A value above the
  // signed maximum is capped there instead of turning negative.
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(
        value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float() && std::isfinite(value.get<double>())) {
    return static_cast<std::int64_t>(value.get<double>());
  }
  return 0;
}

std::optional<double> seconds_of(const Json& value) {
  if (value.is_number()) return value.get<double>();
  // Seconds may also arrive as text: " 90 " is trimmed and read as 90.0, while text that is no
  // number gives nothing.
  if (value.is_string()) {
    bool ok = false;
    const double parsed =
        common::qtext(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
    if (ok) return parsed;
  }
  return std::nullopt;
}

// A guild of the report's list: both an id and a name, else nothing.
std::optional<link::RemoteGuild> guild_of(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  link::RemoteGuild guild = link::RemoteGuild::from_json(entry);
  if (guild.id == 0 || guild.name.empty()) return std::nullopt;
  return guild;
}

// One live-log line: the time of day of the entry's UTC time stamp, its level, its message.
QString log_line(const Json& entry) {
  const QString stamp = member_text(entry, "timestamp");
  const QString level = member_text(entry, "level", QStringLiteral("INFO"));
  // In an ISO time stamp the date and the T fill the first eleven characters, so the eight from
  // index 11 are hh:mm:ss. A shorter stamp leaves this part empty, and the line still shows its
  // level and message.
  return stamp.mid(11, 8) + QStringLiteral(" | ") + level + QStringLiteral(" | ") +
         member_text(entry, "message");
}

}  // namespace

DiscordBotService::DiscordBotService(int poll_interval_ms, QObject* parent)
    : WorkerService(QStringLiteral("KavoDrellRemoteControl"), 2, parent),
      timer_(new QTimer(this)),
      play_sound_([](const QString& event) { services::SoundService::instance().play(event); }) {
  timer_->setInterval(poll_interval_ms);
  connect(timer_, &QTimer::timeout, this, &DiscordBotService::update_status);
  timer_->start();
  QTimer::singleShot(0, this, &DiscordBotService::update_status);
}

QString DiscordBotService::uptime_text(const Json& seconds) {
  const std::optional<double> value = seconds_of(seconds);
  if (!value || !std::isfinite(*value)) return kDash;
  // Fractions are dropped and negative values count as 0, which reads "0:00:00". For 90061
  // seconds, days is 1 and rest is 3661, giving "1 day, 1:01:01"; the hours are not padded, the
  // minutes and seconds are.
  const auto total = static_cast<long long>(std::max(0.0, std::floor(*value)));
  const long long days = total / 86400;
  const long long rest = total % 86400;
  const QString clock = QStringLiteral("%1:%2:%3")
                            .arg(rest / 3600)
                            .arg((rest % 3600) / 60, 2, 10, QLatin1Char('0'))
                            .arg(rest % 60, 2, 10, QLatin1Char('0'));
  if (days == 0) return clock;
  return QStringLiteral("%1 %2, ").arg(days).arg(days == 1 ? QStringLiteral("day")
                                                           : QStringLiteral("days")) +
         clock;
}

QString DiscordBotService::state_line(const QString& state) {
  if (state == QLatin1String("online")) return QStringLiteral("🟢 Online (VPS)");
  if (state == QLatin1String("starting")) return QStringLiteral("🟡 Startet auf VPS …");
  if (state == QLatin1String("stopping")) return QStringLiteral("🟡 Wird auf VPS beendet …");
  if (state == QLatin1String("reconnecting"))
    return QStringLiteral("🟡 Discord verbindet neu …");
  if (state == QLatin1String("stopped")) return QStringLiteral("🔴 Gestoppt (VPS)");
  if (state == QLatin1String("error")) return QStringLiteral("🔴 VPS-Botfehler");
  // A state without a text of its own is shown as the report words it, so a new one stays visible;
  // a report without a state arrives here as "unknown".
  return QStringLiteral("🟡 ") + state;
}

void DiscordBotService::start() {
  request_action(QStringLiteral("start"), QStringLiteral("gestartet"));
}
void DiscordBotService::stop() {
  request_action(QStringLiteral("stop"), QStringLiteral("beendet"));
}
void DiscordBotService::restart() {
  request_action(QStringLiteral("restart"), QStringLiteral("neu gestartet"));
}
void DiscordBotService::sync_commands() {
  request_action(QStringLiteral("sync"), QStringLiteral("synchronisiert"));
}

void DiscordBotService::shutdown() {
  timer_->stop();
  WorkerService::shutdown();
}

void DiscordBotService::update_status() {
  if (closed() || polling_) return;
  // Read here, on the GUI thread, so the next poll always asks from the advanced cursor.
  const std::int64_t after = log_cursor_;
  // The flag takes the result of run(): when that is false no callback will clear it, so it has to
  // stay clear for the next tick to try again.
  polling_ = run(
      [after](link::RemoteControlClient& client) {
        Poll poll;
        poll.status = client.status();
        poll.logs = client.logs(after, LOG_LIMIT);
        return poll;
      },
      [this](const Poll& poll) {
        // Cleared before the report is applied, because a slot called from there may end the
        // service, after which no member may be written.
        polling_ = false;
        if (apply_status(poll.status)) apply_logs(poll.logs);
      },
      [this](const QString& error) {
        polling_ = false;
        poll_failed(error);
      });
}

void DiscordBotService::request_action(const QString& action, const QString& label) {
  if (closed()) return;
  if (acting_) {
    Q_EMIT logMessage(QStringLiteral("Eine Bot-Aktion wird bereits ausgeführt."));
    return;
  }
  // Both texts go out before the work is handed over; if a slot ends the service in response, the
  // action is never sent.
  if (!report(*this, &DiscordBotService::statusChanged,
              QStringLiteral("🟡 Bot wird ") + label + QStringLiteral(" …")) ||
      !report(*this, &DiscordBotService::logMessage,
              QStringLiteral("Remote-Aktion angefordert: ") + action)) {
    return;
  }
  // The work gets its own std::string and does not capture this, so the pool thread reads nothing
  // that the GUI thread owns.
  const std::string word = action.toStdString();
  acting_ =
      run([word](link::RemoteControlClient& client) { return client.action(word); },
          [this, action](const Json& answer) {
            acting_ = false;
            if (!report(*this, &DiscordBotService::logMessage,
                        QStringLiteral("Remote-Aktion '") + action +
                            QStringLiteral("' wurde angenommen."))) {
              return;
            }
            // A sync neither starts nor stops the bot, so it plays no sound and its answer is not
            // read as a status report.
            if (action == QLatin1String("sync")) return;
            if (play_sound_) {
              // Start and restart share one sound.
              play_sound_(action == QLatin1String("stop") ? QStringLiteral("bot_stop")
                                                          : QStringLiteral("bot_start"));
            }
            // The answer is read like a polled status report, so the display changes without
            // waiting for the next tick.
            apply_status(answer);
          },
          [this](const QString& error) {
            acting_ = false;
            // The && sends the status text only if the service outlived the log line; the cast
            // drops a result that nothing here needs.
            static_cast<void>(report(*this, &DiscordBotService::logMessage,
                                     QStringLiteral("Remote-Aktion fehlgeschlagen: ") + error) &&
                              report(*this, &DiscordBotService::statusChanged,
                                     QStringLiteral("🔴 Steuerungsfehler")));
          });
}

void DiscordBotService::poll_failed(const QString& error) {
  // The flag and the list are reset before the first signal, so a slot that asks is_running() or
  // guilds() already sees the failed state. The log cursor is left alone: the next successful poll
  // goes on from the last line taken in.
  running_ = false;
  guilds_.clear();
  if (!report(*this, &DiscordBotService::guildsChanged, guilds_)) return;
  // The kind of failure is told by the wording of the error alone. These phrases must match the
  // texts the client reports, or a missing setup is shown as an unreachable server.
  const bool setup = error.contains(QStringLiteral("noch nicht eingerichtet")) ||
                     error.contains(QStringLiteral("Zugriffsschlüssel"));
  if (!report(*this, &DiscordBotService::statusChanged,
              setup ? QStringLiteral("⚙️ VPS-Zugang einrichten")
                    : QStringLiteral("🔴 VPS nicht erreichbar"))) {
    return;
  }
  // One loop serves the six signals because they share a signature; a signal with another
  // parameter type cannot join the list.
  for (auto signal : {&DiscordBotService::guildChanged, &DiscordBotService::latencyChanged,
                      &DiscordBotService::uptimeChanged, &DiscordBotService::membersChanged,
                      &DiscordBotService::channelsChanged, &DiscordBotService::rolesChanged}) {
    if (!report(*this, signal, kDash)) return;
  }
}

bool DiscordBotService::apply_status(const Json& report_json) {
  const QString state = member_text(report_json, "state", QStringLiteral("unknown"));
  // Members are updated before any signal, so slots find is_running() and guilds() in step with
  // the text they receive.
  running_ = kit::truthy(common::json_member(report_json, "online"));
  guilds_.clear();
  if (const Json& entries = common::json_member(report_json, "guilds"); entries.is_array()) {
    for (const Json& entry : entries) {
      // Entries without an id or a name drop out here, so the first guild below is the first
      // usable one, not necessarily the first of the report.
      if (std::optional<link::RemoteGuild> guild = guild_of(entry)) guilds_.append(*guild);
    }
  }
  const Json& latency = common::json_member(report_json, "latency_ms");
  // Each signal's slot may end the service: the texts are taken from the report, not from it.
  const QList<link::RemoteGuild> guilds = guilds_;
  if (!report(*this, &DiscordBotService::guildsChanged, guilds) ||
      !report(*this, &DiscordBotService::statusChanged, state_line(state)) ||
      !report(*this, &DiscordBotService::latencyChanged,
              latency.is_null() ? kDash : json_text(latency) + QStringLiteral(" ms")) ||
      !report(*this, &DiscordBotService::uptimeChanged,
              uptime_text(common::json_member(report_json, "uptime_seconds")))) {
    return false;
  }
  if (guilds.isEmpty()) {
    // Without a guild the four labels fall back to the dash, so the figures of an earlier report
    // do not linger.
    for (auto signal : {&DiscordBotService::guildChanged, &DiscordBotService::membersChanged,
                        &DiscordBotService::channelsChanged, &DiscordBotService::rolesChanged}) {
      if (!report(*this, signal, kDash)) return false;
    }
  } else {
    const link::RemoteGuild& first = guilds.front();
    if (!report(*this, &DiscordBotService::guildChanged, common::qtext(first.name)) ||
        !report(*this, &DiscordBotService::membersChanged, QString::number(first.member_count)) ||
        !report(*this, &DiscordBotService::channelsChanged, QString::number(first.channel_count)) ||
        !report(*this, &DiscordBotService::rolesChanged, QString::number(first.role_count))) {
      return false;
    }
  }
  // Repeated with every poll for as long as the report carries the error.
  if (const QString last_error = member_text(report_json, "last_error"); !last_error.isEmpty()) {
    return report(*this, &DiscordBotService::logMessage,
                  QStringLiteral("VPS-Botfehler: ") + last_error);
  }
  return true;
}

void DiscordBotService::apply_logs(const Json& batch) {
  // The cursor moves past the whole batch first: a slot may end the service halfway through it.
  std::vector<QString> lines;
  if (const Json& entries = common::json_member(batch, "entries"); entries.is_array()) {
    for (const Json& entry : entries) {
      // max() keeps the cursor from moving back, whatever order the entries come in; an entry
      // without a sequence counts as 0 and changes nothing.
      log_cursor_ = std::max(log_cursor_, whole(common::json_member(entry, "sequence")));
      lines.push_back(log_line(entry));
    }
  }
  // More than one batch written since the last poll: the lines between are skipped.
  log_cursor_ = std::max(log_cursor_, whole(common::json_member(batch, "latest_sequence")));
  // The lines are a local copy, so a slot that starts another poll or ends the service cannot
  // disturb the loop.
  for (const QString& line : lines) {
    if (!report(*this, &DiscordBotService::logMessage, line)) return;
  }
}

}  // namespace kd::studio::views::discord
