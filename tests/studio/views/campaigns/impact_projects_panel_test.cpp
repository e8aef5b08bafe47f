/*
 * Tests the panel of impact projects and its project form: loading and display, reading an amount
 * of money, creating projects and metrics, and the text of a report. The fixture answers the one
 * read that a load needs, and load() forgets that request, so a later read in the record means the
 * panel reloaded. Form input comes from on_dialog_, which runs each time a form opens and whose
 * return value is the form's result. Metric and report act on the selected project, and a load
 * moves that selection back to the first row.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "casework_test.hpp"
#include "kit/errors.hpp"
#include "studio/views/campaigns/impact_dialogs.hpp"
#include "studio/views/campaigns/impact_projects_panel.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::campaigns::ImpactProjectsPanel;
using views::campaigns::impact::ProjectDialog;

// Read with GET for a load and written with POST for a new project, so requests on this path are
// told apart by their method.
const char* const kProjects = "/v1/impact-projects";

// The metrics of p-1 are split by one for p-9, a project that is not in the list, so both the
// filter and the order can be checked. p-2 has no dates, budget or metrics, and the second metric
// of p-1 has no verified mark. The title and one source contain characters that mean something in
// HTML.
Json projects() {
  return Json{
      {"summary", {{"projects_active", 2}, {"metrics_verified", 1}, {"metrics_total", 3}}},
      {"projects", Json::array({{{"id", "p-1"},
                                 {"title", "<b>x</b> Kastrationsaktion"},
                                 {"status", "active"},
                                 {"responsible", "Anna"},
                                 {"goal", "Weniger Streunerkatzen im Stadtteil."},
                                 {"starts_on", "2026-01-01"},
                                 {"budget_cents", 123456}},
                                {{"id", "p-2"},
                                 {"title", "Igelstation"},
                                 {"status", "planned"},
                                 {"responsible", "Ben"}}})},
      {"metrics", Json::array({{{"project_id", "p-1"},
                                {"name", "Kastrationen"},
                                {"value", "42"},
                                {"unit", "Tiere"},
                                {"period", "2026 Q1"},
                                {"source", "Tierheim & Praxis Dr. K."},
                                {"responsible", "Anna"},
                                {"verified", true}},
                               {{"project_id", "p-9"}, {"name", "Fremd"}},
                               {{"project_id", "p-1"},
                                {"name", "Futterstellen"},
                                {"value", "7"},
                                {"unit", "Orte"},
                                {"period", "März"},
                                {"source", "Begehung"},
                                {"responsible", "Ben"}}})},
  };
}

class ImpactProjectsPanelTest : public CaseworkTest {
 protected:
  void SetUp() override {
    CaseworkTest::SetUp();
    // Only the read is scripted. A POST gets the general success of the casework fixture unless a
    // test sets its own answer.
    server_.on("GET", kProjects, FakeResponse::json(200, projects()));
  }
};

TEST_F(ImpactProjectsPanelTest, LoadsSelectsTheFirstProjectAndShowsServerTextsLiterally) {
  sign_in_server({});
  ImpactProjectsPanel panel;
  EXPECT_EQ(panel.summary_label()->text(), "Projekt- und Wirkungsakten werden geladen …");
  load(panel);
  EXPECT_EQ(boxes_, std::vector<QString>{});
  // The figures come from the summary and are not counted from the list, where only one of the two
  // projects is active.
  EXPECT_EQ(panel.summary_label()->text(), "2 aktive Projekte · 1/3 Kennzahlen geprüft");
  ASSERT_EQ(panel.project_list()->count(), 2);
  EXPECT_EQ(panel.project_list()->item(0)->text(), "<b>x</b> Kastrationsaktion · active · Anna");
  EXPECT_EQ(panel.project_list()->currentRow(), 0);
  // Without the server's rights every button stays enabled: the server decides.
  for (QPushButton* button : {panel.create_button(), panel.refresh_button(), panel.metric_button(),
                              panel.report_button()}) {
    EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  }

  // The view renders rich text, so the tags of the title appear in its plain text only if the
  // server's text was escaped before it was inserted.
  const QString detail = panel.project_view()->toPlainText();
  // The budget of 123456 cents is shown as 1234.56, a missing end date as a dash, and a metric
  // without the verified mark as "ungeprüft".
  for (const char* part :
       {"<b>x</b> Kastrationsaktion", "Ziel: Weniger Streunerkatzen im Stadtteil.",
        "Verantwortlich: Anna · 2026-01-01 bis —\nBudget: 1234.56 EUR",
        "Wirkungskennzahlen mit Herkunft",
        "Kastrationen: 42 Tiere\n2026 Q1 · Quelle: Tierheim & Praxis Dr. K. · Verantwortlich: Anna "
        "· geprüft",
        "Futterstellen: 7 Orte\nMärz · Quelle: Begehung · Verantwortlich: Ben · ungeprüft"}) {
    EXPECT_TRUE(detail.contains(QString::fromUtf8(part))) << detail.toStdString();
  }
  EXPECT_FALSE(detail.contains("Fremd"));
  // The metrics keep the server's order.
  EXPECT_LT(detail.indexOf("Kastrationen"), detail.indexOf("Futterstellen"));

  // Selecting a row is enough to change the detail view; nothing has to settle, as the data is
  // already loaded.
  panel.project_list()->setCurrentRow(1);
  const QString other = panel.project_view()->toPlainText();
  EXPECT_TRUE(other.contains("Verantwortlich: Ben · — bis —\nBudget: 0.00 EUR"))
      << other.toStdString();
  EXPECT_TRUE(other.contains("Noch keine Kennzahl"));

  // After the next load the first project is selected again.
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  // Row 1 was selected before the refresh, so this shows that the selection is reset and not kept.
  EXPECT_EQ(panel.project_list()->currentRow(), 0);
}

TEST_F(ImpactProjectsPanelTest, TheBudgetIsReadAsAnAmountOfMoney) {
  struct Case {
    const char* typed;
    std::int64_t cents;
  };
  // The digits after a lone dot decide its meaning: one digit as in "12.5" makes it a decimal
  // point and gives 1250 cents, three as in "10.000" make it a thousands separator and give
  // 1,000,000 cents. A comma is the decimal sign, so "1.234,50" gives 123450. Blank input is 0,
  // and a trailing euro sign is ignored.
  for (const Case& c :
       {Case{"0,00", 0}, Case{"", 0}, Case{"  ", 0}, Case{"12,5", 1250}, Case{"12.5", 1250},
        Case{"1.234,50", 123450}, Case{"1.234,50 €", 123450}, Case{"10.000", 1000000},
        Case{"1.000", 100000}, Case{"999.999.999,99", 99'999'999'999}}) {
    SCOPED_TRACE(c.typed);
    ProjectDialog dialog;
    form_field<QLineEdit>(dialog, "Budget in EUR")->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(dialog.payload()["budget_cents"], c.cents);
  }
  ProjectDialog dialog;
  EXPECT_EQ(form_field<QLineEdit>(dialog, "Budget in EUR")->text(), "0,00");
  // The last entry is just above the largest accepted amount, 999.999.999,99. "1,234.56" has the
  // separators the other way round and is refused, not guessed at.
  for (const char* refused : {"abc", "1.234.567.", "1e3", "1,234.56", "-5", "1.000.000.000"}) {
    SCOPED_TRACE(refused);
    form_field<QLineEdit>(dialog, "Budget in EUR")->setText(refused);
    // The payload throws and does not return a replacement amount; the panel tests below see the
    // same refusal as a message box.
    EXPECT_THROW(dialog.payload(), kit::ValueError);
  }
}

// Typed with the keyboard and saved with Return: "10.000" is ten thousand euros, and what the
// rule refuses sends nothing while the form stays open with it.
TEST_F(ImpactProjectsPanelTest, TheBudgetIsSentAsTyped) {
  server_.on("POST", kProjects, FakeResponse::json(201, {{"id", "p-3"}}));
  sign_in_server({});
  ImpactProjectsPanel panel;
  load(panel);
  struct Case {
    const char* typed;
    std::optional<std::int64_t> cents;  // nothing: refused
  };
  for (const Case& c :
       {Case{"12.50", 1250}, Case{"12.5", 1250}, Case{"10.000", 1000000}, Case{"1.234,50", 123450},
        Case{"1,234.56", std::nullopt}, Case{"1e3", std::nullopt}}) {
    SCOPED_TRACE(c.typed);
    boxes_.clear();
    // The record of requests is not cleared between the cases, so success is one more POST than
    // before and refusal is the same number.
    const std::size_t before = server_.requests_to("POST", kProjects).size();
    on_dialog_ = [&](QDialog& dialog) {
      form_field<QLineEdit>(dialog, "Titel *")->setText("Igelstation");
      auto* budget = form_field<QLineEdit>(dialog, "Budget in EUR");
      // Enters the text and presses Return as a user would, so the form's own handling of the key
      // is part of the test.
      const int result = type_and_return(dialog, *budget, QString::fromUtf8(c.typed));
      if (!c.cents) {
        // Checked inside the handler, while the form still exists: Return must not have closed it,
        // and the refused text must still be in the field.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(budget->text(), QString::fromUtf8(c.typed));
      }
      return result;
    };
    panel.create_button()->click();
    ASSERT_TRUE(settle(panel.tasks()));
    const auto created = server_.requests_to("POST", kProjects);
    if (c.cents) {
      ASSERT_EQ(created.size(), before + 1);
      EXPECT_EQ(created.back().json()["budget_cents"], *c.cents);
      EXPECT_EQ(boxes_, std::vector<QString>{});
    } else {
      EXPECT_EQ(created.size(), before);
      // Exactly one message for one refused Return.
      EXPECT_EQ(boxes_, std::vector<QString>{"Projekt anlegen: Der Betrag ist ungültig."});
    }
  }
}

// Here the handler returns Accepted itself, without pressing Return, so the bad amount is noticed
// only after the form has been left. The panel then warns and opens the form again.
TEST_F(ImpactProjectsPanelTest, AnAmountThatIsNoneSendsNothingAndTheFormComesBackWithTheInput) {
  sign_in_server({});
  ImpactProjectsPanel panel;
  load(panel);
  // Counts how often the form was opened, which lets the one handler act differently the second
  // time.
  int round = 0;
  QString shown_again;
  on_dialog_ = [&](QDialog& dialog) {
    ++round;
    auto* budget = form_field<QLineEdit>(dialog, "Budget in EUR");
    if (round == 1) {
      form_field<QLineEdit>(dialog, "Titel *")->setText("Igelstation");
      form_field<QPlainTextEdit>(dialog, "Projektziel *")->setPlainText("Igel\nüberwintern");
      form_field<QLineEdit>(dialog, "Verantwortlich *")->setText("Ben");
      form_field<QComboBox>(dialog, "Status")->setCurrentIndex(1);
      form_field<QLineEdit>(dialog, "Beginn")->setText("2026-10-01");
      form_field<QLineEdit>(dialog, "Maßnahmen")->setText("Futter, Quartiere,");
      form_field<QLineEdit>(dialog, "Nachweise")->setText("Fotos");
      // Links are split at commas and trimmed of spaces and the line break, giving r-1, c-2 and
      // k-3.
      form_field<QLineEdit>(dialog, "Verknüpfungen")->setText(" r-1, c-2 ,\nk-3");
      budget->setText("abc");
      return int(QDialog::Accepted);
    }
    // The second round touches nothing but the budget. The other values in the request below can
    // therefore only be those typed in the first round.
    shown_again = budget->text();
    budget->setText("12,5");
    return int(QDialog::Accepted);
  };
  panel.create_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(round, 2);
  EXPECT_EQ(shown_again, "abc");
  EXPECT_EQ(boxes_, std::vector<QString>{"Projekt anlegen: Der Betrag ist ungültig."});
  const auto created = server_.requests_to("POST", kProjects);
  ASSERT_EQ(created.size(), 1u);
  // Index 1 of the status box is "active", "12,5" becomes 1250 cents, and the trailing comma in
  // the measures adds no empty entry. All typed links go under "rescues", while the other six
  // kinds are sent as empty lists.
  EXPECT_EQ(created[0].json(), (Json{{"title", "Igelstation"},
                                     {"goal", "Igel\nüberwintern"},
                                     {"responsible", "Ben"},
                                     {"status", "active"},
                                     {"starts_on", "2026-10-01"},
                                     {"ends_on", ""},
                                     {"measures", {"Futter", "Quartiere"}},
                                     {"evidence", {"Fotos"}},
                                     {"budget_cents", 1250},
                                     {"links",
                                      {{"rescues", {"r-1", "c-2", "k-3"}},
                                       {"operations", Json::array()},
                                       {"donations", Json::array()},
                                       {"expenses", Json::array()},
                                       {"partnerships", Json::array()},
                                       {"social_campaigns", Json::array()},
                                       {"animals", Json::array()}}}}));
  // A created project triggers one reload.
  EXPECT_EQ(server_.requests_to("GET", kProjects).size(), 1u);

  // Cancelling the form that came back ends the action.
  server_.clear_requests();
  boxes_.clear();
  round = 0;
  on_dialog_ = [&](QDialog& dialog) {
    ++round;
    form_field<QLineEdit>(dialog, "Budget in EUR")->setText("zwölf");
    // The first round accepts an invalid amount to bring the form back, and the second cancels it.
    // Nothing is sent then, not even a reload.
    return int(round == 1 ? QDialog::Accepted : QDialog::Rejected);
  };
  panel.create_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(round, 2);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ImpactProjectsPanelTest, AMetricNeedsASelectedProject) {
  sign_in_server({});
  ImpactProjectsPanel panel;
  load(panel);
  // A load selects the first project, so the selection has to be removed by hand; row -1 means
  // none in Qt.
  panel.project_list()->setCurrentRow(-1);
  panel.metric_button()->click();
  panel.report_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  // Without a project the metric button opens no form, and the report button sends no request.
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_TRUE(server_.requests().empty());

  panel.project_list()->setCurrentRow(1);
  on_dialog_ = [](QDialog& dialog) {
    form_field<QLineEdit>(dialog, "Kennzahl *")->setText("Igel versorgt");
    form_field<QLineEdit>(dialog, "Wert *")->setText("12");
    form_field<QLineEdit>(dialog, "Einheit *")->setText("Tiere");
    form_field<QLineEdit>(dialog, "Quelle *")->setText("Stationsbuch");
    form_field<QLineEdit>(dialog, "Zeitraum *")->setText("Winter");
    form_field<QLineEdit>(dialog, "Verantwortlich *")->setText("Ben");
    form_field<QLineEdit>(dialog, "Nachweise")->setText("d-1,d-2");
    form_field<QCheckBox>(dialog, "Quelle fachlich geprüft")->setChecked(true);
    return int(QDialog::Accepted);
  };
  panel.metric_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Nachprüfbare Wirkungskennzahl"});
  // The path carries p-2, the project of the selected row.
  const auto added = server_.requests_to("POST", "/v1/impact-projects/p-2/metrics");
  ASSERT_EQ(added.size(), 1u);
  // The value stays the text that was typed, "12", and is not turned into a number.
  EXPECT_EQ(added[0].json(), (Json{{"name", "Igel versorgt"},
                                   {"value", "12"},
                                   {"unit", "Tiere"},
                                   {"source", "Stationsbuch"},
                                   {"period", "Winter"},
                                   {"responsible", "Ben"},
                                   {"evidence", {"d-1", "d-2"}},
                                   {"verified", true}}));
  EXPECT_EQ(server_.requests_to("GET", kProjects).size(), 1u);

  // The server's refusal is the action's warning.
  server_.enqueue("POST", "/v1/impact-projects/p-1/metrics",
                  FakeResponse::json(422, {{"detail", "Quelle fehlt."}}));
  // The reload after the first metric has selected row 0 again, so this click goes to p-1 without
  // any selection here. on_dialog_ is still set and fills the form once more.
  panel.metric_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Wirkungskennzahl: Quelle fehlt."});
}

TEST_F(ImpactProjectsPanelTest, TheReportShowsItsJsonInTheOrderReceivedCutAfter6000Characters) {
  sign_in_server({});
  ImpactProjectsPanel panel;
  load(panel);
  // The keys are not in alphabetical order, "zeit" before "art", so a report whose keys were
  // sorted on the way would fail the comparison below.
  server_.enqueue("POST", "/v1/impact-projects/p-1/reports",
                  FakeResponse::json(200, {{"zeit", "2026-05-01"}, {"art", "Prüfbericht"}}));
  panel.report_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Transparenzbericht: Der revisionsfeste Bericht wurde "
                                         "zentral abgelegt.\n\n{\n  \"zeit\": \"2026-05-01\",\n  "
                                         "\"art\": \"Prüfbericht\"\n}"});
  // The report is no change: nothing reloads.
  EXPECT_TRUE(server_.requests_to("GET", kProjects).empty());

  // `{\n  "text": "` holds 13 characters; the emoji is the 6000th.
  const std::string filler(6000 - 13 - 1, 'a');
  const QString text =
      ImpactProjectsPanel::report_text(Json{{"text", filler + "🐾" + "rest"}, {"more", 1}});
  const QString notice = "Der revisionsfeste Bericht wurde zentral abgelegt.\n\n";
  // An ASSERT, because the next line cuts the notice off by its length. The limit applies to the
  // JSON alone and does not include the notice.
  ASSERT_TRUE(text.startsWith(notice));
  const QString report = text.mid(notice.size());
  // The emoji takes two UTF-16 units in a QString. A cut after 6000 units would split it and leave
  // half a character at the end.
  EXPECT_TRUE(report.endsWith("a🐾")) << report.right(8).toStdString();
  // Counted in code points, since size() of the QString itself would give 6001.
  EXPECT_EQ(report.toUcs4().size(), ImpactProjectsPanel::REPORT_LENGTH);
  // A short report is whole.
  EXPECT_EQ(ImpactProjectsPanel::report_text(Json::object()), notice + "{}");
}

}  // namespace
}  // namespace kd::studio::test
