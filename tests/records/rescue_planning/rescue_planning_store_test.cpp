/*
 * Runs the store against a real temporary file, usually by creating a mission, calling one method
 * and checking two results: the view handed to the caller, which is cut down by roles and
 * assignment, and the full record in the file. Refusals are checked by type or message, often
 * together with a comparison of the file text before and after. The parameterised suites apply the
 * same pattern to tables of roles and revisions. A new mission has revision 1 and a successful
 * change adds one, so the expected numbers depend on the calls made earlier in the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support_store_tests.hpp"
#include "kit/errors.hpp"
#include "records/rescue_planning/rescue_planning_store.hpp"
#include "rescue_fixture.hpp"

namespace kd::records::rescue_planning::testing {
namespace {

using kit::Json;

// The result points into the given mission, so that object must outlive it. It is null when nobody
// matches; callers that dereference it directly rely on Anna and Ben being in the sample team.
const Json* find_team_entry(const Json& mission, const std::string& user_id) {
  for (const Json& entry : mission["team"]) {
    if (entry["user_id"] == user_id) {
      return &entry;
    }
  }
  return nullptr;
}

// ---- Numbering and the new record ----

TEST_F(RescueStoreTest, NumbersPerUtcYearAndARefusedCreateGivesNoNumberAway) {
  EXPECT_EQ(store().create({{"title", "Erster"}}, kAdmin, "a")["rescue_number"],
            "KD-EINSATZ-2025-0001");
  // The bad status is refused before the counter is saved: it still reads 1 afterwards, and the
  // next mission gets 0002 without a gap.
  EXPECT_THROW(store().create({{"title", "Falsch"}, {"status", "unterwegs"}}, kAdmin, "a"),
               kit::ValueError);
  EXPECT_EQ(document()["next_number"], (Json{{"2025", 1}}));
  EXPECT_EQ(store().create({{"title", "Zweiter"}}, kAdmin, "a")["rescue_number"],
            "KD-EINSATZ-2025-0002");

  // The first instant of the new UTC year starts a counter of its own at 1, while the one for 2025
  // stays at 2.
  clock_.set(*kit::parse_iso_utc("2026-01-01T00:00:00Z"));
  EXPECT_EQ(store().create({{"title", "Neujahr"}}, kAdmin, "a")["rescue_number"],
            "KD-EINSATZ-2026-0001");
  EXPECT_EQ(document()["next_number"], (Json{{"2025", 2}, {"2026", 1}}));
}

TEST_F(RescueStoreTest, NumberingContinuesFromTheStoredCounterAndOutgrowsFourDigits) {
  // The counter stores the last number given out, so 9999 leads to 10000. Four digits are a
  // minimum width, not a limit, and the version found in the file is left alone.
  write_document({{"version", 3}, {"next_number", {{"2025", 9999}}}});
  EXPECT_EQ(store().create({{"title", "Viele"}}, kAdmin, "a")["rescue_number"],
            "KD-EINSATZ-2025-10000");
  EXPECT_EQ(document()["version"], 3);
}

TEST_F(RescueStoreTest, CreateFillsDefaultsAndWritesTheCreatedEntry) {
  // Animal ids are trimmed and compared without regard to case, so the three spellings collapse
  // into the first, A1. The number 7 is no checklist text and is dropped.
  const Json view = store().create({{"title", "  Igel im Schacht  "},
                                    {"animal_ids", {"A1", "a1", " A1 "}},
                                    {"checklist", {"Handschuhe", "Box", 7}}},
                                   kAdmin, "  Leitstelle  ");
  const Json record = stored(view["id"]);
  EXPECT_EQ(record["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(record["title"], "Igel im Schacht");
  EXPECT_EQ(record["status"], "draft");
  EXPECT_EQ(record["urgency"], "normal");
  // Without a given start, the mission starts at the clock's current time.
  EXPECT_EQ(record["starts_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(record["animal_ids"], Json::array({"A1"}));
  ASSERT_EQ(record["checklist"].size(), 2u);
  EXPECT_EQ(record["checklist"][1]["title"], "Box");
  EXPECT_EQ(record["costs"], Json::array());
  EXPECT_EQ(record["meeting_point"], Json::object());
  EXPECT_EQ(record["revision"], 1);
  EXPECT_EQ(record["created_by"], "Leitstelle");
  EXPECT_EQ(record["updated_by"], "Leitstelle");
  ASSERT_EQ(record["timeline"].size(), 1u);
  EXPECT_EQ(record["timeline"][0]["action"], "rescue.created");
  EXPECT_EQ(record["timeline"][0]["detail"], "");
  EXPECT_EQ(record["timeline"][0]["actor"], "Leitstelle");
  // View markers never reach the file.
  EXPECT_FALSE(record.contains("privacy_scope"));
  EXPECT_FALSE(record.contains("sensitive_location_redacted"));
}

TEST_F(RescueStoreTest, CreateRefusesAnEmptyTitleAndWrongValueTypes) {
  // The inner catch checks the message and throws again, so that the outer check still fails when
  // create refuses nothing.
  EXPECT_THROW(
      {
        try {
          store().create({{"title", " \t "}}, kAdmin, "a");
        } catch (const kit::ValueError& e) {
          EXPECT_STREQ(e.what(), "Der Rettungseinsatz benötigt einen Titel.");
          throw;
        }
      },
      kit::ValueError);
  EXPECT_THROW(store().create({{"title", "x"}, {"team", "Anna"}}, kAdmin, "a"), kit::ValueError);
  EXPECT_THROW(store().create({{"title", "x"}, {"meeting_point", {1, 2}}}, kAdmin, "a"),
               kit::ValueError);
  EXPECT_THROW(store().create(Json::array(), kAdmin, "a"), kit::ValueError);
  // No refused call may leave a file behind, not even one with an empty mission list.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// ---- Roles ----

struct RedactionCase {
  const char* name;
  RoleKeys roles;
  const char* user_id;
  bool visible;
  bool location;
  bool management_fields;  // costs, internal note, e-mail addresses of emergency contacts
  bool other_phone;        // Ben's phone, seen by Anna or by a manager
  // Empty in rows that are not visible, where the test returns before comparing it.
  const char* scope;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RedactionCase& c, std::ostream* os) { *os << c.name; }

class RedactionTest : public RescueStoreTest,
                      public ::testing::WithParamInterface<RedactionCase> {};

TEST_P(RedactionTest, WorkspaceShowsWhatTheRolesAndAssignmentAllow) {
  const RedactionCase& c = GetParam();
  const std::string id = create_sample();
  // Added as admin whatever the case's roles are, so that there is a cost to hide and its line is
  // the last one in the timeline.
  store().add_cost(id, {{"description", "Fahrtkosten"}, {"amount_cents", 1250}}, kAdmin, "a");

  const Json missions = store().workspace(c.roles, c.user_id)["missions"];
  if (!c.visible) {
    // A role that may read but is not assigned gets an empty list, not an error; the access error
    // is for roles without any right to read.
    EXPECT_TRUE(missions.empty());
    return;
  }
  ASSERT_EQ(missions.size(), 1u);
  const Json& view = missions[0];
  // A hidden part is removed from the view instead of being blanked, and the marker tells the
  // client that a location was withheld.
  EXPECT_EQ(view.contains("sensitive_location"), c.location);
  EXPECT_EQ(view["sensitive_location_redacted"], !c.location);
  EXPECT_EQ(view.contains("costs"), c.management_fields);
  EXPECT_EQ(view.contains("internal_note"), c.management_fields);
  EXPECT_EQ(view["emergency_contacts"][0].contains("email"), c.management_fields);
  EXPECT_EQ(view["emergency_contacts"][0]["name"], "Tierärztin Dr. Öz");
  EXPECT_EQ(find_team_entry(view, kBen)->contains("phone"), c.other_phone);
  EXPECT_EQ(view["privacy_scope"], c.scope);
  // The cost's timeline line would name what the hidden costs were for.
  EXPECT_EQ(view["timeline"].back()["action"], "rescue.cost.added");
  // The line itself stays visible with its action; only the detail is emptied for callers who may
  // not see costs.
  EXPECT_EQ(view["timeline"].back()["detail"], c.management_fields ? "Fahrtkosten" : "");
  // Being denied other people's phones must not hide one's own: an assigned member sees Anna's
  // number but not Ben's.
  if (std::string(c.user_id) == kAnna) {
    EXPECT_TRUE(find_team_entry(view, kAnna)->contains("phone"));
  }
}

// Secretary is the role in between: it has the management fields either way, but the location only
// when assigned, as the rows with Zoe and Anna show. With several roles the widest one decides, so
// member plus board reads like board. Blank role keys do no harm, and spaces and capitals are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Matrix, RedactionTest,
    ::testing::Values(
        RedactionCase{"admin", kAdmin, kZoe, true, true, true, true, "management"},
        RedactionCase{"board", kBoard, kZoe, true, true, true, true, "management"},
        RedactionCase{"moderator", kModerator, kZoe, true, true, true, true, "management"},
        RedactionCase{"secretary_unassigned", kSecretary, kZoe, true, false, true, true,
                      "management"},
        RedactionCase{"secretary_without_account", kSecretary, "", true, false, true, true,
                      "management"},
        RedactionCase{"secretary_assigned", kSecretary, kAnna, true, true, true, true,
                      "management"},
        RedactionCase{"press_assigned", kPress, kAnna, true, true, false, false, "assigned"},
        RedactionCase{"member_assigned", kMember, kAnna, true, true, false, false, "assigned"},
        RedactionCase{"member_unassigned", kMember, kZoe, false, false, false, false, ""},
        RedactionCase{"press_unassigned", kPress, kZoe, false, false, false, false, ""},
        RedactionCase{"member_and_board", RoleKeys{"member", "board"}, kZoe, true, true, true, true,
                      "management"},
        RedactionCase{"keys_trimmed_and_lowered", RoleKeys{"", " Secretary "}, kZoe, true, false,
                      true, true, "management"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RescueStoreTest, MemberSeesOnlyTheMissionItIsAssignedTo) {
  create_sample("Eins");
  // Placed between two missions without Zoe, so that a filter returning merely the first or the
  // last one would fail.
  const std::string assigned =
      store().create({{"title", "Zwei"}, {"team", {{{"user_id", kZoe}}}}}, kAdmin, "a")["id"];
  create_sample("Drei");
  const Json workspace = store().workspace(kMember, kZoe);
  ASSERT_EQ(workspace["missions"].size(), 1u);
  EXPECT_EQ(workspace["missions"][0]["id"], assigned);
  // The summary counts what this caller can see, 1, and not the 3 missions in the file.
  EXPECT_EQ(workspace["summary"]["total"], 1);
}

struct WriteViewCase {
  const char* name;
  RoleKeys roles;
  bool location;
};

void PrintTo(const WriteViewCase& c, std::ostream* os) { *os << c.name; }

class WriteViewTest : public RescueStoreTest,
                      public ::testing::WithParamInterface<WriteViewCase> {};

// Create and update answer for the roles alone, so being on the team cannot count.
TEST_P(WriteViewTest, CreateAndUpdateShowTheLocationOnlyToPrivateRoles) {
  Json values = sample_values();
  // The write calls take no account id. If an empty id matched this guest's empty user_id, a
  // secretary would count as assigned and be shown the location.
  values["team"].push_back({{"user_id", ""}, {"display_name", "Gast"}});
  const Json created = store().create(values, GetParam().roles, "x");
  EXPECT_EQ(created.contains("sensitive_location"), GetParam().location);
  const Json updated = store().update(created["id"].get<std::string>(), {{"urgency", "hoch"}},
                                      GetParam().roles, "x");
  EXPECT_EQ(updated.contains("sensitive_location"), GetParam().location);
  EXPECT_EQ(updated["sensitive_location_redacted"], !GetParam().location);
  // Redaction affects the returned view alone: after an update by a secretary, who never saw the
  // location, it is still complete in the file.
  EXPECT_EQ(stored(created["id"])["sensitive_location"]["note"], "Hinter der Schleuse");
}

INSTANTIATE_TEST_SUITE_P(Roles, WriteViewTest,
                         ::testing::Values(WriteViewCase{"admin", kAdmin, true},
                                           WriteViewCase{"board", kBoard, true},
                                           WriteViewCase{"moderator", kModerator, true},
                                           WriteViewCase{"secretary", kSecretary, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One refused call. The user_id has no effect for create, update and cost, since those methods
// take no account. The message is a std::string so that the comparison with what() is by content
// and not by pointer.
struct GateCase {
  const char* operation;
  RoleKeys roles;
  const char* user_id;
  std::string message;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.operation; }

class GateTest : public RescueStoreTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, RefusesAndChangesNothing) {
  const std::string id = create_sample();
  // A real entry id is needed here, so that the checklist cases fail on access and not on an
  // unknown entry.
  const std::string checklist_id = stored(id)["checklist"][0]["id"];
  const std::string before = file_text();
  const GateCase& c = GetParam();
  // The name up to the first "_" is the operation; the rest only tells the cases apart.
  const std::string name = c.operation;
  // For example, checklist_unassigned runs the checklist branch.
  const std::string op = name.substr(0, name.find('_'));
  const std::function<void()> call = [&] {
    if (op == "workspace") {
      store().workspace(c.roles, c.user_id);
    } else if (op == "create") {
      store().create(sample_values(), c.roles, "x");
    } else if (op == "update") {
      store().update(id, {{"status", "on_site"}}, c.roles, "x");
    } else if (op == "timeline") {
      store().add_timeline(id, {{"detail", "Vor Ort"}}, c.roles, c.user_id, "x");
    } else if (op == "checklist") {
      store().set_checklist(id, checklist_id, true, c.roles, c.user_id, "x");
    } else if (op == "cost") {
      store().add_cost(id, {{"amount_cents", 100}}, c.roles, "x");
    } else {
      // Names matching no branch above end up here too, so a new operation needs a branch of its
      // own.
      store().sync(Json::array(), c.roles, c.user_id, "x");
    }
  };
  // Catching the one type by hand gives access to the message; any other exception escapes and
  // fails the test.
  try {
    call();
    ADD_FAILURE() << "no refusal";
  } catch (const RescuePlanningAccessError& e) {
    EXPECT_EQ(e.what(), c.message);
  }
  // Comparing the whole text also covers the revision, the timeline and the number counter.
  EXPECT_EQ(file_text(), before);
}

// The message shows which check refused the call: kNoRead means that no role grants reading,
// kNotAssigned that the role would do but the account is not on the team.
const std::string kNoRead = "Für Rettungseinsätze fehlt die Berechtigung.";
const std::string kNoManage = "Rettungseinsätze dürfen mit dieser Rolle nicht verwaltet werden.";
const std::string kNotAssigned = "Der Rettungseinsatz ist diesem Konto nicht zugewiesen.";
const std::string kNoCost = "Einsatzkosten sind besonders geschützt.";

// Anna is on the team, yet that gives a treasurer no access, because the role is judged before the
// assignment. A secretary can see costs but not add them, hence kNoCost. An empty account id
// counts as not assigned.
INSTANTIATE_TEST_SUITE_P(
    Roles, GateTest,
    ::testing::Values(GateCase{"workspace_treasurer", kTreasurer, kAnna, kNoRead},
                      GateCase{"create_treasurer", kTreasurer, kAnna, kNoManage},
                      GateCase{"update_treasurer", kTreasurer, kAnna, kNoManage},
                      GateCase{"timeline_treasurer", kTreasurer, kAnna, kNoRead},
                      GateCase{"checklist_treasurer", kTreasurer, kAnna, kNoRead},
                      GateCase{"cost_treasurer", kTreasurer, kAnna, kNoCost},
                      GateCase{"sync_treasurer", kTreasurer, kAnna, kNoRead},
                      GateCase{"workspace_guest", RoleKeys{"guest"}, kAnna, kNoRead},
                      GateCase{"workspace_no_roles", RoleKeys{}, kAnna, kNoRead},
                      GateCase{"create_press", kPress, kAnna, kNoManage},
                      GateCase{"update_member", kMember, kAnna, kNoManage},
                      GateCase{"timeline_unassigned", kMember, kZoe, kNotAssigned},
                      GateCase{"checklist_unassigned", kPress, kZoe, kNotAssigned},
                      GateCase{"timeline_no_account", kMember, "", kNotAssigned},
                      GateCase{"cost_secretary", kSecretary, kAnna, kNoCost},
                      GateCase{"cost_member", kMember, kAnna, kNoCost}),
    [](const auto& param_info) { return std::string(param_info.param.operation); });

// ---- Update and the revision check ----

struct RevisionCase {
  const char* name;
  Json expected_revision;
  // The change is stored, or it is refused with the current state attached, or the expected
  // revision cannot be read as a whole number.
  enum { kApplies, kConflict, kInvalid } outcome;
};

void PrintTo(const RevisionCase& c, std::ostream* os) { *os << c.name; }

class RevisionTest : public RescueStoreTest, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(RevisionTest, UpdateChecksTheExpectedRevision) {
  const std::string id = create_sample();
  // Read before the call, because the conflict must carry the mission as it stood then.
  const Json before_record = stored(id);
  const std::string before = file_text();
  const RevisionCase& c = GetParam();
  switch (c.outcome) {
    case RevisionCase::kApplies: {
      const Json view = store().update(id, {{"status", "on_site"}}, kAdmin, "Einsatzleitung",
                                       c.expected_revision);
      EXPECT_EQ(view["revision"], 2);
      EXPECT_EQ(stored(id)["status"], "on_site");
      break;
    }
    case RevisionCase::kConflict:
      try {
        store().update(id, {{"status", "on_site"}}, kAdmin, "x", c.expected_revision);
        ADD_FAILURE() << "no conflict";
      } catch (const RescuePlanningConflict& e) {
        EXPECT_STREQ(e.what(), "Der Rettungseinsatz wurde zwischenzeitlich geändert.");
        // Update knows no account, so the attached view equals one made for the roles with an
        // empty user id.
        EXPECT_EQ(e.current(), mission_view(before_record, kAdmin, ""));
      }
      EXPECT_EQ(file_text(), before);
      break;
    case RevisionCase::kInvalid:
      EXPECT_THROW(store().update(id, {{"status", "on_site"}}, kAdmin, "x", c.expected_revision),
                   kit::ValueError);
      EXPECT_EQ(file_text(), before);
      break;
  }
}

// The sample mission is at revision 1, which may also arrive as text. Null and empty text switch
// the check off, but 0 does not: it is compared like any number and conflicts.
INSTANTIATE_TEST_SUITE_P(
    Values, RevisionTest,
    ::testing::Values(RevisionCase{"equal", Json(1), RevisionCase::kApplies},
                      RevisionCase{"equal_as_text", Json("1"), RevisionCase::kApplies},
                      RevisionCase{"absent", Json(), RevisionCase::kApplies},
                      RevisionCase{"empty_text", Json(""), RevisionCase::kApplies},
                      RevisionCase{"zero", Json(0), RevisionCase::kConflict},
                      RevisionCase{"higher", Json(5), RevisionCase::kConflict},
                      RevisionCase{"word", Json("eins"), RevisionCase::kInvalid},
                      RevisionCase{"fraction", Json(1.5), RevisionCase::kInvalid}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RescueStoreTest, AConflictCarriesOnlyWhatTheCallerMaySee) {
  const std::string id = create_sample();
  store().add_cost(id, {{"description", "Fahrtkosten"}, {"amount_cents", 1250}}, kAdmin, "a");
  try {
    // Creating gave revision 1 and the cost raised it to 2, so the expected 1 is out of date.
    store().add_timeline(id, {{"detail", "Schwan gesichtet"}}, kMember, kAnna, "", 1);
    ADD_FAILURE() << "no conflict";
  } catch (const RescuePlanningConflict& e) {
    const Json& current = e.current();
    EXPECT_EQ(current["revision"], 2);
    EXPECT_FALSE(current.contains("costs"));
    EXPECT_FALSE(current.contains("internal_note"));
    EXPECT_FALSE(current["emergency_contacts"][0].contains("email"));
    // The last line belongs to the cost, whose description must not leak through the error either.
    EXPECT_EQ(current["timeline"].back()["detail"], "");
    EXPECT_EQ(current["privacy_scope"], "assigned");
    EXPECT_EQ(current, mission_view(stored(id), kMember, kAnna));
  }
  try {
    // A secretary's conflict shows the costs but withholds the location, just as the normal view
    // does.
    store().update(id, {{"status", "on_site"}}, kSecretary, "x", 1);
    ADD_FAILURE() << "no conflict";
  } catch (const RescuePlanningConflict& e) {
    EXPECT_FALSE(e.current().contains("sensitive_location"));
    EXPECT_EQ(e.current()["sensitive_location_redacted"], true);
    EXPECT_EQ(e.current()["costs"], stored(id)["costs"]);
  }
}

TEST_F(RescueStoreTest, StaleRevisionAfterTwoChangesConflicts) {
  const std::string id = create_sample();
  // Both callers start from revision 1. The first change makes it 2, so the second is refused and
  // cannot silently overwrite the urgency.
  store().update(id, {{"urgency", "hoch"}}, kAdmin, "x", 1);
  EXPECT_THROW(store().update(id, {{"urgency", "niedrig"}}, kAdmin, "x", 1),
               RescuePlanningConflict);
  EXPECT_EQ(stored(id)["urgency"], "hoch");
  EXPECT_EQ(stored(id)["revision"], 2);
}

TEST_F(RescueStoreTest, InvalidStatusAbortsTheWholeUpdate) {
  const std::string id = create_sample();
  const std::string before = file_text();
  // Status is compared with exact case, so Draft is no match for draft. Null and empty text are
  // refused as well, since a present key counts as a value; the valid title in the same call must
  // not be saved either.
  for (const Json& status : {Json("unterwegs"), Json("Draft"), Json(nullptr), Json("")}) {
    EXPECT_THROW(store().update(id, {{"title", "Neuer Titel"}, {"status", status}}, kAdmin, "x"),
                 kit::ValueError)
        << status;
  }
  EXPECT_EQ(file_text(), before);
}

TEST_F(RescueStoreTest, UpdateReplacesPresentKeysAndStampsTheChange) {
  const std::string id = create_sample();
  // Moves the clock so that updated_at, five minutes later, can be told apart from created_at.
  clock_.advance(std::chrono::minutes(5));
  // A key present with null clears its field, to an empty text or an empty object, whereas an
  // absent key leaves it as it is. The revision among the values is ignored: the store counts from
  // 1 to 2 itself, and the one to check against is a separate argument.
  store().update(id,
                 {{"title", nullptr},
                  {"summary", "Schwan mit Angelschnur"},
                  {"team", {{{"display_name", "Carla"}}}},
                  {"meeting_point", nullptr},
                  {"animal_ids", {"S-7", "s-7"}},
                  {"costs", {{{"amount_cents", 5}}}},
                  {"revision", 99},
                  {"rescue_number", "X"}},
                 kAdmin, "Einsatzleitung");
  const Json record = stored(id);
  EXPECT_EQ(record["title"], "");
  EXPECT_EQ(record["summary"], "Schwan mit Angelschnur");
  EXPECT_EQ(record["team"].size(), 1u);
  EXPECT_EQ(record["meeting_point"], Json::object());
  EXPECT_EQ(record["animal_ids"], Json::array({"S-7"}));
  // Keys that update does not own stay as they were.
  EXPECT_EQ(record["costs"], Json::array());
  EXPECT_EQ(record["rescue_number"], "KD-EINSATZ-2025-0001");
  EXPECT_EQ(record["sensitive_location"]["note"], "Hinter der Schleuse");
  EXPECT_EQ(record["revision"], 2);
  EXPECT_EQ(record["updated_at"], "2025-03-31T08:20:02.250000+00:00");
  EXPECT_EQ(record["updated_by"], "Einsatzleitung");
  EXPECT_EQ(record["created_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(record["timeline"].back()["action"], "rescue.updated");

  // Even an update that changes nothing counts as a change.
  store().update(id, Json::object(), kAdmin, "x");
  EXPECT_EQ(stored(id)["revision"], 3);
  // One line from the creation and one from each of the two updates.
  EXPECT_EQ(stored(id)["timeline"].size(), 3u);
}

TEST_F(RescueStoreTest, UnknownMissionIsRefused) {
  create_sample();
  const std::string before = file_text();
  // Admin passes the role checks of all four methods, so what is refused here is the id.
  EXPECT_THROW(store().update("fehlt", {{"status", "draft"}}, kAdmin, "x"), kit::ValueError);
  EXPECT_THROW(store().add_timeline("fehlt", {{"detail", "x"}}, kAdmin, "", "x"), kit::ValueError);
  EXPECT_THROW(store().set_checklist("fehlt", "c", true, kAdmin, "", "x"), kit::ValueError);
  EXPECT_THROW(store().add_cost("fehlt", {{"amount_cents", 1}}, kAdmin, "x"), kit::ValueError);
  EXPECT_EQ(file_text(), before);
}

// ---- Timeline, checklist, costs ----

TEST_F(RescueStoreTest, AssignedMemberAddsATimelineEntry) {
  const std::string id = create_sample();
  const Json view =
      store().add_timeline(id, {{"detail", "  Schwan gesichtet  "}}, kMember, kAnna, "", 1);
  EXPECT_EQ(view["revision"], 2);
  EXPECT_EQ(view["privacy_scope"], "assigned");
  const Json entry = stored(id)["timeline"].back();
  EXPECT_EQ(entry["action"], "rescue.note");
  EXPECT_EQ(entry["detail"], "Schwan gesichtet");
  // An empty actor appears as system in the timeline, while updated_by keeps the empty text.
  EXPECT_EQ(entry["actor"], "system");
  EXPECT_EQ(stored(id)["updated_by"], "");

  // The caller may name the action; rescue.note is merely the default.
  store().add_timeline(id, {{"detail", "Übergabe"}, {"action", "rescue.handover"}}, kAdmin, "",
                       "Leitstelle");
  EXPECT_EQ(stored(id)["timeline"].back()["action"], "rescue.handover");
  EXPECT_EQ(stored(id)["timeline"].back()["actor"], "Leitstelle");
}

TEST_F(RescueStoreTest, EmptyTimelineDetailIsRefusedBeforeTheMissionIsLookedUp) {
  try {
    // Both the id and the detail are wrong, so the message reveals which check comes first.
    store().add_timeline("fehlt", {{"detail", " "}}, kAdmin, "", "x");
    ADD_FAILURE() << "no refusal";
  } catch (const kit::ValueError& e) {
    EXPECT_STREQ(e.what(), "Der Zeitleisteneintrag darf nicht leer sein.");
  }
}

TEST_F(RescueStoreTest, ChecklistToggleSetsAndClearsWhoAndWhen) {
  const std::string id = create_sample();
  const std::string entry_id = stored(id)["checklist"][1]["id"];
  // Press may not manage missions, but Ben is on the team, and that is enough to tick off an
  // entry.
  store().set_checklist(id, entry_id, true, kPress, kBen, "Ben");
  Json entry = stored(id)["checklist"][1];
  EXPECT_EQ(entry["done"], true);
  EXPECT_EQ(entry["done_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(entry["done_by"], "Ben");
  EXPECT_EQ(stored(id)["timeline"].back()["action"], "rescue.checklist");
  EXPECT_EQ(stored(id)["timeline"].back()["detail"], "Transportbox");

  // Unticking clears the name and time too, so an open entry never shows who once completed it.
  // Both toggles count as changes: revision 1 becomes 3.
  store().set_checklist(id, entry_id, false, kAdmin, "", "Leitstelle");
  entry = stored(id)["checklist"][1];
  EXPECT_EQ(entry["done"], false);
  EXPECT_EQ(entry["done_at"], "");
  EXPECT_EQ(entry["done_by"], "");
  EXPECT_EQ(stored(id)["revision"], 3);

  try {
    // The id without its first character must not match, so ids are compared in full.
    store().set_checklist(id, entry_id.substr(1), true, kAdmin, "", "x");
    ADD_FAILURE() << "no refusal";
  } catch (const kit::ValueError& e) {
    EXPECT_STREQ(e.what(), "Der Checklistenpunkt wurde nicht gefunden.");
  }
}

TEST_F(RescueStoreTest, CostEntryRaisesTheRevisionSoAnOldClientConflicts) {
  const std::string id = create_sample();
  // The amount arrives as text and is stored as the number 4599. Unlike the other write calls,
  // this one returns the new entry and not the mission, so the caller does not learn the new
  // revision from it.
  const Json cost = store().add_cost(
      id, {{"description", "Tierarzt"}, {"amount_cents", "4599"}, {"receipt_document_id", "d-1"}},
      kModerator, "Kasse");
  EXPECT_EQ(cost["amount_cents"], 4599);
  EXPECT_EQ(cost["at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(cost["created_by"], "Kasse");
  EXPECT_FALSE(cost.contains("revision"));
  EXPECT_EQ(stored(id)["costs"], Json::array({cost}));
  EXPECT_EQ(stored(id)["timeline"].back()["action"], "rescue.cost.added");
  EXPECT_EQ(stored(id)["timeline"].back()["detail"], "Tierarzt");
  EXPECT_EQ(stored(id)["revision"], 2);
  // The member still holds revision 1 and is refused, even though the cost that raised it to 2 is
  // hidden from that role.
  EXPECT_THROW(store().add_timeline(id, {{"detail", "x"}}, kMember, kAnna, "x", 1),
               RescuePlanningConflict);

  // A missing amount counts as 0 and is not refused.
  EXPECT_EQ(store().add_cost(id, Json::object(), kAdmin, "x")["amount_cents"], 0);
}

TEST_F(RescueStoreTest, CostAmountMustBeAWholeNonNegativeNumberWithinTheMoneyLimit) {
  const std::string id = create_sample();
  const std::string before = file_text();
  try {
    store().add_cost(id, {{"amount_cents", -1}}, kAdmin, "x");
    ADD_FAILURE() << "no refusal";
  } catch (const kit::ValueError& e) {
    EXPECT_STREQ(e.what(), "Der Betrag darf nicht negativ sein.");
  }
  // Text must hold whole cents; a decimal amount is refused, not rounded or converted.
  EXPECT_THROW(store().add_cost(id, {{"amount_cents", "12,50"}}, kAdmin, "x"), kit::ValueError);
  EXPECT_THROW(store().add_cost(id, {{"amount_cents", 10000000000000}}, kAdmin, "x"),
               kit::ValueError);
  EXPECT_EQ(file_text(), before);
}

// ---- Workspace ----

TEST_F(RescueStoreTest, WorkspaceSortsByStatusAndStartDescendingAndCountsActive) {
  // Created in mixed order, with one pair of equal status and start, so that neither creation
  // order nor a single sort key gives the expected result.
  const std::vector<std::pair<const char*, const char*>> missions = {
      {"alerted", "2025-04-01"}, {"transporting", "2025-04-01"}, {"completed", "2025-04-02"},
      {"draft", "2025-04-03"},   {"draft", "2025-04-05"},        {"cancelled", "2025-04-01"},
      {"on_site", "2025-04-01"}, {"draft", "2025-04-05"}};
  std::vector<std::string> ids;
  for (const auto& [status, starts_at] : missions) {
    ids.push_back(store().create({{"title", std::string(status) + " " + starts_at},
                                  {"status", status},
                                  {"starts_at", starts_at}},
                                 kAdmin, "a")["id"]);
  }
  const Json workspace = store().workspace(kBoard, "");
  std::vector<std::string> order;
  for (const Json& view : workspace["missions"]) {
    order.push_back(view["title"]);
  }
  // Equal pairs keep creation order.
  EXPECT_EQ(order, (std::vector<std::string>{"transporting 2025-04-01", "on_site 2025-04-01",
                                             "draft 2025-04-05", "draft 2025-04-05",
                                             "draft 2025-04-03", "completed 2025-04-02",
                                             "cancelled 2025-04-01", "alerted 2025-04-01"}));
  // The two drafts for 2025-04-05 were created fifth and eighth and must stay in that order, which
  // needs a stable sort.
  EXPECT_EQ(workspace["missions"][2]["id"], ids[4]);
  EXPECT_EQ(workspace["missions"][3]["id"], ids[7]);
  // Of the 8 missions, the completed and the cancelled one are not active, which leaves 6; drafts
  // do count.
  EXPECT_EQ(workspace["summary"], (Json{{"total", 8},
                                        {"active", 6},
                                        {"offline_capable", true},
                                        {"server_time", "2025-03-31T08:15:02.250000+00:00"}}));
}

TEST_F(RescueStoreTest, MissingFileIsAnEmptyWorkspaceAndIsNotCreated) {
  const Json workspace = store().workspace(kMember, kAnna);
  EXPECT_EQ(workspace["missions"], Json::array());
  EXPECT_EQ(workspace["summary"]["total"], 0);
  EXPECT_EQ(workspace["summary"]["active"], 0);
  // Reading must have no side effect on disk; the file first appears with a successful write.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// ---- The document ----

TEST_F(RescueStoreTest, DamagedDocumentsAreRefused) {
  // A missing top-level key is acceptable, but one of the wrong type is not, and null counts as a
  // wrong type. The root itself must be an object.
  for (const Json& document : {Json::array({1}), Json("text"), Json{{"missions", Json::array()}},
                               Json{{"next_number", nullptr}}, Json{{"applied_mutations", "x"}}}) {
    write_document(document);
    try {
      store().workspace(kAdmin, "");
      ADD_FAILURE() << document;
    } catch (const kit::ValueError& e) {
      EXPECT_STREQ(e.what(), "Die Rettungseinsätze sind beschädigt.");
    }
    // Writing has to refuse as well, otherwise the save would replace data that could still be
    // repaired by hand.
    EXPECT_THROW(store().create({{"title", "x"}}, kAdmin, "a"), kit::ValueError);
  }
}

// A free-form part as deep as the server's reader takes would put the file beyond it.
TEST_F(RescueStoreTest, ValuesTooDeepForTheFileAreRefused) {
  const auto read = [&] { store().workspace(kAdmin, ""); };
  Json values = sample_values();
  // In the file this value already sits inside three objects: the root, missions and the mission
  // itself. The depth therefore has to be judged for the whole document and not for the value
  // alone.
  values["meeting_point"] = store_tests::deeply_nested();
  store_tests::expect_too_deep_refused(
      path_, [&] { store().create(values, kBoard, "Vorstand"); }, read);
  const std::string id = create_sample();
  store_tests::expect_too_deep_refused(
      path_,
      [&] {
        // The list adds one more level around the nested value, and update must apply the same
        // limit as create.
        store().update(id, {{"materials", Json::array({store_tests::deeply_nested()})}}, kBoard,
                       "Vorstand");
      },
      read);
}

TEST_F(RescueStoreTest, FileThatIsNoJsonFailsWithTheParserError) {
  std::filesystem::create_directories(path_.parent_path());
  // Text cut off in the middle fails in the parser, whose exception passes through unchanged; the
  // store's own message is for valid JSON of the wrong shape.
  kit::atomic_write(path_, "{\"missions\": ");
  EXPECT_THROW(store().workspace(kAdmin, ""), nlohmann::json::parse_error);
}

TEST_F(RescueStoreTest, SavesReadablyForTheOwnerOnlyAndKeepsUnknownKeys) {
  write_document({{"version", 1}, {"missions", Json::object()}, {"archiv", {{"note", "alt"}}}});
  const std::string id = create_sample();
  Json document = this->document();
  // Edits the file between two calls. The field survives because update starts from the file's
  // current content and changes just the keys it owns.
  document["missions"][id]["eigenes_feld"] = "bleibt";
  write_document(document);
  store().update(id, {{"urgency", "hoch"}}, kAdmin, "x");

  const std::string text = file_text();
  EXPECT_EQ(text.back(), '\n');
  // Searching backwards from position 0 can match only at the start, so this tests the prefix:
  // two-space indentation, with version still in first place.
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n", 0), 0u) << text.substr(0, 40);
  // Umlauts are written as they are and not as escape sequences, which keeps the file readable.
  EXPECT_NE(text.find("Tierärztin Dr. Öz"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // The mask keeps the nine permission bits; 0600 lets the owner read and write and gives group
  // and others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A finished save leaves no temporary file next to the target.
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));

  const Json saved = this->document();
  EXPECT_EQ(saved["archiv"], (Json{{"note", "alt"}}));
  EXPECT_EQ(saved["missions"][id]["eigenes_feld"], "bleibt");
  // Missing top-level keys are filled in behind those present.
  std::vector<std::string> keys;
  for (const auto& item : saved.items()) {
    keys.push_back(item.key());
  }
  // The order from the file is kept, including the unknown archiv, and the two missing keys follow
  // at the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "missions", "archiv", "next_number",
                                            "applied_mutations"}));
}

}  // namespace
}  // namespace kd::records::rescue_planning::testing
