#pragma once

// The studio's remote view of the association's hosted Discord bot: a poll of its status report
// and live log every ten seconds, turned into finished display texts, and the four bot actions.
// It holds no widget; the Discord page wires its signals to its labels, its guild selector and its
// live log. Stopping the service ends only the studio's polling: the hosted bot keeps running.
//
// At most one poll and one action run at a time, each on its own pool thread; a tick that falls
// while a poll runs is dropped. Every outcome is handled on the GUI thread, which owns the running
// flag, the guild list and the log cursor, emits the signals and plays the event sounds.

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/worker_service.hpp"

class QTimer;

namespace kd::studio::views::discord {

class DiscordBotService final : public common::WorkerService {
  Q_OBJECT
 public:
  static constexpr int POLL_INTERVAL_MS = 10000;
  // How many live-log lines one poll asks for.
  static constexpr std::int64_t LOG_LIMIT = 250;

  // Starts the poll timer; the first poll runs at the next turn of the event loop.
  explicit DiscordBotService(int poll_interval_ms = POLL_INTERVAL_MS, QObject* parent = nullptr);

  void start();
  void stop();
  void restart();
  void sync_commands();
  // A poll at once, under the timer's rule: nothing while one runs.
  void update_status();

  bool is_running() const { return running_; }
  QList<link::RemoteGuild> guilds() const { return guilds_; }
  // The highest live-log sequence taken in so far.
  std::int64_t log_cursor() const { return log_cursor_; }
  QTimer* poll_timer() const { return timer_; }

  // Ends polling for good without waiting for a request under way, whose outcome is dropped.
  void shutdown();

  // Plays an event sound (bot_start, bot_stop); the studio's sound service by default.
  using SoundPlayer = std::function<void(const QString& event)>;
  void set_sound_player(SoundPlayer player) { play_sound_ = std::move(player); }

  // "1:02:05", "1 day, 0:00:00", "2 days, 12:00:00"; "-" for a value that is absent or null.
  static QString uptime_text(const kit::Json& seconds);
  // The status line of a report's state.
  static QString state_line(const QString& state);

 Q_SIGNALS:
  void statusChanged(const QString& text);
  void guildChanged(const QString& text);
  void latencyChanged(const QString& text);
  void uptimeChanged(const QString& text);
  void membersChanged(const QString& text);
  void channelsChanged(const QString& text);
  void rolesChanged(const QString& text);
  void guildsChanged(const QList<kd::link::RemoteGuild>& guilds);
  void logMessage(const QString& line);

 private:
  struct Poll {
    kit::Json status;
    kit::Json logs;
  };

  void request_action(const QString& action, const QString& label);
  void poll_failed(const QString& error);
  // False when a signal's slot ended the service or shut it down.
  bool apply_status(const kit::Json& report_json);
  void apply_logs(const kit::Json& batch);

  bool running_ = false;
  QList<link::RemoteGuild> guilds_;
  std::int64_t log_cursor_ = 0;
  bool polling_ = false;
  bool acting_ = false;
  QTimer* timer_;
  SoundPlayer play_sound_;
};

}  // namespace kd::studio::views::discord
