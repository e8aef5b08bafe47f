/*
 * Drives the operations center panel against a fake HTTP server and checks what its widgets show
 * and which requests its buttons cause. The fixture registers a lasting reply for the overview
 * request and signs in; the tests load a panel, prepare answers for prompts and dialogs, click,
 * and let the panel's tasks settle before they look at recorded requests and message boxes.
 * Answers must be in place before the click, since the prompts take them while the action runs.
 * After load() the request record is empty, so counts and paths belong to the clicks alone.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <optional>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "casework_test.hpp"
#include "studio/views/campaigns/operations_center_panel.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::campaigns::OperationsCenterPanel;

const char* const kCenter = "/v1/operations-center";

// The two handoffs differ on purpose: h-1 names a user and a role, h-2 has an empty user and falls
// back to its role. The angle brackets in al-2 must come out as typed, not be read as markup.
Json center() {
  return Json{
      {"situation",
       {{"rescues", {{"open", 2}}},
        {"foster", {{"available", 5}}},
        {"cases", {{"open", 7}}},
        {"projects", {{"projects_active", 1}}},
        {"privacy", "Nur Zusammenfassungen, keine Fundorte."}}},
      {"alarms",
       Json::array(
           {{{"id", "al-1"}, {"level", "info"}, {"title", "Futterspende da"}, {"status", "open"}},
            {{"id", "al-2"},
             {"level", "critical"},
             {"title", "Quarantäne <Station 2>"},
             {"status", "acknowledged"}}})},
      {"handoffs", Json::array({{{"id", "h-1"},
                                 {"summary", "Katze zum Tierarzt"},
                                 {"target_user_id", "u-4"},
                                 {"target_role", "moderator"},
                                 {"status", "open"}},
                                {{"id", "h-2"},
                                 {"summary", "Schichtplan"},
                                 {"target_user_id", ""},
                                 {"target_role", "board"},
                                 {"status", "accepted"}}})},
      {"completion_reports",
       Json::array({{{"references", {{"case", "F-2026-0007"}}}, {"outcome", "Vermittelt"}}})},
  };
}

class OperationsCenterPanelTest : public CaseworkTest {
 protected:
  void SetUp() override {
    CaseworkTest::SetUp();
    // on() sets a reply that stays; enqueue() in the tests puts a one-time reply ahead of it for
    // the same method and path.
    server_.on("GET", kCenter, FakeResponse::json(200, center()));
    // The empty capability list matters: the enabled-button check in the first test proves
    // something only because this user holds none.
    sign_in_server({});
  }
};

QStringList lines_of(const QListWidget* list) {
  QStringList texts;
  for (int row = 0; row < list->count(); ++row) texts.append(list->item(row)->text());
  return texts;
}

TEST_F(OperationsCenterPanelTest, LoadsTheSituationAndTheThreeLists) {
  OperationsCenterPanel panel;
  EXPECT_EQ(panel.situation_label()->text(), "Gemeinsames Lagebild wird geladen …");
  load(panel);
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(panel.situation_label()->text(),
            "Rettungen offen: 2 · Pflegeplätze frei: 5 · Fälle offen: 7 · Projekte aktiv: 1\n"
            "🔒 Nur Zusammenfassungen, keine Fundorte.");
  EXPECT_EQ(lines_of(panel.alarm_list()),
            QStringList({"info · Futterspende da · open",
                         "critical · Quarantäne <Station 2> · acknowledged"}));
  // The target person when there is one, else the role.
  EXPECT_EQ(lines_of(panel.handoff_list()),
            QStringList({"Katze zum Tierarzt · → u-4 · open", "Schichtplan · → board · accepted"}));
  EXPECT_EQ(lines_of(panel.report_list()), QStringList({"F-2026-0007 · Vermittelt"}));
  // Every button is enabled without any capability: the server decides.
  for (QPushButton* button :
       {panel.refresh_button(), panel.alarm_button(), panel.acknowledge_button(),
        panel.resolve_button(), panel.handoff_button(), panel.accept_button(),
        panel.report_button()}) {
    EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  }

  // A reply without fields: missing counts show as 0, missing lists as no rows, and the privacy
  // line keeps its padlock with nothing after it.
  server_.enqueue("GET", kCenter, FakeResponse::json(200, Json::object()));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.situation_label()->text(),
            "Rettungen offen: 0 · Pflegeplätze frei: 0 · Fälle offen: 0 · Projekte aktiv: 0\n🔒 ");
  EXPECT_EQ(panel.alarm_list()->count(), 0);

  // boxes_ is not cleared in this test, so the single entry below also shows that the empty reply
  // before it raised no box.
  server_.enqueue("GET", kCenter, FakeResponse::json(403, {{"detail", "Kein Lagebild."}}));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Operations Center: Kein Lagebild."});
}

TEST_F(OperationsCenterPanelTest, RowActionsNeedASelectionAndReachTheRecordOfTheRow) {
  OperationsCenterPanel panel;
  load(panel);
  // Loading selects no row, so these clicks have no record to act on. Settling first gives a
  // wrongly started request time to reach the server before the check.
  panel.acknowledge_button()->click();
  panel.resolve_button()->click();
  panel.accept_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_TRUE(server_.requests().empty());

  // Rows are picked out of list order, 1 before 0, so a path built from a fixed row would not
  // match. al-2 is already acknowledged and h-2 already accepted: the panel sends the request
  // whatever status the row shows.
  panel.alarm_list()->setCurrentRow(1);
  panel.acknowledge_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.alarm_list()->setCurrentRow(0);
  panel.resolve_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  panel.handoff_list()->setCurrentRow(1);
  panel.accept_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  std::vector<std::string> paths;
  // changes() leaves out the GET reloads, so the expected list holds just the three POSTs in click
  // order.
  for (const auto& request : changes()) paths.push_back(request.method + " " + request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"POST /v1/operations-center/alarms/al-2/acknowledge",
                                             "POST /v1/operations-center/alarms/al-1/resolve",
                                             "POST /v1/operations-center/handoffs/h-2/accept"}));
  // Each action reloads.
  EXPECT_EQ(server_.requests_to("GET", kCenter).size(), 3u);

  server_.enqueue("POST", "/v1/operations-center/handoffs/h-1/accept",
                  FakeResponse::json(403, {{"detail", "Nur die Zielrolle."}}));
  panel.handoff_list()->setCurrentRow(0);
  panel.accept_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Übergabe: Nur die Zielrolle."});
}

TEST_F(OperationsCenterPanelTest, ANewAlarmWithTheDefaultRolesTargetsAdminBoardAndModerators) {
  OperationsCenterPanel panel;
  load(panel);
  // Runs when the alarm form opens, fills in the title and leaves the other fields as they start.
  // Returning Accepted confirms the form.
  on_dialog_ = [](QDialog& dialog) {
    EXPECT_EQ(form_field<QComboBox>(dialog, "Stufe")->currentText(), "info");
    form_field<QLineEdit>(dialog, "Titel *")->setText("Stromausfall Station");
    return int(QDialog::Accepted);
  };
  panel.alarm_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Rollenbezogenen Hinweis anlegen"});
  const auto created = server_.requests_to("POST", "/v1/operations-center/alarms");
  ASSERT_EQ(created.size(), 1u);
  // Untouched text fields are sent as empty strings rather than left out.
  EXPECT_EQ(created[0].json(), (Json{{"level", "info"},
                                     {"title", "Stromausfall Station"},
                                     {"detail", ""},
                                     {"category", ""},
                                     {"reference", ""},
                                     {"target_roles", {"admin", "board", "moderator"}}}));
}

// The prompts come in the order task, role, reference. A cancelled or blank task or role ends the
// handoff without a request; a cancelled reference does not, and is sent as an empty string.
TEST_F(OperationsCenterPanelTest, AHandoffNeedsTaskAndRoleButNotAReference) {
  struct Case {
    const char* name;
    // One answer per prompt in the order asked; nullopt is a cancel, which differs from an answer
    // of blanks.
    std::vector<std::optional<QString>> answers;
    std::optional<std::string> reference;  // nothing: no handoff
  };
  for (const Case& c :
       std::vector<Case>{{"task cancelled", {std::nullopt}, std::nullopt},
                         {"task blank", {QString("  \n ")}, std::nullopt},
                         {"role cancelled", {QString("Katze abholen"), std::nullopt}, std::nullopt},
                         {"role blank", {QString("Katze abholen"), QString(" ")}, std::nullopt},
                         {"reference cancelled",
                          {QString("Katze abholen"), QString("moderator"), std::nullopt},
                          ""},
                         {"all answered",
                          {QString("Katze abholen"), QString("moderator"), QString("F-2026-0007")},
                          "F-2026-0007"}}) {
    SCOPED_TRACE(c.name);
    OperationsCenterPanel panel;
    load(panel);
    text_requests_.clear();
    text_answers_.assign(c.answers.begin(), c.answers.end());
    panel.handoff_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    const auto sent = changes();
    // This asks whether reference holds a value, not whether its text is empty: the cancelled
    // reference case holds "" and still expects one request, while the four task and role cases
    // expect none.
    ASSERT_EQ(sent.size(), c.reference ? 1u : 0u);
    if (c.reference) {
      EXPECT_EQ(sent[0].path, "/v1/operations-center/handoffs");
      EXPECT_EQ(sent[0].json(), (Json{{"summary", "Katze abholen"},
                                      {"target_role", "moderator"},
                                      {"reference", *c.reference},
                                      {"sensitive", false}}));
      ASSERT_EQ(text_requests_.size(), 3u);
      EXPECT_TRUE(text_requests_[0].multiline);
      EXPECT_EQ(text_requests_[2].label, "Fall-/Einsatz-/Projektreferenz");
    }
    text_answers_.clear();
  }
}

TEST_F(OperationsCenterPanelTest, ACompletionReportAsksFiveTimesAndCancelAnywhereEndsIt) {
  OperationsCenterPanel panel;
  load(panel);
  // Round n answers n prompts with "x" and cancels the next. With cancelled = 2 the queue is "x",
  // "x", cancel, so the project prompt, the third, ends the report.
  for (int cancelled = 0; cancelled < 5; ++cancelled) {
    SCOPED_TRACE(cancelled);
    text_answers_.clear();
    for (int asked = 0; asked < cancelled; ++asked) text_answers_.push_back(QString("x"));
    text_answers_.push_back(std::nullopt);
    panel.report_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    EXPECT_TRUE(changes().empty());
  }

  // Empty answers are sent; the server's refusal is the action's warning.
  server_.enqueue("POST", "/v1/operations-center/completion-reports",
                  FakeResponse::json(422, {{"detail", "Nachweise fehlen."}}));
  // The cancelled rounds have left their prompts in the record, which must be empty before the
  // five labels are compared.
  text_requests_.clear();
  // These are five confirmed but empty answers: the optionals are filled, so none of them counts
  // as a cancel.
  text_answers_ = {QString(), QString(), QString(), QString(), QString()};
  panel.report_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  std::vector<QString> labels;
  for (const auto& request : text_requests_) {
    EXPECT_EQ(request.title, "Abschlussbericht");
    labels.push_back(request.label + (request.multiline ? " (mehrzeilig)" : ""));
  }
  EXPECT_EQ(labels,
            (std::vector<QString>{"Fallreferenz *", "Einsatzreferenz *", "Projektreferenz *",
                                  "Ergebnis * (mehrzeilig)", "Nachweis-IDs/Links *"}));
  auto sent = changes();
  ASSERT_EQ(sent.size(), 1u);
  // Empty references stay as empty strings, but empty evidence becomes an empty list, not a list
  // holding one empty string.
  EXPECT_EQ(sent[0].json(), (Json{{"references", {{"case", ""}, {"rescue", ""}, {"project", ""}}},
                                  {"outcome", ""},
                                  {"evidence", Json::array()}}));
  EXPECT_EQ(boxes_, std::vector<QString>{"Abschlussbericht: Nachweise fehlen."});

  // The refused report was recorded too; without this the next changes() would return two
  // requests.
  server_.clear_requests();
  text_answers_ = {QString("F-1"), QString("R-1"), QString("P-1"), QString("Vermittelt\nglücklich"),
                   QString("d-1, https://example.org/a\nd-2")};
  panel.report_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  sent = changes();
  ASSERT_EQ(sent.size(), 1u);
  // The evidence text is split at commas and line breaks and the pieces are trimmed, so one comma
  // and one newline give three entries. The outcome keeps its line break.
  EXPECT_EQ(sent[0].json(),
            (Json{{"references", {{"case", "F-1"}, {"rescue", "R-1"}, {"project", "P-1"}}},
                  {"outcome", "Vermittelt\nglücklich"},
                  {"evidence", {"d-1", "https://example.org/a", "d-2"}}}));
}

}  // namespace
}  // namespace kd::studio::test
