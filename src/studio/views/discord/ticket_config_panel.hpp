#pragma once

// The "Tickets" tab of the Discord control centre: the ticket desk (the open tickets, a ticket
// channel's history, take-over, answers and status) and the ticket system's configuration (its
// Discord ids and the ticket-panel embed, saved and published). Every request goes through the
// control centre service; the guild snapshot that the page hands in fills the choice lists.
//
// The history view shows only the ticket of the selection (a late answer for a ticket selected
// before is dropped, since it is another member's conversation), and the actions go to that
// ticket. Saves carry request numbers: only the newest save's answer is shown, and a pending
// publish ends only with its own save's answer or failure. A configuration load or a publish
// answer that a later save overtook is not shown (that save's answer shows what is stored), and
// saving and publishing wait for the first configuration answer: before it the form holds no
// stored values, only defaults.

#include <QFrame>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "kit/json.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace kd::studio::views::discord {

class ColorPickerButton;
class DiscordControlCenterService;
class MediaRow;

// The eight Discord ids of the configuration in form order, with their labels.
struct TicketField {
  const char* field;
  const char* label;
};
const std::array<TicketField, 8>& FIELD_LABELS();

class TicketConfigPanel final : public QFrame {
  Q_OBJECT
 public:
  explicit TicketConfigPanel(DiscordControlCenterService* service, QWidget* parent = nullptr);

  void set_snapshot(const kit::Json& snapshot);
  // The configuration first, then the tickets.
  void refresh_all();
  // Asks the service for the configuration.
  void load_configuration();
  // Applies a configuration answer (load, save and publish alike).
  void load(const kit::Json& configuration);
  // The record the tab sends; nothing (after a warning) when the colour does not read.
  std::optional<kit::Json> collect();
  void save();
  void save_and_publish();
  void load_tickets(const kit::Json& answer);
  void claim_selected_ticket();
  void reply_selected_ticket();
  void set_selected_ticket_status(const QString& status);
  // "ticket_image" or "ticket_thumbnail".
  void choose_media(const QString& target);

  QTabWidget* inner_tabs() const { return tabs_; }
  QComboBox* input(const char* field) const;
  QComboBox* target_list() const { return targets_; }
  QLineEdit* title_field() const { return title_; }
  QPlainTextEdit* description_field() const { return description_; }
  ColorPickerButton* color_button() const { return color_; }
  QLineEdit* footer_field() const { return footer_; }
  MediaRow* image_row() const { return image_; }
  MediaRow* thumbnail_row() const { return thumbnail_; }
  QLabel* status_line() const { return status_; }
  QLabel* summary() const { return summary_; }
  QTreeWidget* ticket_list() const { return tickets_; }
  QTextBrowser* history() const { return history_; }
  QLineEdit* reply_field() const { return reply_; }
  const std::optional<std::pair<std::uint64_t, std::uint64_t>>& pending_publish() const {
    return pending_publish_;
  }

 private:
  void saved(const kit::Json& configuration, quint64 request);
  // Sends the record as the next save; returns that save's number.
  quint64 send_save(const kit::Json& record);
  void load_selected_ticket();
  void reload_selected_ticket();
  void ticket_detail_loaded(const kit::Json& detail, quint64 channel_id, quint64 request);
  void request_failed(quint64 request);
  void configuration_loaded(const kit::Json& configuration, quint64 request);
  void panel_published(const kit::Json& configuration, quint64 request);
  void media_uploaded(const kit::Json& answer);
  // The channel id of the first selected ticket row; nothing without one.
  std::optional<std::uint64_t> selected_channel() const;

  DiscordControlCenterService* service_;
  kit::Json snapshot_ = kit::Json::object();
  kit::Json values_ = kit::Json::object();
  bool applied_ = false;
  std::array<QComboBox*, 8> inputs_{};
  // The guild and channel of an accepted publish click, waiting for the answer of its save.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pending_publish_;
  // The number of the save the publish click started: only its answer publishes.
  quint64 publish_save_ = 0;
  // The number of the newest save sent; older answers are overtaken and not shown.
  quint64 last_save_ = 0;
  // Configuration loads on their way, with the newest save sent when each went out.
  std::map<quint64, quint64> loads_;
  // The publish on its way, and the newest save sent when it went out.
  quint64 publish_request_ = 0;
  quint64 publish_after_ = 0;
  // The newest history load, and the ticket whose history the view shows.
  quint64 detail_request_ = 0;
  std::optional<std::uint64_t> shown_ticket_;
  QTabWidget* tabs_;
  QLabel* summary_;
  QTreeWidget* tickets_;
  QTextBrowser* history_;
  QLineEdit* reply_;
  QLineEdit* title_;
  QPlainTextEdit* description_;
  ColorPickerButton* color_;
  QLineEdit* footer_;
  MediaRow* image_;
  MediaRow* thumbnail_;
  QLabel* status_;
  QComboBox* targets_;
  QPushButton* publish_;
  QPushButton* save_;
};

}  // namespace kd::studio::views::discord
