#pragma once

// The "Tickets" tab of the Discord control centre: the ticket desk (the open tickets, a ticket
// channel's history, take-over, answers and status) and the ticket system's configuration (its
// Discord ids and the ticket-panel embed, saved and published). Every request goes through the
// control centre service; the guild snapshot that the page hands in fills the choice lists.

#include <QFrame>
#include <QString>

#include <array>
#include <cstdint>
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
  void ticket_detail_loaded(const kit::Json& detail);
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
};

}  // namespace kd::studio::views::discord
