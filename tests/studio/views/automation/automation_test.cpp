/*
 * Runs the automation page and its workflow dialog against a scripted server and checks what the
 * user sees and what is sent. The fixture signs in and creates the page, and load() gives it one
 * workspace made of two answers. A test then adds the answers it expects to need, clicks a button,
 * settles the page's tasks and compares table texts, recorded requests and message boxes. Answers
 * given with enqueue serve one request, those given with on serve every later one, so a test that
 * reloads has to script the two GET calls again. Dialogs are filled in by the on_dialog_ callback,
 * whose return value is the dialog's result.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../page_test.hpp"
#include "../workspace_test_support.hpp"
#include "studio/views/automation/automation_dashboard.hpp"
#include "studio/views/automation/workflow_dialog.hpp"
#include "studio/views/common/record_tabs.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::RemoteWorkspace;
using views::automation::AutomationDashboard;
using views::automation::WorkflowDialog;

// The workspace answer, with gaps placed to show the page's fallbacks. The second template has no
// name and is listed by its id, and wf-2 has a null active_version, shown as "-", and no
// updated_at, shown as an empty cell. The expected rows of OneLoadShowsBothWorkspaces spell out
// these values, so both change together.
Json automation() {
  return {{"templates", Json::array({{{"id", "tpl-aufnahme"}, {"name", "Mitgliedsantrag"}},
                                     {{"id", "tpl-spende"}}})},
          {"workflows", Json::array({{{"id", "wf-1"},
                                      {"name", "Antrag prüfen"},
                                      {"status", "active"},
                                      {"latest_version", 3},
                                      {"active_version", 2},
                                      {"updated_at", "2026-03-05T10:00:00+00:00"}},
                                     {{"id", "wf-2"},
                                      {"name", "Spende danken"},
                                      {"status", "draft"},
                                      {"latest_version", 1},
                                      {"active_version", nullptr}}})},
          {"recent_runs", Json::array({{{"workflow_id", "wf-1"},
                                        {"event", "member.application.received"},
                                        {"status", "completed"},
                                        {"version", 2},
                                        {"created_at", "2026-03-05T10:05:00+00:00"}}})},
          {"audit", Json::array({{{"at", "2026-03-05T09:00:00+00:00"},
                                  {"actor", "max"},
                                  {"action", "workflow.activate"},
                                  {"entity_id", "wf-1"}}})}};
}

// The second answer of a load. Its two recipients check that a list is joined into one cell,
// "anna, ben".
Json escalations() {
  return {{"events", Json::array({{{"title", "Frist überschritten"},
                                   {"priority", "high"},
                                   {"status", "open"},
                                   {"recipients", {"anna", "ben"}},
                                   {"created_at", "2026-03-05T11:00:00+00:00"}}})}};
}

// Holds one page per test, signed in with the automation.read capability. The tests reach the
// page's widgets through its accessors and its buttons by their captions, so a changed caption has
// to be changed here too.
class AutomationTest : public PageTest {
 protected:
  // The order matters: the base sets up the server first, then the sign-in takes place, and the
  // page is created last so that it finds both.
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"automation.read"}, {"board"});
    page_ = RemoteWorkspace::create<AutomationDashboard>();
  }
  // The page goes before the base takes down what it works with. Resetting is harmless when a test
  // has already destroyed the page itself.
  void TearDown() override {
    page_.reset();
    PageTest::TearDown();
  }

  void load() {
    // Both answers are queued for a single use, so a reload that a test did not script cannot
    // quietly succeed with these records.
    server_.enqueue("GET", "/v1/automation", FakeResponse::json(200, automation()));
    server_.enqueue("GET", "/v1/escalations", FakeResponse::json(200, escalations()));
    page_->on_open();
    ASSERT_TRUE(settle(page_->tasks()));
  }

  // What the four tables and the template box show.
  std::vector<QStringList> shown() const {
    // The rows are collected in a fixed order: the template box as one row, then the workflows,
    // then the three other tables. Expected lists must follow the same order.
    std::vector<QStringList> rows;
    QStringList templates;
    for (int i = 0; i < page_->templates()->count(); ++i) {
      // Text and stored id are joined, so a wrong id behind a correct caption is noticed:
      // "Mitgliedsantrag=tpl-aufnahme".
      templates.append(page_->templates()->itemText(i) + "=" +
                       page_->templates()->itemData(i).toString());
    }
    rows.push_back(templates);
    for (int row = 0; row < page_->workflows()->rowCount(); ++row) {
      rows.push_back(row_of(page_->workflows(), row));
    }
    // The tables are looked up by their tab title, which is why the titles are decoded as UTF-8
    // for the umlaut in "Ausführungen".
    for (const char* tab : {"Eskalationen", "Ausführungen", "Audit"}) {
      const auto* table = page_->tabs()->table(QString::fromUtf8(tab));
      for (int row = 0; row < table->rowCount(); ++row) rows.push_back(row_of(table, row));
    }
    return rows;
  }

  // Held by pointer so that a test can destroy the page at a moment of its choosing, even while
  // its dialog is open.
  std::unique_ptr<AutomationDashboard> page_;
};

TEST_F(AutomationTest, OneLoadShowsBothWorkspaces) {
  load();
  EXPECT_EQ(
      shown(),
      (std::vector<QStringList>{
          {"Mitgliedsantrag=tpl-aufnahme", "tpl-spende=tpl-spende"},
          {"Antrag prüfen", "active", "3", "2", "2026-03-05T10:00:00+00:00"},
          {"Spende danken", "draft", "1", "-", ""},
          {"Frist überschritten", "high", "open", "anna, ben", "2026-03-05T11:00:00+00:00"},
          {"wf-1", "member.application.received", "completed", "2", "2026-03-05T10:05:00+00:00"},
          {"2026-03-05T09:00:00+00:00", "max", "workflow.activate", "wf-1"}}));
  EXPECT_EQ(page_->tabs()->tabText(0), "Workflows");
  // The page keeps both answers in one payload, with the second stored whole under "escalations".
  EXPECT_EQ(page_->payload()["escalations"], escalations());
}

TEST_F(AutomationTest, ALoadWhoseSecondCallFailsShowsOneWarningAndChangesNothing) {
  load();
  const std::vector<QStringList> before = shown();
  // The first call succeeds with an empty object on purpose. Had the page applied it before the
  // second call failed, the tables would have lost their rows and the comparison with the earlier
  // snapshot would fail.
  server_.enqueue("GET", "/v1/automation", FakeResponse::json(200, Json::object()));
  server_.enqueue("GET", "/v1/escalations",
                  FakeResponse::json(403, {{"detail", "Eskalationen nicht freigegeben."}}));
  page_->refresh();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell VPS: Eskalationen nicht freigegeben."});
  EXPECT_EQ(shown(), before);
}

// Checks the dialog alone, without the page: first the definition an untouched form yields, then
// how typed text is turned into one.
TEST_F(AutomationTest, TheWorkflowDefinitionRules) {
  WorkflowDialog defaults;
  EXPECT_EQ(defaults.field<QComboBox>("Operator")->count(), 8);
  EXPECT_EQ(defaults.field<QComboBox>("Aktion")->count(), 7);
  EXPECT_EQ(defaults.field<QSpinBox>("Frist (Stunden)")->minimum(), 1);
  EXPECT_EQ(defaults.field<QSpinBox>("Frist (Stunden)")->maximum(), 8760);
  EXPECT_EQ(
      defaults.payload(),
      (Json{{"name", ""},
            {"trigger", {{"event", "member.application.received"}}},
            {"conditions",
             Json::array({{{"field", "status"}, {"operator", "eq"}, {"value", "pending"}}})},
            {"actions",
             Json::array(
                 {{{"type", "notify"}, {"target", "responsible"}, {"payload", Json::object()}}})},
            {"approval_roles", {"admin", "board"}},
            {"deadline_hours", 48}}));

  WorkflowDialog typed;
  // Name, trigger, condition field and target are padded to show that they are trimmed. The
  // comparison value is padded too, but is expected back as " 42 ", since blanks may be part of
  // what is compared, and it stays a string.
  typed.field<QLineEdit>("Name")->setText("  Antrag  ");
  typed.field<QLineEdit>("Trigger")->setText(" donation.received ");
  typed.field<QLineEdit>("Bedingungsfeld")->setText(" amount ");
  typed.field<QComboBox>("Operator")->setCurrentText("gte");
  typed.field<QLineEdit>("Vergleichswert")->setText(" 42 ");
  typed.field<QComboBox>("Aktion")->setCurrentText("call_webhook");
  typed.field<QLineEdit>("Ziel")->setText(" hook ");
  // Splitting at the commas gives "admin", a blank, "board" and an empty end. The pieces are
  // trimmed and the empty ones dropped, which leaves two roles.
  typed.field<QLineEdit>("Freigaberollen")->setText(" admin , ,board,");
  // A spin box limits a value to its range, so 9000 becomes the maximum of 8760.
  typed.field<QSpinBox>("Frist (Stunden)")->setValue(9000);
  const Json definition = typed.payload();
  EXPECT_EQ(definition["name"], "Antrag");
  EXPECT_EQ(definition["trigger"], (Json{{"event", "donation.received"}}));
  EXPECT_EQ(definition["conditions"],
            Json::array({{{"field", "amount"}, {"operator", "gte"}, {"value", " 42 "}}}));
  EXPECT_EQ(definition["actions"][0]["type"], "call_webhook");
  EXPECT_EQ(definition["actions"][0]["target"], "hook");
  EXPECT_EQ(definition["approval_roles"], Json::array({"admin", "board"}));
  EXPECT_EQ(definition["deadline_hours"], 8760);

  // A blank field name removes the whole condition, although operator and comparison value are
  // still filled in.
  typed.field<QLineEdit>("Bedingungsfeld")->setText("  ");
  EXPECT_EQ(typed.payload()["conditions"], Json::array());
}

TEST_F(AutomationTest, ABlankNameSendsNothingAndANamedWorkflowIsSavedAsANewOne) {
  load();
  // The dialog is accepted with a name of blanks only. The page has to drop it silently: no
  // request and no message box.
  on_dialog_ = [](QDialog& dialog) {
    field_of<QLineEdit>(dialog, "Name")->setText("   ");
    return int(QDialog::Accepted);
  };
  button_of(*page_, "＋ Workflow bauen")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_TRUE(server_.requests_to("POST", "/v1/automation/workflows").empty());
  EXPECT_TRUE(boxes_.empty());

  on_dialog_ = [](QDialog& dialog) {
    field_of<QLineEdit>(dialog, "Name")->setText("Dank");
    return int(QDialog::Accepted);
  };
  server_.enqueue("POST", "/v1/automation/workflows", FakeResponse::json(200, {}));
  // Saving is followed by a reload, and the answers queued by load() are used up, so both GET
  // calls need an answer again.
  server_.on("GET", "/v1/automation", FakeResponse::json(200, automation()));
  server_.on("GET", "/v1/escalations", FakeResponse::json(200, escalations()));
  button_of(*page_, "＋ Workflow bauen")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  const std::vector<Json> sent = bodies_to(server_, "POST", "/v1/automation/workflows");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["name"], "Dank");
  // One request from load() and one from the reload after saving. A third would mean that the
  // blank attempt had reloaded as well.
  EXPECT_EQ(server_.requests_to("GET", "/v1/escalations").size(), 2u);
  EXPECT_EQ(boxes_, std::vector<QString>{"KavoDrell: Workflow-Version gespeichert."});
}

TEST_F(AutomationTest, TheTestRunParsesTheContextOnTheGuiThread) {
  load();
  // Without a selected workflow nothing happens.
  for (const char* text : {"Testlauf", "Aktivieren", "Deaktivieren"}) {
    button_of(*page_, text)->click();
  }
  ASSERT_TRUE(settle(page_->tasks()));
  // The two requests are those of the first load, so the three clicks without a selection added
  // none.
  EXPECT_EQ(server_.requests().size(), 2u);

  page_->workflows()->selectRow(1);
  // The array is never closed. The text has five characters, and the message names column 6, the
  // place just behind them where the parser ran out of input.
  page_->context_editor()->setPlainText("[1, 2");
  button_of(*page_, "Testlauf")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(boxes_,
            std::vector<QString>{"Testlauf: Der Text ist kein gültiges JSON (Zeile 1, Spalte 6)."});
  EXPECT_TRUE(server_.requests_to("POST", "/v1/automation/workflows/wf-2/simulate").empty());

  boxes_.clear();
  server_.enqueue("POST", "/v1/automation/workflows/wf-2/simulate",
                  FakeResponse::json(200, {{"trace", Json::array({{{"step", "prüfe"}}})}}));
  // A blank context is no error: it is sent as an empty object.
  page_->context_editor()->setPlainText("  ");
  button_of(*page_, "Testlauf")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(bodies_to(server_, "POST", "/v1/automation/workflows/wf-2/simulate"),
            (std::vector<Json>{{{"context", Json::object()}}}));
  // The box shows the trace alone, not the whole answer, indented by two spaces and with the
  // umlaut readable instead of escaped.
  EXPECT_EQ(boxes_, std::vector<QString>{"Testlauf: [\n  {\n    \"step\": \"prüfe\"\n  }\n]"});
  // A test run changes no workflow, so the page does not reload after it.
  EXPECT_EQ(server_.requests_to("GET", "/v1/automation").size(), 1u);
}

// Texts the server could not read as a context are refused in German before anything is sent:
// a number beyond a double's range (which the parser refuses without a place), and JSON that is
// no object.
TEST_F(AutomationTest, AContextMustBeAJsonObjectAndEveryFaultIsNamedInGerman) {
  load();
  page_->workflows()->selectRow(1);
  const QString no_object =
      "Testlauf: Der Testkontext muss ein JSON-Objekt sein, zum Beispiel {\"betrag\": 100}.";
  // In the first text the number fills columns 12 to 16, so column 17 is the brace straight after
  // it. The other three are valid JSON of the wrong kind, an array, null and a string, and get the
  // message with the example instead.
  for (const auto& [text, box] : std::vector<std::pair<QString, QString>>{
           {"{\"betrag\": 1e400}",
            "Testlauf: Der Text ist kein gültiges JSON (Zeile 1, Spalte 17)."},
           {"[1, 2]", no_object},
           {"null", no_object},
           {"\"pending\"", no_object}}) {
    SCOPED_TRACE(text.toStdString());
    // The boxes add up over the rounds, so they are emptied before each text to compare just its
    // own message.
    boxes_.clear();
    page_->context_editor()->setPlainText(text);
    button_of(*page_, "Testlauf")->click();
    ASSERT_TRUE(settle(page_->tasks()));
    EXPECT_EQ(boxes_, std::vector<QString>{box});
  }
  EXPECT_TRUE(server_.requests_to("POST", "/v1/automation/workflows/wf-2/simulate").empty());
}

// The chosen template stays chosen across a reload, by its id.
TEST_F(AutomationTest, TheChosenTemplateSurvivesAReload) {
  load();
  // Two reloads follow, one after the deactivation and one after the template is used, so the
  // answers are standing ones.
  server_.on("GET", "/v1/automation", FakeResponse::json(200, automation()));
  server_.on("GET", "/v1/escalations", FakeResponse::json(200, escalations()));
  server_.on("POST", "/v1/automation/workflows/wf-1/deactivate", FakeResponse::json(200, {}));
  server_.on("POST", "/v1/automation/templates/tpl-spende", FakeResponse::json(200, {}));
  // The second entry is chosen because a box that fell back to its first entry on a reload would
  // then send tpl-aufnahme, and the final check would find no request for tpl-spende.
  page_->templates()->setCurrentIndex(1);
  page_->workflows()->selectRow(0);
  button_of(*page_, "Deaktivieren")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  button_of(*page_, "Vorlage verwenden")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(server_.requests_to("POST", "/v1/automation/templates/tpl-spende").size(), 1u);
}

TEST_F(AutomationTest, TemplatesAndActivationSendTheirIdThenReload) {
  load();
  server_.on("GET", "/v1/automation", FakeResponse::json(200, automation()));
  server_.on("GET", "/v1/escalations", FakeResponse::json(200, escalations()));
  // Each action is answered once. The activation is refused with 409 to show that the server's own
  // text reaches the user.
  server_.enqueue("POST", "/v1/automation/templates/tpl-spende", FakeResponse::json(200, {}));
  server_.enqueue("POST", "/v1/automation/workflows/wf-1/deactivate", FakeResponse::json(200, {}));
  server_.enqueue("POST", "/v1/automation/workflows/wf-1/activate",
                  FakeResponse::json(409, {{"detail", "Erst ein erfolgreicher Testlauf."}}));
  page_->templates()->setCurrentIndex(1);
  button_of(*page_, "Vorlage verwenden")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  page_->workflows()->selectRow(0);
  button_of(*page_, "Deaktivieren")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  // The row is selected again before each action, because the reload in between has filled the
  // table anew.
  page_->workflows()->selectRow(0);
  button_of(*page_, "Aktivieren")->click();
  ASSERT_TRUE(settle(page_->tasks()));
  EXPECT_EQ(server_.requests_to("POST", "/v1/automation/templates/tpl-spende").size(), 1u);
  EXPECT_EQ(server_.requests_to("POST", "/v1/automation/workflows/wf-1/deactivate").size(), 1u);
  EXPECT_EQ(boxes_, (std::vector<QString>{"KavoDrell: Vorlage als Workflow angelegt.",
                                          "KavoDrell: Workflow-Status aktualisiert.",
                                          "KavoDrell VPS: Erst ein erfolgreicher Testlauf."}));
  // The first load and one reload after each of the two successes.
  EXPECT_EQ(server_.requests_to("GET", "/v1/automation").size(), 3u);
}

// The page may go inside its workflow dialog (the window closed meanwhile): the dialog goes with
// it, nothing of the page is touched afterwards and nothing is saved.
TEST_F(AutomationTest, APageClosedInsideItsWorkflowDialogLeavesNothingBehind) {
  load();
  int asked = 0;
  on_dialog_ = [&](QDialog& dialog) {
    ++asked;
    field_of<QLineEdit>(dialog, "Name")->setText("Dank");
    // Destroys the page while its own click handler is still waiting for the dialog. The callback
    // still returns Accepted, so the handler has to notice that the page is gone before it reads
    // the form or saves.
    page_.reset();
    return int(QDialog::Accepted);
  };
  button_of(*page_, "＋ Workflow bauen")->click();
  // There are no page tasks left to settle, so the event loop is turned a number of times to let
  // anything still pending arrive and show itself.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(page_, nullptr);
  EXPECT_TRUE(server_.requests_to("POST", "/v1/automation/workflows").empty());
}

}  // namespace
}  // namespace kd::studio::test
