/*
 * Checks the association's figures from exact decimal sums up to the exported board report.
 * report() computes the figures of a snapshot, compares them with stored ones of the same period,
 * stores a new snapshot when the data changed and shows only what the caller's capabilities allow.
 * export_board_report() turns such a report into a CSV and a JSON file and records a manifest.
 * Snapshots, goals and manifests share one document, which the tests often read or damage
 * directly, and time moves only when a test advances the fixed clock.
 */
#include "records/analytics/association_analytics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "../support_store_tests.hpp"
#include "kit/crypto.hpp"
#include "kit/csv.hpp"
#include "kit/errors.hpp"
#include "records/analytics/exact_decimal.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"
#include "support/testdata.hpp"

namespace kd::records::analytics {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using store_tests::slurp;
using Capabilities = std::set<std::string, std::less<>>;

// The wildcard makes each figure visible, so tests that are not about capabilities can look up any
// of them.
const Capabilities kAll{"*"};

kit::TimePoint at(const char* iso) { return kit::parse_iso_utc(iso).value(); }

// One snapshot that touches every rule of the figures.
Json sample_snapshot() {
  // Finance mixes text and numbers on purpose. Booked and reversed income count, 1200.10 + 34.4 =
  // 1234.5; the draft of 99 is left out and "12,50" reads as 0 because of its comma. Among the
  // members, "Active" with a capital matches no status, and the entry that is no object is passed
  // over.
  return {
      {"members",
       {{{"status", "active"}},
        {{"status", "approved"}},
        {{"status", "pending"}},
        {{"status", "Active"}},
        "kein Objekt"}},
      {"finance",
       {{{"kind", "income"}, {"status", "booked"}, {"amount", "1200.10"}},
        {{"kind", "income"}, {"status", "reversed"}, {"amount", 34.4}},
        {{"kind", "income"}, {"status", "draft"}, {"amount", 99}},
        {{"kind", "income"}, {"status", "booked"}, {"amount", "12,50"}},
        {{"kind", "expense"}, {"status", "booked"}, {"amount", "0.1"}},
        {{"kind", "expense"}, {"status", "booked"}, {"amount", 0.2}}}},
      {"social",
       {{{"status", "published"}, {"results", {{"views", 0}, {"insights", {{"views", 7}}}}}},
        {{"status", "draft"}, {"results", {{"views", "12"}, {"insights", {{"views", 1000}}}}}}}},
      {"operations",
       {{{"status", "open"}},
        {{"status", "closed"}},
        Json::object(),
        {{"status", "cancelled"}},
        {{"status", "completed"}},
        {{"status", "in_progress"}}}},
      {"impact_projects",
       {{{"status", "active"}}, {{"status", "in_progress"}}, {{"status", "done"}}}},
      {"todos", {{{"status", "done"}}, {{"status", "open"}}, Json::object()}},
      {"unread_collection", {{"anything", "ü"}}},  // read by no figure
  };
}

// A snapshot whose figures differ from the last: `n` open to-dos.
Json todos(int n) {
  // Set up as a list at once, so that n = 0 gives an empty collection and not a missing one.
  Json snapshot = {{"todos", Json::array()}};
  for (int i = 0; i < n; ++i) {
    snapshot["todos"].push_back({{"status", "open"}});
  }
  return snapshot;
}

Json metric(const Json& report, const std::string& key) {
  for (const auto& entry : report["metrics"]) {
    if (entry["key"] == key) {
      return entry;
    }
  }
  // ADD_FAILURE notes the failure and goes on, which a function with a return value needs; FAIL()
  // would return nothing.
  ADD_FAILURE() << "no metric " << key;
  return nullptr;
}

// Keeps the order of the report, so comparing the result also checks the order of the figures.
std::vector<std::string> keys(const Json& report) {
  std::vector<std::string> result;
  for (const auto& entry : report["metrics"]) {
    result.push_back(entry["key"]);
  }
  return result;
}

class AnalyticsTest : public ::testing::Test {
 protected:
  // Parses the file on disk, so a check covers what a later service object would find.
  Json stored() const { return Json::parse(slurp(service.path())); }

  test::TempDir dir;
  // The service below is built from dir and clock and follows later advances of this clock, so
  // both must be declared before it.
  kit::FixedClock clock{at("2025-03-31T08:00:00+00:00")};
  AssociationAnalyticsService service{dir.path() / "analytics", clock};
};

TEST(ExactDecimalTest, ReadsOnlyNumbersWrittenWithAPoint) {
  struct Case {
    Json value;
    const char* text;
  };
  // The text keeps the digits as written, so "12.50" and "0.000" keep their zeros, while "-0"
  // loses its sign. Anything unreadable becomes 0 without an error: commas, inner blanks, NaN, an
  // exponent as large as 999, and also true, which is not taken for 1.
  const std::vector<Case> cases = {
      {"12.50", "12.50"},
      {" -0.5 ", "-0.5"},
      {"+7", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"1e3", "1000"},
      {"1.5E-3", "0.0015"},
      {12, "12"},
      {0.1, "0.1"},
      {1e-07, "0.0000001"},
      {"12,50", "0"},
      {"1.234,56", "0"},
      {"1 000", "0"},
      {"NaN", "0"},
      {"Infinity", "0"},
      {"1e999", "0"},
      {"", "0"},
      {".", "0"},
      {"-", "0"},
      {true, "0"},
      {nullptr, "0"},
      {Json::array({1}), "0"},
      {"0.000", "0.000"},
      {"-0", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExactDecimal::of(c.value).text(), c.text) << c.value;
  }
}

TEST(ExactDecimalTest, SumsAreExact) {
  ExactDecimal sum;
  // 0.1 + 0.2 + 999999999999999999999.7 gives a whole number. The two tiny amounts cancel out but
  // widen the sum to 20 decimal places, which is why it ends in 20 zeros.
  for (const char* amount : {"0.1", "0.2", "1e-20", "-1e-20", "999999999999999999999.7"}) {
    sum += *ExactDecimal::parse(amount);
  }
  EXPECT_EQ(sum.text(), "1000000000000000000000.00000000000000000000");
  // Taking away 0.7 more than the sum crosses zero; the sign turns and the 20 decimal places stay.
  sum -= *ExactDecimal::parse("1000000000000000000000.7");
  EXPECT_EQ(sum.text(), "-0.70000000000000000000");
  EXPECT_EQ(sum.to_double(), -0.7);

  ExactDecimal tenths;
  tenths += *ExactDecimal::parse("0.1");
  tenths += *ExactDecimal::parse("0.2");
  EXPECT_EQ(tenths.to_double(), 0.3) << "0.1 + 0.2 in doubles is 0.30000000000000004";
}

TEST(AnalyticsFigures, FollowTheCatalogRules) {
  // Views come to 7 + 12 = 19: a count of 0 falls back to the insights, while "12" wins over the
  // 1000 there, and drafts count too. Three of the six operations are open, as closed, cancelled
  // and completed drop out and the one without a status stays in. A to-do without a status is open
  // as well, hence 2. The balance is 1234.5 - 0.3 = 1234.2.
  EXPECT_EQ(compute_figures(sample_snapshot()), (Json{{"members.active", 2.0},
                                                      {"members.pending", 1.0},
                                                      {"finance.income", 1234.5},
                                                      {"finance.expense", 0.3},
                                                      {"finance.balance", 1234.2},
                                                      {"social.published", 1.0},
                                                      {"social.views", 19.0},
                                                      {"operations.open", 3.0},
                                                      {"projects.active", 2.0},
                                                      {"todos.open", 2.0}}));
  // A null, a text where a list belongs and collections that are absent are all read as empty, so
  // a partial snapshot gives zeros instead of an error.
  const Json nothing = compute_figures({{"members", nullptr}, {"finance", "keine Liste"}});
  for (const auto& [key, value] : nothing.items()) {
    EXPECT_EQ(value, 0.0) << key;
  }
}

TEST_F(AnalyticsTest, FirstReportIsNewAndStoresOneSnapshot) {
  const Json report = service.report(sample_snapshot(), kAll);
  EXPECT_EQ(report["period"], "current");
  EXPECT_EQ(report["generated_at"], "2025-03-31T08:00:00+00:00");
  EXPECT_EQ(report["catalog_version"], 1);
  EXPECT_EQ(report["source_fingerprint"], snapshot_fingerprint(sample_snapshot()));
  ASSERT_EQ(report["metrics"].size(), 10u);
  for (const auto& entry : report["metrics"]) {
    EXPECT_EQ(entry["trend"], "new") << entry["key"];
    // Null and not 0: without earlier data there is no difference to state, and 0 would read as
    // "unchanged".
    EXPECT_EQ(entry["previous_value"], nullptr);
    EXPECT_EQ(entry["delta"], nullptr);
    EXPECT_EQ(entry["goal"], nullptr);
    EXPECT_EQ(entry["goal_progress"], nullptr);
  }
  const Json income = metric(report, "finance.income");
  EXPECT_EQ(income["label"], "Einnahmen");
  EXPECT_EQ(income["source"], "finance");
  EXPECT_EQ(income["formula"], "sum(amount where kind=income and status=booked)");
  EXPECT_EQ(income["required_capability"], "finance.read");
  // The drill-down is the source collection as it came in, including the draft and the unreadable
  // amount that the sum leaves out.
  EXPECT_EQ(income["drilldown"], sample_snapshot()["finance"]);
  // A null collection still gives a list here. This report runs over different data and so stores
  // a snapshot of its own, the second of the two counted below.
  EXPECT_EQ(metric(service.report({{"todos", nullptr}}, kAll), "todos.open")["drilldown"],
            Json::array());

  const Json snapshots = stored()["snapshots"];
  ASSERT_EQ(snapshots.size(), 2u);
  // The exact comparison also shows that a stored snapshot holds figures only, none of the source
  // records.
  EXPECT_EQ(snapshots[0], (Json{{"period", "current"},
                                {"generated_at", "2025-03-31T08:00:00+00:00"},
                                {"source_fingerprint", report["source_fingerprint"]},
                                {"values", compute_figures(sample_snapshot())}}));
}

TEST_F(AnalyticsTest, FingerprintCoversTheWholeSnapshotSortedWithNonAsciiKept) {
  // The hashed text has its keys sorted at each level, a blank after commas and colons, and ü
  // written as itself. A change in any of these would make unchanged data look new.
  EXPECT_EQ(snapshot_fingerprint({{"b", 1}, {"a", {{"y", "ü"}, {"x", 2.5}}}}),
            kit::sha256_hex(R"({"a": {"x": 2.5, "y": "ü"}, "b": 1})"));
  Json changed = sample_snapshot();
  // No figure reads this collection, yet the data counts as changed, because the fingerprint is
  // taken from the input and not from the results.
  changed["unread_collection"]["anything"] = "ö";
  EXPECT_NE(snapshot_fingerprint(changed), snapshot_fingerprint(sample_snapshot()));
}

TEST_F(AnalyticsTest, TheSameDataAgainWritesNothing) {
  service.report(sample_snapshot(), kAll);
  const std::string file = slurp(service.path());
  // With the time moved on, a rewritten snapshot would carry a new generated_at and the comparison
  // of the file texts would notice it.
  clock.advance(std::chrono::hours(1));
  const Json again = service.report(sample_snapshot(), kAll);
  EXPECT_EQ(slurp(service.path()), file);
  EXPECT_EQ(metric(again, "members.active")["trend"], "new")
      << "there is no different earlier data to compare with";
  // The last snapshot counts whatever its period: the same data for another period adds none.
  service.report(sample_snapshot(), kAll, "2025-Q1");
  EXPECT_EQ(slurp(service.path()), file);
}

TEST_F(AnalyticsTest, TrendsCompareWithTheLastDifferentDataOfThePeriod) {
  service.report(todos(4), kAll);
  clock.advance(std::chrono::minutes(1));
  const Json b = service.report(todos(6), kAll);
  EXPECT_EQ(metric(b, "todos.open")["previous_value"], 4.0);
  EXPECT_EQ(metric(b, "todos.open")["delta"], 2.0);
  EXPECT_EQ(metric(b, "todos.open")["trend"], "up");
  // Earlier data exists and the figure was 0 then as now, so it is "stable" with a delta of 0.0,
  // not "new".
  EXPECT_EQ(metric(b, "members.active")["trend"], "stable");
  EXPECT_EQ(metric(b, "members.active")["delta"], 0.0);

  clock.advance(std::chrono::minutes(1));
  // The data equals the first snapshot but not the last one, so it is stored again as a third. The
  // comparison is with the 6 in between: 4 - 6 = -2.
  const Json a = service.report(todos(4), kAll);
  EXPECT_EQ(metric(a, "todos.open")["previous_value"], 6.0);
  EXPECT_EQ(metric(a, "todos.open")["delta"], -2.0);
  EXPECT_EQ(metric(a, "todos.open")["trend"], "down");
  EXPECT_EQ(stored()["snapshots"].size(), 3u);

  // Reporting A once more compares with B, still the last different data.
  EXPECT_EQ(metric(service.report(todos(4), kAll), "todos.open")["previous_value"], 6.0);
  EXPECT_EQ(stored()["snapshots"].size(), 3u);
}

TEST_F(AnalyticsTest, AnotherPeriodComparesOnlyWithItsOwnSnapshots) {
  service.report(todos(1), kAll, "2024");
  service.report(todos(2), kAll, "2024");
  const Json other = service.report(todos(3), kAll, "2025");
  for (const auto& entry : other["metrics"]) {
    EXPECT_EQ(entry["trend"], "new") << entry["key"];
  }
  EXPECT_EQ(other["period"], "2025");
  // The snapshot for 2025 with its 3 lies between these two in the file and is skipped, so 5 is
  // compared with 2.
  EXPECT_EQ(metric(service.report(todos(5), kAll, "2024"), "todos.open")["previous_value"], 2.0);
}

TEST_F(AnalyticsTest, CapabilitiesChooseTheVisibleFigures) {
  struct Case {
    Capabilities capabilities;
    std::vector<std::string> keys;
  };
  // Capabilities open figures one by one: members.read shows members.active but not
  // members.pending, and workflows.read opens nothing here. An empty set gives an empty list, not
  // an error. The order is that of the catalogue, whatever the set contains.
  const std::vector<Case> cases = {
      {{"finance.read"}, {"finance.income", "finance.expense", "finance.balance"}},
      {{"members.read", "todos.read", "workflows.read"}, {"members.active", "todos.open"}},
      {{}, {}},
      {{"*"},
       {"members.active", "members.pending", "finance.income", "finance.expense", "finance.balance",
        "social.published", "social.views", "operations.open", "projects.active", "todos.open"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys(service.report(sample_snapshot(), c.capabilities)), c.keys);
  }
  // Stored snapshots hold all ten values whatever the caller may see.
  service.report(todos(9), Capabilities{"finance.read"});
  EXPECT_EQ(stored()["snapshots"].back()["values"].size(), 10u);
}

TEST_F(AnalyticsTest, GoalsGiveProgress) {
  const Json goal = service.save_goal("social.views", 200, "2025-12-31", "vorstand");
  EXPECT_EQ(goal, (Json{{"key", "social.views"},
                        {"value", 200.0},
                        {"due_date", "2025-12-31"},
                        {"updated_by", "vorstand"},
                        {"updated_at", "2025-03-31T08:00:00+00:00"}}));
  // Numeric text is accepted as a goal too, and a goal of 0 can be saved although no progress can
  // be computed from it.
  service.save_goal("todos.open", "0", "", "vorstand");
  // The due date is kept as free text and is not checked for being a date.
  service.save_goal("finance.income", 1000, "irgendwann", "vorstand");

  const Json fifty = {{"social", {{{"results", {{"views", "50"}}}}}},
                      {"finance", sample_snapshot()["finance"]}};
  const Json report = service.report(fifty, kAll);
  // 50 of 200 is 25 percent. The entry has no status, which does not matter for views.
  EXPECT_EQ(metric(report, "social.views")["goal_progress"], 25.0);
  EXPECT_EQ(metric(report, "social.views")["goal"], goal);
  // 1234.5 of 1000 gives 123.45: progress is not cut off at 100.
  EXPECT_EQ(metric(report, "finance.income")["goal_progress"], 123.45);
  EXPECT_EQ(metric(report, "todos.open")["goal"]["value"], 0.0);
  // Dividing by a goal of 0 has no result, so progress is null, the same as for a figure without a
  // goal.
  EXPECT_EQ(metric(report, "todos.open")["goal_progress"], nullptr) << "a goal of 0";
  EXPECT_EQ(metric(report, "members.active")["goal_progress"], nullptr);

  // Goals are stricter than amounts: text that is no number, null and "inf" are refused here,
  // where a finance amount would quietly become 0.
  store_tests::expect_refusals(
      {{"Unbekannte Kennzahl.", [&] { service.save_goal("members.total", 5, "", "a"); }},
       {"Der Zielwert ist keine gültige Zahl.",
        [&] { service.save_goal("todos.open", "viel", "", "a"); }},
       {"Der Zielwert ist keine gültige Zahl.",
        [&] { service.save_goal("todos.open", nullptr, "", "a"); }},
       {"Der Zielwert ist keine gültige Zahl.",
        [&] { service.save_goal("todos.open", "inf", "", "a"); }}},
      {});
  // The refused calls changed nothing; the three goals saved above are still the only ones.
  EXPECT_EQ(stored()["goals"].size(), 3u);
}

TEST_F(AnalyticsTest, KeepsTheLast120Snapshots) {
  // 119 earlier reports over ever-changing data, then two more.
  Json document = AssociationAnalyticsService::empty();
  // Writes the fingerprints f0 to f118 straight into the document, which avoids 119 reports and
  // makes the oldest entries easy to recognise.
  for (int i = 0; i < 119; ++i) {
    document["snapshots"].push_back({{"period", "current"},
                                     {"generated_at", "2025-01-01T00:00:00+00:00"},
                                     {"source_fingerprint", "f" + std::to_string(i)},
                                     {"values", compute_figures(todos(i))}});
  }
  // The service creates its folder with its first write, which has not happened yet.
  fs::create_directories(service.root());
  kit::atomic_write(service.path(), document.dump());
  // 119 + 1 = 120 reaches the limit without losing anything. This snapshot has another period, so
  // the limit holds for the whole list and not for each period.
  service.report(todos(119), kAll, "2025");
  EXPECT_EQ(stored()["snapshots"].size(), 120u);
  // The 121st snapshot pushes out f0, which makes f1 the first one.
  service.report(todos(120), kAll);

  const Json snapshots = stored()["snapshots"];
  ASSERT_EQ(snapshots.size(), 120u);
  EXPECT_EQ(snapshots.front()["source_fingerprint"], "f1") << "the oldest is gone";
  EXPECT_EQ(snapshots.back()["values"]["todos.open"], 120.0);
  EXPECT_EQ(snapshots.back()["period"], "current");
}

TEST_F(AnalyticsTest, BoardReportExportMatchesTheGoldenFile) {
  // Goals must be saved before the report is made, because the export writes the report it is
  // given and that already contains them.
  service.save_goal("members.active", 8, "", "vorstand");
  service.save_goal("finance.income", 1000, "", "vorstand");
  const Json report = service.report(sample_snapshot(), kAll);
  // Moves the export to 08:05, so its time can be told apart from the 08:00 at which the report
  // was generated.
  clock.advance(std::chrono::minutes(5));
  const Json manifest = service.export_board_report(report, "kassenwart");

  const std::string id = manifest["id"];
  // The id differs from run to run, so it is checked by length and then used to build the expected
  // paths; the CSV text does not contain it and can be compared with a fixed file.
  EXPECT_EQ(id.size(), 32u);
  const fs::path exports = service.root() / "exports";
  EXPECT_EQ(manifest, (Json{{"id", id},
                            {"created_by", "kassenwart"},
                            {"created_at", "2025-03-31T08:05:00+00:00"},
                            {"source_fingerprint", report["source_fingerprint"]},
                            {"csv", (exports / ("vorstandsbericht-" + id + ".csv")).string()},
                            {"json", (exports / ("vorstandsbericht-" + id + ".json")).string()}}));
  EXPECT_EQ(slurp(manifest["csv"].get<std::string>()),
            slurp(test::testdata_file("board-report.csv")));
  const std::string json = slurp(manifest["json"].get<std::string>());
  // The JSON file is the report itself, indented by two, without any member added by the export.
  EXPECT_EQ(json, kit::dump_pretty(report, 2, true));
  for (const char* key : {"csv", "json"}) {
    struct stat info {};
    ASSERT_EQ(::stat(manifest[key].get<std::string>().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the drill-down holds member records";
  }
  EXPECT_EQ(stored()["reports"][id], manifest);
  EXPECT_FALSE(fs::exists(service.root() / "analytics.tmp"));

  clock.advance(std::chrono::minutes(5));
  const Json later = service.export_board_report(report, "vorstand");
  const Json listed = service.list_reports();
  ASSERT_EQ(listed.size(), 2u);
  // The newest export comes first, although it was added last.
  EXPECT_EQ(listed[0], later);
  EXPECT_EQ(listed[1], manifest);
}

// Texts of the report that a spreadsheet would run come out with a leading apostrophe; the
// numbers stay numbers.
TEST_F(AnalyticsTest, BoardReportTextsASpreadsheetWouldRunAreWrittenInert) {
  // Built by hand with only what the export requires: a fingerprint, and for each figure a label,
  // value, source and formula. The goal is optional, and the second row goes without one.
  const Json report = {
      {"source_fingerprint", "f1"},
      {"metrics",
       {{{"label", "=HYPERLINK(\"http://x.example\")"},
         {"value", -5},
         {"source", "@x"},
         {"formula", "+cmd|' /C calc'!A0"},
         {"goal", {{"value", -3}}}},
        {{"label", "Spenden"}, {"value", "=1+1"}, {"source", "-Kasse"}, {"formula", "Summe"}}}}};
  const Json manifest = service.export_board_report(report, "kassenwart");
  // Byte order marks are removed first, otherwise they would stick to the first cell of the
  // header.
  const std::vector<kit::CsvRow> rows =
      kit::read_csv(kit::without_byte_order_marks(slurp(manifest["csv"].get<std::string>())));
  ASSERT_EQ(rows.size(), 3u);
  // The numbers -5 and -3 begin with a minus like a formula might, but as numbers they are written
  // plainly. It is the type that decides: the text "=1+1" in the value column of the next row gets
  // its apostrophe.
  EXPECT_EQ(rows[1], (kit::CsvRow{"'=HYPERLINK(\"http://x.example\")", "-5.0", "'@x",
                                  "'+cmd|' /C calc'!A0", "-3.0"}));
  EXPECT_EQ(rows[2], (kit::CsvRow{"Spenden", "'=1+1", "'-Kasse", "Summe", ""}));
}

TEST_F(AnalyticsTest, AnIncompleteReportIsRefusedBeforeAnyFileIsWritten) {
  const Json report = service.report(sample_snapshot(), kAll);
  // Kept for the comparison at the end, which shows that no refused export left a manifest in the
  // document.
  const std::string file = slurp(service.path());
  std::vector<store_tests::Refusal> cases;
  for (const char* key : {"source_fingerprint", "metrics"}) {
    // A fresh copy for each case, which the lambda captures by value, as it runs only after the
    // loop has ended.
    Json incomplete = report;
    incomplete.erase(key);
    cases.push_back({"Der Bericht ist unvollständig.",
                     [this, incomplete] { service.export_board_report(incomplete, "a"); }});
  }
  for (const char* key : {"label", "value", "source", "formula"}) {
    Json incomplete = report;
    // Position 3 is finance.expense, in the middle of the list, so checking only the first figure
    // would not be enough.
    incomplete["metrics"][3].erase(key);
    cases.push_back({"Der Bericht ist unvollständig.",
                     [this, incomplete] { service.export_board_report(incomplete, "a"); }});
  }
  store_tests::expect_refusals(cases, {service.root() / "exports"});
  EXPECT_EQ(slurp(service.path()), file);
}

TEST_F(AnalyticsTest, ACollectionThatIsNoObjectIsDamageAndTheFileStays) {
  for (const char* collection : {"goals", "reports"}) {
    SCOPED_TRACE(collection);
    Json damaged = AssociationAnalyticsService::empty();
    // The list is valid JSON and even holds a plausible goal, so the file parses and only the
    // check of the collection's type can catch it.
    damaged[collection] = Json::array({{{"key", "todos.open"}}});
    // Tried with an operation that writes and one that only reads: saving over the damage would
    // lose whatever could still be rescued from the file.
    store_tests::expect_damage_refused(
        service.path(), damaged.dump(), "Die Vereinsanalyse-Datei ist beschädigt.",
        {[&] { service.save_goal("todos.open", 3, "", "a"); }, [&] { service.list_reports(); }});
  }
}

TEST_F(AnalyticsTest, SnapshotsThatAreNoListAreDamageAndTheFileStays) {
  Json damaged = AssociationAnalyticsService::empty();
  // The reverse mistake: an object with the key "0" looks much like a list with one entry but has
  // no order to rely on.
  damaged["snapshots"] = {{"0", {{"source_fingerprint", "f1"}}}};
  store_tests::expect_damage_refused(
      service.path(), damaged.dump(), "Die Vereinsanalyse-Datei ist beschädigt.",
      {[&] { service.report(sample_snapshot(), kAll); }, [&] { service.list_reports(); }});
}

TEST_F(AnalyticsTest, TheDocumentFile) {
  EXPECT_EQ(service.list_reports(), Json::array());
  // Listing on an unused service gives an empty list and creates neither folder nor file.
  EXPECT_FALSE(fs::exists(service.root()));

  test::FaultyFileSystem file_system;
  AssociationAnalyticsService watched(service.root(), clock, file_system);
  bool temp_seen = false;
  // The temporary file exists only between writing and renaming, so the moment just before the
  // rename is where it can be observed.
  file_system.before(test::FsOp::Rename,
                     [&] { temp_seen = kd::test::has_temp_sibling(service.root(), "analytics"); });
  watched.save_goal("todos.open", 3, "", "a");
  EXPECT_TRUE(temp_seen) << "the temp replaces the extension";

  Json document = stored();
  // A member the service does not know must survive its next write, and a missing collection is
  // filled in as empty instead of being treated as damage.
  document["eigenes"] = "bleibt";
  document.erase("reports");
  kit::atomic_write(service.path(), document.dump());
  service.save_goal("todos.open", 4, "", "a");
  EXPECT_EQ(stored()["eigenes"], "bleibt");
  EXPECT_EQ(stored()["reports"], Json::object());

  // Valid JSON with the wrong outermost type is reported as a ValueError, whereas text that does
  // not parse lets the parser's own exception through.
  kit::atomic_write(service.path(), "[]");
  EXPECT_THROW(service.list_reports(), kit::ValueError);
  kit::atomic_write(service.path(), "{");
  EXPECT_THROW(service.report(todos(1), kAll), nlohmann::json::parse_error);
  // The file still holds the broken "{", so a ValueError instead of a parse error shows that the
  // snapshot argument is checked before the file is read.
  EXPECT_THROW(service.report(Json::array(), kAll), kit::ValueError);
}

}  // namespace
}  // namespace kd::records::analytics
