#pragma once

// The pages' small forms: a modal dialog with one row per field and the standard Save and Cancel
// buttons below, whose payload() builds the request body the page sends as it is.
//
//   class ReviewDialog final : public common::FormDialog {
//    public:
//     explicit ReviewDialog(QWidget* parent = nullptr)
//         : FormDialog(QStringLiteral("Externe Pruefung dokumentieren"), parent) {
//       reviewer_ = add_line(QStringLiteral("Pruefstelle"));
//     }
//     kit::Json payload() const override { return {{"reviewer", text_of(reviewer_)}}; }
//    private:
//     QLineEdit* reviewer_;
//   };
//   if (std::optional<kit::Json> body = common::ask_form<ReviewDialog>(this)) send(*body);
//
// A form is never made on the caller's stack: its opener may go while it is open (a page closed,
// a table rebuilt), and takes the form along. ask_form() (or dialogs::OwnedDialog, for a form
// that is set up or read beyond its payload) answers nothing then, and the caller goes on with
// nothing of the opener.
//
// Every field carries its row label (or the name given) as its field name, so tests reach it by
// field<T>(); object names stay free for the theme.
// Save accepts at once unless an amount or date field holds no amount or date it can send (the
// form says why and stays open with the input) or a dialog refuses in validate(). A dialog that
// asks rather than records (a choice, a credit line) may show OK in place of Save.

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "kit/money.hpp"
#include "studio/dialogs/owned_dialog.hpp"

class QCheckBox;
class QComboBox;
class QPushButton;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QVBoxLayout;

namespace kd::studio::views::common {

class DateEdit;
class DateTimeEdit;
class MoneyEdit;

// The button that accepts the form.
enum class AcceptButton { Save, Ok };

class FormDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FormDialog(const QString& title, QWidget* parent = nullptr,
                      AcceptButton accept_button = AcceptButton::Save);

  // The request body of what the form holds.
  virtual kit::Json payload() const = 0;

  // Runs the dialog modally (through the studio's dialog seam); its payload when saved, nothing
  // when cancelled. A form that closed with an amount or date it cannot send says why and comes
  // back with the input.
  std::optional<kit::Json> ask();

  // The title of the box that says why an amount or date is refused (the window title by
  // default).
  void set_refusal_title(const QString& title) { refusal_title_ = title; }

  // The field of that name (its row label unless given another), or nullptr.
  template <class Field>
  Field* field(const QString& name) const {
    for (Field* candidate : findChildren<Field*>()) {
      if (candidate->property(kFieldName).toString() == name) return candidate;
    }
    return nullptr;
  }

  // Save (or OK): accepts when validate() agrees.
  void accept() override;

  // The Save (or OK) button, which a dialog may keep off until its form is complete.
  QPushButton* accept_button() const { return accept_button_; }

 protected:
  // Checked on Save; false keeps the dialog open (the dialog says why).
  virtual bool validate() { return true; }

  // The main rows, and the column that holds them above the buttons (for what a dialog adds).
  QFormLayout* form() const { return form_; }
  QVBoxLayout* body() const { return body_; }

  // Rows of `into` (the main rows by default). `name` names the field (its label by default).
  QLineEdit* add_line(const QString& label, const QString& text = {}, QFormLayout* into = nullptr,
                      const QString& name = {});
  QPlainTextEdit* add_text(const QString& label, const QString& text = {},
                           QFormLayout* into = nullptr, const QString& name = {});
  // A choice of keys shown as they are, `current` chosen.
  QComboBox* add_choice(const QString& label, const QStringList& keys, int current = 0,
                        QFormLayout* into = nullptr);
  // A whole number from `minimum` to `maximum`.
  QSpinBox* add_number(const QString& label, int minimum, int maximum, int value,
                       QFormLayout* into = nullptr);
  // An amount field within `range`, showing `stored` (null: empty) as MoneyEdit does.
  MoneyEdit* add_money(const QString& label, kit::MoneyRange range,
                       const kit::Json& stored = nullptr, QFormLayout* into = nullptr);
  // A date field showing `day`, and a date-and-time field showing `moment` (DateEdit,
  // DateTimeEdit).
  DateEdit* add_date(const QString& label, const QDate& day, QFormLayout* into = nullptr);
  DateTimeEdit* add_date_time(const QString& label, const QDateTime& moment,
                              QFormLayout* into = nullptr);
  // A check box as a row of its own, named after its text.
  QCheckBox* add_check(const QString& text, bool checked, QFormLayout* into = nullptr);
  // A check box beside a row label.
  QCheckBox* add_labelled_check(const QString& label, const QString& text, bool checked,
                                QFormLayout* into = nullptr);
  // Any other field as a row, named like the rows above.
  template <class Field>
  Field* add_field(const QString& label, Field* field, QFormLayout* into = nullptr) {
    add_field_row(label, field, into);
    return field;
  }

  // A field that shows a stored value the form's own reading could change: list entries that hold
  // commas, ids stored as numbers, keys of entries the form does not show, numbers beyond the
  // field's range or a time it cannot read. While the field shows what it showed when it was
  // kept (call this once it is filled), the form sends the value as stored; a null one keeps
  // nothing.
  void keep_stored(const QWidget* field, kit::Json stored);
  // Whether a kept field still shows what it showed then.
  bool untouched(const QWidget* field) const;
  // The stored value of a kept field while it is untouched, else `typed`.
  kit::Json stored_or(const QWidget* field, kit::Json typed) const;

  // The texts of fields, as typed.
  static std::string text_of(const QLineEdit* field);
  static std::string text_of(const QPlainTextEdit* field);
  static std::string text_of(const QComboBox* field);

 private:
  static constexpr const char* kFieldName = "formField";
  static void name_field(QWidget* field, const QString& name);
  // Whether every amount and date field can be sent (a kept one left untouched can); otherwise
  // says why and focuses the first that cannot.
  bool fields_sendable();
  void add_field_row(const QString& label, QWidget* field, QFormLayout* into);

  struct Kept {
    const QWidget* field;
    QString shown;
    kit::Json stored;
  };
  const Kept* kept(const QWidget* field) const;

  std::vector<Kept> kept_;
  QVBoxLayout* body_ = nullptr;
  QFormLayout* form_ = nullptr;
  QPushButton* accept_button_ = nullptr;
  QString refusal_title_;
};

// Opens a form of type Form, made of `args` (its opener among them), and answers its payload when
// saved; nothing when cancelled or when the form went with its opener while it was open.
template <class Form, class... Args>
std::optional<kit::Json> ask_form(Args&&... args) {
  dialogs::OwnedDialog<Form> form(std::forward<Args>(args)...);
  return form->ask();
}

// One amount asked on its own (a cost, a balance): a form titled `title` with the amount row
// `label`. Its cents when saved, nothing when cancelled. A `required` amount is never empty.
std::optional<std::int64_t> ask_amount(QWidget* parent, const QString& title, const QString& label,
                                       kit::MoneyRange range, bool required = false);

}  // namespace kd::studio::views::common
