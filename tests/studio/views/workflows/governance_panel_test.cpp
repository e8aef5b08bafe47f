/*
 * Drives the governance panel against a fake server and checks both directions: what an answer
 * becomes in the two tables, the summary and the badge, and what a button or form sends back. A
 * test typically loads the panel through `load`, which also empties the request log, sets
 * `on_dialog_` to act as the user inside a form, triggers an action and waits with `settle` before
 * it compares. Message boxes, questions and dialog titles pile up in members inherited from
 * WorkflowTest, so a test that compares them anew per round clears them first. The expected texts
 * are the German ones on screen, so a change of wording in the panel has to be repeated here.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/fs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/workflows/governance_dialogs.hpp"
#include "studio/views/workflows/governance_panel.hpp"
#include "support/temp_home.hpp"
#include "workflow_test.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using namespace std::string_literals;
using views::workflows::governance::GovernancePanel;
using views::workflows::governance::parse_attendance;
using views::workflows::governance::parse_invitees;
using views::workflows::governance::parse_votes;

// One GET of this path brings the meetings and the resolutions together, so a reload after a
// change to a resolution shows up in the log under this path too. The same path takes the POST of
// a new meeting and is the prefix of a single meeting's address.
const char* const kMeetings = "/v1/governance/meetings";

// The order counts: loading selects the first row, so the buttons act on m-1 unless a test selects
// row 1. m-1 is invited, with two invitees and an empty attendance, which lets the minutes test
// watch the attendance being made from the invitees. m-2 lacks a type label, an end, a location
// and invitees, and so exercises the fallbacks.
Json meetings() {
  return Json::array({
      {{"id", "m-1"},
       {"title", "Vorstandssitzung August"},
       {"type", "board"},
       {"type_label", "Vorstandssitzung"},
       {"starts_at", "2026-08-15T18:00:00+02:00"},
       {"ends_at", "2026-08-15T20:00:00+02:00"},
       {"location", "Vereinsheim"},
       {"description", "Monatliche Sitzung"},
       {"status", "invited"},
       {"agenda", Json::array({{{"title", "Finanzen"}}, {{"title", "Pflegestellen"}}})},
       {"invitees", Json::array({{{"name", "Anna"}, {"role", "Vorsitz"}}, {{"name", "Ben"}}})},
       {"attendance", Json::array()}},
      {{"id", "m-2"},
       {"title", "Workshop Social Media"},
       {"type", "workshop"},
       {"starts_at", "2026-09-01T10:00:00+02:00"},
       {"status", "draft"},
       {"attendance", Json::array({{{"name", "Cem"}, {"present", true}}})}},
  });
}

// r-1 belongs to a loaded meeting and has its fields filled. r-2 names a meeting that is not in
// the list, has a status outside the form's table and lacks the responsible person, the decision
// date and two of the three vote counts.
Json resolutions() {
  return Json::array({
      {{"id", "r-1"},
       {"meeting_id", "m-1"},
       {"title", "Futterbudget erhöhen"},
       {"text", "Das Budget steigt um 200 €."},
       {"votes", {{"yes", 7}, {"no", 1}, {"abstain", 0}}},
       {"responsible", "Kasse"},
       {"status", "valid"},
       {"decided_at", "2026-07-01T19:30:00+02:00"}},
      {{"id", "r-2"},
       {"meeting_id", "m-gone"},
       {"title", "Altbeschluss"},
       {"text", "Alt"},
       // Stored as a text: it shows as the count it is.
       {"votes", {{"yes", "3"}}},
       {"status", "archived"}},
  });
}

// The summary counts one meeting in review although neither meeting above has that status. The
// label can therefore match only if the panel shows the server's counts instead of counting rows.
Json governance_answer() {
  return Json{{"meetings", meetings()},
              {"resolutions", resolutions()},
              {"summary", {{"total", 2}, {"draft", 1}, {"review", 1}, {"approved", 0}}}};
}

class GovernancePanelTest : public WorkflowTest {
 protected:
  // The answer is registered before a panel exists, so a test can refresh at once. A test that
  // needs another answer registers the same path again, and the later registration is the one that
  // counts.
  void SetUp() override {
    WorkflowTest::SetUp();
    server_.on("GET", kMeetings, FakeResponse::json(200, governance_answer()));
    sign_in_server({"*"});
  }

  // Clearing the log leaves out the first GET, so later comparisons start with the test's own
  // action. Boxes are not cleared, so an error during loading still shows up in a test that
  // compares them. A failed ASSERT here ends just this helper, not the test that called it.
  void load(GovernancePanel& panel) {
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    server_.clear_requests();
  }

  // Gives method and path of the requests since the last clear, in the log's order and without
  // bodies. Tests use it where the sequence matters, such as a change followed by its reload.
  std::vector<std::string> sent() const {
    std::vector<std::string> lines;
    for (const auto& request : server_.requests())
      lines.push_back(request.method + " " + request.path);
    return lines;
  }
};

TEST(GovernanceFormsTest, InviteeAttendanceAndVoteLines) {
  // A line is cut at its first bar and both parts are trimmed, so "Cem|  Presse | x " gives the
  // name "Cem" and the role "Presse | x". A line without a bar gets an empty role. Blank lines and
  // " | Kasse", which has no name, are dropped.
  EXPECT_EQ(parse_invitees("Anna | Vorsitz\nBen\n | Kasse\n  \nCem|  Presse | x "),
            Json::parse(R"([{"name":"Anna","role":"Vorsitz"},{"name":"Ben","role":""},
                           {"name":"Cem","role":"Presse | x"}])"));
  // The words Ja, YES, anwesend and 1 count as present, whatever their case and the spaces around
  // them. Other words count as absent, and so does a missing one: "G | x" and "H" both give false.
  // The last line has no name and is dropped even though it says ja.
  EXPECT_EQ(parse_attendance("A | Ja\nB | YES\nC |  anwesend \nD | 1\nE | nein\nF | abwesend\n"
                             "G | x\nH\n | ja"),
            Json::parse(R"([{"name":"A","present":true},{"name":"B","present":true},
                           {"name":"C","present":true},{"name":"D","present":true},
                           {"name":"E","present":false},{"name":"F","present":false},
                           {"name":"G","present":false},{"name":"H","present":false}])"));
  // `whole` tells whether the text parses at all; the three counts mean something only when it is
  // true.
  struct Case {
    const char* text;
    bool whole;
    long long yes, no, abstain;
  };
  // Missing or empty parts count as 0, and parts after the third are ignored: "1//3/x" gives 1, 0
  // and 3, with the x unread. Within the first three parts anything but a whole number refuses the
  // entire text, so "5/x" yields no votes at all instead of 5 / 0 / 0.
  for (const Case& c :
       {Case{"5/2", true, 5, 2, 0}, Case{"", true, 0, 0, 0}, Case{" 7 / 1 / 0 ", true, 7, 1, 0},
        Case{"1//3/x", true, 1, 0, 3}, Case{"5/x", false, 0, 0, 0}, Case{"5.5", false, 0, 0, 0}}) {
    const auto votes = parse_votes(QString::fromUtf8(c.text));
    ASSERT_EQ(votes.has_value(), c.whole) << c.text;
    // A refused text has no counts to compare, and reading through an empty optional would be
    // undefined.
    if (!votes) continue;
    EXPECT_EQ(votes->yes, c.yes) << c.text;
    EXPECT_EQ(votes->no, c.no) << c.text;
    EXPECT_EQ(votes->abstain, c.abstain) << c.text;
  }
}

TEST_F(GovernancePanelTest, LoadsBothTablesTheSummaryAndTheBadge) {
  GovernancePanel panel;
  QSignalSpy badges(&panel, &GovernancePanel::badge_changed);
  // Until the first answer arrives the label says that data is being loaded, so an empty table is
  // not taken for an empty register.
  EXPECT_EQ(panel.summary_label()->text(), "Sitzungsdaten werden geladen …");
  load(panel);
  EXPECT_EQ(boxes_, std::vector<QString>{});
  ASSERT_EQ(badges.count(), 1);
  EXPECT_EQ(badges[0][0].toInt(), 1);
  EXPECT_EQ(panel.summary_label()->text(),
            "2 Sitzungen · 1 in Vorbereitung · 1 Freigaben offen · 0 freigegeben");
  const auto* meetings_table = panel.meeting_table();
  // The first column takes the server's type label and falls back on the raw type, here
  // "workshop". The start is shown to the minute without its offset, known statuses are translated
  // and a missing location becomes a dash.
  const std::vector<std::vector<QString>> meeting_rows = {
      {"Vorstandssitzung", "Vorstandssitzung August", "2026-08-15 18:00", "Eingeladen",
       "Vereinsheim"},
      {"workshop", "Workshop Social Media", "2026-09-01 10:00", "Entwurf", "—"}};
  // A missing decision date leaves its cell empty, whereas a missing responsible person shows a
  // dash. The votes "3" with no other counts become "3 / 0 / 0".
  const std::vector<std::vector<QString>> resolution_rows = {
      {"valid", "Futterbudget erhöhen", "2026-07-01", "7 / 1 / 0", "Kasse"},
      {"archived", "Altbeschluss", "", "3 / 0 / 0", "—"}};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 5; ++col) {
      EXPECT_EQ(meetings_table->item(row, col)->text(), meeting_rows[row][col]);
      EXPECT_EQ(panel.resolution_table()->item(row, col)->text(), resolution_rows[row][col]);
    }
  }
  // A first load selects the top row in both tables. The tests below that press a button right
  // after loading depend on this.
  EXPECT_EQ(meetings_table->currentRow(), 0);
  EXPECT_EQ(panel.resolution_table()->currentRow(), 0);

  // A failed reload keeps the old picture: the server's reason appears in a box, the rows stay and
  // the badge signal is not sent a second time. Emptying the tables first would lose what the user
  // was looking at.
  server_.on("GET", kMeetings, refusal("Wartung"));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{"Sitzungen & Beschlüsse: Die Vereinsunterlagen konnten "
                                          "nicht geladen werden:\n\nWartung"}));
  EXPECT_EQ(badges.count(), 1);
  EXPECT_EQ(meetings_table->rowCount(), 2);
}

TEST_F(GovernancePanelTest, ButtonsWithoutARecordSendNothing) {
  // This replaces the answer from SetUp with one that lists no meetings or resolutions, so neither
  // table has a row to select.
  server_.on("GET", kMeetings, FakeResponse::json(200));
  GovernancePanel panel;
  load(panel);
  // The list holds the buttons that act on a selected record. Those that create something are left
  // out because they need none.
  for (const char* text :
       {"Bearbeiten", "Einladen", "Protokoll", "Zur Freigabe", "Freigeben", "Wieder öffnen",
        "PDF exportieren", "Löschen", "Als aufgehoben markieren"}) {
    panel.button(QString::fromUtf8(text))->click();
  }
  panel.edit_resolution();
  ASSERT_TRUE(settle(panel.tasks()));
  // Without a record the buttons stay silent altogether: no request, no hint in a box and no form.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(GovernancePanelTest, ANewMeetingSendsTheWholeForm) {
  GovernancePanel panel;
  load(panel);
  server_.on("POST", kMeetings, FakeResponse::json(201, {{"id", "m-3"}}));
  // The handler plays the user inside the open form, and its return value becomes the dialog's
  // result. It saves twice: the first attempt is refused because title and start are empty, and
  // the same form stays usable for the second.
  on_dialog_ = [](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Neue Sitzung");
    EXPECT_EQ(form_field<QComboBox>(dialog, "Sitzungsart")->currentText(), "Vorstandssitzung");
    // Title and start are needed first.
    EXPECT_EQ(press_save(dialog), int(QDialog::Rejected));
    // The spaces around the title and the start are there on purpose; the body below must hold
    // both trimmed.
    form_field<QLineEdit>(dialog, "Titel")->setText("  Mitgliederversammlung 2026 ");
    // The list opens on the board meeting. Index 1 is the members' meeting, which is sent under
    // its key "members" and not under the text shown.
    form_field<QComboBox>(dialog, "Sitzungsart")->setCurrentIndex(1);
    form_field<QLineEdit>(dialog, "Beginn")->setText(" 2026-10-03T15:00:00+02:00");
    form_field<QLineEdit>(dialog, "Ort / Videokonferenz")->setText("Saal");
    // Each line that is not blank becomes one agenda point, so "Bericht\n\n  Wahlen \n" gives two
    // trimmed points and no empty one between them.
    form_field<QPlainTextEdit>(dialog, "Tagesordnung")->setPlainText("Bericht\n\n  Wahlen \n");
    form_field<QPlainTextEdit>(dialog, "Einzuladende")
        ->setPlainText("Alle Mitglieder\nAnna | Vorsitz");
    return press_save(dialog);
  };
  panel.button(QStringLiteral("＋ Neue Sitzung"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  // One box for two attempts: the refused save produced it and the accepted one added none.
  EXPECT_EQ(boxes_, (std::vector<QString>{"Sitzung: Titel und Beginn müssen ausgefüllt sein."}));
  const auto created = server_.requests_to("POST", kMeetings);
  ASSERT_EQ(created.size(), 1u);
  // Both sides are compared as dumped text, so the keys' order counts as far as Json keeps it. The
  // end and the description go out as empty texts though nobody typed there, and the time zone is
  // sent without the user choosing it.
  EXPECT_EQ(created[0].json().dump(), Json::parse(R"({
      "title": "Mitgliederversammlung 2026", "type": "members",
      "starts_at": "2026-10-03T15:00:00+02:00", "ends_at": "", "timezone": "Europe/Berlin",
      "location": "Saal", "description": "",
      "agenda": [{"title": "Bericht"}, {"title": "Wahlen"}],
      "invitees": [{"name": "Alle Mitglieder", "role": ""}, {"name": "Anna", "role": "Vorsitz"}]
  })")
                                          .dump());
  EXPECT_EQ(server_.requests_to("GET", kMeetings).size(), 1u);
}

// Stored records with what the forms' tables and lists lack: an untouched edit of each form sends
// back what was stored for every key it sends. By rule the forms write only these: texts trimmed
// (a missing one empty), the fixed time zone, a missing type as board, a missing status as valid,
// missing votes as 0 and a missing list as an empty one.
TEST_F(GovernancePanelTest, AnUntouchedEditOfEveryFormSendsBackWhatWasStored) {
  // Meeting and Minutes both change a meeting, at the same address but with different keys;
  // Resolution has its own address.
  enum class Form { Meeting, Minutes, Resolution };
  struct Case {
    const char* what;
    Form form;
    Json stored;
    // Holds just the keys whose sent value differs from the stored one, or that the record lacks.
    // A key missing both here and in `stored` has no expected value.
    Json normalised;
  };
  // The first case shows why the form cannot simply parse its lines again. "Cem | Presse" would
  // fall apart into a name and a role, "Ben" would gain an empty role, and the agenda's "id" and
  // "minutes" would be lost. What changes is the zone, from "UTC" to "Europe/Berlin", and " Saal 2
  // ", which loses its spaces.
  const std::vector<Case> cases = {
      {"a type outside the table; agenda points and invitees with keys the form does not show, "
       "a comma in a point and a bar in a name",
       Form::Meeting,
       Json::parse(R"({"id": "m-7", "title": "Workshop Social Media", "type": "workshop",
           "starts_at": "2026-09-01T10:00:00+02:00", "ends_at": "2026-09-01T12:00:00+02:00",
           "timezone": "UTC", "location": " Saal 2 ", "description": "Mit Gästen",
           "status": "draft",
           "agenda": [{"id": "a-1", "title": "Kanäle, Zahlen", "minutes": 20},
                      {"title": "Redaktionsplan"}],
           "invitees": [{"name": "Anna", "role": "Vorsitz", "member_id": 7}, {"name": "Ben"},
                        {"name": "Cem | Presse", "role": ""}]})"),
       {{"timezone", "Europe/Berlin"}, {"location", "Saal 2"}}},
      {"missing texts and lists", Form::Meeting,
       Json::parse(R"({"id": "m-7", "title": "Kurzsitzung",
           "starts_at": "2026-09-01T10:00:00+02:00", "location": ""})"),
       Json::parse(R"({"type": "board", "ends_at": "", "timezone": "Europe/Berlin",
           "description": "", "agenda": [], "invitees": []})")},
      {"attendance with keys the form does not show and a bar in a name",
       Form::Minutes,
       Json::parse(R"({"id": "m-7", "title": "Vorstand", "status": "minutes_draft",
           "attendance": [{"name": "Anna", "present": true, "member_id": 7},
                          {"name": "Ben | Kasse", "present": false}],
           "minutes": "TOP 1"})"),
       {{"minutes_summary", ""}}},
      {"a meeting that is not loaded; votes as texts, beyond a count's range and with a key the "
       "form does not show; a status outside the table",
       Form::Resolution,
       Json::parse(R"({"id": "r-7", "meeting_id": "m-gone", "title": "Altbeschluss",
           "text": "Alt", "result": "", "responsible": "", "valid_from": "ab sofort",
           "votes": {"yes": "3", "no": 9007199254740993, "abstain": -1, "invalid": 2},
           "status": "archived"})"),
       {{"valid_until", ""}}},
      {"missing votes and status", Form::Resolution,
       Json::parse(R"({"id": "r-7", "title": "Beschluss", "text": "Text"})"),
       Json::parse(R"({"meeting_id": "", "result": "",
           "votes": {"yes": 0, "no": 0, "abstain": 0}, "responsible": "", "valid_from": "",
           "valid_until": "", "status": "valid"})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool meeting = c.form != Form::Resolution;
    // The record under test is alone in its list, so loading selects it and the edit needs no
    // further selection. The other list keeps its usual contents.
    server_.on("GET", kMeetings,
               FakeResponse::json(
                   200, {{"meetings", meeting ? Json::array({c.stored}) : meetings()},
                         {"resolutions", meeting ? resolutions() : Json::array({c.stored})}}));
    // A new panel per case keeps the rows and the selection of the previous case out of this one.
    GovernancePanel panel;
    load(panel);
    const std::string path = std::string(meeting ? kMeetings : "/v1/governance/resolutions") + "/" +
                             c.stored["id"].get<std::string>();
    server_.on("PATCH", path, FakeResponse::json(200));
    // The edit is passed in as a function because the form opens and is saved while it runs. What
    // comes back is the body that was sent to the given method and path.
    const Json sent = untouched_edit(
        [&] {
          if (c.form == Form::Meeting) panel.edit_meeting();
          if (c.form == Form::Minutes) panel.write_minutes();
          if (c.form == Form::Resolution) panel.edit_resolution();
        },
        "PATCH", path);
    ASSERT_TRUE(settle(panel.tasks()));
    // These are the complete key lists, and the comparison covers the whole body, so an extra key
    // fails as surely as a missing one. The meeting and minutes lists have no "status": saving
    // those forms must not send one.
    const std::vector<std::string> keys =
        c.form == Form::Meeting ? std::vector<std::string>{"title",       "type",     "starts_at",
                                                           "ends_at",     "timezone", "location",
                                                           "description", "agenda",   "invitees"}
        : c.form == Form::Minutes
            ? std::vector<std::string>{"attendance", "minutes_summary", "minutes"}
            : std::vector<std::string>{"meeting_id", "title",       "text",
                                       "result",     "votes",       "responsible",
                                       "valid_from", "valid_until", "status"};
    // In the resolution case the votes must come back with their types: "3" stays a text, -1 stays
    // negative and the extra "invalid" key survives. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so a detour through floating point would send ...992 instead.
    EXPECT_EQ(sent, stored_body(c.stored, keys, c.normalised));
    EXPECT_EQ(boxes_, std::vector<QString>{});
  }
}

TEST_F(GovernancePanelTest, VotesThatAreNoWholeNumbersKeepTheFormOpen) {
  GovernancePanel panel;
  load(panel);
  server_.on("POST", "/v1/governance/resolutions", FakeResponse::json(201));
  struct Case {
    const char* votes;
    Json sent;  // null: nothing sent
  };
  for (const Case& c :
       {Case{"5/2", Json{{"yes", 5}, {"no", 2}, {"abstain", 0}}},
        Case{"", Json{{"yes", 0}, {"no", 0}, {"abstain", 0}}}, Case{"5/x", Json()}}) {
    // Requests and boxes from the previous round would otherwise be counted again, and the check
    // for one POST would see two.
    server_.clear_requests();
    boxes_.clear();
    // A new form starts with zero votes and no fixed meeting. The latter is sent as an empty
    // meeting_id, which is checked further down.
    on_dialog_ = [&c](QDialog& dialog) {
      EXPECT_EQ(form_field<QLineEdit>(dialog, "Stimmen J/N/E")->text(), "0 / 0 / 0");
      EXPECT_EQ(form_field<QComboBox>(dialog, "Sitzung")->currentText(), "Ohne feste Sitzung");
      form_field<QLineEdit>(dialog, "Titel")->setText("Beschluss");
      form_field<QPlainTextEdit>(dialog, "Beschlusstext")->setPlainText("Text");
      form_field<QLineEdit>(dialog, "Stimmen J/N/E")->setText(QString::fromUtf8(c.votes));
      // The result is kept so that the field can be read between the save and the end of the
      // dialog. For "5/x" handing the refusal on closes the form, so nothing is sent and it does
      // not open again.
      const int result = press_save(dialog);
      // A refused form still holds what was typed.
      EXPECT_EQ(form_field<QLineEdit>(dialog, "Stimmen J/N/E")->text(), c.votes);
      return result;
    };
    panel.create_resolution();
    ASSERT_TRUE(settle(panel.tasks()));
    const auto created = server_.requests_to("POST", "/v1/governance/resolutions");
    // A null expectation stands for a refused text: no request at all, and a box naming the
    // reason. The other rounds send counts as numbers, with "5/2" filled up by an abstention count
    // of 0.
    if (c.sent.is_null()) {
      EXPECT_TRUE(created.empty()) << c.votes;
      EXPECT_EQ(boxes_, (std::vector<QString>{"Beschluss: Die Stimmen müssen ganze Zahlen sein."}));
    } else {
      ASSERT_EQ(created.size(), 1u) << c.votes;
      EXPECT_EQ(created[0].json()["votes"], c.sent) << c.votes;
      EXPECT_EQ(created[0].json()["status"], "valid");
      EXPECT_EQ(created[0].json()["meeting_id"], "");
    }
  }
}

TEST_F(GovernancePanelTest, MinutesOfAnInvitedMeetingAreHeldOfADraftOnlySaved) {
  GovernancePanel panel;
  load(panel);
  server_.on("PATCH", "/v1/governance/meetings/m-1", FakeResponse::json(200));
  server_.on("PATCH", "/v1/governance/meetings/m-2", FakeResponse::json(200));
  server_.on("POST", "/v1/governance/meetings/m-1/hold", FakeResponse::json(200));
  std::vector<QString> attendance;
  // Notes the attendance lines before anything is typed, so they show what the form proposed for
  // each of the two meetings.
  on_dialog_ = [&attendance](QDialog& dialog) {
    attendance.push_back(form_field<QPlainTextEdit>(dialog, "Anwesenheit")->toPlainText());
    form_field<QPlainTextEdit>(dialog, "Kurzfassung")->setPlainText(" Kurz ");
    return press_save(dialog);
  };
  panel.button(QStringLiteral("Protokoll"))->click();  // m-1, invited
  ASSERT_TRUE(settle(panel.tasks()));
  // The panel has reloaded after the first save, so the row is chosen once that reload has
  // settled.
  panel.meeting_table()->selectRow(1);  // m-2, draft
  panel.button(QStringLiteral("Protokoll"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  // The invited meeting gets two requests in a fixed order, first the minutes and then the hold,
  // and a single reload after both. The draft gets the PATCH alone, followed by its reload.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "PATCH /v1/governance/meetings/m-1",
                        "POST /v1/governance/meetings/m-1/hold", "GET /v1/governance/meetings",
                        "PATCH /v1/governance/meetings/m-2", "GET /v1/governance/meetings"}));
  // Invitees start absent; a kept attendance shows as it was.
  EXPECT_EQ(attendance,
            (std::vector<QString>{"Anna | abwesend\nBen | abwesend", "Cem | anwesend"}));
  const auto minutes = server_.requests_to("PATCH", "/v1/governance/meetings/m-1");
  // The proposed lines "Anna | abwesend" and "Ben | abwesend" come back as entries with present
  // set to false. Anna's role as an invitee is not carried into the attendance. The summary is
  // trimmed to "Kurz", and the full minutes are empty because none were stored or typed.
  EXPECT_EQ(minutes[0].json().dump(), Json::parse(R"({
      "attendance": [{"name": "Anna", "present": false}, {"name": "Ben", "present": false}],
      "minutes_summary": "Kurz", "minutes": ""})")
                                          .dump());
}

// A failed save shows the box and opens the form again with what was typed; a failed update of
// the minutes sends no hold.
TEST_F(GovernancePanelTest, AFailedSaveOpensTheFormAgainWithItsInput) {
  GovernancePanel panel;
  load(panel);
  server_.on("PATCH", "/v1/governance/meetings/m-1", refusal("Protokoll gesperrt"));
  std::vector<QString> seen;
  // Runs once per opening of the form. The first time it types and saves; the second time it notes
  // the restored text and cancels. The cancel is what ends the test, because the server refuses
  // each save and the form would keep coming back.
  on_dialog_ = [&seen](QDialog& dialog) {
    auto* minutes = form_field<QPlainTextEdit>(dialog, "Vollständiges Protokoll");
    seen.push_back(minutes->toPlainText());
    if (seen.size() > 1) return int(QDialog::Rejected);
    minutes->setPlainText("TOP 1: Finanzen\nTOP 2: Pflegestellen");
    return press_save(dialog);
  };
  panel.button(QStringLiteral("Protokoll"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{"Sitzungen & Beschlüsse: Die Änderung konnte nicht "
                                          "gespeichert werden:\n\nProtokoll gesperrt"}));
  EXPECT_EQ(seen, (std::vector<QString>{"", "TOP 1: Finanzen\nTOP 2: Pflegestellen"}));
  // The refused PATCH is the whole traffic: no hold follows and no reload, since nothing changed
  // on the server.
  EXPECT_EQ(sent(), (std::vector<std::string>{"PATCH /v1/governance/meetings/m-1"}));
}

TEST_F(GovernancePanelTest, ActionsDeleteAndRevoke) {
  GovernancePanel panel;
  load(panel);
  // The four actions share one address pattern and differ in the last part. The German button
  // texts further down are in the same order.
  for (const char* action : {"invite", "submit", "approve", "reopen"}) {
    server_.on("POST", std::string("/v1/governance/meetings/m-1/") + action,
               FakeResponse::json(200));
  }
  server_.on("DELETE", "/v1/governance/meetings/m-1", FakeResponse::empty());
  server_.on("PATCH", "/v1/governance/resolutions/r-1", FakeResponse::json(200));
  // Waiting after each click lets its reload finish, so the selection is in place for the next
  // button. The reload brings m-1 back as invited each time, and all four actions are sent
  // nonetheless.
  for (const char* text : {"Einladen", "Zur Freigabe", "Freigeben", "Wieder öffnen"}) {
    panel.button(QString::fromUtf8(text))->click();
    ASSERT_TRUE(settle(panel.tasks()));
  }
  // The first delete is answered with no and the second with yes. That makes two questions but one
  // DELETE in the log.
  question_answers_ = {false, true};
  panel.button(QStringLiteral("Löschen"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.button(QStringLiteral("Löschen"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  // Revoking asks nothing, which is why the list of questions below ends with the two for
  // deleting.
  panel.button(QStringLiteral("Als aufgehoben markieren"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(questions_,
            (std::vector<QString>{"Sitzung löschen: „Vorstandssitzung August“ wirklich löschen?",
                                  "Sitzung löschen: „Vorstandssitzung August“ wirklich löschen?"}));
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "POST /v1/governance/meetings/m-1/invite", "GET /v1/governance/meetings",
                        "POST /v1/governance/meetings/m-1/submit", "GET /v1/governance/meetings",
                        "POST /v1/governance/meetings/m-1/approve", "GET /v1/governance/meetings",
                        "POST /v1/governance/meetings/m-1/reopen", "GET /v1/governance/meetings",
                        "DELETE /v1/governance/meetings/m-1", "GET /v1/governance/meetings",
                        "PATCH /v1/governance/resolutions/r-1", "GET /v1/governance/meetings"}));
  // Revoking sends the status alone, so the resolution's other fields cannot be overwritten with
  // what the panel last loaded.
  EXPECT_EQ(server_.requests_to("PATCH", "/v1/governance/resolutions/r-1")[0].json(),
            (Json{{"status", "revoked"}}));
  EXPECT_TRUE(boxes_.empty());
}

// The panel may go inside its delete question, its PDF chooser and its forms (the window closed
// meanwhile): the modal answers nothing then, and nothing of the panel runs after it.
TEST_F(GovernancePanelTest, APanelClosedInsideItsModalsSendsNothing) {
  kd::test::TempDir folder;
  // Held by a pointer because the helper has to destroy the panel while a modal of that panel is
  // still open.
  std::unique_ptr<GovernancePanel> panel;
  int opened = 0;
  for (const char* button : {"Löschen", "PDF exportieren", "Bearbeiten", "＋ Neuer Beschluss"}) {
    SCOPED_TRACE(button);
    // The previous round destroyed its panel, so each button gets a new one with its first rows
    // selected.
    panel = std::make_unique<GovernancePanel>();
    load(*panel);
    opened = 0;
    close_inside_modals(panel, folder.path() / "protokoll.pdf", opened);
    // When this call returns, the panel and the clicked button are gone. From here on the test
    // must not use them, not even to wait for the panel's tasks; the helper below does the
    // checking instead.
    panel->button(QString::fromUtf8(button))->click();
    ASSERT_EQ(panel, nullptr);
    expect_nothing_after(opened);
  }
}

TEST_F(GovernancePanelTest, ThePdfIsTheServersBytes) {
  GovernancePanel panel;
  load(panel);
  kd::test::TempDir folder;
  // The suffix builds a string that counts its length, because a plain literal would end at the
  // \x00. That byte, the \r\n and the two bytes that are not valid UTF-8 would each be damaged by
  // treating the file as text.
  const std::string bytes = "%PDF-1.7\r\n\xff\xfe\x00\x01 Protokoll\n"s;
  server_.on("GET", "/v1/governance/meetings/m-1/pdf",
             FakeResponse::text(200, bytes, "application/pdf"));
  const std::filesystem::path file = folder.path() / "protokoll.pdf";
  // The target already exists, so the comparison below also shows that the old content is replaced
  // and not added to.
  kit::atomic_write(file, "alter Inhalt");
  QString proposed;
  // Answers the file chooser with a path and records what the panel proposed. It must be in place
  // before the click, which opens the chooser.
  dialogs::FileDialogs::set_save_file_handler(
      [&](QWidget*, const QString& caption, const QString& name, const QString& filter) {
        proposed = caption + " | " + name + " | " + filter;
        return QString::fromStdString(file.string());
      });
  panel.button(QStringLiteral("PDF exportieren"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  // The proposed name takes the date from the meeting's start, 2026-08-15, and not the day of the
  // export.
  EXPECT_EQ(proposed,
            "Sitzungsprotokoll speichern | KavoDrell-Protokoll-2026-08-15.pdf | "
            "PDF-Dateien (*.pdf)");
  EXPECT_EQ(kit::read_text_file(file), bytes);
  EXPECT_EQ(boxes_, (std::vector<QString>{"PDF-Export: Das Protokoll wurde gespeichert."}));

  boxes_.clear();
  // The second export is refused by the server. The box then holds the server's reason without a
  // preamble, and the file saved before keeps its bytes, so the target may not be emptied before
  // the answer is in.
  server_.on("GET", "/v1/governance/meetings/m-1/pdf", refusal("Kein Protokoll vorhanden."));
  panel.button(QStringLiteral("PDF exportieren"))->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, (std::vector<QString>{"PDF-Export: Kein Protokoll vorhanden."}));
  EXPECT_EQ(kit::read_text_file(file), bytes);
}

}  // namespace
}  // namespace kd::studio::test
