#pragma once

// The form of a to-do: what it is, its area, priority and due date, its checklist and
// dependencies, its recurrence, reminder and escalation; a new to-do may be taken at once.

#include <QString>

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::workflows::todos {

// Priorities, in the order of the form's choice.
const Choices& PRIORITY_LABELS();
// To-do statuses: those of the work items.
const Choices& STATUS_LABELS();

// Checklist lines: "[x] " (either case) marks a done entry, "[ ] " an open one; a line without a
// leading bracket is an open entry as it is; blank lines are dropped.
kit::Json parse_checklist(const QString& text);

class TodoDialog final : public TimedForm {
  Q_OBJECT
 public:
  // `areas` as the last load sent them; without a to-do (null) the form makes a new one.
  TodoDialog(const std::vector<kit::Json>& areas, const kit::Json& todo = kit::Json(),
             QWidget* parent = nullptr);

  kit::Json payload() const override;

 protected:
  bool validate() override;

 private:
  bool existing_;
  QLineEdit* title_;
  QPlainTextEdit* description_;
  QComboBox* area_;
  QComboBox* priority_;
  QLineEdit* due_;
  QLineEdit* route_;
  QPlainTextEdit* checklist_;
  QLineEdit* dependencies_;
  QCheckBox* assign_self_ = nullptr;
};

}  // namespace kd::studio::views::workflows::todos
