/*
 * Exercises the operations center store through its public calls and then checks the returned
 * records, the refusal texts and the JSON file left on disk. The fixture gives each test a fresh
 * home directory, a clock that moves only when told to and one store writing to one document.
 * Tests usually record something with the board role, read it back through workspace() or
 * document(), and compare. Refusals are compared by their exact text, and several tests also prove
 * that a refused call left the file unchanged or uncreated. The counting of the situation summary
 * is tested apart from the fixture, since it is a static function working on JSON passed in.
 */
#include "records/operations_center/operations_center_store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support_store_tests.hpp"
#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/temp_home.hpp"

namespace kd::records::operations_center {
namespace {

using kit::Json;

// Used where a test is not about roles: board passes the role check, so a refusal must come from
// the values.
const RoleKeys kBoard{"board"};
const RoleKeys kMember{"member"};

// Turns a call into comparable text: the message of either expected exception, or "accepted" when
// nothing was thrown. An exception of another type passes through and fails the test, so a parse
// error cannot be mistaken for a refusal.
template <typename Call>
std::string refusal(Call&& call) {
  try {
    call();
  } catch (const kit::ValueError& e) {
    return e.what();
  } catch (const OperationsCenterAccessError& e) {
    return e.what();
  }
  return "accepted";
}

// Keeps the order of the records, so comparing the result also checks the sorting. The records are
// const, so each one must contain the key; nlohmann's const operator[] does not insert a missing
// one.
std::vector<std::string> titles(const Json& records, const char* key = "title") {
  std::vector<std::string> result;
  for (const Json& record : records) {
    result.push_back(record[key]);
  }
  return result;
}

class OperationsTest : public kd::test::TempHomeTest {
 protected:
  // The path is computed only after the base SetUp has run, which is why the store sits in an
  // optional and is built here. Calling store() before this point would dereference an empty
  // optional.
  void SetUp() override {
    TempHomeTest::SetUp();
    path_ = control_data() / "operations" / "operations_center.json";
    store_.emplace(path_, clock_);
  }

  OperationsCenterStore& store() { return *store_; }

  // Creates the alarm as board and returns just its id, for tests that act on the record
  // afterwards.
  std::string alarm(const Json& values) {
    return store().create_alarm(values, kBoard, "Leitstelle")["id"];
  }
  std::string handoff(const Json& values) {
    return store().create_handoff(values, kBoard, "Leitstelle")["id"];
  }

  // A file that cannot be read yields an empty text, so before-and-after comparisons work without
  // a special case. document() would throw a parse error on that text, so call it only once
  // something has been saved.
  std::string file_text() const { return kit::read_text_file(path_).value_or(""); }
  Json document() const { return Json::parse(file_text()); }
  // Bypasses the store to plant arbitrary content. The folder has to be created first because the
  // store may not have written anything yet.
  void write_document(const Json& document) {
    std::filesystem::create_directories(path_.parent_path());
    kit::atomic_write(path_, kit::dump_pretty(document, 2, true));
  }

  // Declared before store_ and therefore destroyed after it. Advancing it changes the times the
  // store writes next. The quarter second shows that fractions survive into the stored text as six
  // digits.
  kit::FixedClock clock_{*kit::parse_iso_utc("2025-03-31T08:15:02.250000+00:00")};
  std::filesystem::path path_;
  std::optional<OperationsCenterStore> store_;
};

// A complete set of values that create_completion_report accepts. Each call returns a new object,
// so a test can break one field without affecting the next check.
Json report_values() {
  return {{"references", {{"case", "F-1"}, {"rescue", "KD-EINSATZ-2025-0001"}, {"project", "P"}}},
          {"outcome", "Schwan versorgt"},
          {"evidence", {"Foto 1"}}};
}

// ---- Roles ----

const std::string kOk;
// Three separate checks have their own text: reading the workspace, changing it, and being the
// addressee of a handoff. A guest accepting a handoff gets the reading text, while press, which
// may read, gets the addressee text.
const std::string kR = "Das Lagebild ist nicht freigegeben.";
const std::string kC = "Das Lagebild darf nicht verändert werden.";
const std::string kA = "Diese Übergabe ist nicht für das aktuelle Konto bestimmt.";

// The order is shared with the calls in the test and the outcomes in each row. A list that is too
// short would still compile and leave empty entries at the end, so extend all three together.
constexpr std::array<const char*, 6> kOperations = {"workspace",      "create_alarm",
                                                    "update_alarm",   "create_handoff",
                                                    "accept_handoff", "create_completion_report"};

// One role set with its expected result per operation, matched by position to kOperations. The
// roles are passed to the store exactly as written, including spaces and capitals.
struct RoleRow {
  const char* name;
  RoleKeys roles;
  std::array<std::string, kOperations.size()> outcome;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RoleRow& row, std::ostream* os) { *os << row.name; }

class RoleTable : public OperationsTest, public ::testing::WithParamInterface<RoleRow> {};

// The handoff to accept is addressed to the role member.
TEST_P(RoleTable, EachOperationIsAllowedOrRefusedWithItsText) {
  const RoleRow& row = GetParam();
  // Both records are created as board beforehand, so the ids are valid and any refusal below is
  // caused by the role under test.
  const std::string alarm_id = alarm({{"title", "Hochwasser"}});
  const std::string handoff_id = handoff({{"summary", "Futter holen"}, {"target_role", "member"}});
  // The calls are wrapped so that they run one by one inside the checking helper. They capture the
  // row and the ids by reference, which is fine because they are used before this function
  // returns.
  const std::array<std::function<void()>, kOperations.size()> calls = {{
      [&] { store().workspace(row.roles, "u-1"); },
      [&] {
        store().create_alarm({{"title", "Sturm"}}, row.roles, "x");
      },
      [&] { store().update_alarm(alarm_id, "acknowledge", row.roles, "x"); },
      [&] {
        store().create_handoff({{"summary", "Box"}, {"target_user_id", "u-2"}}, row.roles, "x");
      },
      [&] { store().accept_handoff(handoff_id, row.roles, "u-1", "x"); },
      [&] { store().create_completion_report(report_values(), row.roles, "x"); },
  }};
  store_tests::expect_role_row<OperationsCenterAccessError>(kOperations, calls, row.outcome, path_);
}

// Managing roles may do everything, even accept a handoff addressed to member. The last two rows
// show that role names are trimmed and lower-cased before comparison: " Operator " behaves like
// operator. Row names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Roles, RoleTable,
    ::testing::Values(RoleRow{"admin", {"admin"}, {kOk, kOk, kOk, kOk, kOk, kOk}},
                      RoleRow{"board", {"board"}, {kOk, kOk, kOk, kOk, kOk, kOk}},
                      RoleRow{"moderator", {"moderator"}, {kOk, kOk, kOk, kOk, kOk, kOk}},
                      RoleRow{"operator", {"operator"}, {kOk, kOk, kOk, kOk, kOk, kOk}},
                      RoleRow{"member", {"member"}, {kOk, kC, kC, kC, kOk, kC}},
                      RoleRow{"press", {"press"}, {kOk, kC, kC, kC, kA, kC}},
                      RoleRow{"secretary", {"secretary"}, {kOk, kC, kC, kC, kA, kC}},
                      RoleRow{"treasurer", {"treasurer"}, {kOk, kC, kC, kC, kA, kC}},
                      RoleRow{"guest", {"guest"}, {kR, kC, kC, kC, kR, kC}},
                      RoleRow{"none", {}, {kR, kC, kC, kC, kR, kC}},
                      RoleRow{
                          "trimmed_and_lowered", {" Operator "}, {kOk, kOk, kOk, kOk, kOk, kOk}},
                      RoleRow{"member_with_capitals", {"MEMBER "}, {kOk, kC, kC, kC, kOk, kC}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Alarms ----

TEST_F(OperationsTest, AlarmWithoutTargetRolesIsForTheManagersOnly) {
  const Json created =
      store().create_alarm({{"title", " Hochwasser "}, {"detail", "Pegel steigt"}}, kBoard, "Ole");
  // With no target roles given, the store fills in the managing roles in alphabetical order, which
  // is why secretary sees an empty list below while operator sees the alarm.
  EXPECT_EQ(created["target_roles"], Json::array({"admin", "board", "moderator", "operator"}));
  EXPECT_EQ(created["level"], "info");
  EXPECT_EQ(created["title"], "Hochwasser");
  EXPECT_EQ(created["status"], "open");
  EXPECT_EQ(created["created_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(created["created_by"], "Ole");
  EXPECT_EQ(created["resolved_by"], "");
  // Alarms are stored in an object keyed by id, and the returned record equals the stored one.
  EXPECT_EQ(document()["alarms"][created["id"].get<std::string>()], created);
  EXPECT_EQ(store().workspace({"secretary"}, "u-1")["alarms"], Json::array());
  EXPECT_EQ(store().workspace({"operator"}, "u-1")["alarms"].size(), 1u);
}

TEST_F(OperationsTest, TargetRolesAreCleanedUniqueAndSorted) {
  // "Press" and "press" become one entry after lower-casing, " member " is trimmed and the empty
  // text is dropped, leaving two roles in sorted order. A single text instead of a list is refused
  // rather than wrapped.
  const Json created = store().create_alarm(
      {{"title", "Presse"}, {"target_roles", {"Press", " member ", "press", ""}}}, kBoard, "x");
  EXPECT_EQ(created["target_roles"], Json::array({"member", "press"}));
  EXPECT_EQ(refusal([&] {
              store().create_alarm({{"title", "x"}, {"target_roles", "press"}}, kBoard, "x");
            }),
            "Der Wert für „target_roles“ muss eine Liste sein.");
}

TEST_F(OperationsTest, ManagerDoesNotSeeAnAlarmForOtherRolesYetActsOnIt) {
  const std::string id = alarm({{"title", "Presseanfrage"}, {"target_roles", {"press"}}});
  // Seeing and acting are checked separately: workspace() filters by target roles even for
  // managers, whereas update_alarm() asks only for a managing role.
  EXPECT_EQ(store().workspace(kBoard, "u-1")["alarms"], Json::array());
  EXPECT_EQ(titles(store().workspace({"press"}, "u-1")["alarms"]),
            std::vector<std::string>{"Presseanfrage"});
  EXPECT_EQ(store().update_alarm(id, "acknowledge", kBoard, "Ole")["status"], "acknowledged");
  EXPECT_EQ(store().update_alarm(id, "resolve", kBoard, "Ole")["status"], "resolved");
}

TEST_F(OperationsTest, LevelIsLowerCasedAndMustBeKnown) {
  EXPECT_EQ(store().create_alarm({{"title", "x"}, {"level", " WARNING "}}, kBoard, "x")["level"],
            "warning");
  // An unknown level, a blank title and a missing title all share one message. The last one has a
  // valid level, so the title alone is enough to refuse it.
  for (const Json& values : {Json{{"title", "x"}, {"level", "urgent"}}, Json{{"title", "  "}},
                             Json{{"level", "critical"}}}) {
    EXPECT_EQ(refusal([&] { store().create_alarm(values, kBoard, "x"); }),
              "Alarmstufe und Titel sind erforderlich.")
        << values;
  }
}

TEST_F(OperationsTest, AcknowledgeAndResolveComeInAnyOrderAndAgain) {
  const std::string id = alarm({{"title", "Sturm"}});
  store().update_alarm(id, "resolve", kBoard, "Ole");
  clock_.advance(std::chrono::seconds(1));
  // The status follows the latest action, even from resolved back to acknowledged. The earlier
  // resolution time and name stay in the record, since each action writes its own pair of fields.
  Json record = store().update_alarm(id, "acknowledge", kBoard, "Pia");
  EXPECT_EQ(record["status"], "acknowledged");
  EXPECT_EQ(record["resolved_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(record["resolved_by"], "Ole");
  EXPECT_EQ(record["acknowledged_at"], "2025-03-31T08:15:03.250000+00:00");
  clock_.advance(std::chrono::seconds(1));
  // Repeating an action overwrites its name and time: Pia at second 3 is replaced by Ida at second
  // 4.
  record = store().update_alarm(id, "acknowledge", kBoard, "Ida");
  EXPECT_EQ(record["acknowledged_by"], "Ida");
  EXPECT_EQ(record["acknowledged_at"], "2025-03-31T08:15:04.250000+00:00");
  EXPECT_EQ(document()["alarms"][id], record);

  const std::string before = file_text();
  // Actions are matched exactly, without the trimming and lower-casing that levels and roles get.
  // The same holds for the id below, where one trailing space means not found.
  for (const char* action : {"Resolve", " resolve", "close", ""}) {
    EXPECT_EQ(refusal([&] { store().update_alarm(id, action, kBoard, "x"); }),
              "Unbekannte Alarmaktion.")
        << action;
  }
  EXPECT_EQ(refusal([&] { store().update_alarm(id + " ", "resolve", kBoard, "x"); }),
            "Der Alarm wurde nicht gefunden.");
  EXPECT_EQ(file_text(), before);
}

TEST_F(OperationsTest, TextsKeepTheirNulCharacters) {
  // The length is given because a plain literal would stop at the NUL: 5 characters, the NUL and 4
  // more make 10. Only the outer spaces may be trimmed away.
  const std::string title("Sturm\0Nord", 10);
  EXPECT_EQ(store().create_alarm({{"title", " " + title + " "}}, kBoard, "x")["title"], title);
}

// ---- Handoffs ----

TEST_F(OperationsTest, HandoffToARoleIsForEveryoneHoldingIt) {
  // The role is cleaned as elsewhere, the number 1 is stored as true, and the unused account
  // target is stored as an empty text rather than left out.
  const Json created = store().create_handoff(
      {{"summary", "Katzen füttern"}, {"target_role", " Member "}, {"sensitive", 1}}, kBoard,
      "Ole");
  EXPECT_EQ(created["target_role"], "member");
  EXPECT_EQ(created["target_user_id"], "");
  EXPECT_EQ(created["sensitive"], true);
  EXPECT_EQ(created["status"], "open");
  // One matching role among several is enough, whatever its capitals, and the account id plays no
  // part for a handoff to a role.
  const Json accepted =
      store().accept_handoff(created["id"].get<std::string>(), {"press", "Member"}, "u-9", "Mia");
  EXPECT_EQ(accepted["status"], "accepted");
  EXPECT_EQ(accepted["accepted_by"], "Mia");
  EXPECT_EQ(accepted["accepted_at"], "2025-03-31T08:15:02.250000+00:00");
}

TEST_F(OperationsTest, HandoffToAnAccountIsForThatAccountAndTheManagers) {
  const std::string id = handoff({{"summary", "Transportbox"}, {"target_user_id", "u-mia"}});
  const std::string before = file_text();
  EXPECT_EQ(refusal([&] { store().accept_handoff(id, kMember, "u-tom", "Tom"); }),
            "Diese Übergabe ist nicht für das aktuelle Konto bestimmt.");
  // An empty account id matches no addressee and is refused like a foreign one.
  EXPECT_EQ(refusal([&] { store().accept_handoff(id, kMember, "", "Tom"); }),
            "Diese Übergabe ist nicht für das aktuelle Konto bestimmt.");
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(store().accept_handoff(id, kMember, "u-mia", "Mia")["accepted_by"], "Mia");
  // A managing role may accept a handoff meant for someone else. Acceptance can also be repeated,
  // and the later name replaces the earlier one.
  EXPECT_EQ(store().accept_handoff(id, {"moderator"}, "u-ole", "Ole")["accepted_by"], "Ole");
  EXPECT_EQ(refusal([&] { store().accept_handoff("fehlt", kBoard, "u-ole", "Ole"); }),
            "Die Übergabe wurde nicht gefunden.");
}

TEST_F(OperationsTest, HandoffNeedsASummaryAndATarget) {
  // A blank target role counts as no target. The checks run before anything is written, so the
  // file does not exist afterwards.
  for (const Json& values :
       {Json{{"summary", "Box"}}, Json{{"summary", "Box"}, {"target_role", " "}},
        Json{{"target_user_id", "u-1"}}}) {
    EXPECT_EQ(refusal([&] { store().create_handoff(values, kBoard, "x"); }),
              "Übergabetext und Zielperson oder Zielrolle sind erforderlich.")
        << values;
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(OperationsTest, WorkspaceShowsTheAddressedHandoffsNewestFirst) {
  handoff({{"summary", "Alt"}, {"target_role", "member"}});
  handoff({{"summary", "Für Mia"}, {"target_user_id", "u-mia"}});
  handoff({{"summary", "Für Tom"}, {"target_user_id", "u-tom"}});
  clock_.advance(std::chrono::minutes(1));
  handoff({{"summary", "Neu"}, {"target_role", "member"}});
  alarm({{"title", "Gleichzeitig 1"}, {"target_roles", {"member"}}});
  alarm({{"title", "Gleichzeitig 2"}, {"target_roles", {"member"}}});
  clock_.advance(std::chrono::minutes(1));
  alarm({{"title", "Neuester"}, {"target_roles", {"member", "press"}}});

  const Json member = store().workspace(kMember, "u-mia");
  // Newest first, with ties in creation order: "Neu" is a minute later, while "Alt" and "Für Mia"
  // share a time and keep their order. The handoff for u-tom is left out because neither role nor
  // account matches.
  EXPECT_EQ(titles(member["handoffs"], "summary"),
            (std::vector<std::string>{"Neu", "Alt", "Für Mia"}));
  EXPECT_EQ(titles(member["alarms"]),
            (std::vector<std::string>{"Neuester", "Gleichzeitig 1", "Gleichzeitig 2"}));
  // Unlike alarms, handoffs are shown to managers regardless of the addressee, so all four appear.
  EXPECT_EQ(store().workspace(kBoard, "u-ole")["handoffs"].size(), 4u);
}

// ---- Completion reports ----

TEST_F(OperationsTest, CompletionReportNeedsItsReferencesOutcomeAndEvidence) {
  // Starts from valid values and spoils one field at a time, so each message can be traced to a
  // single cause.
  Json values = report_values();
  values["references"].erase("project");
  const std::string references = "Abschlussberichte benötigen Fall-, Einsatz- und Projektreferenz.";
  EXPECT_EQ(refusal([&] { store().create_completion_report(values, kBoard, "x"); }), references);
  values = report_values();
  values["references"]["project"] = "  ";
  EXPECT_EQ(refusal([&] { store().create_completion_report(values, kBoard, "x"); }), references);
  // A list in place of the object is reported as missing references, not as a wrong type, because
  // none of the three named entries can be found in it.
  values["references"] = Json::array({"F-1", "E-1", "P-1"});
  EXPECT_EQ(refusal([&] { store().create_completion_report(values, kBoard, "x"); }), references);

  const std::string outcome = "Ergebnis und mindestens ein Nachweis sind erforderlich.";
  // Blank entries are removed before counting, so two blank texts are as good as no evidence, and
  // null is treated like an empty list.
  for (const Json& evidence : {Json::array({" ", ""}), Json(), Json::array()}) {
    values = report_values();
    values["evidence"] = evidence;
    EXPECT_EQ(refusal([&] { store().create_completion_report(values, kBoard, "x"); }), outcome);
  }
  values = report_values();
  values["outcome"] = "";
  EXPECT_EQ(refusal([&] { store().create_completion_report(values, kBoard, "x"); }), outcome);
  values = report_values();
  // A value of the wrong type has its own message naming the key, distinct from the one for
  // missing content. The nested object under "case" below behaves likewise.
  values["evidence"] = 3;
  EXPECT_EQ(refusal([&] { store().create_completion_report(values, kBoard, "x"); }),
            "Der Wert für „evidence“ muss eine Liste sein.");
  values = report_values();
  values["references"]["case"] = Json{{"id", "F-1"}};
  EXPECT_EQ(refusal([&] { store().create_completion_report(values, kBoard, "x"); }),
            "Der Wert für „case“ muss ein Text sein.");
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(OperationsTest, CompletionReportKeepsEveryReferenceAndIsForManagersOnly) {
  Json values = report_values();
  values["references"]["partner"] = " Tierarzt Nord ";
  // Evidence is trimmed and blanks are dropped, but repeats and the given order are kept, unlike
  // target roles. Four entries therefore become three.
  values["evidence"] = {" Foto 1 ", "", "Foto 1", "Rechnung"};
  const Json report = store().create_completion_report(values, kBoard, "Ole");
  // References beyond the required three are kept as well, and trimmed.
  EXPECT_EQ(report["references"], (Json{{"case", "F-1"},
                                        {"rescue", "KD-EINSATZ-2025-0001"},
                                        {"project", "P"},
                                        {"partner", "Tierarzt Nord"}}));
  EXPECT_EQ(report["evidence"], Json::array({"Foto 1", "Foto 1", "Rechnung"}));
  EXPECT_EQ(report["immutable"], true);
  EXPECT_EQ(report["created_by"], "Ole");
  EXPECT_EQ(store().workspace(kBoard, "u-ole")["completion_reports"], Json::array({report}));
  // A member gets an empty list here instead of a refusal, so the key is present for every role
  // that may read the workspace.
  EXPECT_EQ(store().workspace(kMember, "u-mia")["completion_reports"], Json::array());
}

// ---- Situation ----

TEST(Situation, CountsWithoutCopyingRecords) {
  // Whole seconds are written without a fraction, in contrast to the fixture's clock.
  kit::FixedClock clock(*kit::parse_iso_utc("2025-03-31T08:15:02Z"));
  // A rescue without a status counts as open, so two of four are open. The critical count of 3
  // exceeds that, which shows that ended rescues are included in it.
  const Json rescues = Json::array({
      {{"status", "en_route"}, {"urgency", "Hoch"}, {"sensitive_location", {{"lat", 1}}}},
      {{"urgency", ""}, {"priority", "critical"}},
      {{"status", "completed"}, {"urgency", "akut"}},
      {{"status", "cancelled"}, {"urgency", "normal"}, {"priority", "urgent"}},
  });
  // A case without a status is also counted as open; resolved, archived and closed are not. That
  // gives 2 open out of 5.
  const Json cases = Json::array({{{"status", "resolved"}},
                                  {{"status", "open"}},
                                  Json::object(),
                                  {{"status", "archived"}},
                                  {{"status", "closed"}}});
  // A null available count becomes 0 and is not worked out as 12 - 5 = 7. From the projects only
  // the summary is taken over.
  const Json summary = OperationsCenterStore::situation(
      rescues, {{"capacity", {{"total", 12}, {"occupied", 5}, {"available", nullptr}}}},
      {{"summary", {{"projects_total", 3}}}, {"projects", Json::array({{{"title", "x"}}})}}, cases,
      clock);
  // Comparing the whole object also proves that nothing else got in, such as the coordinates of
  // the first rescue or the project title.
  EXPECT_EQ(summary, (Json{{"generated_at", "2025-03-31T08:15:02+00:00"},
                           {"rescues", {{"open", 2}, {"critical", 3}}},
                           {"foster", {{"total", 12}, {"occupied", 5}, {"available", 0}}},
                           {"projects", {{"projects_total", 3}}},
                           {"cases", {{"open", 2}, {"total", 5}}},
                           {"privacy",
                            "Das Lagebild enthält keine exakten Fundorte oder personenbezogenen "
                            "Interessentendaten."}}));

  // Null lists count as empty, and a missing capacity or a projects value that is not an object
  // falls back to zeros and an empty object.
  const Json empty = OperationsCenterStore::situation(
      nullptr, {{"beds", 3}}, Json::array({{{"summary", 1}}}), nullptr, clock);
  EXPECT_EQ(empty["foster"], (Json{{"total", 0}, {"occupied", 0}, {"available", 0}}));
  EXPECT_EQ(empty["projects"], Json::object());
  EXPECT_EQ(empty["rescues"], (Json{{"open", 0}, {"critical", 0}}));
  EXPECT_EQ(OperationsCenterStore::situation(nullptr, {{"capacity", Json::array({1})}}, nullptr,
                                             nullptr, clock)["foster"]["total"],
            0);
  // Null is tolerated for the rescues, but an object where a list belongs is an error.
  EXPECT_THROW(OperationsCenterStore::situation(Json{{"a", 1}}, nullptr, nullptr, nullptr, clock),
               kit::ValueError);
}

// ---- The document ----

TEST_F(OperationsTest, DamagedDocumentsAreRefused) {
  // Covers a wrong top-level type and a wrong type for each of the three sections. A section set
  // to null is damaged too, although an absent one is accepted.
  for (const Json& damaged : {Json::array(), Json(3), Json{{"alarms", Json::array()}},
                              Json{{"handoffs", "x"}}, Json{{"completion_reports", nullptr}}}) {
    write_document(damaged);
    EXPECT_EQ(refusal([&] { store().workspace(kBoard, "u-1"); }),
              "Die Operations-Center-Akte ist beschädigt.")
        << damaged;
    // Writing reads the document first, so it is refused in the same way as reading.
    EXPECT_EQ(refusal([&] {
                alarm({{"title", "x"}});
              }),
              "Die Operations-Center-Akte ist beschädigt.");
  }
  // Text that is not JSON surfaces as the library's own parse error, which refusal() does not
  // catch, hence the direct check.
  kit::atomic_write(path_, "{");
  EXPECT_THROW(store().workspace(kBoard, "u-1"), nlohmann::json::parse_error);
}

TEST_F(OperationsTest, MissingFileIsEmptyAndUnknownKeysAreKept) {
  EXPECT_EQ(store().workspace(kBoard, "u-1"), (Json{{"alarms", Json::array()},
                                                    {"handoffs", Json::array()},
                                                    {"completion_reports", Json::array()}}));
  // Reading must not create the file; only a successful change does.
  EXPECT_FALSE(std::filesystem::exists(path_));
  // A document without the three sections is valid. Keys the store does not know are carried
  // through when it rewrites the file.
  write_document({{"version", 2}, {"journal", {1, 2}}});
  alarm({{"title", "x"}});
  const Json saved = document();
  EXPECT_EQ(saved["version"], 2);
  EXPECT_EQ(saved["journal"], Json::array({1, 2}));
  EXPECT_EQ(saved["alarms"].size(), 1u);
  // The write goes by way of a temporary file, which must not remain once the save is done.
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
}

}  // namespace
}  // namespace kd::records::operations_center
