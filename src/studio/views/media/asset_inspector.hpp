#pragma once

// The right-hand column of the media page: a preview of the selected record, its descriptive
// fields to edit and its file facts. The inspector changes the record it shows in place and tells
// the page, which saves the library; it never writes a file itself.

#include <QImage>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

#include "studio/views/common/page_tasks.hpp"
#include "studio/views/media/media_asset.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kd::studio::views::media {

class PreviewImage final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  static constexpr const char* NO_PREVIEW = "Keine Bildvorschau verfügbar";

  explicit PreviewImage(QWidget* parent = nullptr);

  // Makes the thumbnails on `tasks` (which must outlive the preview's work) instead of in the
  // call: a large photo is then decoded off the GUI thread.
  void set_tasks(common::PageTasks* tasks) { tasks_ = tasks; }

  // Empty for null; the text for a record that is no image or whose file is gone; otherwise its
  // 320 x 240 thumbnail (empty when there is none), at once or once the tasks have made it.
  void set_asset(const MediaAssetPtr& asset);

  QLabel* label() const { return label_; }

 private:
  void show_thumbnail(const QImage& picture);

  QLabel* label_ = nullptr;
  common::PageTasks* tasks_ = nullptr;
  // Counts the records shown: a thumbnail made for an earlier one is dropped.
  unsigned long long shown_ = 0;
};

class MetadataPanel final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* SAVE_TEXT = "💾 Änderungen für dieses Bild speichern";

  explicit MetadataPanel(QWidget* parent = nullptr);

  // Null disables the panel (its fields keep their texts); a record fills the fields and enables
  // it. Either way the save button is off until the next edit.
  void set_asset(const MediaAssetPtr& asset);
  // Any edit, also one that restores the old text, turns the save button on.
  void mark_dirty();
  // Writes the fields into the record (the tags split at commas, trimmed, empty parts dropped,
  // duplicates kept) and signals it. The favourite is written only when the box was changed here:
  // one set elsewhere (the card's menu) is never undone by a save of the other fields.
  void save();
  // Shows the record's favourite as it stands now (set through the card's menu), leaving the
  // other fields and the save button as they are.
  void show_favorite();

  const MediaAssetPtr& asset() const { return asset_; }
  QLineEdit* display_name_field() const { return display_name_; }
  QPlainTextEdit* description_field() const { return description_; }
  QLineEdit* tags_field() const { return tags_; }
  QLineEdit* author_field() const { return author_; }
  QLineEdit* license_field() const { return license_; }
  QCheckBox* favorite_box() const { return favorite_; }
  QPushButton* save_button() const { return save_button_; }

 Q_SIGNALS:
  void metadataChanged(const kd::studio::views::media::MediaAssetPtr& asset);

 private:
  MediaAssetPtr asset_;
  bool loading_ = false;
  // The favourite the box last showed of the record.
  bool favorite_shown_ = false;
  QLineEdit* display_name_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QLineEdit* tags_ = nullptr;
  QLineEdit* author_ = nullptr;
  QLineEdit* license_ = nullptr;
  QCheckBox* favorite_ = nullptr;
  QPushButton* save_button_ = nullptr;
};

class InformationPanel final : public QWidget {
  Q_OBJECT
 public:
  explicit InformationPanel(QWidget* parent = nullptr);

  // Every value "-" for null, otherwise the record's facts.
  void set_asset(const MediaAssetPtr& asset);

  // "512 B", "1.5 KB", "2048.00 MB": megabytes at most.
  static QString size_text(qint64 bytes);

  // The value shown in the row of that label ("Filename", "Type", ..., "Verknüpfungen").
  QString value(const QString& row) const;

 private:
  // The value label of each row, by row label.
  std::map<QString, QLabel*> values_;
};

class AssetInspector final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 320;
  static constexpr int kMaximumWidth = 380;

  // With `tasks`, the preview's thumbnails are made on them (see PreviewImage::set_tasks).
  explicit AssetInspector(QWidget* parent = nullptr, common::PageTasks* tasks = nullptr);

  // Remembers the record (or null) and shows it in the preview, the metadata and the information,
  // in that order.
  void set_asset(const MediaAssetPtr& asset);

  const MediaAssetPtr& asset() const { return asset_; }
  PreviewImage* preview() const { return preview_; }
  MetadataPanel* metadata() const { return metadata_; }
  InformationPanel* information() const { return information_; }

 Q_SIGNALS:
  void metadataChanged(const kd::studio::views::media::MediaAssetPtr& asset);

 private:
  MediaAssetPtr asset_;
  PreviewImage* preview_ = nullptr;
  MetadataPanel* metadata_ = nullptr;
  InformationPanel* information_ = nullptr;
};

}  // namespace kd::studio::views::media
