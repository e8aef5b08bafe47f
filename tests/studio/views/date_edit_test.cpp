// The toolkit's date fields edited as people edit them: a click into a part and what is typed
// there, Backspace, and the calendar.

#include "studio/views/common/date_edit.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCalendarWidget>
#include <QDate>
#include <QDateTime>
#include <QTest>
#include <QTime>
#include <QVBoxLayout>
#include <QWidget>

#include <ctime>
#include <string>
#include <vector>

#include "page_test.hpp"

namespace kd::studio::test {
namespace {

using views::common::DateEdit;
using views::common::DateEditBase;
using views::common::DateTimeEdit;

// A click between the characters `at` - 1 and `at` of what the field shows.
void click_at(DateEditBase& field, int at) {
  const int middle = field.height() / 2;
  int x = 0;
  while (x < field.width() && field.cursorPositionAt(QPoint(x, middle)) < at) ++x;
  QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(x, middle));
}

struct Edit {
  const char* what;
  bool with_time;
  int click;                  // where the click goes (see click_at)
  std::vector<QString> keys;  // typed in turn; "\b" is Backspace
  const char* shown;
};

TEST(DateEditTest, AClickSelectsThePartThatWhatIsTypedReplaces) {
  const std::vector<Edit> edits = {
      {"the month typed over", false, 4, {"04"}, "27.04.2026"},
      {"the year typed over", false, 8, {"2027"}, "27.12.2027"},
      {"the day, then on over the point into the month", false, 1, {"3.4"}, "3.4.2026"},
      {"the day, a digit taken back", false, 1, {"3", "\b", "4"}, "4.12.2026"},
      {"the day emptied, and typed anew", false, 2, {"\b", "5"}, "5.12.2026"},
      {"a digit past a full day goes on into the month", false, 1, {"1603"}, "16.03.2026"},
      {"the hour and the minute", true, 12, {"8:05"}, "27.12.2026 8:05"},
      {"the minute", true, 15, {"45"}, "27.12.2026 19:45"},
      {"from the year over the blank into the hour", true, 8, {"2027 7"}, "27.12.2027 7:00"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    DateEditBase* field = nullptr;
    if (edit.with_time) {
      field = new DateTimeEdit(QDateTime(QDate(2026, 12, 27), QTime(19, 0)), &window);
    } else {
      field = new DateEdit(QDate(2026, 12, 27), &window);
    }
    layout->addWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    click_at(*field, edit.click);
    for (const QString& keys : edit.keys) {
      if (keys == QLatin1String("\b")) {
        QTest::keyClick(field, Qt::Key_Backspace);
      } else {
        QTest::keyClicks(field, keys);
      }
    }
    EXPECT_EQ(field->text(), edit.shown);
    EXPECT_EQ(field->problem(), "");
  }
}

// A day chosen in the calendar shows in the field; a date-and-time field keeps its time.
TEST(DateEditTest, TheCalendarSetsTheDay) {
  DateTimeEdit moment(QDateTime(QDate(2026, 12, 27), QTime(19, 5)));
  moment.open_calendar();
  ASSERT_NE(moment.calendar(), nullptr);
  EXPECT_EQ(moment.calendar()->selectedDate(), QDate(2026, 12, 27));
  Q_EMIT moment.calendar()->clicked(QDate(2026, 3, 15));
  EXPECT_EQ(moment.text(), "15.03.2026 19:05");
  EXPECT_FALSE(moment.calendar()->isVisible());

  DateEdit day(QDate(2026, 12, 27));
  day.setText("31.02.2026");
  day.open_calendar();
  // No day readable: the calendar opens on today.
  EXPECT_EQ(day.calendar()->selectedDate(), QDate::currentDate());
  Q_EMIT day.calendar()->activated(QDate(2026, 2, 28));
  EXPECT_EQ(day.text(), "28.02.2026");
  EXPECT_EQ(day.iso_text(), "2026-02-28");
  day.calendar()->close();
}

// A time this computer's clocks skip is refused in a field of local times, never moved to another
// hour; a field of wall times in no zone (UTC) takes it as typed.
TEST(DateEditTest, ATimeTheClocksSkipIsRefusedInLocalTime) {
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  DateTimeEdit local(QDateTime::currentDateTime());
  DateTimeEdit wall(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
  for (DateTimeEdit* field : {&local, &wall}) field->setText("29.03.2026 02:30");
  EXPECT_EQ(local.problem(),
            "Die Uhrzeit 02:30 gibt es am 29.03.2026 nicht: Die Uhren werden dann vorgestellt.");
  EXPECT_EQ(wall.problem(), "");
  EXPECT_EQ(wall.date_time(), QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC));
  local.setText("29.03.2026 03:30");
  EXPECT_EQ(local.date_time().offsetFromUtc(), 7200);
  if (zone.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", zone);
  }
  tzset();
}

}  // namespace
}  // namespace kd::studio::test
