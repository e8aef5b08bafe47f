#pragma once

// The media page's dialogs: tags for several records, deleting one or several records, renaming
// one. Each ends accepted by OK (or Yes) and rejected by Cancel; the page reads the results after
// an accepted end.

#include <QDialog>
#include <QString>
#include <QStringList>

#include "studio/views/media/media_asset.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kd::studio::views::media {

class BatchTagsDialog final : public QDialog {
  Q_OBJECT
 public:
  struct Values {
    // "add", "remove" or "replace".
    QString mode;
    // The field's text split at commas, each part trimmed, empty parts dropped, order kept.
    QStringList tags;
  };

  BatchTagsDialog(int asset_count, QWidget* parent = nullptr);

  Values values() const;

  QComboBox* mode_box() const { return mode_; }
  QLineEdit* tags_field() const { return tags_; }

 private:
  QComboBox* mode_ = nullptr;
  QLineEdit* tags_ = nullptr;
};

class DeleteAssetDialog final : public QDialog {
  Q_OBJECT
 public:
  DeleteAssetDialog(const MediaAsset& asset, QWidget* parent = nullptr);

  // Whether the library's copy at the record's path is to be deleted too.
  bool delete_original() const;

  QLabel* question_label() const { return question_; }
  QCheckBox* delete_original_box() const { return delete_original_; }

 private:
  QLabel* question_ = nullptr;
  QCheckBox* delete_original_ = nullptr;
};

class RenameAssetDialog final : public QDialog {
  Q_OBJECT
 public:
  RenameAssetDialog(const MediaAsset& asset, QWidget* parent = nullptr);

  // The field's text trimmed.
  QString value() const;

  QLineEdit* name_field() const { return name_; }

 private:
  QLineEdit* name_ = nullptr;
};

}  // namespace kd::studio::views::media
