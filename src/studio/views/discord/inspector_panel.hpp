#pragma once

// The inspector of the Discord control centre: the properties of the channel or role that the
// guild explorer selected (it follows the shared DiscordSelection), and the rename and topic
// change of a channel the server marks as editable. While a channel's save is on its way, and
// until a snapshot asked for after its answer is shown, the inspector opens that channel with what
// was sent (then with the answer), never with the tree's older record of it.

#include <QFrame>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <map>
#include <optional>

#include "kit/json.hpp"
#include "studio/views/common/record_changes.hpp"

class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kd::studio::views::discord {

class DiscordControlCenterService;

class InspectorPanel final : public QFrame {
  Q_OBJECT
 public:
  explicit InspectorPanel(DiscordControlCenterService* service, QWidget* parent = nullptr);

  // 0 and nothing both store nothing.
  void set_guild_id(std::optional<std::uint64_t> guild_id);
  // Fills the fields from a channel or role record with its kind; anything else empties them.
  void load(const QVariant& object);

  // "01.05.2024 13:45" for an ISO-8601 date and time, in the text's own time; a text that is no
  // date as it is; nothing for nothing.
  static QString created_text(const QString& created_at);

  // The page's guild snapshots, judged against the channel saves: the stamp of one that goes out;
  // whether its answer was asked for before a save's answer (the reload after that save is on its
  // way, and the page does not show it); that it was shown.
  common::RecordChanges::Stamp snapshot_sent() { return changes_.load_sent(); }
  bool snapshot_stale(common::RecordChanges::Stamp stamp) const { return changes_.stale(stamp); }
  void snapshot_shown(common::RecordChanges::Stamp stamp);

  const std::optional<kit::Json>& current_object() const { return current_; }
  std::optional<std::uint64_t> guild_id() const { return guild_id_; }
  QLineEdit* field(const QString& label) const;
  QPlainTextEdit* topic() const { return topic_; }
  QPlainTextEdit* details() const { return details_; }
  bool topic_shown() const;
  QPushButton* reset_button() const { return reset_; }
  QPushButton* save_button() const { return save_; }

 private:
  void edited();
  void save();
  void saved(const kit::Json& channel, quint64 request);
  void save_failed(quint64 request);
  // Drops what is known of channels whose saves have settled.
  void forget_settled();
  bool editable() const;
  void set_buttons(bool enabled);

  DiscordControlCenterService* service_;
  std::optional<kit::Json> current_;
  std::optional<std::uint64_t> guild_id_;
  bool loading_ = false;
  struct Save {
    std::uint64_t channel;
    common::RecordChanges::Ticket ticket;
  };
  common::RecordChanges changes_;
  std::map<quint64, Save> saves_;
  // Of each channel with a save on its way or its reload not shown: what was sent, then the
  // answer.
  std::map<std::uint64_t, kit::Json> newest_;
  QFormLayout* form_;
  QLineEdit* name_;
  QLineEdit* type_;
  QLineEdit* category_;
  QPlainTextEdit* topic_;
  QLineEdit* id_;
  QLineEdit* position_;
  QLineEdit* slowmode_;
  QLineEdit* nsfw_;
  QLineEdit* created_;
  QPlainTextEdit* details_;
  QPushButton* reset_;
  QPushButton* save_;
};

}  // namespace kd::studio::views::discord
