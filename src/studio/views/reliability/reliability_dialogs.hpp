#pragma once

// The reliability page's forms: a backup run or a restore drill (one dialog in two modes) and a
// long-term-support check. Each payload() is the request body.

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace kd::studio::views::reliability {

class BackupDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // `restore`: a restore drill instead of a backup run.
  explicit BackupDialog(bool restore = false, QWidget* parent = nullptr);
  // Backup run: status, evidence, bytes, encrypted, external_copy, verified. Restore drill:
  // status, evidence, backup_id, isolated (always true), rto_seconds, records_verified.
  kit::Json payload() const override;

 private:
  bool restore_;
  QCheckBox* completed_ = nullptr;
  QSpinBox* bytes_ = nullptr;
  QCheckBox* encrypted_ = nullptr;
  QCheckBox* external_copy_ = nullptr;
  QCheckBox* verified_ = nullptr;
  QLineEdit* backup_id_ = nullptr;
  QSpinBox* rto_seconds_ = nullptr;
  QSpinBox* records_verified_ = nullptr;
  QLineEdit* evidence_ = nullptr;
};

class LtsCheckDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit LtsCheckDialog(QWidget* parent = nullptr);
  // name, passed, evidence.
  kit::Json payload() const override;

 private:
  QComboBox* name_;
  QLineEdit* evidence_;
  QCheckBox* passed_;
};

}  // namespace kd::studio::views::reliability
