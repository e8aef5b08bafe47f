#pragma once

// The volunteer operations panel's forms: an event, a shift (also a training's definition), the
// assignment of a volunteer to a shift, and a volunteer's profile.

#include <QString>
#include <QStringList>

#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kd::studio::views::common {
class DateTimeEdit;
}  // namespace kd::studio::views::common

namespace kd::studio::views::workflows::operations {

// Event statuses, in the order of the event form's choice.
const Choices& STATUS_LABELS();
// Event types, in the order of the event form's choice.
const Choices& TYPE_LABELS();

// The entries of a list field: a list gives its elements, a text is split at commas and line
// breaks; each entry trimmed, empty ones dropped.
QStringList text_list(const kit::Json& value);
// "Schlüssel: Wert" lines: split at the first colon, both sides trimmed; lines without a colon or
// with an empty key are dropped, and a later line replaces an earlier one of the same key.
kit::Json parse_availability(const QString& text);
// The availability as lines (`separator` "\n") or as one line (", ").
QString availability_text(const kit::Json& availability, const QString& separator);

class EventDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // A new event without a record (an object: that event, edited).
  explicit EventDialog(const kit::Json& event = kit::Json(), QWidget* parent = nullptr);

  kit::Json payload() const override;

 private:
  QLineEdit* title_;
  QComboBox* type_;
  QComboBox* status_;
  common::DateTimeEdit* starts_;
  common::DateTimeEdit* ends_;
  QLineEdit* location_;
  QPlainTextEdit* description_;
  QPlainTextEdit* materials_;
  QPlainTextEdit* tasks_;
  QSpinBox* budget_;
  QPlainTextEdit* follow_up_;
  QPlainTextEdit* internal_note_;
};

// "Schicht anlegen", or "Schulung definieren" for a training's definition.
class ShiftDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The shift's times are the event's, copied unchanged; a training has none.
  ShiftDialog(const kit::Json& event, bool training, QWidget* parent = nullptr);

  kit::Json payload() const override;

 private:
  bool training_;
  kit::Json starts_at_;
  kit::Json ends_at_;
  QLineEdit* title_;
  QSpinBox* capacity_;
  QLineEdit* skills_;
  QLineEdit* trainings_;
  QPlainTextEdit* instructions_;
};

class AssignmentDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  AssignmentDialog(const std::vector<kit::Json>& shifts, const std::vector<kit::Json>& members,
                   QWidget* parent = nullptr);

  // user_id and display_name of the chosen member.
  kit::Json payload() const override;
  // The chosen shift, for the path.
  std::string shift_id() const;

 private:
  QComboBox* shift_;
  QComboBox* member_;
};

class ProfileDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // `profile` null: a new profile.
  ProfileDialog(const std::vector<kit::Json>& members, const kit::Json& profile = kit::Json(),
                QWidget* parent = nullptr);

  kit::Json payload() const override;
  // The chosen member, for the path.
  std::string member_id() const;

 private:
  QComboBox* member_;
  QPlainTextEdit* skills_;
  QPlainTextEdit* areas_;
  QPlainTextEdit* trainings_;
  QPlainTextEdit* availability_;
  QPlainTextEdit* private_note_;
  // A new profile is active; an edited one keeps its flag, which the form does not show.
  kit::Json active_ = true;
};

}  // namespace kd::studio::views::workflows::operations
