#pragma once

// The integrations page's forms: a technical account (an access token for an outside system) and
// a sandbox webhook. Each payload() is the request body.

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QLineEdit;
class QSpinBox;

namespace kd::studio::views::integrations {

class AccountDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit AccountDialog(QWidget* parent = nullptr);
  // name and expires_at as typed, scopes split at commas, rate_limit_per_minute.
  kit::Json payload() const override;

 private:
  QLineEdit* name_;
  QLineEdit* scopes_;
  QLineEdit* expires_at_;
  QSpinBox* rate_limit_;
};

class WebhookDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // Under a reserved test domain that never resolves: a sandbox hook goes nowhere until changed.
  static constexpr const char* kPlaceholderUrl = "https://sandbox.kavodrell.invalid/webhook";

  explicit WebhookDialog(QWidget* parent = nullptr);
  // name and url as typed, events split at commas, sandbox and active always true.
  kit::Json payload() const override;

 private:
  QLineEdit* name_;
  QLineEdit* url_;
  QLineEdit* events_;
};

}  // namespace kd::studio::views::integrations
