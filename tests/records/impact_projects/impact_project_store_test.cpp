/*
 * Exercises the project store through a real JSON file in a temporary home, with a clock that
 * moves only when a test advances it. Most tests save projects and metrics through the store, then
 * compare both the returned record and the file read back from disk. Some write the document by
 * hand first, to reach states the store itself would refuse or never produce. Reports are built
 * from stored projects and turned into CSV by a static function, which is also tested on hand-made
 * JSON. Refusals are compared by their exact German text.
 */
#include "records/impact_projects/impact_project_store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support_store_tests.hpp"
#include "kit/clock.hpp"
#include "kit/csv.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/temp_home.hpp"
#include "support/testdata.hpp"

namespace kd::records::impact_projects {
namespace {

using kit::Json;

const RoleKeys kBoard{"board"};

// Turns a call into its refusal text so that one comparison covers both outcomes. Only the two
// expected exception types are caught; anything else, such as a JSON parse error, escapes and
// fails the test instead of passing for a refusal.
template <typename Call>
std::string refusal(Call&& call) {
  try {
    call();
  } catch (const kit::ValueError& e) {
    return e.what();
  } catch (const ImpactProjectAccessError& e) {
    return e.what();
  }
  return "accepted";
}

// Holds just the three required texts, so a test that changes one key sees the effect of that key
// alone; everything else takes the store's defaults.
Json project_values(const std::string& title = "Igelstation Nord") {
  return {{"title", title}, {"goal", "Igel überwintern sicher"}, {"responsible", "Mia Sommer"}};
}

// All six required texts and nothing more. Without a "verified" key the metric is stored as
// unverified.
Json metric_values(const std::string& name = "Aufgenommene Igel") {
  return {{"name", name},        {"value", "42"},
          {"unit", "Tiere"},     {"source", "Aufnahmebuch"},
          {"period", "2024/25"}, {"responsible", "Mia Sommer"}};
}

// Collects one text per record in the order given, which lets a test check sorting by comparing a
// plain list. Each value must be a string, because the conversion from JSON throws on other types.
std::vector<std::string> field(const Json& records, const char* key) {
  std::vector<std::string> result;
  for (const Json& record : records) {
    result.push_back(record[key]);
  }
  return result;
}

// Gives each test its own store over a file that does not exist yet; the first successful save
// creates it. The store is held in an optional because its path is known only after the base class
// has set up the temporary home.
class ImpactTest : public kd::test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    path_ = control_data() / "impact" / "impact_projects.json";
    // The store works with the fixture's clock, so clock_.advance() later in a test shows up in
    // the timestamps it writes.
    store_.emplace(path_, clock_);
  }

  ImpactProjectStore& store() { return *store_; }

  // Saves as a board member under the actor "Vorstand" and returns the id. Tests that check
  // created_by after create() rely on that name.
  std::string create(const Json& values = project_values()) {
    return store().save_project(values, kBoard, "Vorstand")["id"];
  }

  // A missing file reads as an empty text, which suits before-and-after comparisons. document()
  // would throw on it, since an empty text is not valid JSON, so call that only once something has
  // been saved or written.
  std::string file_text() const { return kit::read_text_file(path_).value_or(""); }
  Json document() const { return Json::parse(file_text()); }
  // Goes past the store and its checks. The folder must be created here because a test may write
  // before the store has ever saved.
  void write_document(const Json& document) {
    std::filesystem::create_directories(path_.parent_path());
    kit::atomic_write(path_, kit::dump_pretty(document, 2, true));
  }

  // The expected timestamps in the tests repeat this literal, so changing it means changing them
  // too. Two records made without an advance in between carry the same time.
  kit::FixedClock clock_{*kit::parse_iso_utc("2025-03-31T08:15:02.250000+00:00")};
  std::filesystem::path path_;
  std::optional<ImpactProjectStore> store_;
};

// ---- Roles ----

const std::string kOk;
// Two separate texts: kR refuses reading the workspace, kC refuses any change, including the
// creation of a report.
const std::string kR = "Projekt- und Wirkungsdaten sind nicht freigegeben.";
const std::string kC = "Projekt- und Wirkungsdaten dürfen nicht verändert werden.";

// The order here is binding: the calls in the test and the outcomes in each table row are matched
// to these names by position.
constexpr std::array<const char*, 4> kOperations = {"workspace", "save_project", "add_metric",
                                                    "create_report"};

struct RoleRow {
  const char* name;
  RoleKeys roles;
  std::array<std::string, kOperations.size()> outcome;
};

// Found by GoogleTest through argument-dependent lookup, so a failing row is printed by its name
// and not as raw bytes.
void PrintTo(const RoleRow& row, std::ostream* os) { *os << row.name; }

class RoleTable : public ImpactTest, public ::testing::WithParamInterface<RoleRow> {};

TEST_P(RoleTable, EachOperationIsAllowedOrRefusedWithItsText) {
  const RoleRow& row = GetParam();
  // Created with the board role and not with the row's roles, so that the operations meet an
  // existing project and a refusal can only come from the role.
  const std::string id = create();
  const std::array<std::function<void()>, kOperations.size()> calls = {{
      [&] { store().workspace(row.roles); },
      [&] { store().save_project(project_values(), row.roles, "x", id); },
      [&] { store().add_metric(id, metric_values(), row.roles, "x"); },
      [&] { store().create_report(id, row.roles, "x"); },
  }};
  store_tests::expect_role_row<ImpactProjectAccessError>(kOperations, calls, row.outcome, path_);
}

// Three groups show up: roles that may do everything, roles that may only read, and those refused
// everywhere. " Board " and "TREASURER" show that blanks and letter case do not matter, and a list
// of blank keys counts the same as no role at all.
INSTANTIATE_TEST_SUITE_P(
    Roles, RoleTable,
    ::testing::Values(RoleRow{"admin", {"admin"}, {kOk, kOk, kOk, kOk}},
                      RoleRow{"board_with_blanks", {" Board "}, {kOk, kOk, kOk, kOk}},
                      RoleRow{"moderator", {"moderator"}, {kOk, kOk, kOk, kOk}},
                      RoleRow{"secretary", {"secretary"}, {kOk, kOk, kOk, kOk}},
                      RoleRow{"treasurer", {"TREASURER"}, {kOk, kOk, kOk, kOk}},
                      RoleRow{"press", {"press"}, {kOk, kC, kC, kC}},
                      RoleRow{"member", {"member"}, {kOk, kC, kC, kC}},
                      RoleRow{"operator", {"operator"}, {kOk, kC, kC, kC}},
                      RoleRow{"guest", {"guest"}, {kR, kC, kC, kC}},
                      RoleRow{"none", {}, {kR, kC, kC, kC}},
                      RoleRow{"empty_keys", {"", "  "}, {kR, kC, kC, kC}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The role check comes before every other check.
TEST_F(ImpactTest, RoleIsCheckedBeforeTheValues) {
  // Each call also has a second fault: no required texts here, an unknown project and the value 0
  // next, an unknown project last. Getting kC shows that the role was judged first, so outsiders
  // learn nothing about which ids exist.
  EXPECT_EQ(refusal([&] { store().save_project(Json::object(), {"member"}, "x"); }), kC);
  EXPECT_EQ(refusal([&] { store().add_metric("fehlt", {{"value", 0}}, {"press"}, "x"); }), kC);
  EXPECT_EQ(refusal([&] { store().create_report("fehlt", {"operator"}, "x"); }), kC);
}

// ---- Projects ----

TEST_F(ImpactTest, NewProjectHasEveryFieldInItsOrder) {
  // Longer than the limit on purpose: 300 characters are cut to 240 without a refusal.
  Json values = project_values(std::string(300, 't'));
  // Entries are trimmed, blank ones dropped and the number 7 turned into text, but duplicates
  // stay, unlike in the link lists.
  values["measures"] = {" Futterstellen ", "", "Futterstellen", 7};
  // Dates of a project are free text cut to 20 characters, not parsed: "2025-04-01 (geplant," is
  // exactly 20 long.
  values["starts_on"] = "2025-04-01 (geplant, ungefähr)";
  values["budget_cents"] = "150000";
  const Json project = store().save_project(values, kBoard, " Vorstand ");
  std::vector<std::string> keys;
  for (const auto& item : project.items()) {
    keys.push_back(item.key());
  }
  // The keys are compared as a list, so this fixes their order as well as their presence; a new
  // field has to be added here at its place.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "goal", "measures", "responsible",
                                            "starts_on", "ends_on", "status", "budget_cents",
                                            "evidence", "links", "created_at", "created_by",
                                            "updated_at", "updated_by", "history"}));
  EXPECT_EQ(project["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(project["title"], std::string(240, 't'));
  EXPECT_EQ(project["measures"], Json::array({"Futterstellen", "Futterstellen", "7"}));
  EXPECT_EQ(project["starts_on"], "2025-04-01 (geplant,");
  EXPECT_EQ(project["status"], "planned");
  EXPECT_EQ(project["budget_cents"], 150000);
  EXPECT_EQ(project["created_by"], "Vorstand");
  EXPECT_EQ(project["updated_at"], project["created_at"]);
  EXPECT_EQ(project["history"], (Json::array({{{"at", "2025-03-31T08:15:02.250000+00:00"},
                                               {"by", "Vorstand"},
                                               {"action", "created"},
                                               {"detail", "planned"}}})));
  // The returned record and the stored one must be identical, so callers can use the result
  // without reading the file again.
  EXPECT_EQ(document()["projects"][project["id"].get<std::string>()], project);
}

TEST_F(ImpactTest, RequiredTextsAndTheStatus) {
  // A single blank counts as missing, and all three fields share one message, which is why the
  // failing key is printed alongside.
  for (const char* key : {"title", "goal", "responsible"}) {
    Json values = project_values();
    values[key] = " ";
    EXPECT_EQ(refusal([&] { store().save_project(values, kBoard, "x"); }),
              "Titel, Projektziel und verantwortliche Person sind erforderlich.")
        << key;
  }
  Json values = project_values();
  // The status is folded to lower case before it is looked up, so "Active" is accepted and stored
  // as "active".
  values["status"] = "Active";
  EXPECT_EQ(store().save_project(values, kBoard, "x")["status"], "active");
  values["status"] = "archived";
  EXPECT_EQ(refusal([&] { store().save_project(values, kBoard, "x"); }),
            "Unbekannter Projektstatus.");
}

TEST_F(ImpactTest, LinksAreAlwaysTheSevenSortedUniqueLists) {
  Json values = project_values();
  // The unknown key "volunteers" is dropped without an error. The five animal entries shrink to
  // two: the blank goes, " tier-1 " is trimmed into a duplicate, and the rest is sorted.
  values["links"] = {{"animals", {"tier-9", "tier-1", "", "tier-9", " tier-1 "}},
                     {"donations", {"SP-2"}},
                     {"volunteers", {"u-1"}}};
  const Json links = store().save_project(values, kBoard, "x")["links"];
  EXPECT_EQ(links, (Json{{"donations", {"SP-2"}},
                         {"expenses", Json::array()},
                         {"rescues", Json::array()},
                         {"operations", Json::array()},
                         {"partnerships", Json::array()},
                         {"social_campaigns", Json::array()},
                         {"animals", {"tier-1", "tier-9"}}}));
  // A project saved without links still carries all seven keys with empty lists, so readers need
  // not check whether a key is there.
  const Json none = store().save_project(project_values(), kBoard, "x")["links"];
  EXPECT_EQ(none.size(), 7u);
  for (const auto& item : none.items()) {
    EXPECT_EQ(item.value(), Json::array()) << item.key();
  }
}

TEST_F(ImpactTest, AChosenUnknownIdCreatesThatProject) {
  // An id that is not stored yet is no error: the save creates a project under it, and the history
  // entry says "created".
  const Json project = store().save_project(project_values(), kBoard, "x", "igel-2025");
  EXPECT_EQ(project["id"], "igel-2025");
  EXPECT_EQ(project["history"][0]["action"], "created");
  Json values = project_values();
  values["id"] = "aus-den-werten";
  EXPECT_EQ(store().save_project(values, kBoard, "x")["id"], "aus-den-werten");
  // By now both ids, the one in the values and the one in the argument, name stored projects, so
  // this save appends a second history entry instead of creating anything.
  EXPECT_EQ(store().save_project(values, kBoard, "x", "igel-2025")["history"][1]["action"],
            "updated");
}

TEST_F(ImpactTest, UpdateReplacesTheWholeProjectButItsCreationAndHistory) {
  Json values = project_values();
  values["measures"] = {"Futterstellen"};
  values["budget_cents"] = 5000;
  const std::string first = create(values);
  const std::string second = create(project_values("Zweites"));
  // An extra field is planted directly in the file to show that an update rebuilds the project and
  // does not merge into the old record.
  Json stored = document();
  stored["projects"][first]["eigenes_feld"] = true;
  write_document(stored);
  // Without this step created_at and updated_at would be equal, and the test could not tell a kept
  // time from a new one.
  clock_.advance(std::chrono::hours(1));

  // Measures and budget are left out here, and the update resets them to an empty list and 0. A
  // caller who wants to keep a value must send it again.
  values = project_values("Igelstation Nord und Süd");
  values["status"] = "paused";
  const Json updated = store().save_project(values, kBoard, "Ole", first);
  EXPECT_EQ(updated["measures"], Json::array());
  EXPECT_EQ(updated["budget_cents"], 0);
  EXPECT_FALSE(updated.contains("eigenes_feld"));
  EXPECT_EQ(updated["created_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(updated["created_by"], "Vorstand");
  EXPECT_EQ(updated["updated_at"], "2025-03-31T09:15:02.250000+00:00");
  EXPECT_EQ(updated["updated_by"], "Ole");
  ASSERT_EQ(updated["history"].size(), 2u);
  EXPECT_EQ(updated["history"][1]["action"], "updated");
  EXPECT_EQ(updated["history"][1]["detail"], "paused");
  // The changed project keeps its place.
  const Json saved = document();
  std::vector<std::string> order;
  for (const auto& item : saved["projects"].items()) {
    order.push_back(item.key());
  }
  // The first project was saved last, yet it still stands first: an update replaces the entry in
  // place.
  EXPECT_EQ(order, (std::vector<std::string>{first, second}));
}

TEST_F(ImpactTest, BudgetIsAWholeNonNegativeNumberOfCents) {
  struct Case {
    Json given;
    std::int64_t stored;
  };
  // Negative numbers become 0, and fractions of a cent are cut off, not rounded: 1999.99 gives
  // 1999. The last case is the largest budget accepted; one cent more is refused below.
  for (const Case& c : {Case{-500, 0}, Case{1999.99, 1999}, Case{-0.5, 0}, Case{" 250 ", 250},
                        Case{"", 0}, Case{nullptr, 0}, Case{99'999'999'999, 99'999'999'999}}) {
    Json values = project_values();
    values["budget_cents"] = c.given;
    EXPECT_EQ(store().save_project(values, kBoard, "x")["budget_cents"], c.stored) << c.given;
  }
  // Taken after the accepted saves, so the comparison at the end shows that a refused budget
  // leaves the file unchanged to the byte.
  const std::string before = file_text();
  struct Refused {
    Json given;
    const char* message;
  };
  // Text is held to a stricter rule than numbers: "12.5" is refused although a JSON number with a
  // fraction is cut off. 1e300 is reported as not whole, and only 100'000'000'000, which is a
  // whole number, gets the message about size.
  for (const Refused& c :
       {Refused{"12,50", "Der Wert für „budget_cents“ ist keine ganze Zahl."},
        Refused{"12.5", "Der Wert für „budget_cents“ ist keine ganze Zahl."},
        Refused{true, "Der Wert für „budget_cents“ ist keine ganze Zahl."},
        Refused{Json::array({1}), "Der Wert für „budget_cents“ ist keine ganze Zahl."},
        Refused{1e300, "Der Wert für „budget_cents“ ist keine ganze Zahl."},
        Refused{100'000'000'000, "Der Wert für „budget_cents“ ist zu groß."}}) {
    Json values = project_values();
    values["budget_cents"] = c.given;
    EXPECT_EQ(refusal([&] { store().save_project(values, kBoard, "x"); }), c.message) << c.given;
  }
  EXPECT_EQ(file_text(), before);
}

TEST_F(ImpactTest, WrongTypesAreRefusedNamingTheField) {
  struct Case {
    const char* key;
    Json given;
    const char* message;
  };
  // For a wrong type inside links the message names the inner key, "animals", and not "links", so
  // the user sees which list is meant.
  for (const Case& c :
       {Case{"title", {{"de", "Igel"}}, "Der Wert für „title“ muss ein Text sein."},
        Case{"measures", "Futter", "Der Wert für „measures“ muss eine Liste sein."},
        Case{"evidence", 3, "Der Wert für „evidence“ muss eine Liste sein."},
        Case{"links", {"SP-1"}, "Der Wert für „links“ muss ein Objekt sein."},
        Case{"links", {{"animals", "tier-1"}}, "Der Wert für „animals“ muss eine Liste sein."}}) {
    Json values = project_values();
    values[c.key] = c.given;
    EXPECT_EQ(refusal([&] { store().save_project(values, kBoard, "x"); }), c.message) << c.key;
  }
  EXPECT_EQ(refusal([&] { store().save_project("Igel", kBoard, "x"); }),
            "Die Angaben müssen ein JSON-Objekt sein.");
  // No save in this test succeeded, so not even an empty document may have been written.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(ImpactTest, EmptyActorIsSystemInTheHistoryOnly) {
  const Json project = store().save_project(project_values(), kBoard, "  ");
  // The record keeps the trimmed, empty name, while the history substitutes "system" so that no
  // entry there lacks an author.
  EXPECT_EQ(project["created_by"], "");
  EXPECT_EQ(project["updated_by"], "");
  EXPECT_EQ(project["history"][0]["by"], "system");
}

// ---- Metrics ----

TEST_F(ImpactTest, MetricNeedsItsSixTextsAndTheNumberZeroIsNone) {
  const std::string id = create();
  const std::string sentence =
      "Jede Wirkungskennzahl benötigt Wert, Einheit, Quelle, Zeitraum und Verantwortlichen.";
  // Here each key is removed entirely; the same sentence answers whichever of the six is absent.
  for (const char* key : {"name", "value", "unit", "source", "period", "responsible"}) {
    Json values = metric_values();
    values.erase(key);
    EXPECT_EQ(refusal([&] { store().add_metric(id, values, kBoard, "x"); }), sentence) << key;
  }
  Json values = metric_values();
  // The number 0 and false count as not given, while the text "0" is a value. A measured zero
  // therefore has to be sent as text. Accepted numbers are stored as text too: 7.5 becomes "7.5".
  values["value"] = 0;
  EXPECT_EQ(refusal([&] { store().add_metric(id, values, kBoard, "x"); }), sentence);
  values["value"] = false;
  EXPECT_EQ(refusal([&] { store().add_metric(id, values, kBoard, "x"); }), sentence);
  values["value"] = "0";
  EXPECT_EQ(store().add_metric(id, values, kBoard, "x")["value"], "0");
  values["value"] = 7.5;
  EXPECT_EQ(store().add_metric(id, values, kBoard, "x")["value"], "7.5");
}

TEST_F(ImpactTest, MetricIsRecordedWithItsProjectsHistory) {
  const std::string id = create();
  const std::string before = file_text();
  EXPECT_EQ(refusal([&] { store().add_metric("fehlt", metric_values(), kBoard, "x"); }),
            "Das verknüpfte Projekt wurde nicht gefunden.");
  // The project id is compared exactly: a leading blank is not trimmed away, so the metric is
  // refused and not attached.
  EXPECT_EQ(refusal([&] { store().add_metric(" " + id, metric_values(), kBoard, "x"); }),
            "Das verknüpfte Projekt wurde nicht gefunden.");
  EXPECT_EQ(file_text(), before);

  Json values = metric_values();
  // Any non-empty text such as "ja" sets the flag, which is stored as a real true together with
  // time and actor.
  values["verified"] = "ja";
  values["evidence"] = {"Foto", "", "Foto"};
  const Json verified = store().add_metric(id, values, kBoard, "Pia");
  EXPECT_EQ(verified["project_id"], id);
  EXPECT_EQ(verified["verified"], true);
  EXPECT_EQ(verified["verified_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(verified["verified_by"], "Pia");
  EXPECT_EQ(verified["evidence"], Json::array({"Foto", "Foto"}));
  // False, 0, an empty text and null all leave the metric unverified, and then the time and name
  // of verification stay empty although "Pia" made the entry.
  for (const Json& flag : {Json(false), Json(0), Json(""), Json()}) {
    values["verified"] = flag;
    const Json metric = store().add_metric(id, values, kBoard, "Pia");
    EXPECT_EQ(metric["verified"], false) << flag;
    EXPECT_EQ(metric["verified_at"], "");
    EXPECT_EQ(metric["verified_by"], "");
  }
  const Json history = document()["projects"][id]["history"];
  // One entry for the creation, one for the verified metric and four from the loop; the two
  // refused calls left none.
  ASSERT_EQ(history.size(), 6u);
  EXPECT_EQ(history[1]["action"], "metric-added");
  EXPECT_EQ(history[1]["detail"], "Aufgenommene Igel");
  EXPECT_EQ(document()["metrics"][verified["id"].get<std::string>()], verified);
}

// ---- Workspace ----

TEST_F(ImpactTest, WorkspaceSortsAndSumsUp) {
  // Each budget after the first doubles the one before, so a wrong sum also tells which project
  // was counted or left out by mistake.
  const auto project = [&](const std::string& title, const char* status, int budget) {
    Json values = project_values(title);
    values["status"] = status;
    values["budget_cents"] = budget;
    return create(values);
  };
  const std::string zebra = project("zebra", "planned", 100);
  project("Ähre", "active", 200);
  project("ahorn", "active", 400);
  project("Ahorn", "active", 800);
  project("Storno", "cancelled", 1600);
  project("Pause", "paused", 3200);

  store().add_metric(zebra, metric_values("älter"), kBoard, "x");
  // Puts the first metric one second before the other two, which then share a time. The list runs
  // newest first, and the two equal ones must keep their stored order, so the sort has to be
  // stable.
  clock_.advance(std::chrono::seconds(1));
  Json values = metric_values("gleich 1");
  values["verified"] = true;
  store().add_metric(zebra, values, kBoard, "x");
  store().add_metric(zebra, metric_values("gleich 2"), kBoard, "x");

  const Json workspace = store().workspace({"member"});
  // Status in code point order, then the case-folded title; equal titles keep stored order.
  EXPECT_EQ(field(workspace["projects"], "title"),
            (std::vector<std::string>{"ahorn", "Ahorn", "Ähre", "Storno", "Pause", "zebra"}));
  EXPECT_EQ(field(workspace["metrics"], "name"),
            (std::vector<std::string>{"gleich 1", "gleich 2", "älter"}));
  // The cancelled project still counts in projects_total, but its 1600 cents are left out of the
  // budget, which gives 4700. The paused one is included.
  EXPECT_EQ(workspace["summary"], (Json{{"projects_total", 6},
                                        {"projects_active", 3},
                                        {"budget_cents", 100 + 200 + 400 + 800 + 3200},
                                        {"metrics_total", 3},
                                        {"metrics_verified", 1}}));
  // Reports are stored in the same document but are not part of what the workspace hands out.
  EXPECT_FALSE(workspace.contains("reports"));
}

// ---- Reports ----

TEST_F(ImpactTest, ReportIsAFrozenCopyOfTheProjectAndItsMetrics) {
  const std::string id = create();
  const std::string other = create(project_values("Anderes"));
  const Json metric = store().add_metric(id, metric_values(), kBoard, "x");
  // Belongs to the other project and must not turn up in the report.
  store().add_metric(other, metric_values("fremd"), kBoard, "x");
  // Read only after the metric was added, because add_metric extends the project's history and an
  // earlier copy would no longer match.
  const Json project = document()["projects"][id];

  const Json report = store().create_report(id, kBoard, "Ole");
  EXPECT_EQ(report["project"], project);
  EXPECT_EQ(report["metrics"], Json::array({metric}));
  EXPECT_EQ(report["generated_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(report["generated_by"], "Ole");
  EXPECT_EQ(report["notice"],
            "Wirkungsangaben beruhen auf den hinterlegten Quellen und wurden nicht automatisch "
            "fachlich bewertet.");
  // Renames the project after the report was made; the stored report must still hold the old
  // title, so it cannot be a mere reference to the project.
  store().save_project(project_values("Umbenannt"), kBoard, "x", id);
  EXPECT_EQ(document()["reports"][report["id"].get<std::string>()], report);
  EXPECT_EQ(refusal([&] { store().create_report("fehlt", kBoard, "x"); }),
            "Das Projekt wurde nicht gefunden.");
}

TEST_F(ImpactTest, ReportRefusesMetricsWithoutTheirOrigin) {
  const std::string id = create();
  store().add_metric(id, metric_values(), kBoard, "x");
  Json stored = document();
  // add_metric would refuse an empty period, so the gap is made in the file. create_report has to
  // check the metrics again, since stored data may not have passed through add_metric.
  stored["metrics"].begin().value()["period"] = "";
  write_document(stored);
  EXPECT_EQ(refusal([&] { store().create_report(id, kBoard, "x"); }),
            "Der Bericht enthält Wirkungskennzahlen ohne vollständigen Herkunftsnachweis.");
  // The refusal must come before anything is stored: reports is present but empty.
  EXPECT_EQ(document()["reports"], Json::object());
}

// Read in binary mode so that the byte order mark and the CRLF line ends are compared exactly. A
// file that cannot be opened yields an empty text, and the comparison then fails.
std::string golden(const char* name) {
  std::ifstream in(kd::test::testdata_file(name), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(ImpactTest, CsvOfAProjectWithoutMetricsHasFiveRows) {
  // The five rows are the title with the time, the project, the goal, an empty row and the column
  // heads, which appear even with no metric below them.
  const std::string csv =
      ImpactProjectStore::report_csv(store().create_report(create(), kBoard, "x"));
  EXPECT_EQ(csv, golden("impact-report-without-metrics.csv"));
}

TEST_F(ImpactTest, CsvQuotesWhatNeedsItAndPutsThePeriodBeforeTheSource) {
  Json values = project_values("Projekt \"Igel\"");
  // The line break here, the quotes in the title and the semicolon in the source below are the
  // three things that force a CSV field into quotes; the semicolon does so because it is the
  // separator.
  values["goal"] = "Igel überwintern sicher.\nJungtiere werden aufgepäppelt.";
  const std::string id = create(values);
  Json metric = metric_values();
  metric["source"] = "Aufnahmebuch; Seite 3";
  metric["verified"] = true;
  store().add_metric(id, metric, kBoard, "x");
  store().add_metric(id,
                     {{"name", "Auswilderung"},
                      {"value", "0"},
                      {"unit", "Quote"},
                      {"source", "Protokoll"},
                      {"period", "Frühjahr"},
                      {"responsible", "Tom"}},
                     kBoard, "x");
  const std::string csv = ImpactProjectStore::report_csv(store().create_report(id, kBoard, "x"));
  EXPECT_EQ(csv, golden("impact-report-quoted-source.csv"));
}

TEST(ReportCsv, NeedsNoStoreAndTakesAbsentValuesAsEmpty) {
  const std::string csv = ImpactProjectStore::report_csv(
      {{"metrics", {{{"name", "Igel"}, {"value", 3}, {"verified", 1}}}}});
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF"
            "KavoDrell Projekt- und Wirkungsbericht;\r\nProjekt;\r\nZiel;\r\n\r\n"
            "Kennzahl;Wert;Einheit;Zeitraum;Quelle;Verantwortlich;Geprüft\r\n"
            "Igel;3;;;;;nein\r\n");
  EXPECT_THROW(ImpactProjectStore::report_csv(Json::array({1})), kit::ValueError);
}

// Member-entered texts that a spreadsheet would run come out with a leading apostrophe; numbers
// and the store's own texts stay as they are.
TEST(ReportCsv, TextsASpreadsheetWouldRunAreWrittenInert) {
  // Covers the leading characters =, +, -, @ and tab. The type decides for the minus sign: the
  // number -3 stays as it is, while the text "-2025" gets an apostrophe.
  const Json report = {
      {"generated_at", "2025-03-31T08:15:02+00:00"},
      {"project", {{"title", "=HYPERLINK(\"http://x.example\")"}, {"goal", "+cmd|' /C calc'!A0"}}},
      {"metrics",
       {{{"name", "@x"},
         {"value", -3},
         {"unit", "=1+1"},
         {"period", "-2025"},
         {"source", "Aufnahmebuch"},
         {"responsible", "\tTom"}}}}};
  // The byte order mark has to go before reading, or it would stick to the first cell. Reading the
  // CSV back also shows that the apostrophe is part of the cell and not of its quoting.
  const std::vector<kit::CsvRow> rows =
      kit::read_csv(kit::without_byte_order_marks(ImpactProjectStore::report_csv(report)));
  // The empty row counts as well, so the single metric is found at index 5.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0][1], "2025-03-31T08:15:02+00:00");
  EXPECT_EQ(rows[1][1], "'=HYPERLINK(\"http://x.example\")");
  EXPECT_EQ(rows[2][1], "'+cmd|' /C calc'!A0");
  EXPECT_EQ(rows[5],
            (kit::CsvRow{"'@x", "-3", "'=1+1", "'-2025", "Aufnahmebuch", "'\tTom", "nein"}));
}

// ---- The document ----

TEST_F(ImpactTest, DamagedDocumentsAreRefused) {
  // Either the root is not an object or one of the three sections is not. A section that is
  // present but null counts as damaged, whereas a section that is absent altogether is accepted.
  for (const Json& damaged : {Json::array({1}), Json("text"), Json{{"projects", Json::array()}},
                              Json{{"metrics", 1}}, Json{{"reports", nullptr}}}) {
    write_document(damaged);
    EXPECT_EQ(refusal([&] { store().workspace(kBoard); }),
              "Die Projekt- und Wirkungsakte ist beschädigt.")
        << damaged;
    // Saving is refused too, so a damaged document is not overwritten with a fresh one.
    EXPECT_EQ(refusal([&] { create(); }), "Die Projekt- und Wirkungsakte ist beschädigt.");
  }
  // Text that is not JSON at all is reported differently: the parser's own exception comes through
  // and is not turned into the message above.
  kit::atomic_write(path_, "{\"projects\": {");
  EXPECT_THROW(store().workspace(kBoard), nlohmann::json::parse_error);
}

TEST_F(ImpactTest, MissingFileIsEmptyAndUnknownKeysAreKept) {
  EXPECT_EQ(store().workspace(kBoard)["summary"]["projects_total"], 0);
  // Reading alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(path_));
  // Has neither metrics nor reports, and a key the store does not know. The next save adds the
  // missing reports section and keeps the foreign key and the version as they were.
  write_document({{"version", "2025.1"}, {"projects", Json::object()}, {"notizen", "alt"}});
  create();
  const Json saved = document();
  EXPECT_EQ(saved["version"], "2025.1");
  EXPECT_EQ(saved["notizen"], "alt");
  EXPECT_TRUE(saved["reports"].is_object());
  // No temporary file may be left beside the document after a successful save.
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
}

}  // namespace
}  // namespace kd::records::impact_projects
