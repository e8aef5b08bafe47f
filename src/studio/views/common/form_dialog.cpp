/*
 * Builds modal forms row by row, holds them open while an amount or date cannot be sent, and
 * answers an accepted one with its JSON payload. A subclass adds the rows in its constructor; the
 * accept button runs fields_sendable() and then validate(), and ask() runs fields_sendable() once
 * more before payload(). The entries made by keep_stored() serve both ends: the check lets an
 * untouched date pass, and stored_or() puts the stored value in place of the typed one.
 */
#include "studio/views/common/form_dialog.hpp"

#include <QPointer>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/money_edit.hpp"

namespace kd::studio::views::common {

FormDialog::FormDialog(const QString& title, QWidget* parent, AcceptButton accept_button)
    : QDialog(parent) {
  setWindowTitle(title);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  // The buttons stay below whatever a dialog adds to the body.
  body_ = new QVBoxLayout();
  // The stretch of 1 gives spare height to the body, not to the buttons.
  outer->addLayout(body_, 1);
  form_ = new QFormLayout();
  body_->addLayout(form_);
  const QDialogButtonBox::StandardButton accept =
      accept_button == AcceptButton::Ok ? QDialogButtonBox::Ok : QDialogButtonBox::Save;
  auto* buttons = new QDialogButtonBox(accept | QDialogButtonBox::Cancel, this);
  accept_button_ = buttons->button(accept);
  connect(buttons, &QDialogButtonBox::accepted, this, &FormDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
}

std::optional<kit::Json> FormDialog::ask() {
  // A form that went with its opener while it was open is never read again.
  const QPointer<FormDialog> alive(this);
  for (;;) {
    const int result = dialogs::ModalDialogs::exec(*this);
    // The pointer is tested first because the form may be gone once exec() returns, and then no
    // member may be touched. A refusal below loops back to exec() with the same widgets, so the
    // input is still there.
    if (!alive || result != QDialog::Accepted) return std::nullopt;
    // Save keeps such a form open; one closed past it (by the dialog seam) still sends no amount
    // or date it cannot read, and comes back with the input.
    if (fields_sendable()) return payload();
  }
}

// validate() is asked only after fields_sendable() agrees, though an untouched kept date may still
// be unreadable there. Cancel goes to reject() and skips both checks.
void FormDialog::accept() {
  if (fields_sendable() && validate()) QDialog::accept();
}

bool FormDialog::fields_sendable() {
  // In the order the fields were made, which is the form's order.
  for (QLineEdit* field : findChildren<QLineEdit*>()) {
    // Plain line edits, among them the one inside a spin box, match neither cast and pass with an
    // empty problem. An untouched kept date skips its check because its stored value is what
    // stored_or() answers.
    QString problem;
    if (const auto* amount = qobject_cast<MoneyEdit*>(field)) {
      problem = amount->problem();
    } else if (const auto* date = qobject_cast<DateEditBase*>(field); date && !untouched(date)) {
      problem = date->problem();
    }
    if (problem.isEmpty()) continue;
    dialogs::MessageBoxes::warning(this, refusal_title_.isEmpty() ? windowTitle() : refusal_title_,
                                   problem);
    field->setFocus();
    return false;
  }
  return true;
}

QLineEdit* FormDialog::add_line(const QString& label, const QString& text, QFormLayout* into,
                                const QString& name) {
  auto* field = new QLineEdit(text, this);
  name_field(field, name.isEmpty() ? label : name);
  (into ? into : form_)->addRow(label, field);
  return field;
}

QPlainTextEdit* FormDialog::add_text(const QString& label, const QString& text, QFormLayout* into,
                                     const QString& name) {
  auto* field = new QPlainTextEdit(this);
  field->setPlainText(text);
  name_field(field, name.isEmpty() ? label : name);
  (into ? into : form_)->addRow(label, field);
  return field;
}

QComboBox* FormDialog::add_choice(const QString& label, const QStringList& keys, int current,
                                  QFormLayout* into) {
  auto* field = new QComboBox(this);
  field->addItems(keys);
  // An index of -1 leaves nothing chosen, and text_of() then gives an empty string.
  field->setCurrentIndex(current);
  name_field(field, label);
  (into ? into : form_)->addRow(label, field);
  return field;
}

QSpinBox* FormDialog::add_number(const QString& label, int minimum, int maximum, int value,
                                 QFormLayout* into) {
  auto* field = new QSpinBox(this);
  // The range has to come first: setValue() clamps, and a new spin box runs from 0 to 99, so 250
  // in a range up to 500 would become 99.
  field->setRange(minimum, maximum);
  field->setValue(value);
  name_field(field, label);
  (into ? into : form_)->addRow(label, field);
  return field;
}

MoneyEdit* FormDialog::add_money(const QString& label, kit::MoneyRange range,
                                 const kit::Json& stored, QFormLayout* into) {
  auto* field = new MoneyEdit(range, this);
  field->show_stored(stored);
  name_field(field, label);
  (into ? into : form_)->addRow(label, field);
  return field;
}

DateEdit* FormDialog::add_date(const QString& label, const QDate& day, QFormLayout* into) {
  auto* field = new DateEdit(day, this);
  add_field_row(label, field, into);
  return field;
}

DateTimeEdit* FormDialog::add_date_time(const QString& label, const QDateTime& moment,
                                        QFormLayout* into) {
  auto* field = new DateTimeEdit(moment, this);
  add_field_row(label, field, into);
  return field;
}

QCheckBox* FormDialog::add_check(const QString& text, bool checked, QFormLayout* into) {
  auto* field = new QCheckBox(text, this);
  field->setChecked(checked);
  name_field(field, text);
  (into ? into : form_)->addRow(field);
  return field;
}

QCheckBox* FormDialog::add_labelled_check(const QString& label, const QString& text, bool checked,
                                          QFormLayout* into) {
  auto* field = new QCheckBox(text, this);
  field->setChecked(checked);
  name_field(field, label);
  (into ? into : form_)->addRow(label, field);
  return field;
}

void FormDialog::add_field_row(const QString& label, QWidget* field, QFormLayout* into) {
  name_field(field, label);
  (into ? into : form_)->addRow(label, field);
}

void FormDialog::name_field(QWidget* field, const QString& name) {
  field->setProperty(kFieldName, name);
  // The themes draw the box of these check boxes; a plain one vanishes on a dark theme.
  if (qobject_cast<QCheckBox*>(field)) field->setObjectName(QStringLiteral("PropertyCheckbox"));
}

namespace {

// What a field shows: its text, with a spin box's prefix and suffix.
QString shown_text(const QWidget* field) {
  // untouched() compares this text, so a kind of field needs a branch here before a change to it
  // can be noticed.
  if (const auto* line = qobject_cast<const QLineEdit*>(field)) return line->text();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(field)) return text->toPlainText();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(field)) return spin->text();
  return {};
}

}  // namespace

// With no entry for a null value, untouched() stays false and the typed value is sent. The text is
// a snapshot, so filling the field after this call counts as an edit.
void FormDialog::keep_stored(const QWidget* field, kit::Json stored) {
  if (stored.is_null()) return;
  kept_.push_back({field, shown_text(field), std::move(stored)});
}

// The first entry for a field wins. The pointer holds only until keep_stored() adds another entry.
const FormDialog::Kept* FormDialog::kept(const QWidget* field) const {
  for (const Kept& entry : kept_) {
    if (entry.field == field) return &entry;
  }
  return nullptr;
}

// Compares texts, not edits: a stored 120 in a spin box up to 100 shows "100" and stored_or()
// answers 120; after typing 90 it answers the typed value, and after typing 100 again it answers
// 120.
bool FormDialog::untouched(const QWidget* field) const {
  const Kept* entry = kept(field);
  return entry != nullptr && shown_text(field) == entry->shown;
}

// untouched() is true only when an entry exists, so kept() is not null in that branch. The stored
// value is copied, which leaves the entry intact for another call.
kit::Json FormDialog::stored_or(const QWidget* field, kit::Json typed) const {
  return untouched(field) ? kept(field)->stored : std::move(typed);
}

std::string FormDialog::text_of(const QLineEdit* field) { return field->text().toStdString(); }

std::string FormDialog::text_of(const QPlainTextEdit* field) {
  return field->toPlainText().toStdString();
}

std::string FormDialog::text_of(const QComboBox* field) {
  return field->currentText().toStdString();
}

namespace {

class AmountDialog final : public FormDialog {
 public:
  AmountDialog(QWidget* parent, const QString& title, const QString& label, kit::MoneyRange range,
               bool required)
      : FormDialog(title, parent) {
    amount_ = add_money(label, range);
    amount_->set_required(required);
  }
  kit::Json payload() const override { return kit::Json{{"amount", amount_->amount()}}; }
  std::int64_t cents() const { return amount_->cents(); }

 private:
  MoneyEdit* amount_;
};

}  // namespace

std::optional<std::int64_t> ask_amount(QWidget* parent, const QString& title, const QString& label,
                                       kit::MoneyRange range, bool required) {
  dialogs::OwnedDialog<AmountDialog> dialog(parent, title, label, range, required);
  // A payload comes back only from an accepted form that still exists, so the dialog may be read
  // after this test and not before.
  if (!dialog->ask()) return std::nullopt;
  return dialog->cents();
}

}  // namespace kd::studio::views::common
