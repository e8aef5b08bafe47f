#pragma once

// The "Rollenpanels" tab of the Discord control centre: the stored role panels (an embed with one
// button per self-service role), one of them or a new one in the editor, and its save, removal
// and publication. Every request goes through the control centre service; the guild snapshot that
// the page hands in offers the target channels and the buttons' roles by name.

#include <QFrame>
#include <QString>

#include <map>
#include <optional>
#include <string>

#include "kit/json.hpp"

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

  const std::optional<QString>& current_panel_id() const { return current_panel_id_; }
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
  void select_panel(QListWidgetItem* item);
  void media_uploaded(const kit::Json& answer);
  void panel_saved(const kit::Json& panel);
  void panel_deleted(const QString& panel_id);
  void update_buttons();

  DiscordControlCenterService* service_;
  std::map<std::string, kit::Json> panels_;
  kit::Json snapshot_ = kit::Json::object();
  std::optional<QString> current_panel_id_;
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
