/*
 * Drives an AutomationStore through its public calls and checks both the JSON it returns and the
 * document it leaves on disk. A workflow moves from save through simulate to activate; after that,
 * a matching event creates a run, which either completes at once or waits for a decision. The
 * order counts: activation is refused until the newest version has been simulated, and saving
 * again turns the workflow back into a draft. The fixture gives the tests one store, its file path
 * and a clock that moves only when told to. Some tests rewrite the file between two calls and
 * expect the next call to work from the edited content.
 */
#include "records/automation/automation_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "records/support_store_tests.hpp"
#include "support/temp_home.hpp"

namespace kd::records::automation {
namespace {

using kit::Json;
using namespace std::chrono_literals;

// Has to equal the event name passed to execute_event character for character; a trailing blank is
// enough to miss.
constexpr const char* kEvent = "finance.contribution.due";

// Both conditions must hold for a match. The second leaves out its operator and the second action
// its target, so the defaults "eq" and "responsible" are exercised too. With no approval roles a
// run completes at once; with at least one it waits for a decision.
Json donation_rule(const Json& approval_roles = Json::array()) {
  return {{"name", "Grossspende"},
          {"trigger", {{"event", kEvent}}},
          {"conditions",
           {{{"field", "amount"}, {"operator", "gt"}, {"value", 100}},
            {{"field", "donor.country"}, {"value", "DE"}}}},
          {"actions",
           {{{"type", "notify"}, {"target", "kasse"}, {"payload", {{"text", "Danke"}}}},
            {{"type", "create_todo"}}}},
          {"approval_roles", approval_roles}};
}

// Meets both conditions of donation_rule: 150 is greater than 100 and the country is DE.
const Json kMatching = {{"amount", 150}, {"donor", {{"country", "DE"}}}};
// Fails only the amount condition, as 50 is not greater than 100; the country still matches.
const Json kTooSmall = {{"amount", 50}, {"donor", {{"country", "DE"}}}};

// Member order matters: store_ is built from path_ and clock_, and members are initialised in the
// order they are declared, so it has to stay last.
class AutomationTest : public kd::test::TempHomeTest {
 protected:
  // A missing file reads as empty text, which lets a test ask for the content before anything was
  // saved.
  std::string file_text() const { return kit::read_text_file(path_).value_or(""); }
  // Parses the file afresh on each call, so it shows what was really written. Without a file the
  // parser throws on the empty text and the test fails.
  Json document() const { return Json::parse(file_text()); }
  // A saved, simulated and active workflow.
  std::string active(const Json& value) {
    // No id is passed, so the store makes one up; the later steps need it.
    const std::string id = store_.save_workflow(value, "anna")["id"];
    // Has to stand between saving and activating, because activate refuses a version that has no
    // simulation.
    store_.simulate(id, kMatching, "anna");
    store_.activate(id, "anna");
    return id;
  }

  // Time stands still at this instant unless a test calls advance, so timestamps can be compared
  // as exact texts.
  kit::FixedClock clock_{*kit::parse_iso_utc("2025-03-31T08:15:02+00:00")};
  std::filesystem::path path_ = control_data() / "automation" / "automation.json";
  AutomationStore store_{path_, clock_};
};

// The three collections are objects keyed by id. A list in their place must be refused, not read
// as empty or overwritten.
TEST_F(AutomationTest, ACollectionThatIsNoObjectIsDamageAndTheFileStays) {
  for (const char* collection : {"workflows", "simulations", "runs"}) {
    SCOPED_TRACE(collection);
    // Starts from a valid empty document, so the one replaced collection is the only possible
    // reason for the refusal.
    Json damaged = AutomationStore::empty();
    damaged[collection] = Json::array({{{"id", "wf-1"}}});
    // One call that writes and one that only reads are passed in, as both have to notice the
    // damage.
    store_tests::expect_damage_refused(
        path_, damaged.dump(), "Die Automatisierungsdatei ist beschädigt.",
        {[&] { store_.save_workflow(donation_rule(), "anna"); }, [&] { store_.workspace(); }});
  }
}

// An action's payload is kept as given: one as deep as the server's reader takes would put the
// file beyond it.
TEST_F(AutomationTest, APayloadTooDeepForTheFileIsRefused) {
  // Only the payload differs from a rule that is otherwise accepted, so the nesting alone causes
  // the refusal.
  Json rule = donation_rule();
  rule["actions"][0]["payload"] = store_tests::deeply_nested();
  store_tests::expect_too_deep_refused(
      path_, [&] { store_.save_workflow(rule, "anna"); }, [&] { store_.workspace(); });
  // The second round runs against an existing workflow: the refused save would have become version
  // 2 of wf-1, where the first would have created a new workflow.
  store_.save_workflow(donation_rule(), "anna", "wf-1");
  store_tests::expect_too_deep_refused(
      path_, [&] { store_.save_workflow(rule, "anna", "wf-1"); }, [&] { store_.workspace(); });
}

TEST_F(AutomationTest, AnAuditThatIsNoListIsDamageAndTheFileStays) {
  Json damaged = AutomationStore::empty();
  // These braces build an object with the single key "0", not a list with one entry. It resembles
  // an indexed list, yet it must count as damage.
  damaged["audit"] = {{"0", {{"action", "workflow.saved"}}}};
  store_tests::expect_damage_refused(
      path_, damaged.dump(), "Die Automatisierungsdatei ist beschädigt.",
      {[&] { store_.save_workflow(donation_rule(), "anna"); }, [&] { store_.workspace(); }});
}

// Saving under an id that already exists adds a version and keeps the earlier ones; creator and
// creation time stay as they were, while name, editor and update time follow the latest save.
TEST_F(AutomationTest, SavesNumberedVersionsWithTheirChecksum) {
  const Json first = store_.save_workflow(donation_rule(), "anna", "wf-1");
  EXPECT_EQ(first["id"], "wf-1");
  EXPECT_EQ(first["status"], "draft");
  EXPECT_TRUE(first["active_version"].is_null());
  EXPECT_EQ(first["latest_version"], 1);
  ASSERT_EQ(first["versions"].size(), 1u);
  const Json& version = first["versions"][0];
  EXPECT_EQ(version["number"], 1);
  // The checksum covers the cleaned definition as stored, not the caller's input, so it can be
  // recomputed from the version alone.
  EXPECT_EQ(version["checksum"], fingerprint(version["definition"]));
  EXPECT_EQ(version["definition"], clean_definition(donation_rule()));

  // Moves the clock from 08:15:02 to 09:15:02, so that a creation time overwritten by the second
  // save would show.
  clock_.advance(1h);
  Json changed = donation_rule();
  changed["name"] = "Grossspende ab 200";
  const Json second = store_.save_workflow(changed, "ben", "wf-1");
  EXPECT_EQ(second["latest_version"], 2);
  EXPECT_EQ(second["versions"].size(), 2u);
  EXPECT_EQ(second["name"], "Grossspende ab 200");
  EXPECT_EQ(second["created_by"], "anna");
  EXPECT_EQ(second["created_at"], "2025-03-31T08:15:02+00:00");
  EXPECT_EQ(second["updated_by"], "ben");
  EXPECT_EQ(second["updated_at"], "2025-03-31T09:15:02+00:00");
  // What the caller gets back is exactly what was stored, with no fields added or left out.
  EXPECT_EQ(document()["workflows"]["wf-1"], second);
  // The templates come with the first save.
  EXPECT_EQ(document()["templates"].size(), 6u);
  EXPECT_EQ(document()["audit"].back()["action"], "workflow.version.saved");
  EXPECT_EQ(document()["audit"].back()["detail"], Json({{"version", 2}}));

  // An empty object has neither a name nor a trigger event, so the definition is refused before a
  // version is made.
  store_tests::expect_refusals({{"Name und Trigger-Ereignis sind erforderlich.",
                                 [&] { store_.save_workflow(Json::object(), "anna"); }}},
                               {});
}

// A template is copied into a workflow of its own with a generated id of 32 characters. It starts
// as a draft, so it still needs a simulation and an activation before it reacts to events.
TEST_F(AutomationTest, TemplatesBecomeNewDrafts) {
  const Json workflow = store_.from_template("ticket", "anna");
  EXPECT_EQ(workflow["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(workflow["name"], "Discord-Ticket");
  EXPECT_EQ(workflow["description"], "");
  EXPECT_EQ(workflow["status"], "draft");
  const Json& definition = workflow["versions"][0]["definition"];
  EXPECT_EQ(definition["trigger"]["event"], "discord.ticket.opened");
  EXPECT_EQ(definition["approval_roles"], Json({"admin", "board"}));
  EXPECT_EQ(definition["actions"][0]["type"], "notify");

  store_tests::expect_refusals(
      {{"Vorlage nicht gefunden.", [&] { store_.from_template("nope", "anna"); }}}, {});

  // A document without templates gets the six back.
  Json stored = document();
  // Takes the templates out of the saved file and writes it back, to show that the next read fills
  // them in by itself.
  stored.erase("templates");
  kit::atomic_write(path_, kit::dump_pretty(stored, 2, true));
  const Json workspace = store_.workspace();
  ASSERT_EQ(workspace["templates"].size(), 6u);
  // The first and last ids pin the order in which the templates are listed.
  EXPECT_EQ(workspace["templates"][0]["id"], "membership");
  EXPECT_EQ(workspace["templates"][5]["id"], "document");
}

TEST_F(AutomationTest, SimulationPreviewsTheNewestVersionAndRunsNothing) {
  const std::string id = store_.save_workflow(donation_rule(), "anna")["id"];
  const Json matched = store_.simulate(id, kMatching, "anna");
  EXPECT_EQ(matched["workflow_id"], id);
  EXPECT_EQ(matched["version"], 1);
  EXPECT_EQ(matched["success"], true);
  EXPECT_EQ(matched["matched"], true);
  EXPECT_EQ(matched["context_fingerprint"], fingerprint(kMatching));
  EXPECT_EQ(matched["actions"].size(), 2u);
  // Two conditions come first and two actions after them, so entries 0 and 1 are conditions and 2
  // and 3 are actions.
  ASSERT_EQ(matched["trace"].size(), 4u);
  EXPECT_EQ(matched["trace"][0],
            Json({{"node", "condition"},
                  {"definition", {{"field", "amount"}, {"operator", "gt"}, {"value", 100}}},
                  {"actual", 150},
                  {"matched", true}}));
  EXPECT_EQ(matched["trace"][2]["node"], "action");
  EXPECT_EQ(matched["trace"][2]["mode"], "preview");
  EXPECT_EQ(matched["trace"][2]["executed"], false);

  // Every condition is judged, also after a false one; no actions are previewed.
  const Json missed = store_.simulate(id, {{"amount", "150"}, {"donor", {{"country", "DE"}}}}, "b");
  EXPECT_EQ(missed["matched"], false);
  EXPECT_EQ(missed["actions"], Json::array());
  ASSERT_EQ(missed["trace"].size(), 2u);
  // The amount is the text "150" here. Compared with the number 100 it gives false instead of an
  // error, and the country condition is still judged as true.
  EXPECT_EQ(missed["trace"][0]["matched"], false);
  EXPECT_EQ(missed["trace"][1]["matched"], true);

  // Without conditions every context matches.
  Json unconditional = donation_rule();
  // Removes the key altogether, so the missing list has to be treated like an empty one.
  unconditional.erase("conditions");
  const std::string open_id = store_.save_workflow(unconditional, "anna")["id"];
  EXPECT_EQ(store_.simulate(open_id, Json::object(), "anna")["matched"], true);

  const Json stored = document();
  // Two simulations of the first workflow and one of the unconditional one; a simulation that did
  // not match is recorded as well.
  EXPECT_EQ(stored["simulations"].size(), 3u);
  // The context itself is not written to the file; only its fingerprint tells which input was
  // simulated.
  EXPECT_FALSE(stored["simulations"][matched["id"].get<std::string>()].contains("context"));
  EXPECT_EQ(stored["audit"].back()["action"], "workflow.simulated");
  store_tests::expect_refusals(
      {{"Workflow nicht gefunden.", [&] { store_.simulate("nope", kMatching, "anna"); }}}, {});
}

// The simulation is tied to a version number, so each save makes a new one necessary.
TEST_F(AutomationTest, ActivationNeedsASimulationOfTheNewestVersion) {
  const std::string id = store_.save_workflow(donation_rule(), "anna")["id"];
  const char* refused =
      "Die aktuelle Version muss vor der Aktivierung erfolgreich simuliert werden.";
  store_tests::expect_refusals({{refused, [&] { store_.activate(id, "anna"); }}}, {});

  store_.simulate(id, kMatching, "anna");
  // The definition is unchanged, yet it becomes a new version. An equal checksum does not carry
  // the earlier simulation over.
  store_.save_workflow(donation_rule(), "anna", id);  // version 2; the simulation was of 1
  store_tests::expect_refusals({{refused, [&] { store_.activate(id, "anna"); }}}, {});

  // A simulation that did not match qualifies.
  store_.simulate(id, kTooSmall, "anna");
  // The context with amount 50 missed the conditions, but the simulation itself succeeded, and
  // that is what activation asks for.
  const Json activated = store_.activate(id, "ben");
  EXPECT_EQ(activated["status"], "active");
  EXPECT_EQ(activated["active_version"], 2);
  EXPECT_EQ(activated["updated_by"], "ben");

  // Deactivation keeps the version; the old simulation still allows a new activation.
  const Json inactive = store_.deactivate(id, "carla");
  EXPECT_EQ(inactive["status"], "inactive");
  EXPECT_EQ(inactive["active_version"], 2);
  // Deactivation does not count as an edit: carla is not entered, and ben, who activated it,
  // remains.
  EXPECT_EQ(inactive["updated_by"], "ben");
  EXPECT_EQ(store_.activate(id, "ben")["status"], "active");
  store_tests::expect_refusals(
      {{"Workflow nicht gefunden.", [&] { store_.activate("nope", "anna"); }},
       {"Workflow nicht gefunden.", [&] { store_.deactivate("nope", "anna"); }}},
      {});
}

// Four workflows are saved, but only two of them are active and listen for this event; the third
// has another trigger and the fourth stays a draft.
TEST_F(AutomationTest, EventsCreateRunsForActiveMatchingWorkflowsOnly) {
  const std::string immediate = active(donation_rule());
  const std::string approval = active(donation_rule({"board"}));
  active({{"name", "Ticket"},
          {"trigger", {{"event", "discord.ticket.opened"}}},
          {"actions", {{{"type", "notify"}}}}});
  store_.save_workflow(donation_rule(), "anna");  // a draft

  const Json runs = store_.execute_event(kEvent, kMatching);
  ASSERT_EQ(runs.size(), 2u);
  // Runs are expected in the order in which their workflows were saved, which the indexes below
  // rely on.
  EXPECT_EQ(runs[0]["workflow_id"], immediate);
  EXPECT_EQ(runs[0]["status"], "completed");
  EXPECT_EQ(runs[0]["version"], 1);
  EXPECT_EQ(runs[0]["event"], kEvent);
  EXPECT_EQ(runs[0]["created_by"], "system");
  EXPECT_EQ(runs[0]["context_fingerprint"], fingerprint(kMatching));
  // The second action names no target, so its receipt shows the default one. Without approval
  // roles the receipts are accepted straight away.
  EXPECT_EQ(runs[0]["action_receipts"],
            Json({{{"type", "notify"}, {"target", "kasse"}, {"status", "accepted"}},
                  {{"type", "create_todo"}, {"target", "responsible"}, {"status", "accepted"}}}));
  EXPECT_EQ(runs[1]["workflow_id"], approval);
  EXPECT_EQ(runs[1]["status"], "waiting_approval");
  EXPECT_EQ(runs[1]["approval_roles"], Json({"board"}));
  // While the run waits, its actions are held back as pending until decide_run settles them.
  EXPECT_EQ(runs[1]["action_receipts"][0]["status"], "pending");

  EXPECT_EQ(store_.execute_event(kEvent, kTooSmall), Json::array());
  // Saving trims the event name of a trigger, but execute_event takes its argument as it comes, so
  // the trailing blank prevents a match.
  EXPECT_EQ(store_.execute_event("finance.contribution.due ", kMatching), Json::array());
  // Still the two runs from the first event: one that matches nothing leaves no run behind.
  EXPECT_EQ(document()["runs"].size(), 2u);

  // A saved change makes the workflow a draft that ignores events until it is active again.
  const Json saved = store_.save_workflow(donation_rule(), "anna", immediate);
  EXPECT_EQ(saved["status"], "draft");
  // The number of the last activated version survives the save, so it is the status, not this
  // field, that decides whether events are handled.
  EXPECT_EQ(saved["active_version"], 1);
  const Json after_save = store_.execute_event(kEvent, kMatching, "kasse");
  ASSERT_EQ(after_save.size(), 1u);
  EXPECT_EQ(after_save[0]["workflow_id"], approval);
  EXPECT_EQ(after_save[0]["created_by"], "kasse");
  store_.simulate(immediate, kMatching, "anna");
  store_.activate(immediate, "anna");
  const Json again = store_.execute_event(kEvent, kMatching);
  ASSERT_EQ(again.size(), 2u);
  // The run uses the newly activated version 2, not the version 1 that was active before.
  EXPECT_EQ(again[0]["version"], 2);
}

TEST_F(AutomationTest, AnEventNobodyTriggersStillSaves) {
  // Constructing the store writes nothing; the file first appears with the call below.
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(store_.execute_event("operation.created", Json::object()), Json::array());
  EXPECT_EQ(document()["templates"].size(), 6u);
  // The document is written with its templates, but an event without any run adds no audit entry.
  EXPECT_EQ(document()["audit"], Json::array());
}

TEST_F(AutomationTest, AWaitingRunIsDecidedOnceByAnApprovalRoleOrAnAdmin) {
  active(donation_rule({"board", "treasurer"}));
  // The roles the deciding person holds, and whether they suffice for a run that asks for board or
  // treasurer.
  struct Case {
    std::vector<std::string> roles;
    bool allowed;
  };
  // One fitting role among several is enough, and admin passes although the workflow does not list
  // it. Names are compared exactly, so "Board" with a capital letter is refused, as is an empty
  // list.
  const std::vector<Case> cases = {
      {{"admin"}, true}, {{"board"}, true},  {{"member", "treasurer"}, true}, {{"member"}, false},
      {{}, false},       {{"Board"}, false}, {{"moderator", "admin"}, true},
  };
  for (const Case& c : cases) {
    // Each case needs a run of its own, because a run that has been decided cannot be decided
    // again.
    const std::string run_id = store_.execute_event(kEvent, kMatching)[0]["id"];
    if (!c.allowed) {
      try {
        store_.decide_run(run_id, true, "dora", c.roles);
        // Reached only when decide_run did not throw, that is, when a role was wrongly let
        // through.
        ADD_FAILURE() << "allowed: " << ::testing::PrintToString(c.roles);
      } catch (const kit::PermissionError& error) {
        EXPECT_STREQ(error.what(), "Keine passende Freigaberolle.");
      }
      // A refused attempt must leave the run waiting, so that someone with a fitting role can
      // still decide it.
      EXPECT_EQ(document()["runs"][run_id]["status"], "waiting_approval");
      continue;
    }
    const Json decided = store_.decide_run(run_id, true, "dora", c.roles);
    EXPECT_EQ(decided["status"], "completed");
    EXPECT_EQ(decided["decided_by"], "dora");
    EXPECT_EQ(decided["action_receipts"][1]["status"], "accepted");
  }

  const std::string rejected_id = store_.execute_event(kEvent, kMatching)[0]["id"];
  const Json rejected = store_.decide_run(rejected_id, false, "dora", {"board"});
  EXPECT_EQ(rejected["status"], "rejected");
  // Rejecting settles the pending receipts too: they become cancelled, where an approval makes
  // them accepted.
  EXPECT_EQ(rejected["action_receipts"][0]["status"], "cancelled");
  EXPECT_EQ(document()["audit"].back()["action"], "workflow.run.rejected");
  EXPECT_EQ(document()["audit"].back()["detail"], Json({{"run_id", rejected_id}}));

  // A decision is final, even for an admin who wants to approve a rejected run.
  store_tests::expect_refusals({{"Dieser Workflow-Lauf wartet nicht auf eine Freigabe.",
                                 [&] { store_.decide_run(rejected_id, true, "dora", {"admin"}); }},
                                {"Workflow-Lauf nicht gefunden.",
                                 [&] { store_.decide_run("nope", true, "dora", {"admin"}); }}},
                               {});
}

TEST_F(AutomationTest, AuditKeepsTheNewest2000AndTheWorkspaceShowsItsTail) {
  const std::string id = store_.save_workflow(donation_rule(), "anna")["id"];
  Json stored = document();
  Json audit = Json::array();
  // Fills the log exactly to its limit with ids "0" to "1999", so that a single further entry
  // forces one out.
  for (int i = 0; i < 2000; ++i) audit.push_back({{"id", std::to_string(i)}});
  stored["audit"] = audit;
  kit::atomic_write(path_, kit::dump_pretty(stored, 2, true));

  store_.deactivate(id, "anna");  // the 2001st entry
  const Json kept = document()["audit"];
  ASSERT_EQ(kept.size(), 2000u);
  // The oldest entry, "0", was dropped to make room, and the rest moved up by one place.
  EXPECT_EQ(kept[0]["id"], "1");
  EXPECT_EQ(kept.back()["action"], "workflow.deactivated");
  EXPECT_EQ(kept.back()["detail"], Json::object());

  const Json workspace = store_.workspace();
  ASSERT_EQ(workspace["audit"].size(), 200u);
  // The last 200 of 2000 entries start at index 1800. As index 0 now holds id "1", index 1800
  // holds "1801".
  EXPECT_EQ(workspace["audit"][0]["id"], "1801");
  EXPECT_EQ(workspace["audit"].back()["action"], "workflow.deactivated");
}

TEST_F(AutomationTest, WorkspaceSortsWorkflowsByNameAndRunsNewestFirst) {
  // Saved before Alpha, so a listing in the order of saving would put it first and fail the check
  // on names.
  active({{"name", "beta"}, {"trigger", {{"event", kEvent}}}, {"actions", {{{"type", "notify"}}}}});
  // Stays a draft and creates no runs, so each event below yields exactly one run, that of beta.
  store_.save_workflow(
      {{"name", "Alpha"}, {"trigger", {{"event", kEvent}}}, {"actions", {{{"type", "notify"}}}}},
      "anna");
  std::vector<std::string> run_ids;
  for (int i = 0; i < 102; ++i) {
    // Gives every run its own start time; with equal times, newest first would not be a definite
    // order.
    clock_.advance(1s);
    run_ids.push_back(store_.execute_event(kEvent, kMatching)[0]["id"]);
  }
  const Json workspace = store_.workspace();
  EXPECT_EQ(workspace["workflows"][0]["name"], "Alpha");
  EXPECT_EQ(workspace["workflows"][1]["name"], "beta");
  ASSERT_EQ(workspace["recent_runs"].size(), 100u);
  EXPECT_EQ(workspace["recent_runs"][0]["id"], run_ids.back());
  // Of the runs 0 to 101 the newest 100 are 101 down to 2, so the last one shown is number 2 and
  // the two oldest are left out.
  EXPECT_EQ(workspace["recent_runs"][99]["id"], run_ids[2]);
  EXPECT_FALSE(workspace.contains("simulations"));
}

}  // namespace
}  // namespace kd::records::automation
