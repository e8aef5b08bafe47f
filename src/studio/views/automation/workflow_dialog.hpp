#pragma once

// Composes a new automation workflow: one trigger event, one condition on the event's data, one
// action, approval roles and a deadline. payload() is the definition the server keeps as the
// first version of a new workflow.

#include <QStringList>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace kd::studio::views::automation {

// The condition operators and action types offered, in this order.
const QStringList& OPERATORS();
const QStringList& ACTION_TYPES();

class WorkflowDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit WorkflowDialog(QWidget* parent = nullptr);
  // name and trigger event trimmed; one condition (its value always the text as typed) unless
  // the condition field is blank; one action with an empty payload; the approval roles split at
  // commas; the deadline in hours.
  kit::Json payload() const override;

 private:
  QLineEdit* name_;
  QLineEdit* trigger_;
  QLineEdit* field_;
  QComboBox* operator_;
  QLineEdit* value_;
  QComboBox* action_;
  QLineEdit* target_;
  QLineEdit* roles_;
  QSpinBox* deadline_;
};

}  // namespace kd::studio::views::automation
