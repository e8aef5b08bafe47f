#pragma once

// "Rettungseinsatz anlegen": the form of a new rescue mission. Each field is named after its row
// label; the form accepts any input and the server decides.

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::campaigns {

class RescueMissionDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit RescueMissionDialog(QWidget* parent = nullptr);

  // title, urgency, starts_at (as entered; empty lets the server take the current time),
  // meeting_point and sensitive_location as {summary}, team (one member per comma-separated
  // account id), checklist (the point titles), materials ({title} each) and summary.
  kit::Json payload() const override;

 private:
  QLineEdit* title_ = nullptr;
  QComboBox* urgency_ = nullptr;
  QLineEdit* starts_at_ = nullptr;
  QLineEdit* meeting_point_ = nullptr;
  QLineEdit* sensitive_location_ = nullptr;
  QLineEdit* team_ = nullptr;
  QLineEdit* checklist_ = nullptr;
  QLineEdit* materials_ = nullptr;
  QPlainTextEdit* summary_ = nullptr;
};

}  // namespace kd::studio::views::campaigns
