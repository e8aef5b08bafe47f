#pragma once

// The guild explorer of the Discord control centre: the selected guild's channels under their
// categories, and its roles, as a tree; beside it the live view of the selected channel (its
// recent messages, or who is in a voice channel) with a line that sends straight into it. The
// selected item goes to the shared DiscordSelection, which the inspector follows. The live view
// shows only the channel "Senden" writes to: a late answer for a channel selected before is
// dropped, and another channel's messages leave the view when a new channel is selected.

#include <QFrame>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <optional>

#include "kit/json.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace kd::studio::views::discord {

class DiscordControlCenterService;

class ChannelPanel final : public QFrame {
  Q_OBJECT
 public:
  // Without a service the panel neither loads live views nor sends.
  explicit ChannelPanel(DiscordControlCenterService* service, QWidget* parent = nullptr);

  // Keeps the snapshot (absent: an empty one) and rebuilds the tree.
  void set_snapshot(const kit::Json& snapshot);
  // Empties the snapshot and the tree, shows the message and selects nothing.
  void clear(const QString& message = QStringLiteral("Bot ist nicht verbunden."));
  // Rebuilds the tree from the kept snapshot.
  void refresh();

  // The material icon of a channel: the first rule that matches its name and type.
  static QString channel_icon_name(const kit::Json& channel);
  static QIcon channel_icon(const kit::Json& channel);

  const kit::Json& snapshot() const { return snapshot_; }
  const std::optional<kit::Json>& current_channel() const { return current_channel_; }
  QTreeWidget* tree() const { return tree_; }
  QLabel* summary() const { return summary_; }
  QLabel* live_title() const { return live_title_; }
  QTextBrowser* live_view() const { return live_; }
  QLineEdit* reply_field() const { return reply_; }
  QPushButton* send_button() const { return send_; }

 private:
  void rebuild();
  void selection_changed();
  void load_live();
  void live_loaded(const kit::Json& live, quint64 guild_id, quint64 channel_id);
  void show_live(const kit::Json& live);
  void send();
  void open_link(const QUrl& url);
  // Empties the tree; a selection it held is dropped as a change to nothing.
  void empty_tree();

  DiscordControlCenterService* service_;
  kit::Json snapshot_ = kit::Json::object();
  std::optional<kit::Json> current_channel_;
  // The channel whose live view is shown (0: none yet).
  std::uint64_t shown_channel_ = 0;
  QLabel* summary_;
  QTreeWidget* tree_;
  QLabel* live_title_;
  QTextBrowser* live_;
  QLineEdit* reply_;
  QPushButton* send_;
};

}  // namespace kd::studio::views::discord
