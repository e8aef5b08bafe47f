#pragma once

// The three cards of the Discord control centre page beside its tabs: the bot card (status and
// the four bot actions), the server card (the guild selector and the first guild's figures) and
// the live log.

#include <QFrame>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "link/remote_client.hpp"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kd::studio::views::discord {

class BotPanel final : public QFrame {
  Q_OBJECT
 public:
  explicit BotPanel(QWidget* parent = nullptr);

  QLabel* status_value() const { return status_; }
  QLabel* guild_value() const { return guild_; }
  QLabel* latency_value() const { return latency_; }
  QLabel* uptime_value() const { return uptime_; }
  QPushButton* start_button() const { return start_; }
  QPushButton* stop_button() const { return stop_; }
  QPushButton* restart_button() const { return restart_; }
  QPushButton* sync_button() const { return sync_; }

 private:
  QLabel* status_;
  QLabel* guild_;
  QLabel* latency_;
  QLabel* uptime_;
  QPushButton* start_;
  QPushButton* stop_;
  QPushButton* restart_;
  QPushButton* sync_;
};

class ServerPanel final : public QFrame {
  Q_OBJECT
 public:
  explicit ServerPanel(QWidget* parent = nullptr);

  // Refills the selector without a change signal; the first guild is then current.
  void set_servers(const QList<link::RemoteGuild>& guilds);
  // Makes the guild's entry current without a change signal; false when it is not listed.
  bool keep_server(std::uint64_t guild_id);
  std::optional<std::uint64_t> current_guild_id() const;

  QComboBox* selector() const { return selector_; }
  QLabel* guild_value() const { return guild_; }
  QLabel* members_value() const { return members_; }
  QLabel* channels_value() const { return channels_; }
  QLabel* roles_value() const { return roles_; }

 Q_SIGNALS:
  void serverChanged(qulonglong guild_id);

 private:
  QComboBox* selector_;
  QLabel* guild_;
  QLabel* members_;
  QLabel* channels_;
  QLabel* roles_;
};

class LogPanel final : public QFrame {
  Q_OBJECT
 public:
  explicit LogPanel(QWidget* parent = nullptr);

  // Adds the line at the end and scrolls to it. Every line stays while the page lives.
  void append(const QString& line);
  QPlainTextEdit* view() const { return view_; }

 private:
  QPlainTextEdit* view_;
};

}  // namespace kd::studio::views::discord
