/*
 * Matches the text against a calendar and then a week pattern, and lets QDate and the year's week
 * count decide whether the named date exists.
 */
#include "studio/views/workflows/due_date.hpp"

#include <QDate>
#include <QRegularExpression>

namespace kd::studio::views::workflows::todos {

namespace {

// The ISO weeks of a year: 28 December always lies in its last week.
int weeks_in(int year) { return QDate(year, 12, 28).weekNumber(); }

}  // namespace

bool is_due_date(const QString& text) {
  static const QRegularExpression calendar(QStringLiteral("^(\\d{4})(-?)(\\d{2})\\2(\\d{2})$"));
  // The back-reference ties both separators together, so 2026-W331 is refused.
  static const QRegularExpression week(QStringLiteral("^(\\d{4})(-?)W(\\d{2})(?:\\2([1-7]))?$"));
  if (const QRegularExpressionMatch day = calendar.match(text); day.hasMatch()) {
    return QDate(day.captured(1).toInt(), day.captured(3).toInt(), day.captured(4).toInt())
        .isValid();
  }
  if (const QRegularExpressionMatch iso = week.match(text); iso.hasMatch()) {
    const int year = iso.captured(1).toInt();
    const int number = iso.captured(3).toInt();
    // 28 December 2026 lies in week 53, so 2026-W53 passes; 2025 ends with week 52.
    return year >= 1 && number >= 1 && number <= weeks_in(year);
  }
  return false;
}

}  // namespace kd::studio::views::workflows::todos
