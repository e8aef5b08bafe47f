#pragma once

// The meetings panel's forms: a meeting with its agenda and invitees, its attendance and minutes,
// and a resolution with its votes and validity.

#include <QString>

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::workflows::governance {

// Meeting types, in the order of the meeting form's choice.
const Choices& MEETING_TYPES();
// Meeting statuses.
const Choices& STATUS_LABELS();
// Resolution statuses, in the order of the resolution form's choice.
const Choices& RESOLUTION_STATUSES();

// Invitee lines "Name | Rolle": the role is empty without a bar; lines without a name are dropped.
kit::Json parse_invitees(const QString& text);
// Attendance lines "Name | anwesend": present for 1, ja, yes or anwesend in any case.
kit::Json parse_attendance(const QString& text);

// A resolution's votes as "yes / no / abstain", 0 for a missing count.
QString votes_text(const kit::Json& resolution);

struct Votes {
  long long yes = 0;
  long long no = 0;
  long long abstain = 0;
};
// "Ja / Nein / Enthaltung": missing and empty parts count 0, parts after the third are ignored;
// nothing when one of the three is not a whole number.
std::optional<Votes> parse_votes(const QString& text);

class MeetingDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // A new meeting without a record (an object: that meeting, edited).
  explicit MeetingDialog(const kit::Json& meeting = kit::Json(), QWidget* parent = nullptr);

  kit::Json payload() const override;

 protected:
  bool validate() override;

 private:
  QLineEdit* title_;
  QComboBox* type_;
  QLineEdit* starts_;
  QLineEdit* ends_;
  QLineEdit* location_;
  QPlainTextEdit* description_;
  QPlainTextEdit* agenda_;
  QPlainTextEdit* invitees_;
};

class MinutesDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit MinutesDialog(const kit::Json& meeting, QWidget* parent = nullptr);

  kit::Json payload() const override;

 private:
  QPlainTextEdit* attendance_;
  QPlainTextEdit* summary_;
  QPlainTextEdit* minutes_;
};

class ResolutionDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The meetings of the last load are offered as the resolution's meeting.
  ResolutionDialog(const std::vector<kit::Json>& meetings,
                   const kit::Json& resolution = kit::Json(), QWidget* parent = nullptr);

  kit::Json payload() const override;

 protected:
  bool validate() override;

 private:
  QComboBox* meeting_;
  QLineEdit* title_;
  QPlainTextEdit* text_;
  QLineEdit* result_;
  QLineEdit* votes_;
  QLineEdit* responsible_;
  QLineEdit* valid_from_;
  QLineEdit* valid_until_;
  QComboBox* status_;
};

}  // namespace kd::studio::views::workflows::governance
