#pragma once

// Three of the developer page's tools: the live log, the developer events and the Discord mirror.
// The views keep every line for as long as the studio runs, from the moment they are built.

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace kd::studio::views::developer {

// Every line the studio logs, exactly as printed, and every logger event's message.
class LoggerPage final : public QWidget {
  Q_OBJECT
 public:
  explicit LoggerPage(QWidget* parent = nullptr);

  QPlainTextEdit* view() const { return view_; }

 private:
  QPlainTextEdit* view_ = nullptr;
};

// "[HH:MM:SS] name" per developer event, in local time of arrival; the event's data is not shown.
class EventsPage final : public QWidget {
  Q_OBJECT
 public:
  explicit EventsPage(QWidget* parent = nullptr);

  QPlainTextEdit* view() const { return view_; }

 private:
  QPlainTextEdit* view_ = nullptr;
};

class DiscordPage final : public QWidget {
  Q_OBJECT
 public:
  explicit DiscordPage(QWidget* parent = nullptr);

  // Mirrors the Discord guilds and roles locally, on this thread. A failure ends the action
  // before "Synchronisation abgeschlossen.".
  void sync();

  QPushButton* sync_button() const { return button_; }
  QPlainTextEdit* log() const { return log_; }

 private:
  QPushButton* button_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
};

}  // namespace kd::studio::views::developer
