#pragma once

// The studio's date and date-and-time fields: people type a day as they write it ("15.03.2026",
// "5.3.2026", "15032026", with a time "15.03.2026 18:30") and the kit's one reading reads it, so
// no field sends another day than the one typed; a day that does not exist is refused with the
// reason, never moved. The field is a line of text, edited part by part as people expect:
// - a Tab into it selects it all, so what is typed replaces it;
// - a click selects the part under the pointer (day, month, year, hour or minute), which what is
//   typed replaces;
// - a point, blank or colon typed in front of the same mark steps over it and selects the next
//   part, and a digit typed at the end of a full part (two digits, four for the year) goes on
//   into the next part; a point typed after "15" thus never skips the month;
// - Backspace and Delete remove what they remove in any text.
// The calendar pops up from the button at its end, or with Alt+Down or F4.

#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QString>

#include <string>

class QCalendarWidget;
class QKeyEvent;
class QMouseEvent;

namespace kd::studio::views::common {

class DateEditBase : public QLineEdit {
  Q_OBJECT
 public:
  // Why the field cannot be sent as it stands (the kit's German sentence); empty when it can.
  QString problem() const;

  // The calendar, once it has popped up; nullptr before.
  QCalendarWidget* calendar() const { return calendar_; }
  void open_calendar();

 protected:
  enum class Kind { Date, DateAndTime };
  DateEditBase(Kind kind, QWidget* parent);

  // Throws kit::ValueError with the German reason when the text is no date of the field's kind.
  virtual void check() const;

  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The calendar chose `day`: the field shows it, with the time it held (midnight when none).
  void take_day(const QDate& day);
  // From a mark equal to `mark` at the cursor, over every mark there, to the next part selected.
  bool step_over(QChar mark);
  // Whether the cursor stands at the end of a part that holds all its digits, before a mark.
  bool part_full_at_cursor() const;
  void select_part_at(int position);

  Kind kind_;
  QCalendarWidget* calendar_ = nullptr;
};

class DateEdit final : public DateEditBase {
  Q_OBJECT
 public:
  // Shows `day` (empty when it is invalid).
  explicit DateEdit(const QDate& day, QWidget* parent = nullptr);

  void set_date(const QDate& day);
  // The day typed. Throws kit::ValueError with the German reason when there is none.
  QDate date() const;
  // As the server takes it ("2026-03-15"). Throws as date().
  std::string iso_text() const;
};

class DateTimeEdit final : public DateEditBase {
  Q_OBJECT
 public:
  // Shows the date and time of `moment` as its own clock reads them, to the minute. The field's
  // times are in UTC when `moment` is (a wall time in no zone), else in this computer's zone.
  explicit DateTimeEdit(const QDateTime& moment, QWidget* parent = nullptr);

  void set_date_time(const QDateTime& moment);
  // The day and time typed, seconds 0. Throws kit::ValueError with the German reason when the
  // text is none, or names a time that this computer's clocks skip.
  QDateTime date_time() const;

 protected:
  void check() const override;

 private:
  Qt::TimeSpec spec_;
};

}  // namespace kd::studio::views::common
