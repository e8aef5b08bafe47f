/*
 * Scripts a small made-up finance year on the test server and opens the finance page against it.
 * The FinanceYear builders return JSON bodies, serve_year() binds them to GET routes, and
 * open_page() signs in, opens the page and waits for its calls. Routes have to be scripted before
 * the page opens, because opening it starts the loads. changes() later reads the recorded requests
 * and leaves those loads out, so a test sees what else was sent. FinanceFormsTest adds answers for
 * POST requests and keeps one open page for the length of a test.
 */
#include "finance_fixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../association_answers.hpp"
#include "studio/views/finance/fundraising_panel.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "studio/views/finance/money_tabs.hpp"

namespace kd::studio::test {

using kit::Json;

// Monthly amounts are whole cents, totals are decimal strings: the nine filled months of income
// add up to 4747790 cents, the "47477.90" below. The balance is income less expense, 47477.90 -
// 33134.90 = 14343.00. Only "year" and the journal count follow the argument, which must start
// with a number because std::stoi throws otherwise.
Json FinanceYear::dashboard(const std::string& year) {
  Json months = Json::array();
  // Both arrays need twelve values, since the loop below reads index 0 to 11. October to December
  // are zero, so a chart also gets months without amounts.
  const int income[] = {412050, 388000, 501990, 468000, 619500, 575000,
                        688250, 640000, 455000, 0,      0,      0};
  const int expense[] = {309500, 291000, 352500, 401000, 379990, 421000,
                         452000, 409500, 298000, 0,      0,      0};
  // The index counts from 0 and the month from 1: index 2 becomes month 3 with 501990 cents of
  // income.
  for (int month = 0; month < 12; ++month) {
    months.push_back(
        {{"month", month + 1}, {"income_cents", income[month]}, {"expense_cents", expense[month]}});
  }
  return Json{{"year", year},
              {"income", "47477.90"},
              {"expense", "33134.90"},
              {"balance", "14343.00"},
              {"donations_month", "2480.50"},
              {"open_fees", "360.00"},
              {"months", months},
              // The year shows in the count of chained entries (214 for 2026).
              {"journal", {{"valid", true}, {"entries", 188 + std::stoi(year) % 100}}},
              {"tax_areas", Json::array({{{"label", "Ideeller Bereich"},
                                          {"income", "31200.00"},
                                          {"expense", "18450.40"},
                                          {"income_cents", 3120000},
                                          {"expense_cents", 1845040}},
                                         {{"label", "Zweckbetrieb"},
                                          {"income", "9800.00"},
                                          {"expense", "7325.50"},
                                          {"income_cents", 980000},
                                          {"expense_cents", 732550}}})}};
}

// Optional parts vary between the entries: "cash", "c-spenden" and "c-tierarzt" have no "active"
// field, "old" and "c-alt" carry false, and "paypal" has an empty name. A reader of this answer
// meets a missing flag as well as a false one, so evening the entries out would drop those cases.
Json FinanceYear::configuration() {
  return Json{
      {"accounts", Json::array({{{"id", "bank"}, {"name", "Girokonto Sparkasse"}, {"active", true}},
                                {{"id", "cash"}, {"name", "Barkasse"}},
                                {{"id", "old"}, {"name", "Altes Konto"}, {"active", false}},
                                {{"id", "paypal"}, {"name", ""}, {"active", true}}})},
      {"categories",
       Json::array(
           {{{"id", "c-spenden"}, {"code", "4000"}, {"name", "Spenden"}, {"kind", "income"}},
            {{"id", "c-beitraege"},
             {"code", "4100"},
             {"name", "Mitgliedsbeiträge"},
             {"kind", "income"},
             {"active", true}},
            {{"id", "c-alt"},
             {"code", "4900"},
             {"name", "Alt"},
             {"kind", "income"},
             {"active", false}},
            {{"id", "c-tierarzt"},
             {"code", "6100"},
             {"name", "Tierarztkosten"},
             {"kind", "expense"}}})}};
}

// The year goes into numbers and dates alike: "2025" gives "B-2025-0003" of "2025-09-12". The rows
// run from newest to oldest, one each of draft, booked and reversed. Reconciliation comes in three
// shapes: absent in t-1, with a statement date in t-2, an empty object in t-3. t-3 also lacks the
// counterparty and the attachment count.
Json FinanceYear::transactions(const std::string& year) {
  return Json{
      {"transactions", Json::array({{{"id", "t-1"},
                                     {"document_number", "B-" + year + "-0003"},
                                     {"date", year + "-09-12"},
                                     {"kind", "expense"},
                                     {"description", "Tierarztrechnung Luna"},
                                     {"counterparty", "Tierklinik am Park"},
                                     {"amount", "245.80"},
                                     {"attachment_count", 0},
                                     {"status", "draft"}},
                                    {{"id", "t-2"},
                                     {"document_number", "B-" + year + "-0002"},
                                     {"date", year + "-09-03"},
                                     {"kind", "income"},
                                     {"description", "Spende Sommerfest"},
                                     {"counterparty", "Familie Berger"},
                                     {"amount", "1250.00"},
                                     {"attachment_count", 2},
                                     {"reconciliation", {{"statement_date", year + "-09-05"}}},
                                     {"status", "booked"}},
                                    {{"id", "t-3"},
                                     {"document_number", "B-" + year + "-0001"},
                                     {"date", year + "-08-28"},
                                     {"kind", "expense"},
                                     {"description", "Futterlieferung"},
                                     {"amount", "389.99"},
                                     {"reconciliation", Json::object()},
                                     {"status", "reversed"}}})}};
}

// One amount is a string and the other a plain number, so the page has to read both forms. d-2 has
// no "receipt_id", which makes it the donation without a receipt. The dates stay in 2026 whatever
// year a request asks for.
Json FinanceYear::donations() {
  return Json{{"donations", Json::array({{{"id", "d-1"},
                                          {"number", "S-2026-014"},
                                          {"date", "2026-09-03"},
                                          {"donor", "Familie Berger"},
                                          {"amount", "1250.00"},
                                          {"purpose", "Sommerfest"},
                                          {"receipt_id", "r-9"}},
                                         {{"id", "d-2"},
                                          {"number", "S-2026-015"},
                                          {"date", "2026-09-10"},
                                          {"donor", "Jana Kraus"},
                                          {"amount", 50},
                                          {"purpose", "Katzenhaus"}}})}};
}

// Both records share the due date and the period and differ in status, one open and one paid, so a
// test can compare the two cases.
Json FinanceYear::fees() {
  return Json{{"membership_fees", Json::array({{{"id", "f-1"},
                                                {"number", "M-2026-031"},
                                                {"member_name", "Petra Hansen"},
                                                {"due_date", "2026-03-31"},
                                                {"period", "2026"},
                                                {"amount", "60.00"},
                                                {"status", "open"}},
                                               {{"id", "f-2"},
                                                {"number", "M-2026-032"},
                                                {"member_name", "Jonas Weber"},
                                                {"due_date", "2026-03-31"},
                                                {"period", "2026"},
                                                {"amount", "30.00"},
                                                {"status", "paid"}}})}};
}

// Only "period" follows the argument. The amounts are those of March in dashboard(): 501990 -
// 352500 = 149490 cents, the balance of 1494.90. Asking for another month returns the same
// figures, so a test has to look at "period" to know whose answer it got.
Json FinanceYear::period_preview(const std::string& period) {
  return Json{{"period", period},
              {"locked", false},
              {"transaction_count", 42},
              {"income", "5019.90"},
              {"expense", "3525.00"},
              {"balance", "1494.90"},
              {"blockers", Json::array({"2 Buchungen sind noch Entwürfe."})},
              {"warnings", Json::array({"1 Buchung ohne Beleg.", "Bankabgleich offen."})}};
}

// One issue of each severity. Both messages also occur in period_preview(), so their text alone
// does not tell a test which of the two answers is shown.
Json FinanceYear::audit() {
  return Json{{"issues", Json::array({{{"severity", "blocker"},
                                       {"code", "transactions.draft"},
                                       {"message", "2 Buchungen sind noch Entwürfe."}},
                                      {{"severity", "warning"},
                                       {"code", "bank.unreconciled"},
                                       {"message", "Bankabgleich offen."}}})}};
}

// The records refer to each other, so change them together. d-1 and d-2 make up the total of donor
// dn-1, 1250.00 + 50.00 = 1300.00, and d-1 points to receipt r-9. Project p-1 has 1250.00 +
// 10000.00 - 4200.50 = 7049.50 available. Gaps are part of the data: p-2 has no totals, r-10 an
// empty number, r-11 none, and grant g-1 names project p-9, which is not in the project list.
Json FinanceYear::workspace() {
  return Json{
      {"dashboard",
       {{"donor_count", 3},
        {"donation_total", "1300.00"},
        {"active_projects", 1},
        {"open_grants", 2}}},
      {"donors",
       Json::array(
           {{{"id", "dn-1"},
             {"name", "Familie Berger"},
             {"email", "berger@example.org"},
             {"phone", "040 1234"},
             {"anonymous", false},
             {"recurring", true},
             {"donation_count", 2},
             {"donation_total", "1300.00"}},
            {{"id", "dn-2"}, {"name", "Jana Kraus"}, {"anonymous", true}, {"donation_count", 0}}})},
      {"donations", Json::array({{{"id", "d-1"},
                                  {"number", "S-2026-014"},
                                  {"date", "2026-09-03"},
                                  {"donor", "Familie Berger"},
                                  {"amount", "1250.00"},
                                  {"restriction", "Katzenhaus"},
                                  {"project_title", "Neues Katzenhaus"},
                                  {"receipt_id", "r-9"}},
                                 {{"id", "d-2"},
                                  {"number", "S-2026-015"},
                                  {"date", "2026-09-10"},
                                  {"donor", "Familie Berger"},
                                  {"amount", "50.00"}}})},
      {"projects", Json::array({{{"id", "p-1"},
                                 {"title", "Neues Katzenhaus"},
                                 {"status", "active"},
                                 {"planned_budget", "25000.00"},
                                 {"donation_total", "1250.00"},
                                 {"grant_total", "10000.00"},
                                 {"used_total", "4200.50"},
                                 {"available", "7049.50"}},
                                {{"id", "p-2"},
                                 {"title", "Futterspende Winter"},
                                 {"status", "on_hold"},
                                 {"planned_budget", "800.00"}}})},
      {"receipts", Json::array({{{"id", "r-9"},
                                 {"number", "ZB-2026-0007"},
                                 {"status", "issued"},
                                 {"revision", 1},
                                 {"donor", "Familie Berger"},
                                 {"donation_date", "2026-09-03"},
                                 {"amount", "1250.00"},
                                 {"issued_at", "2026-09-20T14:07:33.512+00:00"}},
                                {{"id", "r-10"},
                                 {"number", ""},
                                 {"status", "corrected"},
                                 {"revision", 2},
                                 {"donor", "Familie Berger"}},
                                {{"id", "r-11"}, {"status", "archived"}, {"revision", 1}}})},
      {"grants", Json::array({{{"id", "g-1"},
                               {"title", "Kastrationsprogramm"},
                               {"funder", "Stiftung Tierhilfe"},
                               {"reference", "TH-2026-17"},
                               {"status", "waiting"},
                               {"project_id", "p-9"},
                               {"project_title", "Altes Projekt"},
                               {"amount_requested", "12000.00"},
                               {"amount_approved", "10000.00"},
                               {"next_deadline", "2026-11-30"},
                               {"evidence_open", 0}}})}};
}

// Callers use the status as the sign of a match: 200 means the path was a month's closing check,
// 404 that it was something else. Being static, it can be handed to the server as a plain function
// and called from lambdas that hold no fixture.
FakeResponse FinanceTest::period_or_missing(const kd::test::RecordedRequest& request) {
  static const std::string prefix = "/v1/finance/periods/";
  static const std::string suffix = "/preview";
  // The size check keeps the subtraction below from wrapping around. "/v1/finance/periods/preview"
  // passes both other tests because prefix and suffix share its last slash, but its 27 characters
  // are fewer than 20 + 8. An empty month, with exactly 28 characters, is turned away too.
  if (request.method == "GET" && request.path.starts_with(prefix) &&
      request.path.ends_with(suffix) && request.path.size() > prefix.size() + suffix.size()) {
    // What lies between prefix and suffix is the month: "/v1/finance/periods/2026-03/preview" has
    // 35 characters, so 35 - 20 - 8 = 7 are taken from position 20, "2026-03".
    return FakeResponse::json(
        200, FinanceYear::period_preview(request.path.substr(
                 prefix.size(), request.path.size() - prefix.size() - suffix.size())));
  }
  return FakeResponse::json(404, {{"detail", "Nicht gefunden."}});
}

// Dashboard and transactions are built for each request because they depend on the year asked for.
// The other answers are fixed and built once, here.
void FinanceTest::serve_year() {
  // A request without a year gets 2026, the same as the builders' default. The handlers capture
  // this lambda by value, since they run after serve_year() has returned.
  const auto year_of = [](const kd::test::RecordedRequest& request) {
    return request.param("year").value_or("2026");
  };
  server_.on("GET", "/v1/finance/dashboard", [year_of](const kd::test::RecordedRequest& request) {
    return FakeResponse::json(200, FinanceYear::dashboard(year_of(request)));
  });
  server_.on("GET", "/v1/finance/configuration",
             FakeResponse::json(200, FinanceYear::configuration()));
  server_.on("GET", "/v1/finance/transactions",
             [year_of](const kd::test::RecordedRequest& request) {
               return FakeResponse::json(200, FinanceYear::transactions(year_of(request)));
             });
  server_.on("GET", "/v1/finance/donations", FakeResponse::json(200, FinanceYear::donations()));
  server_.on("GET", "/v1/finance/membership-fees", FakeResponse::json(200, FinanceYear::fees()));
  server_.on("GET", "/v1/finance/audit", FakeResponse::json(200, FinanceYear::audit()));
  server_.on("GET", "/v1/finance/fundraising/workspace",
             FakeResponse::json(200, FinanceYear::workspace()));
  // The month is part of the path, so no fixed route can match the closing checks; the fallback
  // takes them apart instead.
  server_.fallback(&FinanceTest::period_or_missing);
}

// serve_year() comes first because it sets a fallback of its own, which answers unknown paths with
// 404; the one set at the end is meant to take its place.
void FinanceTest::serve_whole_window() {
  serve_year();
  script_association(server_);
  script_admin_pages(server_);
  script_server_pages(server_);
  script_workflow_centre(server_);
  script_casework(server_);
  // A closing check keeps its real answer. The 404 for any other path becomes a 200, so pages
  // outside finance do not run into errors.
  server_.fallback([](const kd::test::RecordedRequest& request) {
    FakeResponse closing = period_or_missing(request);
    return closing.status == 200 ? closing : FakeResponse::json(200);
  });
}

// The routes must already be scripted, and the sign-in comes before the page is built. The caller
// owns the page and has to destroy it before the test's own teardown.
std::unique_ptr<views::finance::FinanceDashboard> FinanceTest::open_page(
    const std::vector<std::string>& roles) {
  sign_in_server({"finance.read", "finance.manage"}, roles);
  auto page = std::make_unique<views::finance::FinanceDashboard>();
  page->on_open();
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. The
  // page is therefore returned even when its calls did not end in time.
  EXPECT_TRUE(settle(page->tasks()));
  return page;
}

// A request is left out only if it is a GET and its path is a known load: GET
// /v1/finance/donations does not count, POST to the same path does, and so does a GET to a path
// not listed here. A new load of the page has to be added to this list, or tests will see it as a
// change.
std::size_t FinanceTest::changes() const {
  static const std::set<std::string> loads = {"/v1/finance/dashboard",
                                              "/v1/finance/configuration",
                                              "/v1/finance/transactions",
                                              "/v1/finance/donations",
                                              "/v1/finance/membership-fees",
                                              "/v1/finance/audit",
                                              "/v1/finance/fundraising/workspace"};
  std::size_t count = 0;
  for (const kd::test::RecordedRequest& request : server_.requests()) {
    // Closing checks carry the month in their path, so they are matched by both ends instead of by
    // the set.
    const bool closing_check =
        request.path.starts_with("/v1/finance/periods/") && request.path.ends_with("/preview");
    if (request.method != "GET" || !(loads.contains(request.path) || closing_check)) ++count;
  }
  return count;
}

// Searches all levels below root and returns the first match. The text must be equal in full,
// including any "&" that marks a shortcut key.
QAbstractButton* FinanceTest::button(QWidget& root, const QString& text) {
  for (QAbstractButton* candidate : root.findChildren<QAbstractButton*>()) {
    if (candidate->text() == text) return candidate;
  }
  // This failure does not stop the test, so callers have to cope with the null pointer.
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// A missing button has already been reported by button(), so nothing more happens here. Qt ignores
// click() on a disabled button without any report, so a test should check the effect.
void FinanceTest::click(QWidget& root, const QString& text) {
  if (QAbstractButton* found = button(root, text)) found->click();
}

// Everything is scripted before open_page(), so neither the first loads nor a form sent later
// meets an unanswered route.
void FinanceFormsTest::SetUp() {
  FinanceTest::SetUp();
  serve_year();
  // Three of these paths also have a GET answer from serve_year(); the method keeps the two apart.
  // The route for uses is fixed to p-1, so a test has to book uses on that project of workspace().
  for (const char* path :
       {"/v1/finance/transactions", "/v1/finance/donations", "/v1/finance/membership-fees",
        "/v1/finance/projects", "/v1/finance/projects/p-1/uses", "/v1/finance/grants"}) {
    server_.on("POST", path, FakeResponse::json(200));
  }
  page_ = open_page();
  // open_page() waits only for the page's own tasks; this also waits for those of the fundraising
  // panel.
  settle_all();
}

// The page goes first. Left to the fixture's destructor, it would outlive what the base class
// takes down.
void FinanceFormsTest::TearDown() {
  page_.reset();
  FinanceTest::TearDown();
}

// A failed ASSERT leaves only this function: the panel is then not waited for, but the calling
// test goes on.
void FinanceFormsTest::settle_all() {
  ASSERT_TRUE(settle(page_->tasks()));
  ASSERT_TRUE(settle(page_->fundraising()->tasks()));
}

// Usable only between SetUp() and TearDown(), while page_ is set.
QWidget& FinanceFormsTest::tab(Tab which) const {
  // There is no default, so a compiler that checks enum switches can report a new Tab value.
  // Fundraising leaves the switch for the return below, which gives every path a result.
  switch (which) {
    case Tab::Journal:
      return *page_->journal();
    case Tab::Donations:
      return *page_->donations();
    case Tab::Fees:
      return *page_->fees();
    case Tab::Fundraising:
      break;
  }
  return *page_->fundraising();
}

}  // namespace kd::studio::test
