/*
 * Provides line edits for German dates, with or without a time, and a calendar that pops up beside
 * them. The text is the one source of the value: check(), the getters and the calendar parse it
 * anew each time, and unreadable text surfaces as kit::ValueError. problem() turns that exception
 * into a message, while the getters let it through to their caller. Typing and clicking treat the
 * text as parts between marks, and selecting a part is what lets the next digit replace it.
 */
#include "studio/views/common/date_edit.hpp"

#include <QAction>
#include <QCalendarWidget>
#include <QColor>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <QTime>

#include <array>

#include "kit/dates.hpp"
#include "kit/errors.hpp"

namespace kd::studio::views::common {

namespace {

const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
const QString kTimeFormat = QStringLiteral("HH:mm");

// The digits each part holds in full: day, month, year, hour, minute.
constexpr std::array<int, 5> kPartWidths = {2, 2, 4, 2, 2};

// The space counts as a mark too, so the year and the hour are neighbouring parts just as day and
// month are.
bool is_mark(QChar c) {
  return c == QLatin1Char('.') || c == QLatin1Char(' ') || c == QLatin1Char(':');
}

// The studio's calendar symbol, drawn here so that the field needs no file.
QIcon calendar_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shapes below are given on a 24 by 24 grid, stretched here to the 32 pixels of the pixmap.
  painter.scale(32.0 / 24.0, 32.0 / 24.0);
  QPen pen(QColor(0x6c, 0x9c, 0xc4), 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
  painter.drawLine(QPointF(3, 10), QPointF(21, 10));
  painter.drawLine(QPointF(8, 3), QPointF(8, 7));
  painter.drawLine(QPointF(16, 3), QPointF(16, 7));
  painter.drawRect(QRectF(8, 14, 3, 3));
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

DateEditBase::DateEditBase(Kind kind, QWidget* parent) : QLineEdit(parent), kind_(kind) {
  const bool with_time = kind_ == Kind::DateAndTime;
  setPlaceholderText(with_time ? QStringLiteral("TT.MM.JJJJ HH:MM") : QStringLiteral("TT.MM.JJJJ"));
  QAction* pop_up = addAction(calendar_icon(), QLineEdit::TrailingPosition);
  pop_up->setToolTip(QStringLiteral("Kalender öffnen"));
  connect(pop_up, &QAction::triggered, this, &DateEditBase::open_calendar);
  // Room for the longest date in any theme's font, beside the calendar button.
  setMinimumWidth(fontMetrics().horizontalAdvance(with_time ? QStringLiteral("00.00.0000 00:00 ")
                                                            : QStringLiteral("00.00.0000 ")) +
                  56);
}

// The parsed value is dropped: returning without an exception is the whole answer.
void DateEditBase::check() const {
  const std::string typed = text().toStdString();
  if (kind_ == Kind::Date) {
    kit::typed_date(typed);
  } else {
    kit::typed_date_time(typed);
  }
}

QString DateEditBase::problem() const {
  try {
    check();
  } catch (const kit::ValueError& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

void DateEditBase::open_calendar() {
  if (calendar_ == nullptr) {
    calendar_ = new QCalendarWidget(this);
    // As a popup it is a window of its own despite its parent, which is why it is moved to global
    // coordinates below.
    calendar_->setWindowFlags(Qt::Popup);
    calendar_->setLocale(QLocale(QLocale::German, QLocale::Germany));
    calendar_->setFirstDayOfWeek(Qt::Monday);
    // A mouse click and the Enter key report through different signals. Should one pick raise
    // both, take_day() writes the same text again.
    connect(calendar_, &QCalendarWidget::clicked, this, &DateEditBase::take_day);
    connect(calendar_, &QCalendarWidget::activated, this, &DateEditBase::take_day);
  }
  QDate shown = QDate::currentDate();
  try {
    const kit::CalendarDate day = kind_ == Kind::Date
                                      ? kit::typed_date(text().toStdString())
                                      : kit::typed_date_time(text().toStdString()).date;
    shown = QDate(day.year, day.month, day.day);
  } catch (const kit::ValueError&) {
    // Nothing readable typed: the calendar opens on today.
  }
  calendar_->setSelectedDate(shown);
  calendar_->move(mapToGlobal(rect().bottomLeft()));
  calendar_->show();
  calendar_->setFocus(Qt::PopupFocusReason);
}

// Replaces the date and keeps a readable time: with "05.03.2026 14:07" in the field, picking 9
// April gives "09.04.2026 14:07". The old text must be parsed before setText() overwrites it.
void DateEditBase::take_day(const QDate& day) {
  QString shown = day.toString(kDateFormat);
  if (kind_ == Kind::DateAndTime) {
    QTime time(0, 0);
    try {
      const kit::DateAndTime typed = kit::typed_date_time(text().toStdString());
      time = QTime(typed.hour, typed.minute);
    } catch (const kit::ValueError&) {
      // No time readable: midnight, which the user then types over.
    }
    shown += QLatin1Char(' ') + time.toString(kTimeFormat);
  }
  setText(shown);
  if (calendar_ != nullptr) calendar_->hide();
  setFocus(Qt::PopupFocusReason);
}

void DateEditBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F4 ||
      (event->key() == Qt::Key_Down && event->modifiers().testFlag(Qt::AltModifier))) {
    open_calendar();
    event->accept();
    return;
  }
  const QString typed = event->text();
  // Shortcuts and typing over a selection are left to QLineEdit.
  const bool plain = (event->modifiers() &
                      (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::NoModifier;
  if (plain && typed.size() == 1 && !hasSelectedText()) {
    const QChar character = typed.front();
    if (is_mark(character) && step_over(character)) {
      event->accept();
      return;
    }
    // With "05.03.2026" and the cursor after "05", typing 1 selects "03" and the base class then
    // replaces it, giving "05.1.2026". part_full_at_cursor() also guarantees that a mark stands at
    // the cursor, so the at() below stays in range.
    if (character >= QLatin1Char('0') && character <= QLatin1Char('9') && part_full_at_cursor()) {
      // The digit goes on into the next part, over what it held.
      step_over(text().at(cursorPosition()));
    }
  }
  QLineEdit::keyPressEvent(event);
}

void DateEditBase::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  // A click, not a drag that selected: the part under the pointer is what the user means.
  if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
      !hasSelectedText()) {
    select_part_at(cursorPosition());
  }
}

// Moves past the mark at the cursor and any marks right after it, then selects the part that
// follows. If another character stands there it returns false and changes nothing, so the key is
// typed normally.
bool DateEditBase::step_over(QChar mark) {
  const QString shown = text();
  const int at = cursorPosition();
  if (hasSelectedText() || at >= shown.size() || shown.at(at) != mark) return false;
  int start = at;
  while (start < shown.size() && is_mark(shown.at(start))) ++start;
  int end = start;
  while (end < shown.size() && !is_mark(shown.at(end))) ++end;
  // No part follows, as in "05." with the cursor before the dot: the cursor just goes to the end.
  if (end == start) {
    setCursorPosition(start);
  } else {
    setSelection(start, end - start);
  }
  return true;
}

// True only when the cursor stands directly between a part and its mark and that part has all its
// digits. At the end of the text it is false, so the last part never passes a digit on.
bool DateEditBase::part_full_at_cursor() const {
  const QString shown = text();
  const int at = cursorPosition();
  if (at == 0 || at >= shown.size() || !is_mark(shown.at(at)) || is_mark(shown.at(at - 1))) {
    return false;
  }
  int start = at;
  while (start > 0 && !is_mark(shown.at(start - 1))) --start;
  // The part's place: one per run of marks before it.
  std::size_t index = 0;
  // In "05.03.2026" with the cursor after "03", start is 3 and one run of marks lies before it, so
  // index is 1, the month.
  for (int i = 0; i < start; ++i) {
    if (is_mark(shown.at(i)) && (i == 0 || !is_mark(shown.at(i - 1)))) ++index;
  }
  // A date field has no hour or minute; parts beyond the expected ones have no width and never
  // count as full.
  const std::size_t parts = kind_ == Kind::Date ? 3 : kPartWidths.size();
  return index < parts && at - start >= kPartWidths[index];
}

void DateEditBase::select_part_at(int position) {
  const QString shown = text();
  int inside = position;
  // The character before the cursor decides first, so a click at the end of a part still selects
  // it: in "05.03", position 2 selects "05" and position 3 selects "03". Empty text or a place
  // between two marks selects nothing.
  if (inside > 0 && !is_mark(shown.at(inside - 1))) {
    inside -= 1;
  } else if (inside >= shown.size() || is_mark(shown.at(inside))) {
    return;
  }
  int start = inside;
  while (start > 0 && !is_mark(shown.at(start - 1))) --start;
  int end = inside;
  while (end < shown.size() && !is_mark(shown.at(end))) ++end;
  setSelection(start, end - start);
}

DateEdit::DateEdit(const QDate& day, QWidget* parent) : DateEditBase(Kind::Date, parent) {
  set_date(day);
}

// An invalid day empties the field.
void DateEdit::set_date(const QDate& day) {
  setText(day.isValid() ? day.toString(kDateFormat) : QString());
}

QDate DateEdit::date() const {
  const kit::CalendarDate day = kit::typed_date(text().toStdString());
  return QDate(day.year, day.month, day.day);
}

// "05.03.2026" becomes "2026-03-05"; unreadable text throws from date().
std::string DateEdit::iso_text() const { return date().toString(Qt::ISODate).toStdString(); }

// The text names no time zone, so spec_ remembers how to read it back: as UTC for a UTC moment,
// otherwise as local time.
DateTimeEdit::DateTimeEdit(const QDateTime& moment, QWidget* parent)
    : DateEditBase(Kind::DateAndTime, parent),
      spec_(moment.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime) {
  set_date_time(moment);
}

// Seconds are not shown and therefore lost: 14:07:35 reads back as 14:07:00.
void DateTimeEdit::set_date_time(const QDateTime& moment) {
  setText(moment.isValid() ? moment.toString(kDateFormat + QLatin1Char(' ') + kTimeFormat)
                           : QString());
}

QDateTime DateTimeEdit::date_time() const {
  const kit::DateAndTime typed = kit::typed_date_time(text().toStdString());
  const QDate day(typed.date.year, typed.date.month, typed.date.day);
  const QTime time(typed.hour, typed.minute);
  QDateTime moment(day, time, spec_);
  // The hour the clocks spring forward: never moved to another time.
  if (!moment.isValid()) {
    throw kit::ValueError(QStringLiteral("Die Uhrzeit %1 gibt es am %2 nicht: Die Uhren werden "
                                         "dann vorgestellt.")
                              .arg(time.toString(kTimeFormat), day.toString(kDateFormat))
                              .toStdString());
  }
  return moment;
}

// Goes through date_time() rather than the parser alone, so that a time skipped by the clock
// change is refused as well.
void DateTimeEdit::check() const { date_time(); }

}  // namespace kd::studio::views::common
