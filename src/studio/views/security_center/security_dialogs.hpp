#pragma once

// The security centre's forms: a data-subject request and an external privacy or security
// review. Each payload() is the request body.

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::security_center {

class PrivacyDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit PrivacyDialog(QWidget* parent = nullptr);
  // type, subject, description.
  kit::Json payload() const override;

 private:
  QComboBox* type_;
  QLineEdit* subject_;
  QPlainTextEdit* description_;
};

class ReviewDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit ReviewDialog(QWidget* parent = nullptr);
  // reviewer, reference, reviewed_at (free text).
  kit::Json payload() const override;

 private:
  QLineEdit* reviewer_;
  QLineEdit* reference_;
  QLineEdit* reviewed_at_;
};

}  // namespace kd::studio::views::security_center
