/*
 * Lays out the form for a new workflow and turns its widgets into the JSON definition. The
 * constructor keeps a pointer to each input, and payload() reads them when it is called, so it
 * reflects the form at that moment. The two choice lists supply the texts that are both shown and
 * sent.
 */
#include "studio/views/automation/workflow_dialog.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "studio/views/common/tables.hpp"

namespace kd::studio::views::automation {

namespace {

std::string trimmed(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

}  // namespace

const QStringList& OPERATORS() {
  static const QStringList operators = {"eq", "ne", "contains", "exists", "gt", "gte", "lt", "lte"};
  return operators;
}

const QStringList& ACTION_TYPES() {
  static const QStringList actions = {"notify",      "create_todo", "request_approval",
                                      "set_status",  "assign_role", "create_document",
                                      "call_webhook"};
  return actions;
}

WorkflowDialog::WorkflowDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Workflow visuell zusammenstellen"), parent) {
  name_ = add_line(QStringLiteral("Name"));
  trigger_ = add_line(QStringLiteral("Trigger"), QStringLiteral("member.application.received"));
  field_ = add_line(QStringLiteral("Bedingungsfeld"), QStringLiteral("status"));
  operator_ = add_choice(QStringLiteral("Operator"), OPERATORS());
  value_ = add_line(QStringLiteral("Vergleichswert"), QStringLiteral("pending"));
  action_ = add_choice(QStringLiteral("Aktion"), ACTION_TYPES());
  target_ = add_line(QStringLiteral("Ziel"), QStringLiteral("responsible"));
  roles_ = add_line(QStringLiteral("Freigaberollen"), QStringLiteral("admin,board"));
  // The deadline runs from 1 hour to 8760, which is 365 days of 24 hours, and starts at 48, two
  // days.
  deadline_ = add_number(QStringLiteral("Frist (Stunden)"), 1, 8760, 48);
}

kit::Json WorkflowDialog::payload() const {
  kit::Json conditions = kit::Json::array();
  // A field of nothing but spaces counts as blank: the conditions array stays empty, and the
  // operator and value still on the form are left out.
  if (!trimmed(field_).empty()) {
    // The value is sent as text, so 5 typed beside gt goes out as "5", not as a number.
    conditions.push_back(
        {{"field", trimmed(field_)}, {"operator", text_of(operator_)}, {"value", text_of(value_)}});
  }
  kit::Json roles = kit::Json::array();
  for (const QString& role : common::split_list(roles_->text()))
    roles.push_back(role.toStdString());
  return {{"name", trimmed(name_)},
          {"trigger", {{"event", trimmed(trigger_)}}},
          {"conditions", std::move(conditions)},
          {"actions", kit::Json::array({{{"type", text_of(action_)},
                                         {"target", trimmed(target_)},
                                         {"payload", kit::Json::object()}}})},
          {"approval_roles", std::move(roles)},
          {"deadline_hours", deadline_->value()}};
}

}  // namespace kd::studio::views::automation
