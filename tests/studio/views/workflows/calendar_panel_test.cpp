#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/workflows/calendar_panel.hpp"
#include "support/temp_home.hpp"
#include "workflow_test.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::workflows::calendar::CalendarPanel;
using views::workflows::calendar::day_range;
using views::workflows::calendar::ics_text;
using views::workflows::calendar::local_time;
using views::workflows::calendar::time_cell;
using namespace std::string_literals;
using namespace std::chrono_literals;

const char* const kCalendar = "/v1/calendar";
const QDate kDay(2026, 8, 15);

Json day_entries() {
  return Json::array({
      {{"id", "c-1"},
       {"title", "Vorstandssitzung"},
       {"kind", "meeting"},
       {"kind_label", "Sitzung"},
       {"starts_at", "2026-08-15T09:30:00+02:00"},
       {"location", "Vereinsheim"},
       {"source_type", "meeting"}},
      {{"id", "c-2"},
       {"title", "Infostand Markt"},
       {"kind", "webinar"},
       {"starts_at", "2026-08-15T11:00:00+02:00"},
       {"ends_at", "2026-08-15T14:00:00+02:00"},
       {"recurrence", {{"frequency", "weekly"}, {"interval", 0}, {"until", "2026-12-31"}}},
       {"reminder_minutes", 60},
       {"escalation_role", "press"},
       {"source_type", "manual"}},
      {{"id", "c-3"},
       {"title", "Frist Spendenbericht"},
       {"kind", "finance"},
       {"starts_at", "2026-08-15"}},
  });
}

// The calendar's texts depend on the computer's zone: each test runs in Berlin's.
class CalendarPanelTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    zone_.emplace("Europe/Berlin");
    server_.on("GET", kCalendar, [](const kd::test::RecordedRequest& request) {
      const bool day = request.param("start").value_or("").starts_with("2026-08-15");
      return FakeResponse::json(200, {{"items", day ? day_entries() : Json::array()}});
    });
    sign_in_server({"*"});
  }
  void TearDown() override {
    zone_.reset();
    WorkflowTest::TearDown();
  }

  // The panel on the test's day, loaded.
  void load(CalendarPanel& panel) {
    panel.month()->setSelectedDate(kDay);
    ASSERT_TRUE(settle(panel.tasks()));
    server_.clear_requests();
  }

  std::size_t loads() const { return server_.requests_to("GET", kCalendar).size(); }

 private:
  std::optional<ZoneScope> zone_;
};

TEST_F(CalendarPanelTest, DayRangesAndDefaultTimesCarryTheirOwnOffsets) {
  ASSERT_EQ(QTimeZone::systemTimeZoneId(), "Europe/Berlin");
  struct Case {
    QDate day;
    const char* start;
    const char* end;
    const char* evening;
  };
  for (const Case& c : {
           Case{QDate(2026, 3, 29), "2026-03-29T00:00:00+01:00", "2026-03-29T23:59:59.999999+02:00",
                "2026-03-29T18:00:00+02:00"},
           Case{QDate(2026, 10, 25), "2026-10-25T00:00:00+02:00",
                "2026-10-25T23:59:59.999999+01:00", "2026-10-25T18:00:00+01:00"},
           Case{kDay, "2026-08-15T00:00:00+02:00", "2026-08-15T23:59:59.999999+02:00",
                "2026-08-15T18:00:00+02:00"},
           Case{QDate(2026, 1, 10), "2026-01-10T00:00:00+01:00", "2026-01-10T23:59:59.999999+01:00",
                "2026-01-10T18:00:00+01:00"},
       }) {
    const auto [start, end] = day_range(c.day);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(local_time(c.day, QTime(18, 0)), c.evening);
  }
}

TEST(CalendarTextTest, TimeCellsAndIcsText) {
  EXPECT_EQ(time_cell(Json{{"starts_at", "2026-08-15T09:30:00+02:00"}}), "09:30");
  EXPECT_EQ(time_cell(Json{{"starts_at", "2026-08-15T23:05:00Z"}}), "23:05");
  EXPECT_EQ(time_cell(Json{{"starts_at", "2026-08-15"}}), "");
  EXPECT_EQ(time_cell(Json::object()), "");
  EXPECT_EQ(ics_text("\xEF\xBB\xBF"
                     "BEGIN:VCALENDAR\r\nSUMMARY:Fest\rEND:VCALENDAR\r\n\n"s),
            "BEGIN:VCALENDAR\nSUMMARY:Fest\nEND:VCALENDAR\n\n");
  EXPECT_EQ(ics_text("SUMMARY:Grünkohl\n"), "SUMMARY:Grünkohl\n");
  EXPECT_THROW(ics_text("SUMMARY:Gr\xfc"
                        "nkohl\n"),
               kit::ValueError);
}

TEST_F(CalendarPanelTest, LoadsTheSelectedDay) {
  CalendarPanel panel;
  QSignalSpy badges(&panel, &CalendarPanel::badge_changed);
  EXPECT_EQ(panel.summary_label()->text(), "Vereinskalender wird geladen …");
  EXPECT_EQ(panel.selected_day(), QDate::currentDate());
  panel.month()->setSelectedDate(kDay);
  ASSERT_TRUE(settle(panel.tasks()));
  const auto requests = server_.requests_to("GET", kCalendar);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].param("start"), "2026-08-15T00:00:00+02:00");
  EXPECT_EQ(requests[0].param("end"), "2026-08-15T23:59:59.999999+02:00");
  EXPECT_EQ(requests[0].param("kind"), "");
  EXPECT_EQ(panel.summary_label()->text(),
            "15.08.2026 · 3 Termine · Sitzungen, Aktionen, Veröffentlichungen und Finanzfristen");
  ASSERT_EQ(badges.count(), 1);
  EXPECT_EQ(badges[0][0].toInt(), 3);
  const std::vector<std::vector<QString>> rows = {
      {"09:30", "Sitzung", "Vorstandssitzung", "Vereinsheim", "meeting"},
      {"11:00", "webinar", "Infostand Markt", "—", "manual"},
      {"", "finance", "Frist Spendenbericht", "—", "manual"}};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 5; ++col) {
      EXPECT_EQ(panel.table()->item(row, col)->text(), rows[row][col]) << row << "/" << col;
    }
  }

  // Another day without entries; a failing load keeps what was shown, though the day moved on.
  panel.month()->setSelectedDate(QDate(2026, 8, 16));
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.summary_label()->text(),
            "16.08.2026 · 0 Termine · Sitzungen, Aktionen, Veröffentlichungen und Finanzfristen");
  EXPECT_EQ(badges.last()[0].toInt(), 0);
  server_.on("GET", kCalendar, refusal("Wartung"));
  panel.month()->setSelectedDate(kDay);
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "Vereinskalender: Der Kalender konnte nicht geladen werden:\n\nWartung"}));
  EXPECT_TRUE(panel.summary_label()->text().startsWith("16.08.2026 · 0 Termine"));
  EXPECT_EQ(badges.count(), 2);
}

// Quick stepping: the answer for a day left behind arrives last and is not shown.
TEST_F(CalendarPanelTest, AStaleDaysAnswerIsNotShown) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_.on("GET", kCalendar, [released](const kd::test::RecordedRequest& request) {
    if (request.param("start").value_or("").starts_with("2026-08-15")) {
      released.wait_for(std::chrono::seconds(5));
      return FakeResponse::json(200, {{"items", day_entries()}});
    }
    return FakeResponse::json(200, {{"items", Json::array()}});
  });
  CalendarPanel panel;
  QSignalSpy badges(&panel, &CalendarPanel::badge_changed);
  panel.month()->setSelectedDate(kDay);
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(5)));
  panel.month()->setSelectedDate(QDate(2026, 8, 16));
  ASSERT_TRUE(eventually([&] { return badges.count() == 1; }, std::chrono::seconds(5)));
  release.set_value();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(loads(), 2u);
  EXPECT_EQ(badges.count(), 1);
  EXPECT_EQ(badges[0][0].toInt(), 0);
  EXPECT_TRUE(panel.summary_label()->text().startsWith("16.08.2026 · 0 Termine"));
  EXPECT_EQ(panel.table()->rowCount(), 0);
}

TEST_F(CalendarPanelTest, ANewEntryStartsAtSixInTheEveningOfTheDay) {
  CalendarPanel panel;
  load(panel);
  server_.on("POST", kCalendar, FakeResponse::json(201));
  on_dialog_ = [](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Neuer Termin");
    EXPECT_EQ(form_field<QLineEdit>(dialog, "Beginn")->text(), "2026-08-15T18:00:00+02:00");
    EXPECT_EQ(form_field<QLineEdit>(dialog, "Ende")->text(), "2026-08-15T19:00:00+02:00");
    EXPECT_EQ(form_field<QComboBox>(dialog, "Art")->currentText(), "Sonstiger Termin");
    form_field<QLineEdit>(dialog, "Titel")->setText("Sommerfest");
    form_field<QLineEdit>(dialog, "Ende")->setText("  ");
    form_field<QLineEdit>(dialog, "Erinnerung")->setText("eine Stunde");
    EXPECT_EQ(press_save(dialog), int(QDialog::Rejected));
    form_field<QLineEdit>(dialog, "Erinnerung")->setText("60");
    return press_save(dialog);
  };
  panel.button(QStringLiteral("＋ Neuer Termin"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "Vereinskalender: Intervall und Erinnerung müssen ganze Zahlen sein."}));
  const auto created = server_.requests_to("POST", kCalendar);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json().dump(), Json::parse(R"({
      "title": "Sommerfest", "kind": "other", "starts_at": "2026-08-15T18:00:00+02:00",
      "ends_at": "2026-08-15T18:00:00+02:00", "timezone": "Europe/Berlin", "location": "",
      "description": "", "reminder_minutes": 60, "escalation_role": "",
      "recurrence": {"frequency": "", "interval": 1, "until": ""}})")
                                          .dump());
  EXPECT_EQ(loads(), 1u);
}

// Only a manual entry is edited here, and what the lists lack goes back as stored; every entry
// may be deleted.
TEST_F(CalendarPanelTest, SynchronisedEntriesAreEditedAtTheirSource) {
  CalendarPanel panel;
  load(panel);
  server_.on("PATCH", "/v1/calendar/c-2", FakeResponse::json(200));
  server_.on("DELETE", "/v1/calendar/c-1", FakeResponse::empty());
  on_dialog_ = [](QDialog& dialog) { return press_save(dialog); };
  for (int row : {0, 2, 1}) {
    panel.table()->selectRow(row);
    panel.button(QStringLiteral("Bearbeiten"))->click();
    ASSERT_TRUE(settle(panel.tasks()));
  }
  EXPECT_EQ(boxes_, (std::vector<QString>(2,
                                          "Synchronisierter Termin: Dieser Termin wird an "
                                          "seiner Quelle bearbeitet.")));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Termin bearbeiten"});
  const auto edited = server_.requests_to("PATCH", "/v1/calendar/c-2");
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].json().dump(), Json::parse(R"({
      "title": "Infostand Markt", "kind": "webinar", "starts_at": "2026-08-15T11:00:00+02:00",
      "ends_at": "2026-08-15T14:00:00+02:00", "timezone": "Europe/Berlin", "location": "",
      "description": "", "reminder_minutes": 60, "escalation_role": "press",
      "recurrence": {"frequency": "weekly", "interval": 1, "until": "2026-12-31"}})")
                                         .dump());

  question_answers_ = {true};
  panel.table()->selectRow(0);
  panel.button(QStringLiteral("Löschen"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(questions_,
            std::vector<QString>{"Termin löschen: „Vorstandssitzung“ wirklich löschen?"});
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/calendar/c-1").size(), 1u);
  EXPECT_EQ(loads(), 2u);
}

// Stored manual entries with what the form's tables lack: an untouched edit sends back what was
// stored for every key it sends. By rule the form writes only these: texts trimmed (a missing one
// empty), the fixed time zone, a missing kind as other, an empty end as the start, a missing
// until as empty, and a missing escalation as none.
TEST_F(CalendarPanelTest, AnUntouchedEditSendsBackWhatWasStored) {
  struct Case {
    const char* what;
    Json stored;
    Json normalised;
  };
  const std::vector<Case> cases = {
      {"a kind, frequency and escalation outside the tables; a recurrence with a key the form "
       "does not show; numbers stored as texts",
       Json::parse(R"({"id": "c-9", "title": "Webinar", "kind": "webinar",
           "starts_at": "2026-08-15T18:00:00+02:00", "ends_at": "2026-08-15T19:30:00+02:00",
           "timezone": "Europe/Berlin", "location": "Online", "description": "",
           "reminder_minutes": "15", "escalation_role": "auditor",
           "recurrence": {"frequency": "fortnightly", "interval": "3", "until": "",
                          "exceptions": ["2026-08-29"]},
           "source_type": "manual"})"),
       Json::object()},
      {"an empty end, a whole interval stored as a float, a reminder beyond what a line reads "
       "as a whole number, missing texts",
       Json::parse(R"({"id": "c-9", "title": " Frist ", "starts_at": "2026-08-15", "ends_at": "",
           "reminder_minutes": 1e20, "recurrence": {"frequency": "weekly", "interval": 2.0},
           "source_type": "manual"})"),
       Json::parse(R"({"title": "Frist", "kind": "other", "ends_at": "2026-08-15",
           "timezone": "Europe/Berlin", "location": "", "description": "",
           "escalation_role": "",
           "recurrence": {"frequency": "weekly", "interval": 2, "until": ""}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.on("GET", kCalendar, FakeResponse::json(200, {{"items", Json::array({c.stored})}}));
    server_.on("PATCH", "/v1/calendar/c-9", FakeResponse::json(200));
    CalendarPanel panel;
    load(panel);
    const Json sent = untouched_edit([&] { panel.edit_entry(); }, "PATCH", "/v1/calendar/c-9");
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_EQ(sent,
              stored_body(c.stored,
                          {"title", "kind", "starts_at", "ends_at", "timezone", "location",
                           "description", "reminder_minutes", "escalation_role", "recurrence"},
                          c.normalised));
    EXPECT_EQ(boxes_, std::vector<QString>{});
  }
}

TEST_F(CalendarPanelTest, IcsImportAndExport) {
  CalendarPanel panel;
  load(panel);
  kd::test::TempDir folder;
  const auto good = folder.path() / "fest.ics";
  const auto bad = folder.path() / "alt.ics";
  kit::atomic_write(good,
                    "\xEF\xBB\xBF"
                    "BEGIN:VCALENDAR\r\nSUMMARY:Fest\r\nEND:VCALENDAR\r\n"s);
  kit::atomic_write(bad,
                    "SUMMARY:Gr\xfc"
                    "nkohl\r\n"s);
  server_.enqueue("POST", "/v1/calendar/import", FakeResponse::json(200, {{"imported", 2}}));
  server_.enqueue("POST", "/v1/calendar/import", FakeResponse::json(200));
  open_file_answers_ = {QString(), QString::fromStdString(good.string()),
                        QString::fromStdString(good.string()),
                        QString::fromStdString(bad.string())};
  for (int round = 0; round < 4; ++round) {
    panel.button(QStringLiteral("ICS importieren"))->click();
    ASSERT_TRUE(settle(panel.tasks()));
  }
  const auto imports = server_.requests_to("POST", "/v1/calendar/import");
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].json(),
            (Json{{"content", "BEGIN:VCALENDAR\nSUMMARY:Fest\nEND:VCALENDAR\n"}}));
  EXPECT_EQ(boxes_, (std::vector<QString>{"ICS-Import: 2 Termine wurden importiert.",
                                          "ICS-Import: 0 Termine wurden importiert.",
                                          "ICS-Import: Die Datei ist kein gültiger UTF-8-Text."}));
  EXPECT_EQ(loads(), 2u);

  boxes_.clear();
  const std::string bytes = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Verein\xe4\r\nEND:VCALENDAR\r\n"s;
  server_.on("GET", "/v1/calendar/export.ics", FakeResponse::text(200, bytes, "text/calendar"));
  const auto file = folder.path() / "verein.ics";
  save_file_answers_ = {QString::fromStdString(file.string())};
  panel.button(QStringLiteral("ICS exportieren"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(kit::read_text_file(file), bytes);
  EXPECT_EQ(boxes_, std::vector<QString>{"ICS-Export: Der Vereinskalender wurde gespeichert."});
  EXPECT_EQ(loads(), 2u);
}

// A file beyond the import's limit is refused before it is read; nothing is sent.
TEST_F(CalendarPanelTest, AnImportBeyondTwentyMebibytesIsRefused) {
  CalendarPanel panel;
  load(panel);
  kd::test::TempDir folder;
  const auto large = folder.path() / "gross.ics";
  kit::atomic_write(large, "BEGIN:VCALENDAR\r\n");
  std::filesystem::resize_file(large, CalendarPanel::MAX_IMPORT_BYTES + 1);
  open_file_answers_ = {QString::fromStdString(large.string())};
  panel.import_ics();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"ICS-Import: Die Datei „gross.ics“ ist größer als 20 MiB "
                                         "und wird nicht importiert."});
  EXPECT_TRUE(server_.requests_to("POST", "/v1/calendar/import").empty());
}

// A panel closed while a large import is still being read (here a pipe fed slowly) breaks the
// reading off instead of waiting for its end.
TEST_F(CalendarPanelTest, ClosingDuringASlowImportReturnsAtOnce) {
  auto panel = std::make_unique<CalendarPanel>();
  load(*panel);
  kd::test::TempDir folder;
  const auto pipe = folder.path() / "langsam.ics";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> written{0};
  std::thread writer([&] {
    int fd = -1;
    while (!stop && fd < 0) {
      // Not blocking: the writer gives up if the import never opens the pipe.
      fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(1ms);
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::string chunk(64 * 1024, 'x');
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!stop && std::chrono::steady_clock::now() < end) {
      if (::write(fd, chunk.data(), chunk.size()) < 0) break;
      written += chunk.size();
      std::this_thread::sleep_for(5ms);
    }
    ::close(fd);
  });
  open_file_answers_ = {QString::fromStdString(pipe.string())};
  panel->import_ics();
  const bool reading = eventually([&] { return written > 256u * 1024; }, 5s);
  const auto closing = duration_of([&] { panel.reset(); });
  stop = true;
  writer.join();
  ASSERT_TRUE(reading);
  EXPECT_LT(closing, 500ms);
  EXPECT_TRUE(server_.requests_to("POST", "/v1/calendar/import").empty());
}

// The panel may go inside its ICS choosers, its delete question and its form (the window closed
// meanwhile): the modal answers nothing then, and nothing of the panel runs after it.
TEST_F(CalendarPanelTest, APanelClosedInsideItsModalsSendsNothing) {
  kd::test::TempDir folder;
  const auto file = folder.path() / "fest.ics";
  kit::atomic_write(file, "BEGIN:VCALENDAR\nEND:VCALENDAR\n");
  std::unique_ptr<CalendarPanel> panel;
  int opened = 0;
  for (const char* button : {"ICS importieren", "ICS exportieren", "Löschen", "＋ Neuer Termin"}) {
    SCOPED_TRACE(button);
    panel = std::make_unique<CalendarPanel>();
    load(*panel);
    opened = 0;
    close_inside_modals(panel, file, opened);
    panel->button(QString::fromUtf8(button))->click();
    ASSERT_EQ(panel, nullptr);
    expect_nothing_after(opened);
  }
}

TEST_F(CalendarPanelTest, TodayChoosesTodayOnce) {
  CalendarPanel panel;
  load(panel);
  panel.button(QStringLiteral("Heute"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.selected_day(), QDate::currentDate());
  panel.show_today();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(loads(), 1u);
}

}  // namespace
}  // namespace kd::studio::test
