/*
 * Exercises the rescue store's sync call, which takes a list of queued mutations and answers with
 * an applied list, a conflicts list and the caller's workspace. Tests create a sample mission at
 * revision 1, send mutations under a role and user, then compare the answer with what the store
 * file holds. The thread through them is the ledger in applied_mutations: a mutation id found
 * there is answered with its recorded result instead of being applied again. Later tests check
 * that this holds through failed saves, power cuts and parallel callers.
 */
#include <gtest/gtest.h>

#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kit/errors.hpp"
#include "records/rescue_planning/rescue_planning_store.hpp"
#include "rescue_fixture.hpp"
#include "support/faulty_file_system.hpp"
#include "support/power_cut.hpp"

namespace kd::records::rescue_planning::testing {
namespace {

using kit::Json;

// Builds a mutation that adds a note to a mission. A null expected_revision means the sender makes
// no claim about the state it saw, so the note applies at whatever revision the mission has. With
// a number, sync refuses the mutation once the mission has moved on.
Json timeline(const std::string& mutation_id, const std::string& mission_id,
              const std::string& detail, Json expected_revision = nullptr) {
  return {{"mutation_id", mutation_id},
          {"kind", "timeline"},
          {"mission_id", mission_id},
          {"payload", {{"detail", detail}}},
          {"expected_revision", std::move(expected_revision)}};
}

Json status_update(const std::string& mutation_id, const std::string& mission_id,
                   const std::string& status, Json expected_revision = nullptr) {
  return {{"mutation_id", mutation_id},
          {"kind", "update"},
          {"mission_id", mission_id},
          {"payload", {{"status", status}}},
          {"expected_revision", std::move(expected_revision)}};
}

// Counts only entries whose action is "rescue.note", so timeline entries with another action
// cannot hide a lost or doubled note.
std::size_t notes(const Json& record) {
  std::size_t count = 0;
  for (const Json& entry : record["timeline"]) {
    count += entry["action"] == "rescue.note" ? 1 : 0;
  }
  return count;
}

class RescueSyncTest : public RescueStoreTest {};

// The replay still expects revision 1 while the mission has reached 3, yet it is no conflict. The
// ledger must therefore be consulted before the revision check; the other way round, a client that
// lost the first answer would see its own applied change refused.
TEST_F(RescueSyncTest, ReplayedMutationIsAppliedOnceAndAnswersItsFirstResult) {
  const std::string id = create_sample();
  const Json mutations = Json::array({timeline("m-1", id, "Vor Ort angekommen", 1)});
  const Json first = store().sync(mutations, kMember, kAnna, "Anna");
  EXPECT_EQ(first["applied"],
            Json::array({Json{{"mutation_id", "m-1"}, {"mission_id", id}, {"revision", 2}}}));
  EXPECT_EQ(first["conflicts"], Json::array());

  // Moves the mission from revision 2 to 3, so that a replay which recomputed its answer would
  // differ from the recorded one.
  store().update(id, {{"status", "on_site"}}, kAdmin, "Leitstelle");
  const std::string before = file_text();
  const Json second = store().sync(mutations, kMember, kAnna, "Anna");
  // Still reports revision 2, the result recorded on first application, not the mission's present
  // revision 3.
  EXPECT_EQ(second["applied"], first["applied"]);
  EXPECT_EQ(second["conflicts"], Json::array());
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(notes(stored(id)), 1u);
  EXPECT_EQ(stored(id)["revision"], 3);
}

// The first element has to be in the ledger before the second is looked at, within the same call.
// The second then gets the recorded answer and its differing detail, "doppelt", is dropped:
// identity rests on the mutation id and not on the content.
TEST_F(RescueSyncTest, SameIdTwiceInOneListIsAppliedOnceAndListedTwice) {
  const std::string id = create_sample();
  const Json answer = store().sync(
      Json::array({timeline("m-1", id, "Kescher angesetzt"), timeline("m-1", id, "doppelt")}),
      kAdmin, "", "Leitstelle");
  ASSERT_EQ(answer["applied"].size(), 2u);
  EXPECT_EQ(answer["applied"][0], answer["applied"][1]);
  EXPECT_EQ(notes(stored(id)), 1u);
  EXPECT_EQ(stored(id)["timeline"].back()["detail"], "Kescher angesetzt");
}

// Both updates were queued against revision 1. The first raises the mission to 2, so the second no
// longer matches and is returned as a conflict, with the mission as it stands after the first
// change. Revisions are compared one mutation at a time, not against the state at the start of the
// call.
TEST_F(RescueSyncTest, SecondMutationQueuedAgainstTheSameRevisionConflictsWithTheCurrentView) {
  const std::string id = create_sample();
  const Json answer = store().sync(Json::array({status_update("m-1", id, "en_route", 1),
                                                status_update("m-2", id, "on_site", 1)}),
                                   kSecretary, kZoe, "Sekretariat");
  ASSERT_EQ(answer["applied"].size(), 1u);
  EXPECT_EQ(answer["applied"][0]["revision"], 2);
  ASSERT_EQ(answer["conflicts"].size(), 1u);
  const Json& conflict = answer["conflicts"][0];
  EXPECT_EQ(conflict["mutation_id"], "m-2");
  EXPECT_EQ(conflict["mission_id"], id);
  EXPECT_EQ(conflict["detail"], "Der Rettungseinsatz wurde zwischenzeitlich geändert.");
  EXPECT_EQ(conflict["current"]["revision"], 2);
  EXPECT_EQ(conflict["current"]["status"], "en_route");
  // A secretary away from the scene does not get the confidential location.
  EXPECT_FALSE(conflict["current"].contains("sensitive_location"));
  // The view says outright that the location was withheld, so a client can tell redaction from a
  // mission that has no such location.
  EXPECT_EQ(conflict["current"]["sensitive_location_redacted"], true);
  EXPECT_EQ(conflict["current"]["privacy_scope"], "management");
  EXPECT_EQ(stored(id)["status"], "en_route");
}

TEST_F(RescueSyncTest, ConflictLeavesNoTraceAndTheSameMutationAppliesOnceItsCauseIsGone) {
  const std::string id = create_sample();
  // Does two jobs: it raises the revision to 2, which makes an expected revision of 1 stale, and
  // it gives the mission costs that the member's conflict view must leave out.
  store().add_cost(id, {{"description", "Box"}, {"amount_cents", 900}}, kAdmin, "a");
  const std::string before = file_text();

  const Json stale = timeline("m-7", id, "Schwan befreit", 1);
  const Json answer = store().sync(Json::array({stale}), kMember, kAnna, "Anna");
  ASSERT_EQ(answer["conflicts"].size(), 1u);
  // The conflict view follows the caller's role. An assigned member sees the sensitive location
  // but neither costs nor the internal note, the reverse of the secretary's missing location in
  // the test above.
  const Json& current = answer["conflicts"][0]["current"];
  EXPECT_EQ(current["revision"], 2);
  EXPECT_FALSE(current.contains("costs"));
  EXPECT_FALSE(current.contains("internal_note"));
  EXPECT_TRUE(current.contains("sensitive_location"));
  EXPECT_EQ(current["privacy_scope"], "assigned");
  // A refused mutation must not enter the ledger either. If it did, the retry below would be taken
  // for a replay and the note would never be written.
  EXPECT_EQ(file_text(), before);

  // Reuses the id m-7 but no longer claims revision 1. The mission is at 2, so the note applies
  // and gives 3.
  Json again = stale;
  again["expected_revision"] = "";
  const Json retried = store().sync(Json::array({again}), kMember, kAnna, "Anna");
  EXPECT_EQ(retried["applied"],
            Json::array({Json{{"mutation_id", "m-7"}, {"mission_id", id}, {"revision", 3}}}));
  EXPECT_EQ(document()["applied_mutations"]["m-7"]["revision"], 3);
  EXPECT_EQ(notes(stored(id)), 1u);
}

// A refusal concerns one mutation and does not stop the list: m-1 fails on the member's role, and
// m-2 after it is still applied.
TEST_F(RescueSyncTest, MemberMayNoteButNotUpdate) {
  const std::string id = create_sample();
  const Json answer = store().sync(
      Json::array({status_update("m-1", id, "completed"), timeline("m-2", id, "Tier übergeben")}),
      kMember, kAnna, "Anna");
  // Compares the whole entry, which also proves that a refusal by role carries no "current" view.
  EXPECT_EQ(answer["conflicts"],
            Json::array({Json{{"mutation_id", "m-1"},
                              {"mission_id", id},
                              {"detail", "Diese Offline-Änderung ist nicht erlaubt."}}}));
  ASSERT_EQ(answer["applied"].size(), 1u);
  EXPECT_EQ(answer["applied"][0]["mutation_id"], "m-2");
  EXPECT_EQ(stored(id)["status"], "alerted");
  EXPECT_FALSE(document()["applied_mutations"].contains("m-1"));
  // The workspace is the member's own view after the change.
  ASSERT_EQ(answer["workspace"]["missions"].size(), 1u);
  // Revision 2 means that only the note counted; the refused update did not raise it.
  EXPECT_EQ(answer["workspace"]["missions"][0]["revision"], 2);
  EXPECT_FALSE(answer["workspace"]["missions"][0].contains("costs"));
}

// One mutation that sync must turn into a conflict entry, with the caller who sends it and the
// exact message expected.
struct RefusalCase {
  const char* name;
  Json mutation;  // "@" in a text stands for the sample mission's id
  RoleKeys roles;
  const char* user_id;
  std::string detail;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Returns a copy of the value in which each string that is exactly "@" has become the id, at any
// depth of objects and arrays. It is needed because the cases are built before a test has created
// its mission. For example, {"mission_id": "@"} becomes {"mission_id": id}, while a text that
// merely contains "@" stays as it is. Elements are replaced in place, so the container's size and
// keys do not change during the loop.
Json with_mission(Json value, const std::string& id) {
  if (value.is_string() && value == "@") {
    return id;
  }
  if (value.is_structured()) {
    for (auto& item : value.items()) {
      item.value() = with_mission(item.value(), id);
    }
  }
  return value;
}

class SyncRefusalTest : public RescueSyncTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each case must give one conflict, an empty applied list and an untouched file.
TEST_P(SyncRefusalTest, BecomesAConflictEntryWithItsMessageAndChangesNothing) {
  const RefusalCase& c = GetParam();
  const std::string id = create_sample();
  const Json mutation = with_mission(c.mutation, id);
  // Taken after the sample mission exists, so that any later difference comes from sync.
  const std::string before = file_text();
  const Json answer = store().sync(Json::array({mutation}), c.roles, c.user_id, "x");
  EXPECT_EQ(answer["applied"], Json::array());
  ASSERT_EQ(answer["conflicts"].size(), 1u);
  const Json& conflict = answer["conflicts"][0];
  EXPECT_EQ(conflict["detail"], c.detail);
  // None of these cases is a stale revision, so there is no newer state for the client to merge
  // with.
  EXPECT_FALSE(conflict.contains("current"));
  // The mission id is echoed in every case but those where the ids themselves were rejected. Even
  // the unknown id "fehlt" comes back, which lets a client match the refusal to its mission.
  EXPECT_EQ(conflict.contains("mission_id"),
            c.detail != "Mutation und Einsatz-ID sind erforderlich.");
  EXPECT_EQ(file_text(), before);
}

const std::string kIdsRequired = "Mutation und Einsatz-ID sind erforderlich.";
const std::string kNotAllowed = "Diese Offline-Änderung ist nicht erlaubt.";

// No case sets expected_revision, so none can be refused for a stale one. In "invalid_status" the
// title is valid and only the status is wrong; the unchanged file then shows that an update is not
// half applied. "unassigned_member" and "empty_detail" differ in the caller and the payload,
// keeping the access check apart from the content check.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncRefusalTest,
    ::testing::Values(
        RefusalCase{"no_mutation_id",
                    {{"kind", "timeline"}, {"mission_id", "@"}},
                    kAdmin,
                    "",
                    kIdsRequired},
        RefusalCase{"blank_mission_id",
                    {{"mutation_id", "m"}, {"kind", "timeline"}, {"mission_id", "  "}},
                    kAdmin,
                    "",
                    kIdsRequired},
        RefusalCase{"object_as_id",
                    {{"mutation_id", {{"id", 1}}}, {"kind", "timeline"}, {"mission_id", "@"}},
                    kAdmin,
                    "",
                    kIdsRequired},
        RefusalCase{"unknown_kind",
                    {{"mutation_id", "m"}, {"kind", "cost"}, {"mission_id", "@"}},
                    kAdmin,
                    "",
                    kNotAllowed},
        RefusalCase{"kind_is_case_sensitive",
                    {{"mutation_id", "m"},
                     {"kind", "Timeline"},
                     {"mission_id", "@"},
                     {"payload", {{"detail", "x"}}}},
                    kAdmin,
                    "",
                    kNotAllowed},
        RefusalCase{"update_by_press",
                    {{"mutation_id", "m"},
                     {"kind", "update"},
                     {"mission_id", "@"},
                     {"payload", {{"status", "draft"}}}},
                    kPress,
                    kAnna,
                    kNotAllowed},
        RefusalCase{"unknown_mission",
                    {{"mutation_id", "m"},
                     {"kind", "timeline"},
                     {"mission_id", "fehlt"},
                     {"payload", {{"detail", "x"}}}},
                    kAdmin,
                    "",
                    "Der Rettungseinsatz wurde nicht gefunden."},
        RefusalCase{"unassigned_member",
                    {{"mutation_id", "m"},
                     {"kind", "timeline"},
                     {"mission_id", "@"},
                     {"payload", {{"detail", "x"}}}},
                    kMember,
                    kZoe,
                    "Der Rettungseinsatz ist diesem Konto nicht zugewiesen."},
        RefusalCase{"empty_detail",
                    {{"mutation_id", "m"}, {"kind", "timeline"}, {"mission_id", "@"}},
                    kAdmin,
                    "",
                    "Der Zeitleisteneintrag darf nicht leer sein."},
        RefusalCase{"unknown_checklist_entry",
                    {{"mutation_id", "m"},
                     {"kind", "checklist"},
                     {"mission_id", "@"},
                     {"payload", {{"checklist_id", "nix"}, {"done", true}}}},
                    kAdmin,
                    "",
                    "Der Checklistenpunkt wurde nicht gefunden."},
        RefusalCase{"invalid_status",
                    {{"mutation_id", "m"},
                     {"kind", "update"},
                     {"mission_id", "@"},
                     {"payload", {{"title", "Neu"}, {"status", "fertig"}}}},
                    kAdmin,
                    "",
                    "Der Einsatzstatus ist ungültig."},
        RefusalCase{"payload_not_an_object",
                    {{"mutation_id", "m"},
                     {"kind", "timeline"},
                     {"mission_id", "@"},
                     {"payload", "Vor Ort"}},
                    kAdmin,
                    "",
                    "Die Angaben müssen ein JSON-Objekt sein."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RescueSyncTest, ChecklistMutationTicksAndUnticks) {
  const std::string id = create_sample();
  const std::string entry = stored(id)["checklist"][0]["id"];
  // The spaces around the checklist id are deliberate: the entry must be found all the same, so
  // the id is trimmed before the lookup.
  const Json tick = {{"mutation_id", "m-1"},
                     {"kind", "checklist"},
                     {"mission_id", id},
                     {"payload", {{"checklist_id", " " + entry + " "}, {"done", true}}}};
  // Leaves out "done", which must count as false and clear the tick.
  Json untick = {{"mutation_id", "m-2"},
                 {"kind", "checklist"},
                 {"mission_id", id},
                 {"payload", {{"checklist_id", entry}}}};
  store().sync(Json::array({tick}), kPress, kBen, "Ben");
  EXPECT_EQ(stored(id)["checklist"][0]["done_by"], "Ben");
  store().sync(Json::array({untick}), kPress, kBen, "Ben");
  EXPECT_EQ(stored(id)["checklist"][0]["done"], false);
  // Tick and untick each count as a change: 1 to 2, then 2 to 3.
  EXPECT_EQ(stored(id)["revision"], 3);
}

TEST_F(RescueSyncTest, EmptyListAnswersTheWorkspace) {
  create_sample();
  // A null list is treated like an empty one. Both still return the workspace, so a client with
  // nothing queued can use sync to refresh its view.
  for (const Json& mutations : {Json::array(), Json()}) {
    const Json answer = store().sync(mutations, kPress, kAnna, "x");
    EXPECT_EQ(answer["applied"], Json::array());
    EXPECT_EQ(answer["conflicts"], Json::array());
    EXPECT_EQ(answer["workspace"]["summary"]["total"], 1);
  }
}

// A list element that is not an object throws instead of becoming a conflict, since it has no id
// to report under. Mutations are saved one by one, so m-1 stays, and m-2 is not reached. Sending
// the list again later is harmless for m-1 because its ledger entry exists.
TEST_F(RescueSyncTest, ElementThatIsNoObjectFailsTheCallButKeepsWhatWasApplied) {
  const std::string id = create_sample();
  EXPECT_THROW(store().sync(Json::array({timeline("m-1", id, "eins"), "kaputt",
                                         timeline("m-2", id, "zwei")}),
                            kAdmin, "", "x"),
               kit::ValueError);
  EXPECT_EQ(notes(stored(id)), 1u);
  EXPECT_TRUE(document()["applied_mutations"].contains("m-1"));
  EXPECT_FALSE(document()["applied_mutations"].contains("m-2"));
  // A single mutation passed without its enclosing list is refused the same way.
  EXPECT_THROW(store().sync(Json{{"mutation_id", "m"}}, kAdmin, "", "x"), kit::ValueError);
}

// A role without access to rescue planning gets an exception for the whole call, unlike the
// per-mutation refusals above, and nothing is written.
TEST_F(RescueSyncTest, TreasurerIsRefusedAsAWhole) {
  const std::string id = create_sample();
  const std::string before = file_text();
  EXPECT_THROW(store().sync(Json::array({timeline("m-1", id, "x")}), kTreasurer, kAnna, "x"),
               RescuePlanningAccessError);
  EXPECT_EQ(file_text(), before);
}

TEST_F(RescueSyncTest, LedgerKeepsTheLatestThousandIdsInRecordingOrder) {
  const std::string id = create_sample();
  Json document = this->document();
  // A reference into the local document: the loop fills that document, and the store sees the
  // entries only once it has been written to disk.
  Json& ledger = document["applied_mutations"];
  // Recorded in an order that sorting would change.
  for (int i = kAppliedMutationLimit - 1; i >= 0; --i) {
    const std::string key = "alt-" + std::to_string(i);
    ledger[key] = {{"mutation_id", key}, {"mission_id", id}, {"revision", 1}};
  }
  // Goes straight to the file, filling the ledger to its limit without a thousand sync calls. The
  // order is alt-999 first and alt-0 last, so alt-999 is the oldest.
  write_document(document);

  // The ledger is full, so recording neu-1 pushes out the oldest entry, alt-999, and leaves
  // alt-998 in front. Sorting by key would have put alt-0 in front instead.
  store().sync(Json::array({timeline("neu-1", id, "eins")}), kAdmin, "", "x");
  Json saved = this->document()["applied_mutations"];
  ASSERT_EQ(saved.size(), kAppliedMutationLimit);
  EXPECT_FALSE(saved.contains("alt-999"));
  EXPECT_EQ(saved.begin().key(), "alt-998");
  EXPECT_EQ(std::prev(saved.end()).key(), "neu-1");

  // A forgotten id is applied again; one still remembered is not.
  const Json answer =
      store().sync(Json::array({timeline("alt-999", id, "zwei"), timeline("alt-0", id, "drei")}),
                   kAdmin, "", "x");
  // alt-999 is no longer known and is applied as new, taking the mission from 2 to 3. alt-0 is
  // still known and answers the revision 1 that was seeded for it.
  EXPECT_EQ(answer["applied"][0]["revision"], 3);
  EXPECT_EQ(answer["applied"][1]["revision"], 1);
  // The notes are neu-1 and alt-999; alt-0 added none.
  EXPECT_EQ(notes(stored(id)), 2u);
  saved = this->document()["applied_mutations"];
  EXPECT_EQ(saved.size(), kAppliedMutationLimit);
  // Recording alt-999 again put it at the end and pushed out alt-998.
  EXPECT_EQ(saved.begin().key(), "alt-997");
}

// ---- Crash safety and concurrency ----

TEST_F(RescueSyncTest, AMutationAndItsLedgerEntryAreOneWrite) {
  // Uses the fixture's own store, so creating the mission does not add to the rename count checked
  // below.
  const std::string id = create_sample();
  kd::test::FaultyFileSystem file_system;
  RescuePlanningStore store(path_, clock_, file_system);
  store.sync(Json::array({timeline("m-1", id, "x"), timeline("m-2", id, "y")}), kAdmin, "", "x");
  // Two mutations give two renames, one save each. A separate save for the ledger would give more,
  // and a crash between the two could leave a note without its ledger entry, which a retry would
  // then double.
  EXPECT_EQ(file_system.calls(kd::test::FsOp::Rename), 2u);
}

// A fault at one step of saving, and whether the new document is on disk despite the error.
struct SaveFault {
  const char* name;
  kd::test::Fault fault;
  bool lands;  // the new document is already in place when the error comes
};

void PrintTo(const SaveFault& c, std::ostream* os) { *os << c.name; }

class SyncSaveFaultTest : public RescueSyncTest, public ::testing::WithParamInterface<SaveFault> {};

// The caller sees an error in every case and cannot tell whether the change landed, so it sends
// the same list again. That retry must give the same answer either way and leave exactly one note.
TEST_P(SyncSaveFaultTest, FailedSaveAppliesNothingAndARetryAppliesExactlyOnce) {
  const std::string id = create_sample();
  const std::string before = file_text();
  kd::test::FaultyFileSystem file_system;
  // Shares the path with the fixture's store, so stored() and document() show what the failed save
  // left on disk.
  RescuePlanningStore faulty(path_, clock_, file_system);
  const Json mutations = Json::array({timeline("m-1", id, "Schwan in der Box", 1)});

  file_system.arm(GetParam().fault);
  EXPECT_THROW(faulty.sync(mutations, kMember, kAnna, "Anna"), std::filesystem::filesystem_error);
  ASSERT_TRUE(file_system.fired());
  // Once the rename has happened the note and its ledger entry are both there; before it, the old
  // file is intact byte for byte.
  if (GetParam().lands) {
    EXPECT_EQ(notes(stored(id)), 1u);
    EXPECT_TRUE(document()["applied_mutations"].contains("m-1"));
  } else {
    EXPECT_EQ(file_text(), before);
  }
  // A failed save must clean up its temporary file, whichever step broke.
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));

  file_system.disarm();
  // If the first save did not land, the note is applied now, 1 to 2. If it did, the mission is
  // already at 2 and the expected revision 1 is stale, so only the ledger turns this into the same
  // answer and not a conflict.
  const Json answer = faulty.sync(mutations, kMember, kAnna, "Anna");
  EXPECT_EQ(answer["applied"],
            Json::array({Json{{"mutation_id", "m-1"}, {"mission_id", id}, {"revision", 2}}}));
  EXPECT_EQ(answer["conflicts"], Json::array());
  faulty.sync(mutations, kMember, kAnna, "Anna");
  EXPECT_EQ(notes(stored(id)), 1u);
  EXPECT_EQ(stored(id)["revision"], 2);
}

using kd::test::Fault;
using kd::test::FsOp;

// Listed in the order a save takes its steps. Only the directory fsync comes after the rename,
// which is why it alone is marked as landing.
INSTANTIATE_TEST_SUITE_P(
    Steps, SyncSaveFaultTest,
    ::testing::Values(SaveFault{"open", Fault{FsOp::Open, ENOSPC}, false},
                      SaveFault{"partial_write", Fault{FsOp::Write, ENOSPC, 0, 64}, false},
                      SaveFault{"fsync", Fault{FsOp::Fsync, EIO}, false},
                      SaveFault{"close", Fault{FsOp::Close, EIO}, false},
                      SaveFault{"rename", Fault{FsOp::Rename, EXDEV}, false},
                      SaveFault{"directory_fsync", Fault{FsOp::FsyncDirectory, EIO}, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The first callback restores the starting state, the second runs the sync on the simulated file
// system, and the third judges what is left after the cut.
TEST_F(RescueSyncTest, AMutationCutByAPowerFailureIsAppliedOnceWhenSentAgain) {
  const std::string id = create_sample();
  const std::string seed = file_text();
  const Json mutations = Json::array({timeline("m-1", id, "Vor Ort angekommen")});
  kd::test::for_each_power_cut(
      [&] {
        // A cut before the rename can leave the temporary file behind; removing it keeps one run
        // from influencing the next.
        std::filesystem::remove(path_.string() + ".tmp");
        write_document(Json::parse(seed));
      },
      [&](kit::FileSystem& file_system) {
        RescuePlanningStore(path_, clock_, file_system).sync(mutations, kMember, kAnna, "Anna");
      },
      [&](const kd::test::PowerCut& cut) {
        // The ledger entry decides what to expect: with it there must be one note, without it
        // none. Any mix would make the resend lose the note or double it.
        const bool recorded = document()["applied_mutations"].contains("m-1");
        EXPECT_EQ(notes(stored(id)), recorded ? 1u : 0u) << "change and ledger entry disagree";
        // A sync that was reported as done must have survived the cut; an unacknowledged one may
        // have gone either way.
        if (cut.acknowledged) {
          EXPECT_TRUE(recorded);
        }
        // Resending applies the note if it was lost and replays the recorded answer if it was not,
        // so both paths end at one note.
        store().sync(mutations, kMember, kAnna, "Anna");
        EXPECT_EQ(notes(stored(id)), 1u);
      });
}

// Four threads send the same eight mutations through one store. Whichever thread gets to a
// mutation first applies it, and the others must find it in the ledger, so lookup, change and save
// have to act as one step.
TEST_F(RescueSyncTest, ConcurrentSyncsOfTheSameMutationsApplyEachOnce) {
  const std::string id = create_sample();
  constexpr int kThreads = 4;
  constexpr int kMutations = 8;
  Json mutations = Json::array();
  for (int i = 0; i < kMutations; ++i) {
    mutations.push_back(timeline("m-" + std::to_string(i), id, "Notiz " + std::to_string(i)));
  }

  // Sized before the threads start, and each thread writes only its own slot, so the results need
  // no lock.
  std::vector<Json> answers(kThreads);
  std::vector<std::string> failures(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      // Holds every thread until the last has arrived, so that the calls really overlap.
      start.arrive_and_wait();
      // An exception that left the thread function would end the whole test program, so it is kept
      // as text and checked after the join.
      try {
        answers[t] = store().sync(mutations, kAdmin, "", "Team " + std::to_string(t));
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }

  for (int t = 0; t < kThreads; ++t) {
    // Checked first, because a thread that failed has left its answer null and comparing that
    // would only obscure the cause.
    ASSERT_EQ(failures[t], "");
    // The lists agree whoever applied each mutation, since the others repeat the recorded
    // revision.
    EXPECT_EQ(answers[t]["applied"], answers[0]["applied"]);
    EXPECT_EQ(answers[t]["conflicts"], Json::array());
  }
  const Json record = stored(id);
  EXPECT_EQ(notes(record), static_cast<std::size_t>(kMutations));
  // Eight notes on top of revision 1 give 9, not one step for each of the 32 mutations sent.
  EXPECT_EQ(record["revision"], 1 + kMutations);
  EXPECT_EQ(document()["applied_mutations"].size(), static_cast<std::size_t>(kMutations));
}

}  // namespace
}  // namespace kd::records::rescue_planning::testing
