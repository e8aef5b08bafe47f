/*
 * Checks the volunteer planning panel against a fake server: what a loaded workspace shows, which
 * buttons work with and without planning rights, and what the forms send. The rights come from
 * `can_manage` in the workspace answer, so `load` takes them as an argument and registers the
 * answer before it refreshes. Tests then open a form, act as the user in `on_dialog_` and wait for
 * the panel's tasks before they read the requests. Much of the file is about round trips: an edit
 * the user leaves alone must not alter stored values the form cannot show, nor shift times because
 * of the computer's zone.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/fs.hpp"
#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/workflows/operations_dialogs.hpp"
#include "studio/views/workflows/operations_panel.hpp"
#include "support/temp_home.hpp"
#include "workflow_test.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::common::DateTimeEdit;
using views::workflows::operations::checkin_link;
using views::workflows::operations::OperationsPanel;
using views::workflows::operations::parse_availability;
using views::workflows::operations::text_list;
using namespace std::string_literals;

// The panel reloads from this path, so a test can tell from a GET on it whether an action caused a
// reload.
const char* const kWorkspace = "/v1/operations/workspace";

// Loading selects the first event, which has shifts, assignments and a check-in token; its second
// shift has no title. The second event covers what the form has no place for: a type and status
// outside its tables, a budget above the field's maximum, materials stored as one text and no end.
// It also lacks a token and a location.
Json events() {
  return Json::array({
      {{"id", "e-1234567890"},
       {"title", "Sommerfest im Tierheim"},
       {"type", "event"},
       {"status", "open"},
       {"starts_at", "2026-08-22T14:00:00+02:00"},
       {"ends_at", "2026-08-22T20:00:00+02:00"},
       {"location", "Tierheim Nord"},
       {"shifts", Json::array({{{"id", "s-1"}, {"title", "Aufbau"}}, {{"id", "s-2"}}})},
       {"assignments", Json::array({{{"id", "a-1"}}, {{"id", "a-2"}}})},
       {"checkin_token", "tok-42"}},
      {{"id", "e-2"},
       {"title", "Workshop Pressearbeit"},
       {"type", "workshop"},
       {"status", "archived"},
       {"starts_at", "2026-09-01T10:00:00"},
       {"budget_cents", 12000000},
       {"materials", "Beamer, Flipchart"},
       {"shifts", Json::array()},
       {"assignments", Json::array()}},
  });
}

// The summary's counts are independent of the lists: it announces 5 upcoming events while two are
// listed. The volunteer's id is the text "7", but the member list has the number 7, so matching
// the two must not depend on the type. The slashes at the end of the base address have to
// disappear from the check-in link.
Json workspace(bool can_manage, const Json& members) {
  return Json{
      {"events", events()},
      {"volunteers", Json::array({{{"user_id", "7"},
                                   {"display_name", "Max Muster"},
                                   {"skills", {"Erste Hilfe", "Fahren"}},
                                   {"preferred_areas", {"Katzenhaus"}},
                                   {"trainings", Json::array()},
                                   {"availability", {{"Sa", "10-14"}, {"So", "ganztags"}}}}})},
      {"members", members},
      {"summary", {{"upcoming", 5}, {"assignments", 3}}},
      {"can_manage", can_manage},
      {"public_base_url", "https://verein.example///"}};
}

// The second member has no name, so forms and requests fall back on the word "Mitglied" for it.
Json members() { return Json::array({{{"id", 7}, {"display_name", "Max Muster"}}, {{"id", 9}}}); }

class OperationsPanelTest : public WorkflowTest {
 protected:
  // No workspace answer is registered here, because it depends on the rights; a test gets one
  // through `load` or registers its own.
  void SetUp() override {
    WorkflowTest::SetUp();
    sign_in_server({"*"});
  }

  // A second call on the same panel acts as a reload with other rights, which the first panel test
  // uses. Clearing the requests afterwards leaves the log to the action under test.
  void load(OperationsPanel& panel, bool can_manage, const Json& offered = members()) {
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace(can_manage, offered)));
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    server_.clear_requests();
  }
};

TEST(OperationsListsTest, ListsAvailabilityAndTheCheckInLink) {
  // A single text is split at commas and at line breaks alike. In an array the entries are
  // trimmed, empty ones are dropped and a number becomes its text, so " a ", "" and 5 give "a" and
  // "5". Null gives an empty list.
  EXPECT_EQ(text_list(Json("a, b\nc")), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(text_list(Json::array({" a ", "", 5})), (QStringList{"a", "5"}));
  EXPECT_EQ(text_list(Json()), QStringList());
  // A line is split at its first colon, so "Zeit: 18:00: 20:00" keeps the later colons in its
  // value. A line without a colon or with nothing before it is dropped. When a day appears twice
  // the later line wins, here "spät" over "früh".
  EXPECT_EQ(parse_availability("Zeit: 18:00: 20:00\nkein Doppelpunkt\n : leer\nSa: früh\n"
                               "So:ganztags\nSa: spät"),
            Json::parse(R"({"Zeit": "18:00: 20:00", "Sa": "spät", "So": "ganztags"})"));
  // The slashes at the end of the base address are removed before the path is added. Without a
  // token there is no link, and the same goes for a base address of nothing but slashes, which
  // would leave a path without a host.
  EXPECT_EQ(checkin_link("https://verein.example///", "tok"),
            std::optional<QString>("https://verein.example/check-in/tok"));
  EXPECT_EQ(checkin_link("https://verein.example", ""), std::nullopt);
  EXPECT_EQ(checkin_link("///", "tok"), std::nullopt);
}

TEST_F(OperationsPanelTest, LoadsTablesSummaryBadgeAndTheConfirmButtons) {
  OperationsPanel panel;
  QSignalSpy badges(&panel, &OperationsPanel::badge_changed);
  // Before the first answer the rights are unknown, and the confirm buttons are visible. Loading
  // with planning rights hides them.
  EXPECT_FALSE(panel.button(QStringLiteral("✓ Einsatz zusagen"))->isHidden());
  load(panel, true);
  EXPECT_EQ(panel.summary_label()->text(), "5 anstehend · 3 Einteilungen");
  ASSERT_EQ(badges.count(), 1);
  EXPECT_EQ(badges[0][0].toInt(), 5);
  // The last two columns are the numbers of shifts and assignments. "open" has a display text,
  // while "archived" is not in the table and appears as stored. A start with an offset and one
  // without are both shown as the wall time they contain.
  const std::vector<std::vector<QString>> rows = {
      {"2026-08-22 14:00", "Sommerfest im Tierheim", "Tierheim Nord", "Helfer gesucht", "2", "2"},
      {"2026-09-01 10:00", "Workshop Pressearbeit", "—", "archived", "0", "0"}};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 6; ++col) {
      EXPECT_EQ(panel.event_table()->item(row, col)->text(), rows[row][col]) << row << "/" << col;
    }
  }
  // The columns do not follow the order of the keys in the record: availability comes before the
  // trainings, and the preferred areas are last. No trainings leave the cell empty.
  const std::vector<QString> volunteer = {"Max Muster", "Erste Hilfe, Fahren",
                                          "Sa: 10-14, So: ganztags", "", "Katzenhaus"};
  for (int col = 0; col < 5; ++col) {
    EXPECT_EQ(panel.volunteer_table()->item(0, col)->text(), volunteer[col]);
  }
  // Unlike the events, the volunteers start without a selection. Tests that edit an existing
  // profile therefore select the row first.
  EXPECT_EQ(panel.event_table()->currentRow(), 0);
  EXPECT_FALSE(panel.volunteer_table()->selected_record().has_value());
  for (const char* text : {"✓ Einsatz zusagen", "Einsatz absagen"}) {
    EXPECT_TRUE(panel.button(QString::fromUtf8(text))->isHidden());
  }

  // The volunteers keep their row; a member without planning rights sees the confirm buttons.
  panel.volunteer_table()->selectRow(0);
  load(panel, false);
  EXPECT_EQ(panel.volunteer_table()->currentRow(), 0);
  for (const char* text : {"✓ Einsatz zusagen", "Einsatz absagen"}) {
    EXPECT_FALSE(panel.button(QString::fromUtf8(text))->isHidden());
  }

  server_.on("GET", kWorkspace, refusal("Wartung"));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{"Ehrenamt & Einsätze: Die Einsatzplanung konnte nicht "
                                          "geladen werden:\n\nWartung"}));
  // Two successful loads sent two badge signals; the failed one adds none and leaves the rows as
  // they were.
  EXPECT_EQ(badges.count(), 2);
  EXPECT_EQ(panel.event_table()->rowCount(), 2);
}

// Every button with and without planning rights, with and without a selected event: nothing,
// a box, a dialog, a file dialog or a request.
TEST_F(OperationsPanelTest, TheRightsAndSelectionGateOfEveryButton) {
  const QString rights =
      "Berechtigung: Du kannst deine Einteilungen sehen und bestätigen. Die Planung ist "
      "Vorstand, Administration, Moderation und Schriftführung vorbehalten.";
  const QString no_assignment =
      "Einteilung: Für die ausgewählte Veranstaltung liegt keine eigene Einteilung vor.";
  // `outcome` names the single visible effect expected, prefixed with its kind for dialogs and
  // files. An empty text means that nothing may happen.
  struct Case {
    const char* button;
    bool manage;
    bool selected;
    QString outcome;
  };
  // The cases fix the order of the checks. "Bearbeiten" without an event stays silent even when
  // the rights are missing too, so the selection is checked before the rights. Copying the link
  // needs no planning rights. Confirming acts on the first assignment of the event, a-1 of two,
  // and without an event it explains itself in a box instead of staying silent.
  const std::vector<Case> cases = {
      {"＋ Veranstaltung", true, false, "dialog Neue Veranstaltung"},
      {"＋ Veranstaltung", false, false, rights},
      {"Bearbeiten", true, true, "dialog Veranstaltung bearbeiten"},
      {"Bearbeiten", false, true, rights},
      {"Bearbeiten", true, false, ""},
      {"Bearbeiten", false, false, ""},
      {"＋ Schicht", true, true, "dialog Schicht anlegen"},
      {"＋ Schicht", false, true, rights},
      {"＋ Schicht", false, false, ""},
      {"Helfer einteilen", true, true, "dialog Helfer einteilen"},
      {"Helfer einteilen", false, true, rights},
      {"Helfer einteilen", true, false, ""},
      {"Teilnehmerliste (CSV)", true, true, "file Teilnehmerliste speichern"},
      {"Teilnehmerliste (CSV)", false, true, rights},
      {"Teilnehmerliste (CSV)", true, false, ""},
      {"Check-in-Link kopieren", false, true, "Check-in: Der mobile Check-in-Link wurde kopiert."},
      {"Check-in-Link kopieren", true, false, ""},
      {"✓ Einsatz zusagen", false, true, "PATCH /v1/operations/assignments/a-1"},
      {"✓ Einsatz zusagen", false, false, no_assignment},
      {"Einsatz absagen", false, true, "PATCH /v1/operations/assignments/a-1"},
      {"Einsatz absagen", false, false, no_assignment},
      {"Ehrenamtsprofil anlegen / bearbeiten", false, false, "dialog Ehrenamtsprofil"},
      {"Schulung definieren", true, false, "dialog Schulung definieren"},
      {"Schulung definieren", false, false, rights},
  };
  server_.on("PATCH", "/v1/operations/assignments/a-1", FakeResponse::json(200));
  std::vector<QString> files;
  // An empty path is what a cancelled chooser returns, so the export stops after asking and just
  // the caption is recorded.
  dialogs::FileDialogs::set_save_file_handler(
      [&files](QWidget*, const QString& caption, const QString&, const QString&) {
        files.push_back(caption);
        return QString();
      });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.manage ? " manage" : "") +
                 (c.selected ? " selected" : ""));
    // A new panel per case starts from the first event selected, whatever the case before did.
    OperationsPanel panel;
    load(panel, c.manage);
    // Both calls are needed: clearing the selection leaves the current cell where it was, and a
    // panel that goes by the current row would still find an event.
    if (!c.selected) {
      panel.event_table()->clearSelection();
      panel.event_table()->setCurrentCell(-1, -1);
    }
    boxes_.clear();
    dialogs_.clear();
    files.clear();
    panel.button(QString::fromUtf8(c.button))->click();
    ASSERT_TRUE(settle(panel.tasks()));
    // The four kinds of effect go into one list, so a box that comes along with a dialog, or a
    // request after a refusal, makes the comparison fail. `changes` leaves out reads, so GET
    // requests do not appear here.
    std::vector<QString> outcomes;
    for (const QString& box : boxes_) outcomes.push_back(box);
    for (const QString& dialog : dialogs_) outcomes.push_back("dialog " + dialog);
    for (const QString& file : files) outcomes.push_back("file " + file);
    for (const std::string& change : changes()) outcomes.push_back(QString::fromStdString(change));
    EXPECT_EQ(outcomes,
              c.outcome.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.outcome});
  }
}

TEST_F(OperationsPanelTest, ANewEventSendsItsFormInTheKeysOrder) {
  OperationsPanel panel;
  load(panel, true);
  server_.on("POST", "/v1/operations/events", FakeResponse::json(201));
  // The indexes pick entries in the form's own order: 3 in the type list is sent as "campaign" and
  // 2 in the status list as "open". Reordering either list in the form breaks this test.
  on_dialog_ = [](QDialog& dialog) {
    form_field<QLineEdit>(dialog, "Titel*")->setText(" Sommerfest ");
    form_field<QComboBox>(dialog, "Art")->setCurrentIndex(3);
    form_field<QComboBox>(dialog, "Status")->setCurrentIndex(2);
    // Times are set as plain wall times and sent that way, without an offset; the zone travels in
    // its own key, "timezone".
    form_field<DateTimeEdit>(dialog, "Beginn*")
        ->set_date_time(QDateTime(QDate(2026, 8, 15), QTime(18, 0)));
    form_field<DateTimeEdit>(dialog, "Ende")
        ->set_date_time(QDateTime(QDate(2026, 8, 15), QTime(22, 30)));
    form_field<QLineEdit>(dialog, "Ort")->setText("Tierheim");
    // Commas separate entries here as well as line breaks, despite the field's label. "Tische,
    // Bänke\n\nZelt " gives three materials, trimmed and without an empty one.
    form_field<QPlainTextEdit>(dialog, "Material (eine Zeile je Eintrag)")
        ->setPlainText("Tische, Bänke\n\nZelt ");
    // The number is sent as it stands under "budget_cents", so the field's value is in cents and
    // is not multiplied on the way.
    form_field<QSpinBox>(dialog, "Kostenrahmen")->setValue(25000);
    form_field<QPlainTextEdit>(dialog, "Interne Notiz")->setPlainText(" nur Vorstand ");
    return press_save(dialog);
  };
  panel.create_event();
  ASSERT_TRUE(settle(panel.tasks()));
  const auto created = server_.requests_to("POST", "/v1/operations/events");
  ASSERT_EQ(created.size(), 1u);
  // The bodies are compared as dumped text so that the order of the keys is part of the check.
  // Fields nobody touched are sent too, as empty texts or an empty list.
  EXPECT_EQ(created[0].json().dump(),
            Json::parse(R"({"title":"Sommerfest","type":"campaign","status":"open",)"
                        R"("starts_at":"2026-08-15T18:00:00","ends_at":"2026-08-15T22:30:00",)"
                        R"("timezone":"Europe/Berlin","location":"Tierheim","description":"",)"
                        R"("materials":["Tische","Bänke","Zelt"],"tasks":[],"budget_cents":25000,)"
                        R"("follow_up":"","internal_note":"nur Vorstand"})")
                .dump());
}

// "Beginn*" typed with the keyboard after a Tab or a click into its day: the time typed is the
// time sent. A day or time that does not exist keeps the form open with the input; closed past
// its Save, the form says why again and comes back with the input.
TEST_F(OperationsPanelTest, TheStartTypedIsTheStartSent) {
  OperationsPanel panel;
  load(panel, true);
  server_.on("POST", "/v1/operations/events", FakeResponse::json(201));
  struct Case {
    const char* keys;
    const char* sent;  // nullptr: refused with `refusal`
    const char* refusal;
  };
  // Days, months and hours may be typed with one digit and are filled up: "5.3.2026 18:30" is sent
  // as 2026-03-05T18:30:00. A day or hour that does not exist is refused with its own reason, not
  // rolled over: 31.02. must not turn into a day in March, nor 24:00 into the next midnight.
  const std::vector<Case> cases = {
      {"15.03.2026 18:30", "2026-03-15T18:30:00", nullptr},
      {"15.03.2026 8:05", "2026-03-15T08:05:00", nullptr},
      {"5.3.2026 18:30", "2026-03-05T18:30:00", nullptr},
      {"31.02.2026 18:30", nullptr, "Den 31.02.2026 gibt es nicht."},
      {"15.03.2026 24:00", nullptr, "Die Uhrzeit 24:00 gibt es nicht."},
  };
  // The two ways in leave the cursor in different places of the field, and typing the whole text
  // must overwrite what was there in both.
  for (const Entry entry : {Entry::Tab, Entry::ClickIntoFirstPart}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entry == Entry::Tab ? "Tab" : "click into the day") + ": " + c.keys);
      // The log is not cleared between cases, so the check below is for one request more than
      // before.
      const std::size_t before = server_.requests_to("POST", "/v1/operations/events").size();
      boxes_.clear();
      std::vector<QString> shown;
      // Runs once for a start that is accepted and twice for a refused one. It notes the field's
      // text at each opening, so the second entry shows what the reopened form brought back.
      on_dialog_ = [&](QDialog& dialog) {
        QWidget* field = labelled_field(dialog, QStringLiteral("Beginn*"));
        if (field == nullptr) return int(QDialog::Rejected);
        shown.push_back(shown_text(*field));
        // On the second opening a valid start is typed. That ends the round, because a further
        // refusal would open the form yet again.
        if (shown.size() > 1) {
          return enter_type_and_return(dialog, *field, entry, QStringLiteral("15.03.2026 18:30"));
        }
        const int result = enter_type_and_return(dialog, *field, entry, c.keys);
        if (c.sent != nullptr) return result;
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(shown_text(*field), c.keys);
        // Save has refused, yet the handler reports the dialog as accepted. This imitates a form
        // closed past its Save, so the panel has to check the start again itself instead of
        // relying on the form.
        return int(QDialog::Accepted);
      };
      panel.create_event();
      ASSERT_TRUE(settle(panel.tasks()));
      const auto sent = server_.requests_to("POST", "/v1/operations/events");
      // Refused cases send one request as well, namely the valid start from the second opening.
      ASSERT_EQ(sent.size(), before + 1);
      if (c.sent == nullptr) {
        const QString refusal =
            QStringLiteral("Neue Veranstaltung: ") + QString::fromUtf8(c.refusal);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1], c.keys);
        // The same reason appears twice, first from the form's Save and then from the panel's own
        // check after the dialog closed.
        EXPECT_EQ(boxes_, (std::vector<QString>{refusal, refusal}));
        EXPECT_EQ(sent.back().json()["starts_at"], "2026-03-15T18:30:00");
      } else {
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_EQ(boxes_, std::vector<QString>{});
        EXPECT_EQ(sent.back().json()["starts_at"], c.sent);
      }
    }
  }
}

// A stored type and status the tables lack, a budget beyond the field's range and a missing end
// go back unchanged when the user leaves them alone; stored times go back as Berlin's wall time,
// whatever the computer's zone.
TEST_F(OperationsPanelTest, AnUntouchedEditSendsBackWhatTheFormCannotShow) {
  OperationsPanel panel;
  load(panel, true);
  server_.on("PATCH", "/v1/operations/events/e-2", FakeResponse::json(200));
  // The field stops at its maximum, so the stored 12000000 is shown as 10000000. The body below
  // must still hold 12000000: an untouched field has to send the stored value and not the one
  // displayed. The materials, stored as one text, are shown one per line.
  on_dialog_ = [](QDialog& dialog) {
    EXPECT_EQ(form_field<QSpinBox>(dialog, "Kostenrahmen")->value(), 10000000);
    EXPECT_EQ(form_field<QPlainTextEdit>(dialog, "Material (eine Zeile je Eintrag)")->toPlainText(),
              "Beamer\nFlipchart");
    return press_save(dialog);
  };
  panel.event_table()->selectRow(1);
  panel.edit_event();
  ASSERT_TRUE(settle(panel.tasks()));
  const auto edited = server_.requests_to("PATCH", "/v1/operations/events/e-2");
  ASSERT_EQ(edited.size(), 1u);
  const Json sent = edited[0].json();
  EXPECT_EQ(sent["type"], "workshop");
  EXPECT_EQ(sent["status"], "archived");
  EXPECT_EQ(sent["budget_cents"], 12000000);
  EXPECT_EQ(sent["starts_at"], "2026-09-01T10:00:00");
  // The missing end is sent as an empty text, not as a time the field might fill in by itself.
  EXPECT_EQ(sent["ends_at"], "");
  EXPECT_EQ(sent["materials"], Json::array({"Beamer", "Flipchart"}));

  server_.on("PATCH", "/v1/operations/events/e-1234567890", FakeResponse::json(200));
  // Replaces the handler above, whose expectations apply to the second event alone.
  on_dialog_ = [](QDialog& dialog) { return press_save(dialog); };
  {
    ZoneScope zone("UTC");
    // The stored start of 14:00 with +02:00 is 12:00 in UTC and 08:00 in New York. A form that
    // converted to the computer's zone would send one of those in the first two rounds; Berlin
    // alone would hide the mistake.
    for (const char* computer : {"UTC", "America/New_York", "Europe/Berlin"}) {
      zone.set(computer);
      // The earlier edit selected row 1 and each save may reload the table, so the row is chosen
      // anew in each round.
      panel.event_table()->selectRow(0);
      panel.edit_event();
      ASSERT_TRUE(settle(panel.tasks()));
    }
  }
  // One request per zone, and the three must agree on both times.
  const auto times = server_.requests_to("PATCH", "/v1/operations/events/e-1234567890");
  ASSERT_EQ(times.size(), 3u);
  for (const auto& request : times) {
    EXPECT_EQ(request.json()["starts_at"], "2026-08-22T14:00:00");
    EXPECT_EQ(request.json()["ends_at"], "2026-08-22T20:00:00");
  }
}

// A stored wall time that this computer's clocks skip (the hour its clocks spring forward) is
// still Berlin's time: an untouched edit sends it back as stored, on a computer in any zone.
TEST_F(OperationsPanelTest, AStartInTheComputersSpringForwardGapGoesBackAsStored) {
  ZoneScope zone("UTC");
  // New York's clocks jump from 02:00 to 03:00 on 8 March 2026 and Berlin's on 29 March, so 02:30
  // does not exist there on those days. A form that held the start as local time of the computer
  // could not represent it and would move it, for example to 03:30.
  for (const auto& [computer, start] : std::vector<std::pair<const char*, const char*>>{
           {"America/New_York", "2026-03-08T02:30:00"}, {"Europe/Berlin", "2026-03-29T02:30:00"}}) {
    SCOPED_TRACE(computer);
    zone.set(computer);
    // The answer is built here because `load` offers no way to change an event. The end lies after
    // both gaps and is the same in both rounds.
    Json stored = workspace(true, members());
    stored["events"][0]["starts_at"] = start;
    stored["events"][0]["ends_at"] = "2026-03-29T05:00:00";
    server_.on("GET", kWorkspace, FakeResponse::json(200, stored));
    server_.on("PATCH", "/v1/operations/events/e-1234567890", FakeResponse::json(200));
    OperationsPanel panel;
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    const Json sent = untouched_edit(
        [&] {
          panel.event_table()->selectRow(0);
          panel.edit_event();
        },
        "PATCH", "/v1/operations/events/e-1234567890");
    // The start must match the stored text exactly, without an hour added or taken away.
    EXPECT_EQ(sent["starts_at"], start);
    EXPECT_EQ(sent["ends_at"], "2026-03-29T05:00:00");
    ASSERT_TRUE(settle(panel.tasks()));
  }
}

// A profile whose member the offered list lacks stays with that member: an untouched save writes
// it to its own member, not onto the first one offered.
TEST_F(OperationsPanelTest, AProfileOfAMemberTheListLacksIsSavedForThatMember) {
  OperationsPanel panel;
  Json stored = workspace(true, members());
  // Id 12 is not among the offered members, which are 7 and 9. A list that cannot find the id
  // would stand on its first entry, 7, and the save would overwrite that member's profile.
  stored["volunteers"][0]["user_id"] = "12";
  stored["volunteers"][0]["display_name"] = "Lea Lange";
  stored["volunteers"][0]["private_note"] = "nur samstags";
  server_.on("GET", kWorkspace, FakeResponse::json(200, stored));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  server_.on("PUT", "/v1/operations/volunteers/12", FakeResponse::json(200));
  const Json sent = untouched_edit(
      [&] {
        // The row must be selected inside the edit: loading selects no volunteer, and without one
        // the form would not be about this profile.
        panel.volunteer_table()->selectRow(0);
        panel.edit_profile();
      },
      "PUT", "/v1/operations/volunteers/12");
  EXPECT_EQ(sent["display_name"], "Lea Lange");
  EXPECT_EQ(sent["private_note"], "nur samstags");
  // Names the mistake directly: nothing may be written to the first member offered.
  EXPECT_TRUE(server_.requests_to("PUT", "/v1/operations/volunteers/7").empty());
  ASSERT_TRUE(settle(panel.tasks()));
}

// Stored events and profiles with what the forms' tables and fields lack: an untouched edit sends
// back what was stored for every key it sends. By rule the forms write only these: texts trimmed
// (a missing one empty), the fixed time zone, a readable time as Berlin's wall time without an
// offset, a list stored as a text split into its entries, a missing list as an empty one, and a
// missing active flag as active.
TEST_F(OperationsPanelTest, AnUntouchedEditOfEveryFormSendsBackWhatWasStored) {
  // A case fills either `event` or `volunteer` and leaves the other null; that choice decides
  // which form is opened. `normalised` lists the keys whose sent value differs from the stored one
  // or that the record lacks.
  struct Case {
    const char* what;
    Json event;      // or null
    Json volunteer;  // when there is no event
    Json members;
    Json normalised;
  };
  // The entry "Tische, Stühle" must stay one entry, though reading the field's lines again would
  // make two of it, and the start "bald" goes back as it is. In the second case 18:00Z becomes
  // 20:00, because Berlin is two hours ahead of UTC in August. In the third, the day "So:
  // Feiertag" would be cut at its colon and the number 3 would turn into a text if the lines were
  // parsed again.
  const std::vector<Case> cases = {
      {"an unreadable start, a negative budget, list entries that hold commas",
       Json::parse(R"({"id": "e-9", "title": "Workshop", "type": "workshop",
           "status": "archived", "starts_at": "bald", "ends_at": "2026-09-01T12:00:00",
           "location": "", "description": "", "materials": ["Tische, Stühle", "Beamer"],
           "tasks": [" Aufbau ", ""], "budget_cents": -500, "follow_up": "",
           "internal_note": ""})"),
       nullptr,
       members(),
       {{"timezone", "Europe/Berlin"}}},
      {"times with offsets, a whole budget stored as a float, tasks stored as a text",
       Json::parse(R"({"id": "e-9", "title": " Sommerfest ", "type": "event", "status": "open",
           "starts_at": "2026-08-22T14:00:00+02:00", "ends_at": "2026-08-22T18:00:00Z",
           "materials": [], "tasks": "Aufbau, Abbau", "budget_cents": 1500.0})"),
       nullptr, members(),
       Json::parse(R"({"title": "Sommerfest", "starts_at": "2026-08-22T14:00:00",
           "ends_at": "2026-08-22T20:00:00", "timezone": "Europe/Berlin", "location": "",
           "description": "", "tasks": ["Aufbau", "Abbau"], "follow_up": "",
           "internal_note": ""})")},
      {"a member that is not offered; list entries that hold commas; availability that lines "
       "would rewrite; an inactive profile",
       nullptr, Json::parse(R"json({"user_id": "12", "display_name": "Lea Lange",
           "skills": ["Erste Hilfe (Kurs, 2020)"], "preferred_areas": "Katzenhaus, Hunde",
           "trainings": [], "availability": {"So: Feiertag": "ganztags", "Mo": 3},
           "private_note": " nur samstags ", "active": false})json"),
       members(), Json::parse(R"({"preferred_areas": ["Katzenhaus", "Hunde"],
           "private_note": "nur samstags"})")},
      {"an offered member without a name", nullptr,
       Json::parse(R"({"user_id": 9, "display_name": "Bea Berg", "skills": []})"),
       Json::parse(R"([{"id": 9}])"),
       Json::parse(R"({"preferred_areas": [], "trainings": [], "availability": {},
           "private_note": "", "active": true})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the usual workspace and replaces just the list under test by its single record.
    // The rest keeps the panel in its normal state, with planning rights.
    Json stored = workspace(true, c.members);
    if (!c.event.is_null()) stored["events"] = Json::array({c.event});
    if (!c.volunteer.is_null()) stored["volunteers"] = Json::array({c.volunteer});
    server_.on("GET", kWorkspace, FakeResponse::json(200, stored));
    OperationsPanel panel;
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    Json sent;
    if (!c.event.is_null()) {
      server_.on("PATCH", "/v1/operations/events/e-9", FakeResponse::json(200));
      // No row is selected here because loading has already selected the only event. The volunteer
      // below has to be selected explicitly.
      sent = untouched_edit([&] { panel.edit_event(); }, "PATCH", "/v1/operations/events/e-9");
      // The keys name the form's full body. A key that is sent but not listed, or listed but not
      // sent, makes the comparison fail.
      EXPECT_EQ(sent, stored_body(c.event,
                                  {"title", "type", "status", "starts_at", "ends_at", "timezone",
                                   "location", "description", "materials", "tasks", "budget_cents",
                                   "follow_up", "internal_note"},
                                  c.normalised));
    } else {
      // One case stores the id as the text "12" and another as the number 9; id_text makes the
      // same kind of path from both.
      const std::string path =
          "/v1/operations/volunteers/" + views::common::id_text(c.volunteer["user_id"]);
      server_.on("PUT", path, FakeResponse::json(200));
      sent = untouched_edit(
          [&] {
            panel.volunteer_table()->selectRow(0);
            panel.edit_profile();
          },
          "PUT", path);
      EXPECT_EQ(sent, stored_body(c.volunteer,
                                  {"display_name", "skills", "preferred_areas", "trainings",
                                   "availability", "private_note", "active"},
                                  c.normalised));
    }
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_EQ(boxes_, std::vector<QString>{});
  }
}

TEST_F(OperationsPanelTest, ShiftsTrainingsAssignmentsAndProfiles) {
  OperationsPanel panel;
  load(panel, true);
  for (const char* path : {"/v1/operations/events/e-1234567890/shifts", "/v1/operations/trainings",
                           "/v1/operations/events/e-1234567890/shifts/s-2/assign"}) {
    server_.on("POST", path, FakeResponse::json(201));
  }
  server_.on("PUT", "/v1/operations/volunteers/7", FakeResponse::json(200));
  // One handler serves four forms and tells them apart by what they contain. The field
  // "Bezeichnung*" is in the shift and training forms and gives null in the others; those two are
  // recognised by their window titles.
  on_dialog_ = [](QDialog& dialog) {
    if (auto* title = form_field<QLineEdit>(dialog, "Bezeichnung*")) {
      title->setText("Aufbau");
      form_field<QSpinBox>(dialog, "Plätze")->setValue(4);
      form_field<QLineEdit>(dialog, "Benötigte Fähigkeiten")->setText("Heben, Fahren");
      form_field<QLineEdit>(dialog, "Pflichtschulungen")->setText("Hygiene");
      form_field<QPlainTextEdit>(dialog, "Hinweise")->setPlainText("Treffpunkt Tor");
    }
    if (dialog.windowTitle() == "Helfer einteilen") {
      // Index 1 is the shift s-2, which has no title and is therefore listed as "Schicht". Index 1
      // of the members is the one with id 9 and no name.
      form_field<QComboBox>(dialog, "Schicht")->setCurrentIndex(1);
      EXPECT_EQ(form_field<QComboBox>(dialog, "Schicht")->currentText(), "Schicht");
      form_field<QComboBox>(dialog, "Mitglied")->setCurrentIndex(1);
    }
    if (dialog.windowTitle() == "Ehrenamtsprofil") {
      // With an existing profile selected, the member is fixed, so the edit cannot be moved onto
      // somebody else.
      EXPECT_FALSE(form_field<QComboBox>(dialog, "Mitglied")->isEnabled());
      EXPECT_EQ(form_field<QPlainTextEdit>(dialog, "Verfügbarkeit")->toPlainText(),
                "Sa: 10-14\nSo: ganztags");
      // As with the materials of an event, a comma separates entries, so this line is sent as two
      // trainings.
      form_field<QPlainTextEdit>(dialog, "Absolvierte Schulungen")
          ->setPlainText("Hygiene, Erste Hilfe");
    }
    return press_save(dialog);
  };
  // Each action is settled before the next starts, so that its reload cannot change rows or
  // selection while another form is open.
  panel.add_shift();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.define_training();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.assign_volunteer();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.volunteer_table()->selectRow(0);
  panel.edit_profile();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{});
  // The shift has no time fields filled in here and takes its start and end from the event. They
  // are passed on as stored, with their offset, unlike the times an event's own form sends.
  EXPECT_EQ(
      server_.requests_to("POST", "/v1/operations/events/e-1234567890/shifts")[0].json().dump(),
      Json::parse(
          R"({"title":"Aufbau","capacity":4,"required_skills":["Heben","Fahren"],)"
          R"("required_trainings":["Hygiene"],"instructions":"Treffpunkt Tor",)"
          R"("starts_at":"2026-08-22T14:00:00+02:00","ends_at":"2026-08-22T20:00:00+02:00"})")
          .dump());
  // The training form is filled through the same labels as the shift form but sends fewer keys.
  // The notes become the description and the skills become "required_for", while the number of
  // places and the required trainings are not sent.
  EXPECT_EQ(
      server_.requests_to("POST", "/v1/operations/trainings")[0].json().dump(),
      Json::parse(
          R"({"title":"Aufbau","description":"Treffpunkt Tor","required_for":["Heben","Fahren"]})")
          .dump());
  // The shift id is part of the path and the member is in the body. The number 9 goes out as the
  // text "9", and the missing name as "Mitglied".
  EXPECT_EQ(
      server_.requests_to("POST", "/v1/operations/events/e-1234567890/shifts/s-2/assign")[0].json(),
      (Json{{"user_id", "9"}, {"display_name", "Mitglied"}}));
  // The skills and areas come from the stored profile, and the trainings are what was typed. The
  // note and the active flag were not stored, so they are sent as an empty text and as true.
  EXPECT_EQ(server_.requests_to("PUT", "/v1/operations/volunteers/7")[0].json().dump(),
            Json::parse(
                R"({"display_name":"Max Muster","skills":["Erste Hilfe","Fahren"],)"
                R"("preferred_areas":["Katzenhaus"],"trainings":["Hygiene","Erste Hilfe"],)"
                R"("availability":{"Sa":"10-14","So":"ganztags"},"private_note":"","active":true})")
                .dump());
}

// Without members the selected volunteer is the one offered; without either, the box.
TEST_F(OperationsPanelTest, TheProfileFallsBackOnTheSelectedVolunteer) {
  OperationsPanel panel;
  load(panel, false, Json::array());
  std::vector<QString> offered;
  // Notes each entry with the id behind it, then cancels, so the test looks at the offer alone and
  // saves nothing.
  on_dialog_ = [&offered](QDialog& dialog) {
    auto* member = form_field<QComboBox>(dialog, "Mitglied");
    for (int index = 0; index < member->count(); ++index) {
      offered.push_back(member->itemText(index) + "=" + member->itemData(index).toString());
    }
    return int(QDialog::Rejected);
  };
  // No members are offered and no volunteer is selected after loading, so there is nobody to edit.
  // The panel says so in a box and does not open an empty form.
  panel.edit_profile();
  EXPECT_EQ(boxes_, (std::vector<QString>{"Ehrenamtsprofil: Für dein Konto wurde noch kein "
                                          "bearbeitbares Profil gefunden."}));
  panel.volunteer_table()->selectRow(0);
  panel.edit_profile();
  // The one entry comes from the selected volunteer's own record, with the id 7 that a save would
  // use.
  EXPECT_EQ(offered, std::vector<QString>{"Max Muster=7"});
}

TEST_F(OperationsPanelTest, TheParticipantListIsTheServersFileAndTheLinkGoesToTheClipboard) {
  OperationsPanel panel;
  load(panel, true);
  kd::test::TempDir folder;
  // The byte \xfc is a Latin-1 ü and not valid UTF-8 on its own. Decoding the file and encoding it
  // again would replace it, so it stands for content that must be written byte for byte.
  const std::string bytes = "Name;Schicht\r\nM\xfcller;Aufbau\r\n"s;
  server_.on("GET", "/v1/operations/events/e-1234567890/participants.csv",
             FakeResponse::text(200, bytes, "text/csv"));
  const auto file = folder.path() / "teilnehmer.csv";
  QString proposed;
  dialogs::FileDialogs::set_save_file_handler(
      [&](QWidget*, const QString&, const QString& name, const QString& filter) {
        proposed = name + " | " + filter;
        return QString::fromStdString(file.string());
      });
  panel.export_participants();
  ASSERT_TRUE(settle(panel.tasks()));
  // The name uses the first eight characters of the event's id: "e-1234567890" becomes "e-123456".
  EXPECT_EQ(proposed, "KavoDrell-Teilnehmer-e-123456.csv | CSV-Datei (*.csv)");
  EXPECT_EQ(kit::read_text_file(file), bytes);
  panel.copy_checkin_link();
  panel.event_table()->selectRow(1);  // no token
  panel.copy_checkin_link();
  // Two copies were asked for but one link arrived: the event without a token puts nothing on the
  // clipboard, and a box says why.
  EXPECT_EQ(clipboard_, std::vector<QString>{"https://verein.example/check-in/tok-42"});
  EXPECT_EQ(boxes_,
            (std::vector<QString>{"Teilnehmerliste: Die Teilnehmerliste wurde gespeichert.",
                                  "Check-in: Der mobile Check-in-Link wurde kopiert.",
                                  "Check-in: Für diese Veranstaltung ist kein Check-in-Link "
                                  "verfügbar."}));
  // Exporting and copying only read. They send no change, and as nothing on the server is
  // different afterwards, the workspace is not loaded again.
  EXPECT_EQ(changes(), std::vector<std::string>{});
  EXPECT_TRUE(server_.requests_to("GET", kWorkspace).empty());
}

TEST_F(OperationsPanelTest, AFailedSaveOpensTheFormAgainWithWhatWasTyped) {
  OperationsPanel panel;
  load(panel, true);
  server_.on("POST", "/v1/operations/trainings", refusal("Titel fehlt"));
  std::vector<QString> seen;
  // The form opens twice. The first time a title is typed and saved; the second time the handler
  // records it and cancels, which ends the cycle of refusals.
  on_dialog_ = [&seen](QDialog& dialog) {
    auto* title = form_field<QLineEdit>(dialog, "Bezeichnung*");
    seen.push_back(title->text());
    if (seen.size() > 1) return int(QDialog::Rejected);
    title->setText("Hygieneschulung");
    return press_save(dialog);
  };
  panel.define_training();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(seen, (std::vector<QString>{"", "Hygieneschulung"}));
  EXPECT_EQ(boxes_, (std::vector<QString>{"Ehrenamt & Einsätze: Die Aktion konnte nicht "
                                          "ausgeführt werden:\n\nTitel fehlt"}));
  // A reload follows a successful change; after a refused one the loaded data is still current.
  EXPECT_TRUE(server_.requests_to("GET", kWorkspace).empty());
}

}  // namespace
}  // namespace kd::studio::test
