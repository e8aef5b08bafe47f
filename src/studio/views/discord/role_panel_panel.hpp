#pragma once

// The "Rollenpanels" tab of the Discord control centre: the stored role panels (an embed with one
// button per self-service role), one of them or a new one in the editor, and its save, removal
// and publication. Every request goes through the control centre service; the guild snapshot that
// the page hands in offers the target channels and the buttons' roles by name.
//
// Each save, removal and publication goes out with a request number and its answer lands on the
// panel it was for: which panel the editor shows changes only by the user (the list, "＋ Neues
// Panel"). A new panel saved again before its first answer waits for that answer's id and goes
// out as its update. While a panel's save is on its way, the editor opens it with what was sent;
// a list load sent before a change's answer is not shown, and a reload after a change of another
// panel leaves the editor as it is. An image uploaded for a panel the editor no longer shows
// waits for that panel to be opened again.

#include <QFrame>
#include <QString>

#include <map>
#include <optional>
#include <string>

#include "kit/json.hpp"
#include "studio/views/common/record_changes.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kd::studio::views::discord {

class ColorPickerButton;
class DiscordControlCenterService;
class MediaRow;

class RolePanelPanel final : public QFrame {
  Q_OBJECT
 public:
  static constexpr const char* DEFAULT_FOOTER = "KavoDrell Core • Kindness Carries Far";
  static constexpr int DEFAULT_COLOR = 5793266;

  explicit RolePanelPanel(DiscordControlCenterService* service, QWidget* parent = nullptr);

  void set_snapshot(const kit::Json& snapshot);
  // Asks the service for the panels ("↻ Aktualisieren", and the page after a snapshot).
  void refresh();
  // The service's answer: an object whose `panels` lists the panel records.
  void load_panels(const kit::Json& answer);
  void new_panel();
  void load_editor(const kit::Json& panel);
  // A row for the button record, or a new row for nothing.
  void add_button_row(const kit::Json& button = nullptr);
  void remove_button_row();
  // The panel record as the editor holds it; a colour that does not read is -1.
  kit::Json collect_panel() const;
  void save_panel();
  void delete_panel();
  void publish_panel();
  // "role_image" or "role_thumbnail".
  void choose_media(const QString& target);

  // The stored id of the panel the editor shows; nothing for a panel not stored yet.
  std::optional<QString> current_panel_id() const;
  QListWidget* panel_list() const { return list_; }
  QLineEdit* name_field() const { return name_; }
  QPlainTextEdit* description_field() const { return description_; }
  ColorPickerButton* color_button() const { return color_; }
  QLineEdit* footer_field() const { return footer_; }
  MediaRow* image_row() const { return image_; }
  MediaRow* thumbnail_row() const { return thumbnail_; }
  QCheckBox* enabled_box() const { return enabled_; }
  QTableWidget* button_table() const { return table_; }
  QComboBox* target_list() const { return targets_; }
  QPushButton* remove_button() const { return remove_; }
  QPushButton* publish_button() const { return publish_; }
  QPushButton* save_button() const { return save_; }

 private:
  enum class Change { Save, Remove, Publish };
  // A change on its way: the panel's key (its id, or a new panel's key) and what it does.
  struct Sent {
    QString key;
    Change change;
    common::RecordChanges::Ticket ticket;
    // A save's record.
    kit::Json record;
  };
  struct Load {
    common::RecordChanges::Stamp stamp;
    // Whether its answer may refill the editor (not after a change of another panel).
    bool refill;
  };

  void select_panel(QListWidgetItem* item);
  void media_uploaded(const kit::Json& answer, quint64 request);
  // Puts images uploaded for the panel while it was not shown into the editor.
  void show_uploads();
  void request_panels(bool refill);
  void panels_loaded(const kit::Json& answer, quint64 request);
  void show_panels(const kit::Json& answer, bool refill);
  // Hands a save to the service (RecordSaves' sender).
  void send_save(const kit::Json& record, std::uint64_t request);
  void panel_saved(const kit::Json& panel, quint64 request);
  void panel_published(const kit::Json& panel, quint64 request);
  void panel_deleted(const QString& panel_id, quint64 request);
  void request_failed(quint64 request);
  // Takes the change's entry off; nothing when the request is not one of this editor's.
  std::optional<Sent> take(quint64 request);
  // After a change of `key` was answered: the list again, into the editor when it shows `key`.
  void changed(const QString& key);
  // What the editor opens for the panel: what its save on its way sent, else the stored record.
  kit::Json record_of(const QString& key) const;
  void update_buttons();

  DiscordControlCenterService* service_;
  std::map<std::string, kit::Json> panels_;
  kit::Json snapshot_ = kit::Json::object();
  common::RecordChanges changes_;
  common::RecordSaves saves_;
  // The panel the editor shows: a stored id, or the key of a new panel.
  QString current_;
  // The key whose save RecordSaves hands over next.
  QString sending_;
  std::map<quint64, Sent> sent_;
  std::map<quint64, Load> loads_;
  // Uploads on their way: the panel they are for.
  std::map<quint64, QString> uploads_;
  // Images uploaded for panels not shown since: key -> target -> media reference.
  std::map<QString, std::map<QString, QString>> uploaded_;
  // The stamp of the load shown last: an older one answering late is not shown.
  common::RecordChanges::Stamp shown_load_ = 0;
  QListWidget* list_;
  QLineEdit* name_;
  QPlainTextEdit* description_;
  ColorPickerButton* color_;
  QLineEdit* footer_;
  MediaRow* image_;
  MediaRow* thumbnail_;
  QCheckBox* enabled_;
  QTableWidget* table_;
  QComboBox* targets_;
  QPushButton* publish_;
  QPushButton* remove_;
  QPushButton* save_;
};

}  // namespace kd::studio::views::discord
