#pragma once

// The forms of the impact projects panel. Each field is named after its row label (tests reach
// it by FormDialog::field). Lists are split at commas and line breaks.

#include <QStringList>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::common {
class MoneyEdit;
}

namespace kd::studio::views::campaigns::impact {

// "Projekt- und Wirkungsakte anlegen" (the fundraising tab has a project form of its own).
class ProjectDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The statuses a project may be given, in the order offered.
  static const QStringList& STATUSES();

  explicit ProjectDialog(QWidget* parent = nullptr);

  // title, goal, responsible, status, starts_on and ends_on as entered; measures and evidence as
  // lists; budget_cents from "Budget in EUR" by the German rule of typed amounts (empty gives 0;
  // a text that is no amount, or a negative one, throws kit::ValueError); links with the ids of
  // "Verknüpfungen" under rescues and the other lists empty.
  kit::Json payload() const override;

 private:
  QLineEdit* title_ = nullptr;
  QPlainTextEdit* goal_ = nullptr;
  QLineEdit* responsible_ = nullptr;
  QComboBox* status_ = nullptr;
  QLineEdit* starts_on_ = nullptr;
  QLineEdit* ends_on_ = nullptr;
  QLineEdit* measures_ = nullptr;
  QLineEdit* evidence_ = nullptr;
  common::MoneyEdit* budget_ = nullptr;
  QLineEdit* links_ = nullptr;
};

// "Nachprüfbare Wirkungskennzahl": a figure of a project with where it comes from.
class MetricDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit MetricDialog(QWidget* parent = nullptr);

  // name, value, unit, source, period and responsible as entered (the value too is text),
  // evidence as a list, verified.
  kit::Json payload() const override;

 private:
  QLineEdit* name_ = nullptr;
  QLineEdit* value_ = nullptr;
  QLineEdit* unit_ = nullptr;
  QLineEdit* source_ = nullptr;
  QLineEdit* period_ = nullptr;
  QLineEdit* responsible_ = nullptr;
  QLineEdit* evidence_ = nullptr;
  QCheckBox* verified_ = nullptr;
};

}  // namespace kd::studio::views::campaigns::impact
