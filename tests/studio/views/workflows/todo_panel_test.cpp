/*
 * Drives the to-do list, its form and the planning panel around it against the fake server, and
 * checks the due-date and checklist parsers on their own. The fixture registers a list of two
 * to-dos and signs in; a test then loads the panel, scripts the coming form through on_dialog_ or
 * the coming questions through question_answers_, triggers an action and settles the panel's
 * tasks. A script must be in place before the action that opens its modal. Results are read from
 * the widgets, the messages in boxes_, the emitted signals and the requests, above all the bodies
 * sent and the number of list loads.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <memory>
#include <string>
#include <vector>

#include "studio/views/common/tables.hpp"
#include "studio/views/workflows/calendar_panel.hpp"
#include "studio/views/workflows/due_date.hpp"
#include "studio/views/workflows/planning_panel.hpp"
#include "studio/views/workflows/todo_dialog.hpp"
#include "studio/views/workflows/todo_panel.hpp"
#include "workflow_test.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::workflows::planning::PlanningPanel;
using views::workflows::todos::is_due_date;
using views::workflows::todos::parse_checklist;
using views::workflows::todos::TodoPanel;

const char* const kTodos = "/v1/workflows/todos";

// The first to-do fills all the columns of the table; the second leaves gaps and uses values the
// form's lists lack, so it exercises the fallbacks. The dependencies mix a string with the number
// 7 to show whether types survive an edit. The summary says 3 active although the list has two
// items, which tells a badge read from the summary from one that counts rows. The areas are a
// parameter so that a test can let one disappear.
Json todo_answer(const Json& areas) {
  return Json{
      {"items",
       Json::array({{{"id", "t-1"},
                     {"title", "Futterspende abholen"},
                     {"area", "animals"},
                     {"area_label", "Tierpflege"},
                     {"status", "open"},
                     {"priority", "high"},
                     {"due_date", "2026-08-20"},
                     {"route", "campaigns"},
                     {"checklist", Json::array({{{"title", "Auto"}, {"done", true}},
                                                {{"title", "Quittung"}, {"done", false}}})},
                     {"dependencies", Json::array({"t-0", 7})},
                     {"recurrence", {{"frequency", "weekly"}, {"interval", 2}, {"until", ""}}},
                     {"reminder_minutes", 30},
                     {"escalation_role", "board"},
                     {"assignee", {{"name", "Max Muster"}}},
                     {"updated_at", "2026-08-15T10:15:00+02:00"}},
                    {{"id", "t-2"},
                     {"title", "Kassenprüfung vorbereiten"},
                     {"area", "finance"},
                     {"status", "waiting"},
                     {"priority", "someday"},
                     {"escalation_role", "auditor"},
                     // A whole interval stored as a float opens as the whole number.
                     {"recurrence", {{"frequency", "hourly"}, {"interval", 2.0}}}}})},
      {"areas", areas},
      {"summary", {{"active", 3}, {"overdue", 1}, {"unassigned", 1}, {"completed", 4}}}};
}

// finance has no label, so its id has to serve as the text.
Json areas() {
  return Json::array({{{"id", "animals"}, {"label", "Tierpflege"}}, {{"id", "finance"}}});
}

class TodoPanelTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    server_.on("GET", kTodos, FakeResponse::json(200, todo_answer(areas())));
    sign_in_server({"*"});
  }

  // Brings the panel to its loaded state, with the first row selected, and then forgets the
  // requests, so that loads() counts what the test itself causes. A failing ASSERT in here leaves
  // this helper but not the calling test.
  void load(TodoPanel& panel) {
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    server_.clear_requests();
  }

  std::size_t loads() const { return server_.requests_to("GET", kTodos).size(); }
};

TEST(DueDateTest, CalendarAndWeekDatesThatExist) {
  // Both calendar and week dates pass, with dashes throughout or with none. 2026 begins on a
  // Thursday and 2020 is a leap year that begins on a Wednesday, so both have a week 53.
  for (const char* good : {"2026-02-28", "20260228", "2026-W53", "2026W537", "2026-W01-1",
                           "2024-02-29", "2026W01", "2020-W53-7"}) {
    EXPECT_TRUE(is_due_date(QString::fromUtf8(good))) << good;
  }
  // 2025 has 52 weeks, and weekdays run from 1 to 7. Half-dashed forms, a month alone, a day of
  // the year, a time and a small w are refused. So is a trailing space: the form has to trim its
  // text before it asks.
  for (const char* bad : {"2026-02-30", "2025-W53", "2026-W01-8", "2026-1-5", "2026-08", "2026-059",
                          "2026-02-28T10:00", "2026-W00", "2026-W01-0", "0000-01-01", "2026-0228",
                          "2026W01-1", "2026-w01", "", "2026-02-28 "}) {
    EXPECT_FALSE(is_due_date(QString::fromUtf8(bad))) << bad;
  }
}

TEST(TodoFormsTest, ChecklistLines) {
  // Line by line: a capital X counts as done; outer spaces go; a line without a mark is an open
  // entry; [x] alone keeps its done state with an empty title; blank lines vanish; an unknown mark
  // is removed and counts as open; a single bracket is too short for a mark and becomes the title.
  EXPECT_EQ(parse_checklist("[X] a\n  [ ] b \nc\n[x]\n\n   \n[?] d\n["),
            Json::parse(R"([{"title":"a","done":true},{"title":"b","done":false},
                           {"title":"c","done":false},{"title":"","done":true},
                           {"title":"d","done":false},{"title":"[","done":false}])"));
}

TEST_F(TodoPanelTest, LoadsWithTheFiltersAndRebuildsTheAreasWithoutASecondLoad) {
  TodoPanel panel;
  // The spy has to exist before the first refresh, or that load's emission would be missed.
  QSignalSpy badges(&panel, &TodoPanel::badge_changed);
  EXPECT_EQ(panel.summary_label()->text(), "Aufgaben werden geladen …");
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  const auto first = server_.requests_to("GET", kTodos);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].param("item_status"), "active");
  EXPECT_EQ(first[0].param("area"), "");
  EXPECT_EQ(first[0].param("assigned"), "");
  EXPECT_EQ(panel.summary_label()->text(),
            "3 aktiv · 1 überfällig · 1 nicht zugewiesen · 4 erledigt");
  ASSERT_EQ(badges.count(), 1);
  EXPECT_EQ(badges[0][0].toInt(), 3);
  // The second row shows the fallbacks: the area id for a missing label, raw status and priority
  // where there is no translation, a dash for a missing date or assignee, but an empty cell for a
  // missing change time.
  const std::vector<std::vector<QString>> rows = {
      {"Tierpflege", "Futterspende abholen", "Offen", "Hoch", "2026-08-20", "Max Muster",
       "2026-08-15 10:15"},
      {"finance", "Kassenprüfung vorbereiten", "waiting", "someday", "—", "—", ""}};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 7; ++col) {
      EXPECT_EQ(panel.table()->item(row, col)->text(), rows[row][col]) << row << "/" << col;
    }
  }
  EXPECT_EQ(panel.table()->currentRow(), 0);
  // One entry that filters nothing, then the two areas, so finance sits at index 2.
  ASSERT_EQ(panel.area_filter()->count(), 3);
  EXPECT_EQ(panel.area_filter()->itemText(2), "finance");

  // Choosing an area loads once; the answer keeps it, or drops it when the area is gone.
  server_.clear_requests();
  panel.area_filter()->setCurrentIndex(2);
  ASSERT_TRUE(settle(panel.tasks()));
  // The answer refills the area list while finance is chosen. If the index changes of that refill
  // counted as a choice, a second GET would appear here.
  EXPECT_EQ(loads(), 1u);
  EXPECT_EQ(server_.requests_to("GET", kTodos)[0].param("area"), "finance");
  EXPECT_EQ(panel.area_filter()->currentText(), "finance");
  server_.on("GET", kTodos,
             FakeResponse::json(200, todo_answer(Json::array({{{"id", "animals"}}}))));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  // This request still asked for finance, and its answer no longer knows the area. The filter
  // falls back to index 0 without starting another load, so the count is 2 and not 3.
  EXPECT_EQ(loads(), 2u);
  EXPECT_EQ(panel.area_filter()->currentIndex(), 0);
  EXPECT_EQ(panel.area_filter()->count(), 2);

  server_.clear_requests();
  // Index 1 lifts the status filter, which sends an empty item_status. The second request changes
  // the assignment and must still carry the status chosen before it; settling in between keeps the
  // two apart.
  panel.status_filter()->setCurrentIndex(1);
  ASSERT_TRUE(settle(panel.tasks()));
  panel.assigned_filter()->setCurrentIndex(1);
  ASSERT_TRUE(settle(panel.tasks()));
  const auto filtered = server_.requests_to("GET", kTodos);
  ASSERT_EQ(filtered.size(), 2u);
  EXPECT_EQ(filtered[0].param("item_status"), "");
  EXPECT_EQ(filtered[1].param("item_status"), "");
  EXPECT_EQ(filtered[1].param("assigned"), "unassigned");

  server_.on("GET", kTodos, refusal("Wartung"));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "To-do-Listen: Die Aufgaben konnten nicht geladen werden:\n\nWartung"}));
  // A failed load leaves the old rows in place.
  EXPECT_EQ(panel.table()->rowCount(), 2);
  // Five successful loads gave one badge each: the first, the chosen area, the refresh without
  // finance and the two filters. The refused load emits none.
  EXPECT_EQ(badges.count(), 5);
}

TEST_F(TodoPanelTest, ANewTodoSendsTheWholeFormAsTyped) {
  TodoPanel panel;
  load(panel);
  server_.on("POST", kTodos, FakeResponse::json(201));
  // Plays the user: it runs while the form is open, and its return value is the result of the
  // dialog.
  on_dialog_ = [](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Neue Aufgabe");
    EXPECT_EQ(form_field<QComboBox>(dialog, "Priorität")->currentText(), "Normal");
    EXPECT_TRUE(form_field<QComboBox>(dialog, "Bereich")->isEnabled());
    EXPECT_EQ(form_field<QLineEdit>(dialog, "Wiederholungsintervall")->text(), "1");
    EXPECT_EQ(form_field<QLineEdit>(dialog, "Erinnerung (Minuten)")->text(), "0");
    form_field<QLineEdit>(dialog, "Titel")->setText(" Flyer drucken ");
    // The form's list has no entry for all areas, so finance is index 1 here and not 2 as in the
    // filter.
    form_field<QComboBox>(dialog, "Bereich")->setCurrentIndex(1);
    form_field<QLineEdit>(dialog, "Fällig am")->setText("2026-02-30");
    // A date that does not exist keeps the form open, so the same dialog can be corrected and
    // saved below.
    EXPECT_EQ(press_save(dialog), int(QDialog::Rejected));
    form_field<QLineEdit>(dialog, "Fällig am")->setText(" 20260228 ");
    form_field<QLineEdit>(dialog, "Studio-Ziel")->setText(" media ");
    form_field<QPlainTextEdit>(dialog, "Checkliste")->setPlainText("[x] Entwurf\nDruckerei");
    // Empty parts between the commas are dropped, which leaves a1 and b2.
    form_field<QLineEdit>(dialog, "Abhängigkeiten")->setText("a1, , b2,");
    // An emptied interval goes out as 1 and an emptied reminder as 0, the same values the form
    // opened with.
    form_field<QLineEdit>(dialog, "Wiederholungsintervall")->setText("");
    form_field<QLineEdit>(dialog, "Erinnerung (Minuten)")->setText("");
    form_field<QCheckBox>(dialog, "Mir direkt zuweisen")->setChecked(true);
    return press_save(dialog);
  };
  panel.button(QStringLiteral("＋ Neue Aufgabe"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_,
            (std::vector<QString>{"To-do: Das Fälligkeitsdatum muss JJJJ-MM-TT entsprechen."}));
  const auto created = server_.requests_to("POST", kTodos);
  ASSERT_EQ(created.size(), 1u);
  // The bodies are compared as text, which also fixes the order of the keys. Title, date and route
  // arrive trimmed, while 20260228 keeps its form without dashes.
  EXPECT_EQ(created[0].json().dump(), Json::parse(R"({
      "title": "Flyer drucken", "description": "", "priority": "normal", "due_date": "20260228",
      "checklist": [{"title": "Entwurf", "done": true}, {"title": "Druckerei", "done": false}],
      "dependencies": ["a1", "b2"],
      "recurrence": {"frequency": "", "interval": 1, "until": ""},
      "reminder_minutes": 0, "escalation_role": "",
      "area": "finance", "route": "media", "assign_self": true})")
                                          .dump());
  // Saving reloads the list once.
  EXPECT_EQ(loads(), 1u);
}

// An edit sends no area, route or assignment; what the lists lack goes back as stored.
TEST_F(TodoPanelTest, AnEditSendsBackWhatWasNotTouched) {
  TodoPanel panel;
  load(panel);
  server_.on("PATCH", "/v1/workflows/todos/t-1", FakeResponse::json(200));
  server_.on("PATCH", "/v1/workflows/todos/t-2", FakeResponse::json(200));
  on_dialog_ = [](QDialog& dialog) {
    EXPECT_FALSE(form_field<QComboBox>(dialog, "Bereich")->isEnabled());
    EXPECT_TRUE(form_field<QLineEdit>(dialog, "Studio-Ziel")->isReadOnly());
    // form_field gives null for a label the form does not have: an edit offers no self-assignment
    // at all.
    EXPECT_EQ(form_field<QCheckBox>(dialog, "Mir direkt zuweisen"), nullptr);
    return press_save(dialog);
  };
  // The button edits the selected row, which after a load is the first one, t-1.
  panel.button(QStringLiteral("Bearbeiten"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  // The signal alone does not move the selection as a real double-click would, so the row is
  // selected first.
  panel.table()->selectRow(1);
  Q_EMIT panel.table()->cellDoubleClicked(1, 0);
  ASSERT_TRUE(settle(panel.tasks()));
  const auto first = server_.requests_to("PATCH", "/v1/workflows/todos/t-1");
  ASSERT_EQ(first.size(), 1u);
  // The 7 is still a number although the form shows the dependencies as one line of text;
  // rebuilding the list from that line would have made it a string.
  EXPECT_EQ(first[0].json().dump(), Json::parse(R"({
      "title": "Futterspende abholen", "description": "", "priority": "high",
      "due_date": "2026-08-20",
      "checklist": [{"title": "Auto", "done": true}, {"title": "Quittung", "done": false}],
      "dependencies": ["t-0", 7],
      "recurrence": {"frequency": "weekly", "interval": 2, "until": ""},
      "reminder_minutes": 30, "escalation_role": "board"})")
                                        .dump());
  const auto second = server_.requests_to("PATCH", "/v1/workflows/todos/t-2");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].json()["priority"], "someday");
  EXPECT_EQ(second[0].json()["escalation_role"], "auditor");
  EXPECT_EQ(second[0].json()["recurrence"]["frequency"], "hourly");
  EXPECT_EQ(second[0].json()["recurrence"]["interval"], 2);
}

// Stored to-dos with what the form's tables and lists lack: an untouched edit sends back what was
// stored for every key it sends, and the disabled area shows the stored one. By rule the form
// writes only these: texts trimmed (a missing one empty), a missing priority as normal, an
// interval that is missing or 0 as 1, a missing reminder as 0 and a missing list as an empty one.
// A double-click opens no form while the panel's change and its reload are on their way: the
// form would show the to-do as it was, and its Save would undo the change.
TEST_F(TodoPanelTest, NoFormOpensWhileAChangeOfTheListIsOnItsWay) {
  TodoPanel panel;
  load(panel);
  // This is the list as it stands after the rename. It is registered now but reaches the panel
  // with the reload after the save; until then the table has the old title.
  Json renamed = todo_answer(areas());
  renamed["items"][0]["title"] = "Futterspende heute abholen";
  server_.on("GET", kTodos, FakeResponse::json(200, renamed));
  server_.on("PATCH", "/v1/workflows/todos/t-1", FakeResponse::json(200));
  // Collects the title each form opens with, so the list tells both how many forms opened and
  // which state they showed.
  std::vector<QString> opened;
  on_dialog_ = [&opened](QDialog& dialog) {
    auto* title = form_field<QLineEdit>(dialog, "Titel");
    opened.push_back(title->text());
    if (opened.size() == 1) title->setText("Futterspende heute abholen");
    return press_save(dialog);
  };
  // Holding both requests splits the save into two phases that can be tested apart: first the
  // PATCH is under way, then the reload.
  server_.hold("PATCH", "/v1/workflows/todos/t-1");
  server_.hold("GET", kTodos);
  panel.button(QStringLiteral("Bearbeiten"))->click();
  ASSERT_TRUE(server_.wait_for_held(1));
  Q_EMIT panel.table()->cellDoubleClicked(0, 0);
  server_.release(0);
  // The PATCH was the first request held, so a count of 2 means that the reload has arrived and is
  // waiting too.
  ASSERT_TRUE(eventually([&] { return server_.held_count() == 2; }));
  Q_EMIT panel.table()->cellDoubleClicked(0, 0);  // the reload is not shown yet
  EXPECT_EQ(opened.size(), 1u);
  server_.release_all();
  ASSERT_TRUE(settle(panel.tasks()));
  // With the reload shown, a double-click opens a form again, and it starts from the new title.
  Q_EMIT panel.table()->cellDoubleClicked(0, 0);
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(opened, (std::vector<QString>{"Futterspende abholen", "Futterspende heute abholen"}));
}

TEST_F(TodoPanelTest, AnUntouchedEditSendsBackWhatWasStored) {
  // stored is the to-do as the server delivers it. normalised lists just the keys whose sent value
  // differs from the stored one or which were not stored; an empty object therefore demands that
  // the sent keys return unchanged.
  struct Case {
    const char* what;
    Json stored;
    Json normalised;
    const char* area;  // as the disabled choice shows it
  };
  // In the first case even 31.12.2026 goes back, a date the form would refuse if it were typed,
  // and the keys id and weekdays survive although no field shows them. In the second, 1e20 exceeds
  // a 64-bit integer and must return as stored, while the interval 0 becomes 1. In the third the
  // area is missing and the disabled choice rests on the first loaded area, Tierpflege.
  const std::vector<Case> cases = {
      {"an area that is not loaded; a priority, escalation and frequency outside the tables; a "
       "due date the form would refuse; checklist entries and a recurrence with keys the form "
       "does not show; an id stored as a number",
       Json::parse(R"({"id": "t-9", "title": "Altlast", "description": "Aus dem Altsystem",
           "area": "legacy", "area_label": "Altbestand", "status": "waiting",
           "priority": "someday", "due_date": "31.12.2026", "route": "campaigns",
           "checklist": [{"id": "c-1", "title": "Kisten, Decken", "done": true},
                         {"title": "Quittung", "done": false}],
           "dependencies": ["t-0", 7],
           "recurrence": {"frequency": "hourly", "interval": 2.0, "until": "2027-01-01",
                          "weekdays": [1, 3]},
           "reminder_minutes": 30.0, "escalation_role": "auditor"})"),
       Json::object(), "Altbestand"},
      {"a reminder beyond what a line reads as a whole number; an interval of 0",
       Json::parse(R"({"id": "t-9", "title": "Erinnern", "area": "finance", "priority": "low",
           "recurrence": {"frequency": "daily", "interval": 0}, "reminder_minutes": 1e20,
           "escalation_role": ""})"),
       Json::parse(R"({"description": "", "due_date": "", "checklist": [], "dependencies": [],
           "recurrence": {"frequency": "daily", "interval": 1, "until": ""}})"),
       "finance"},
      {"missing keys", Json::parse(R"({"id": "t-9", "title": "Neu", "description": " Text "})"),
       Json::parse(R"({"description": "Text", "priority": "normal", "due_date": "",
           "checklist": [], "dependencies": [],
           "recurrence": {"frequency": "", "interval": 1, "until": ""}, "reminder_minutes": 0,
           "escalation_role": ""})"),
       "Tierpflege"},
  };
  // A new panel for each case, so no selection or list from the previous to-do carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json answer = todo_answer(areas());
    answer["items"] = Json::array({c.stored});
    server_.on("GET", kTodos, FakeResponse::json(200, answer));
    server_.on("PATCH", "/v1/workflows/todos/t-9", FakeResponse::json(200));
    TodoPanel panel;
    load(panel);
    QString area;
    on_dialog_ = [&area](QDialog& dialog) {
      area = form_field<QComboBox>(dialog, "Bereich")->currentText();
      return int(QDialog::Rejected);
    };
    // The first opening reads the area and is cancelled; the second one below is saved untouched
    // and yields the body.
    panel.edit_todo();
    EXPECT_EQ(area, QString::fromUtf8(c.area));
    const Json sent =
        untouched_edit([&] { panel.edit_todo(); }, "PATCH", "/v1/workflows/todos/t-9");
    ASSERT_TRUE(settle(panel.tasks()));
    // area, area_label, status and route are left out of the keys because an edit does not send
    // them.
    EXPECT_EQ(sent,
              stored_body(c.stored,
                          {"title", "description", "priority", "due_date", "checklist",
                           "dependencies", "recurrence", "reminder_minutes", "escalation_role"},
                          c.normalised));
    // No message may appear, not even for the stored date that typing would not get past the form.
    EXPECT_EQ(boxes_, std::vector<QString>{});
  }
}

TEST_F(TodoPanelTest, AnIntervalThatIsNoNumberSendsNothingAndAFailedSaveReopens) {
  TodoPanel panel;
  load(panel);
  server_.on("POST", kTodos, refusal("Bereich unbekannt"));
  std::vector<QString> seen;
  on_dialog_ = [&seen](QDialog& dialog) {
    auto* interval = form_field<QLineEdit>(dialog, "Wiederholungsintervall");
    seen.push_back(form_field<QLineEdit>(dialog, "Titel")->text() + "|" + interval->text());
    // The first opening is the user's; the second comes from the panel after the refused save and
    // is cancelled, which ends the cycle.
    if (seen.size() == 1) {
      form_field<QLineEdit>(dialog, "Titel")->setText("Flyer");
      interval->setText("zwei");
      // Text that is no whole number is refused inside the form, which stays open and keeps what
      // was typed.
      EXPECT_EQ(press_save(dialog), int(QDialog::Rejected));
      EXPECT_EQ(interval->text(), "zwei");
      interval->setText("2");
      return press_save(dialog);
    }
    return int(QDialog::Rejected);
  };
  panel.create_todo();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "To-do: Intervall und Erinnerung müssen ganze Zahlen sein.",
                        "To-do-Listen: Die Änderung konnte nicht gespeichert werden:\n\nBereich "
                        "unbekannt"}));
  // The first form is empty with interval 1. The reopened one starts from the input that was not
  // saved, so nothing has to be typed again.
  EXPECT_EQ(seen, (std::vector<QString>{"|1", "Flyer|2"}));
  // One POST: the attempt with zwei never reached the server. A refused save does not reload the
  // list either.
  EXPECT_EQ(server_.requests_to("POST", kTodos).size(), 1u);
  EXPECT_EQ(loads(), 0u);
}

TEST_F(TodoPanelTest, ActionsDeleteAndTheRoute) {
  TodoPanel panel;
  QSignalSpy routes(&panel, &TodoPanel::navigation_requested);
  load(panel);
  for (const char* action : {"claim", "release", "complete", "reopen"}) {
    server_.on("POST", std::string("/v1/workflows/todos/t-1/") + action, FakeResponse::json(200));
  }
  server_.on("DELETE", "/v1/workflows/todos/t-1", FakeResponse::empty());
  for (const char* text : {"Mir zuweisen", "Zuweisung lösen", "Erledigen", "Wieder öffnen"}) {
    panel.button(QString::fromUtf8(text))->click();
    ASSERT_TRUE(settle(panel.tasks()));
  }
  // No to the first question, yes to the second: two questions, but a single DELETE. The first
  // call starts no change, so the second can follow without settling.
  question_answers_ = {false, true};
  panel.delete_todo();
  panel.delete_todo();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(questions_,
            (std::vector<QString>(2, "Aufgabe löschen: „Futterspende abholen“ wirklich löschen?")));
  // The first row names campaigns as its route and the second has none, so two attempts give one
  // signal.
  panel.button(QStringLiteral("Zum Bereich"))->click();
  panel.table()->selectRow(1);  // no route
  panel.open_route();
  ASSERT_EQ(routes.count(), 1);
  EXPECT_EQ(routes[0][0].toString(), "campaigns");
  EXPECT_EQ(changes(),
            (std::vector<std::string>{
                "POST /v1/workflows/todos/t-1/claim", "POST /v1/workflows/todos/t-1/release",
                "POST /v1/workflows/todos/t-1/complete", "POST /v1/workflows/todos/t-1/reopen",
                "DELETE /v1/workflows/todos/t-1"}));
  EXPECT_EQ(server_.requests_to("POST", "/v1/workflows/todos/t-1/claim")[0].json(),
            (Json{{"note", ""}}));
  // Four actions and one deletion reload the list once each; the declined question loads nothing.
  EXPECT_EQ(loads(), 5u);
}

// The panel may go inside its delete question and its forms (the window closed meanwhile): the
// modal answers nothing then, and nothing of the panel runs after it.
TEST_F(TodoPanelTest, APanelClosedInsideItsModalsSendsNothing) {
  // Declared outside the loop so that the helper can empty it from inside a modal. Each button
  // then gets a new panel, loaded before the helper is armed so that its own requests are already
  // forgotten.
  std::unique_ptr<TodoPanel> panel;
  int opened = 0;
  for (const char* button : {"Löschen", "＋ Neue Aufgabe", "Bearbeiten"}) {
    SCOPED_TRACE(button);
    panel = std::make_unique<TodoPanel>();
    load(*panel);
    opened = 0;
    close_inside_modals(panel, {}, opened);
    panel->button(QString::fromUtf8(button))->click();
    ASSERT_EQ(panel, nullptr);
    expect_nothing_after(opened);
  }
}

// 3 active to-dos and 2 entries on the day give 5; a failing calendar load keeps its 2.
TEST_F(TodoPanelTest, ThePlanningBadgeAddsTheToDosAndTheDay) {
  server_.on("GET", "/v1/calendar",
             FakeResponse::json(200, {{"items", Json::array({{{"id", "c-1"}}, {{"id", "c-2"}}})}}));
  PlanningPanel planning;
  // Qt takes a single ampersand in a tab text as a shortcut mark; doubled, it is shown as a
  // character.
  EXPECT_EQ(planning.inner_tabs()->tabText(1), "Kalender && Fristen");
  QSignalSpy badges(&planning, &PlanningPanel::badge_changed);
  QSignalSpy routes(&planning, &PlanningPanel::navigation_requested);
  planning.refresh();
  // The two inner panels load through tasks of their own, so both have to finish before the sum
  // can be read.
  ASSERT_TRUE(settle_all({&planning.todo_panel()->tasks(), &planning.calendar_panel()->tasks()}));
  // One emission per inner panel, whichever answers first.
  ASSERT_EQ(badges.count(), 2);
  EXPECT_EQ(badges.last()[0].toInt(), 5);
  EXPECT_EQ(loads(), 1u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/calendar").size(), 1u);

  server_.on("GET", "/v1/calendar", refusal("Wartung"));
  planning.refresh();
  ASSERT_TRUE(settle_all({&planning.todo_panel()->tasks(), &planning.calendar_panel()->tasks()}));
  EXPECT_EQ(boxes_.size(), 1u);
  // The third emission comes from the to-dos, whose load succeeded. The calendar's refusal gives
  // one message and no emission, and the sum stays 3 + 2.
  ASSERT_EQ(badges.count(), 3);
  EXPECT_EQ(badges.last()[0].toInt(), 5);

  // The route is opened on the inner panel, and the signal must come out of the planning panel
  // with its target unchanged.
  planning.todo_panel()->open_route();
  ASSERT_EQ(routes.count(), 1);
  EXPECT_EQ(routes[0][0].toString(), "campaigns");
}

}  // namespace
}  // namespace kd::studio::test
