/*
 * Drives the finance dashboard against a fake server and checks what its cards, tables, chart and
 * tabs show. A typical test registers answers, signs in, opens the page and lets its background
 * tasks settle before it reads a widget, because answers arrive through the event loop. Message
 * boxes and dialogs are recorded by the fixture, so a test can also assert that none appeared.
 * Other tests hold answers back or destroy the page midway to check the order of arrival and the
 * page's lifetime. The amount format and the chart's geometry are tested without a server.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "finance_fixture.hpp"
#include "studio/views/common/money_edit.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/finance/closing_tab.hpp"
#include "studio/views/finance/finance_chart.hpp"
#include "studio/views/finance/finance_dialogs.hpp"
#include "studio/views/finance/finance_format.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "studio/views/finance/money_tabs.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

using namespace std::chrono_literals;
using kit::Json;
using views::common::qtext;
using views::finance::_euro;
using views::finance::FinanceDashboard;

// Needs an existing row with an item in each column, since item() gives null for an empty cell.
// The callers therefore assert the row count first.
QStringList row_texts(const views::common::RecordTable& table, int row) {
  QStringList cells;
  for (int column = 0; column < table.columnCount(); ++column) {
    cells.append(table.item(row, column)->text());
  }
  return cells;
}

// The type of the JSON value matters: the number 0.005 is rounded to "0,01 €", while the text
// "0.005" is shown unchanged. Null, empty text and booleans count as zero.
TEST(FinanceMoney, ShowsEveryAmountExactInGermanFormat) {
  struct Case {
    Json value;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {1234.5, "1.234,50 €"},
      {"-20", "-20,00 €"},
      {"12,5", "12,50 €"},
      {"1.234,50", "1.234,50 €"},
      {"1234.50", "1.234,50 €"},
      {0.29, "0,29 €"},
      {Json(), "0,00 €"},
      {"", "0,00 €"},
      {0, "0,00 €"},
      {0.005, "0,01 €"},
      {-1234567, "-1.234.567,00 €"},
      {true, "0,00 €"},
      {false, "0,00 €"},
      // Amounts beyond the stores' limit are shown like any other.
      {"1000000000.00", "1.000.000.000,00 €"},
      {"-12345678901.5", "-12.345.678.901,50 €"},
      {1234567890123, "1.234.567.890.123,00 €"},
      {1234567890.5, "1.234.567.890,50 €"},
      // A text the German rule refuses is shown as sent, never as another amount.
      {"1,234.50", "1,234.50"},
      {"0.005", "0.005"},
      {"1e3", "1e3"},
      {"abc", "abc"},
  };
  for (const Case& c : cases) {
    // The raw JSON is printed with a failure, because several cases share the same shown text.
    EXPECT_EQ(_euro(c.value), QString::fromUtf8(c.shown)) << c.value.dump();
  }
}

TEST_F(FinanceTest, EachAnswerReachesItsWidget) {
  serve_year();
  auto page = open_page();
  EXPECT_EQ(boxes_, std::vector<QString>{});

  EXPECT_EQ(page->card_value("income")->text(), "47.477,90 €");
  EXPECT_EQ(page->card_value("expense")->text(), "33.134,90 €");
  // The balance fits the two cards above: 47.477,90 less 33.134,90 is 14.343,00.
  EXPECT_EQ(page->card_value("balance")->text(), "14.343,00 €");
  EXPECT_EQ(page->card_value("donations_month")->text(), "2.480,50 €");
  EXPECT_EQ(page->card_value("open_fees")->text(), "360,00 €");
  EXPECT_EQ(page->chart()->months().size(), 12u);
  EXPECT_EQ(page->journal_line()->text(), "Journal-Integrität: geprüft · 214 verkettete Vorgänge");
  EXPECT_TRUE(page->configuration_loaded());
  EXPECT_EQ(page->configuration(), FinanceYear::configuration());

  const views::common::RecordTable& journal = *page->journal()->table();
  // Asserted, not expected: reading a row that is not there would dereference null in row_texts.
  ASSERT_EQ(journal.rowCount(), 3);
  EXPECT_EQ(row_texts(journal, 0),
            (QStringList{"B-2026-0003", "2026-09-12", "Ausgabe", "Tierarztrechnung Luna",
                         "Tierklinik am Park", "245,80 €", "0", "offen", "draft"}));
  EXPECT_EQ(row_texts(journal, 1),
            (QStringList{"B-2026-0002", "2026-09-03", "Einnahme", "Spende Sommerfest",
                         "Familie Berger", "1.250,00 €", "2", "✓", "booked"}));
  // No counterparty, no file count, an empty match.
  EXPECT_EQ(row_texts(journal, 2),
            (QStringList{"B-2026-0001", "2026-08-28", "Ausgabe", "Futterlieferung", "", "389,99 €",
                         "0", "offen", "reversed"}));

  const views::common::RecordTable& donations = *page->donations()->table();
  ASSERT_EQ(donations.rowCount(), 2);
  EXPECT_EQ(row_texts(donations, 0), (QStringList{"S-2026-014", "2026-09-03", "Familie Berger",
                                                  "1.250,00 €", "Sommerfest", "Erstellt"}));
  EXPECT_EQ(row_texts(donations, 1), (QStringList{"S-2026-015", "2026-09-10", "Jana Kraus",
                                                  "50,00 €", "Katzenhaus", "Offen"}));
  const views::common::RecordTable& fees = *page->fees()->table();
  ASSERT_EQ(fees.rowCount(), 2);
  EXPECT_EQ(row_texts(fees, 1),
            (QStringList{"M-2026-032", "Jonas Weber", "2026-03-31", "2026", "30,00 €", "paid"}));
}

TEST_F(FinanceTest, TheJournalLineSaysOnlyWhatTheServerChecked) {
  sign_in_server({"finance.read"});
  FinanceDashboard page;
  struct Case {
    Json dashboard;
    const char* line;
  };
  const std::vector<Case> cases = {
      {Json{{"journal", {{"valid", false}, {"entries", 9}}}},
       "Journal-Integrität: FEHLER · 9 verkettete Vorgänge"},
      {Json{{"journal", {{"entries", 9}}}},
       "Journal-Integrität: unbekannt · 9 verkettete Vorgänge"},
      {Json::object(), "Journal-Integrität: unbekannt · 0 verkettete Vorgänge"},
  };
  for (const Case& c : cases) {
    // Hands the answer straight to the page's handler, so no request is made and nothing has to
    // settle. The same page takes the cases in turn, so each must replace the line left by the one
    // before.
    page._result("dashboard", true, c.dashboard);
    EXPECT_EQ(page.journal_line()->text(), QString::fromUtf8(c.line)) << c.dashboard.dump();
  }
  // Absent figures and months.
  EXPECT_EQ(page.card_value("income")->text(), "0,00 €");
  // The page still holds the last case, the empty object, so the missing figures show as zero and
  // the chart has no months.
  EXPECT_TRUE(page.chart()->months().empty());
}

TEST_F(FinanceTest, AFailureShowsOneBoxAndKeepsWhatIsShown) {
  serve_year();
  auto page = open_page();
  server_.on("GET", "/v1/finance/dashboard",
             FakeResponse::json(503, {{"detail", "Finanzdienst wird gewartet."}}));
  // Cleared so that the comparison below counts just the boxes of this refresh, in which the
  // dashboard call alone is given a new, failing answer.
  boxes_.clear();
  page->refresh();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Finanzcenter: Finanzdienst wird gewartet."});
  EXPECT_EQ(page->card_value("income")->text(), "47.477,90 €");
}

// Stepping the year twice while the first year's answers are still on their way: only the
// second year is shown, also when the first one's answers arrive last.
TEST_F(FinanceTest, OnlyTheLastYearChosenIsShown) {
  serve_year();
  auto page = open_page();
  const int start = page->year();
  const std::string first = std::to_string(start - 1);
  const std::string second = std::to_string(start - 2);
  // Holds back the first year's answers until the test opens it. Both handlers below take their
  // own handle on it.
  Gate gate;
  server_.on("GET", "/v1/finance/dashboard",
             [first, held = gate.opened()](const kd::test::RecordedRequest& request) {
               const std::string year = request.param("year").value_or("");
               // Just the first year waits here. The second year's answer overtakes it, which
               // gives the order of arrival this test is about.
               if (year == first) held.wait();
               return FakeResponse::json(200, FinanceYear::dashboard(year));
             });
  server_.on("GET", "/v1/finance/transactions",
             [first, held = gate.opened()](const kd::test::RecordedRequest& request) {
               const std::string year = request.param("year").value_or("");
               if (year == first) held.wait();
               return FakeResponse::json(200, FinanceYear::transactions(year));
             });
  // The fixture derives the entry count from the year: for a start of 2026 the second year is
  // 2024, so 188 + 24 = 212. The line thus tells the years apart.
  const QString second_line = QStringLiteral("Journal-Integrität: geprüft · %1 verkettete Vorgänge")
                                  .arg(188 + (start - 2) % 100);

  // No events are processed between the two steps, so the first year's load cannot finish before
  // the second begins.
  page->year_box()->stepDown();
  page->year_box()->stepDown();
  // settle() would wait for the held answers as well, so the test polls and pumps the event loop
  // itself until the second year is visible.
  ASSERT_TRUE(kd::test::eventually(
      [&] {
        // The row count is tested before item(0, 0) is read, because the table may be empty while
        // the answers are under way.
        return page->journal_line()->text() == second_line &&
               page->journal()->table()->rowCount() == 3 &&
               page->journal()->table()->item(0, 0)->text() == qtext("B-" + second + "-0003");
      },
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 5s, "the second year"));
  // Releases the late answers and lets them all arrive. The checks after this repeat the earlier
  // ones to show that nothing was overwritten.
  gate.open();
  ASSERT_TRUE(settle(page->tasks()));

  EXPECT_EQ(page->journal_line()->text(), second_line);
  EXPECT_EQ(page->journal()->table()->item(0, 0)->text(), qtext("B-" + second + "-0003"));
  // One load per year; the two overlapping ones may reach the server in either order.
  std::multiset<std::string> years;
  // A multiset keeps duplicates, so a year loaded twice would fail the comparison, while the order
  // of the requests does not matter.
  for (const auto& request : server_.requests_to("GET", "/v1/finance/dashboard")) {
    years.insert(request.param("year").value_or(""));
  }
  EXPECT_EQ(years, (std::multiset<std::string>{std::to_string(start), first, second}));
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

TEST_F(FinanceTest, ANavigationChoosesItsTabAndReloads) {
  serve_year();
  auto page = open_page();
  page->apply_filter(
      Json{{"module", "finance"}, {"filters", {{"tab", "donations"}, {"period", "month"}}}});
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->tabs()->currentIndex(), 2);
  // An unknown tab name and a message without filters both leave the chosen tab alone, yet each
  // still reloads the page.
  page->apply_filter(Json{{"filters", {{"tab", "nirgendwo"}}}});
  page->apply_filter(Json::object());
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->tabs()->currentIndex(), 2);
  // One load from opening the page and one from each of the three navigations.
  EXPECT_EQ(server_.requests_to("GET", "/v1/finance/dashboard").size(), 4u);

  const QStringList tabs = {"Übersicht",         "Buchhaltung",
                            "Spendenjournal",    "Spenden & Fördermittel 5.3",
                            "Mitgliedsbeiträge", "Belege & Monatsabschluss",
                            "Berichte & Steuern"};
  const char* keys[] = {"overview", "transactions", "donations", "fundraising",
                        "fees",     "closing",      "reports"};
  // The position in keys is the expected tab index, so this also fixes the order of the tabs. The
  // index changes at once, without waiting for the reload.
  for (int index = 0; index < 7; ++index) {
    page->apply_filter(Json{{"filters", {{"tab", keys[index]}}}});
    EXPECT_EQ(page->tabs()->currentIndex(), index) << keys[index];
    // As shown: "&&" is one ampersand.
    EXPECT_EQ(page->tabs()->tabText(index).replace("&&", "&"), tabs[index]);
  }
  // Lets the seven reloads begun in the loop finish before the page goes out of scope.
  ASSERT_TRUE(settle(page->tasks()));
}

// Building sends nothing; sessions without the server's tokens send nothing at all.
TEST_F(FinanceTest, OnlyAServerSessionLoads) {
  // The answers are registered although none should be fetched: a request sent by mistake would
  // then fill the cards and be counted at the end.
  serve_year();
  sign_in_server({"finance.read"});
  {
    // on_open() is not called here, so the cards keep their dash and the journal line its waiting
    // text even with a server session.
    FinanceDashboard page;
    EXPECT_EQ(page.year(), QDate::currentDate().year());
    EXPECT_EQ(page.year_box()->minimum(), 2020);
    EXPECT_EQ(page.year_box()->maximum(), 2100);
    EXPECT_EQ(page.card_value("balance")->text(), "–");
    EXPECT_EQ(page.journal_line()->text(), "Journal wird geprüft …");
    ASSERT_TRUE(settle(page.tasks()));
  }
  sign_in_local({"finance.read"});
  {
    FinanceDashboard page;
    page.on_open();
    // Changing the year is a second way to start a load, and it must stay silent for a local
    // session too.
    page.year_box()->stepUp();
    ASSERT_TRUE(settle(page.tasks()));
    EXPECT_EQ(page.card_value("balance")->text(), "–");
  }
  sign_in_guest();
  {
    FinanceDashboard page;
    page.on_open();
    ASSERT_TRUE(settle(page.tasks()));
  }
  // Checked once for all three sessions, since the server keeps its list of requests across them.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

// A local sign-in has no server session of its own: a donation it records goes nowhere, and the
// box says so as it does for the guest, though this device keeps another account's remembered
// tokens.
TEST_F(FinanceTest, ALocalSessionsChangeSendsNothing) {
  // The route would answer with success, so an empty request list shows that the donation was
  // stopped before it was sent.
  server_.on("POST", "/v1/finance/donations", FakeResponse::json(200));
  sign_in_local({"finance.read", "finance.edit"});
  FinanceDashboard page;
  page.on_open();
  // Stands in for the user: it fills in the form and accepts it. The cast to a reference throws if
  // another kind of dialog opens.
  on_dialog_ = [](QDialog& dialog) {
    auto& form = dynamic_cast<views::finance::SimpleMoneyDialog&>(dialog);
    form.field<QLineEdit>("Spender")->setText("Petra Hansen");
    form.field<views::common::MoneyEdit>("Betrag")->setText("60");
    return int(QDialog::Accepted);
  };
  page.donations()->record_button()->click();
  ASSERT_TRUE(settle(page.tasks()));
  // The form does open and is accepted. The missing session is reported afterwards, when the
  // donation should be sent.
  EXPECT_EQ(dialogs_, std::vector<QString>{"Spende erfassen"});
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(boxes_,
            std::vector<QString>{
                "Finanzcenter: Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden."});
}

TEST_F(FinanceTest, APageDestroyedWithCallsInFlightReceivesNothing) {
  for (const char* path :
       {"/v1/finance/dashboard", "/v1/finance/configuration", "/v1/finance/transactions",
        "/v1/finance/donations", "/v1/finance/membership-fees"}) {
    server_.on("GET", path, hanging(FakeResponse::json(200)));
  }
  server_.on("GET", "/v1/finance/audit", hanging(FakeResponse::json(200)));
  // Paths without a route of their own hang as well, so none of the page's calls can finish early.
  server_.fallback(
      [this](const kd::test::RecordedRequest&) { return hanging(FakeResponse::json(200)); });
  server_.on("POST", "/v1/finance/donations", hanging(FakeResponse::json(200)));
  sign_in_server({"finance.read"});
  auto page = std::make_unique<FinanceDashboard>();
  page->on_open();
  // Adds a change to the loads in flight, so that destroying the page is tested with both kinds of
  // call.
  page->_run(FinanceDashboard::MUTATION(), [](link::RemoteControlClient& client) {
    return client.create_finance_donation(Json{{"donor", "Anna"}});
  });
  // Nine requests, the donation among them, must have reached the server first. Otherwise the page
  // could be destroyed before its calls had begun.
  ASSERT_TRUE(server_.wait_for_requests(9, 3s));
  const auto begun = std::chrono::steady_clock::now();
  page.reset();
  // The destructor must not wait for the hanging answers.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
  // Gives anything still queued for the destroyed page the chance to run, so a late delivery would
  // show up here as a crash or a box.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

// The page may go inside any of its forms (the window closed meanwhile): the form goes with it,
// nothing of the page is touched afterwards and nothing is sent.
using FinanceClosedInsideTest = FinanceFormsTest;
TEST_F(FinanceClosedInsideTest, APageClosedInsideAFormLeavesNothingBehind) {
  struct Site {
    Tab tab;
    const char* button;
    bool closing = false;  // on the closing tab, after the account and the date are chosen
  };
  const std::vector<Site> sites = {
      {Tab::Journal, "Neue Buchung"},
      {Tab::Donations, "Spende erfassen"},
      {Tab::Fees, "Beitrag anlegen"},
      {Tab::Fundraising, "Spender anlegen"},
      {Tab::Fundraising, "Spender bearbeiten"},
      {Tab::Fundraising, "Spende erfassen"},
      {Tab::Fundraising, "Projekt anlegen"},
      {Tab::Fundraising, "Projekt bearbeiten"},
      {Tab::Fundraising, "Mittelverwendung erfassen"},
      {Tab::Fundraising, "Förderakte anlegen"},
      {Tab::Fundraising, "Förderakte bearbeiten"},
      {Tab::Fundraising, "Nachweis hinzufügen"},
      {Tab::Journal, "Kontostand abgleichen", true},
  };
  for (const Site& site : sites) {
    SCOPED_TRACE(site.button);
    // Each round destroys the page, so the next one needs a new page that has settled before its
    // button is clicked.
    if (!page_) {
      page_ = open_page();
      settle_all();
    }
    // Matching the account asks two questions before its form opens: the first item is chosen,
    // then the date is given as text.
    if (site.closing) {
      item_answers_ = {0};
      text_answers_ = {QStringLiteral("2026-03-31")};
    }
    int opened = 0;
    on_dialog_ = [&](QDialog&) {
      ++opened;
      // Destroys the page while its own click handler is still running. Returning Accepted sends
      // that handler down the path that would read the form and send it, which it must not do once
      // the page is gone.
      page_.reset();
      return int(QDialog::Accepted);
    };
    // The closing tab is reached through the page itself. The cast gives both branches the common
    // type QWidget&.
    QWidget& where = site.closing ? static_cast<QWidget&>(*page_->closing()) : tab(site.tab);
    click(where, QString::fromUtf8(site.button));
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    // Shows that the form really opened. Without this a button that did nothing would pass the
    // checks after the loop.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(page_, nullptr);
  }
  // Counted over all the sites together, so one change sent by any of them fails here.
  EXPECT_EQ(changes(), 0u);
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

// Both lines along the bottom for a year without bookings; the first twelve months only.
TEST(FinanceChartTest, PlacesEachMonthOnTheScale) {
  views::finance::FinanceChart chart;
  chart.resize(600, 300);
  // At 600 by 300 the plot leaves 44 on the left and 22 at the top, and it ends at x = 580 and y =
  // 266.
  EXPECT_EQ(chart.plot_area(), QRectF(44, 22, 536, 244));
  EXPECT_GE(chart.minimumHeight(), 230);
  Json months = Json::array();
  for (int month = 0; month < 12; ++month) {
    months.push_back({{"income_cents", 0}, {"expense_cents", 0}});
  }
  chart.set_months(months);
  // The scale never drops to zero here, so placing a value by its share of the scale stays defined
  // when all amounts are zero.
  EXPECT_EQ(chart.scale_maximum(), 1);
  for (const QPointF& point : chart.line_points("income_cents")) {
    EXPECT_EQ(point.y(), chart.plot_area().bottom());
  }
  // January has no expense key. The missing amount counts as zero, so its expense point lies on
  // the bottom line.
  months[0] = {{"income_cents", 50000}};
  months[11] = {{"income_cents", 10000}, {"expense_cents", 100000}};
  // A thirteenth month: its 900000 raises the scale above the 100000 of the first twelve, but it
  // gets no point of its own.
  months.push_back({{"income_cents", 900000}});
  chart.set_months(months);
  EXPECT_EQ(chart.scale_maximum(), 900000);
  const QPolygonF income = chart.line_points("income_cents");
  ASSERT_EQ(income.size(), 12);
  // The points span the full width of the plot, with the first on its left edge and the twelfth on
  // its right: 44 + 536 = 580.
  EXPECT_EQ(income.first().x(), 44);
  EXPECT_EQ(income.last().x(), 580);
  const QPolygonF expense = chart.line_points("expense_cents");
  EXPECT_EQ(expense.first().y(), chart.plot_area().bottom());
  // Null in place of a list clears the months set before.
  chart.set_months(Json());
  EXPECT_TRUE(chart.months().empty());
}

}  // namespace
}  // namespace kd::studio::test
