/*
 * Exercises the foster and adoption store through its public calls and then checks both the
 * returned record and the JSON file behind it. Records build on each other: a placement needs a
 * saved home and an adoption needs an applicant, so tests create them in that order, mostly as the
 * board, before trying the call in question. Refusals are compared by their full text, and a
 * snapshot of the file taken beforehand shows that a refused call wrote nothing. The fixture's
 * clock is moved by hand, which makes timestamps and yearly numbers exact.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support_store_tests.hpp"
#include "foster_fixture.hpp"
#include "kit/errors.hpp"
#include "support/processes.hpp"

namespace kd::records::foster_adoption::testing {
namespace {

using kit::Json;

// Returns the word "accepted" when the call goes through, so a missing refusal shows up readably
// in the comparison. Exceptions that are not a kit::ValueError pass through and fail the test.
template <typename Call>
std::string value_error(Call&& call) {
  try {
    call();
  } catch (const kit::ValueError& e) {
    return e.what();
  }
  return "accepted";
}

// ---- Roles ----

const std::string kOk;
// Two refusals, because there are two levels of access. kR answers roles that may not use the area
// at all, kM answers operations reserved for managing roles. A role without any access still gets
// kM for those operations, as the press row shows.
const std::string kR = "Für Pflegestellen und Vermittlungen fehlt die Berechtigung.";
const std::string kM =
    "Pflegestellen und Vermittlungen dürfen mit dieser Rolle nicht verwaltet werden.";

// The position in this list is the only link between a name, its call and its expected outcome, so
// all three must be changed together. A row with too few outcomes still compiles and leaves empty
// strings at the end, which read as allowed.
constexpr std::array<const char*, 9> kOperations = {
    "workspace",        "save_foster_home", "create_placement",
    "update_placement", "create_applicant", "review_applicant",
    "save_template",    "create_adoption",  "update_adoption"};

// The name also becomes the suffix of the generated test name, so it may hold only letters, digits
// and underscores.
struct RoleRow {
  const char* name;
  RoleKeys roles;
  // Per operation of kOperations: allowed (empty) or the refusal.
  std::array<std::string, kOperations.size()> outcome;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RoleRow. Without it, a failing row would be printed as raw bytes.
void PrintTo(const RoleRow& row, std::ostream* os) { *os << row.name; }

class RoleTable : public FosterStoreTest, public ::testing::WithParamInterface<RoleRow> {};

// Each caller works on its own account (u-mia) and on records the board made for it.
TEST_P(RoleTable, EachOperationIsAllowedOrRefusedWithItsText) {
  // The records are made with board rights whatever role the row tests, so the setup cannot fail
  // on the role. The capacity of 100 keeps the new placement from being refused for lack of room.
  const RoleRow& row = GetParam();
  const std::string home = save_home("h-mia", kMia, 100);
  const std::string placement = place(home, "tier-1");
  const std::string applicant =
      store().create_applicant(applicant_values(kMia), kBoard, kLeitung, "Vorstand")["id"];
  const std::string adoption = store().create_adoption(
      {{"animal_id", "tier-1"}, {"applicant_id", applicant}}, kBoard, "Vorstand")["id"];

  // The calls carry values that are valid for a permitted role, so a refusal can only stem from
  // the roles. They share the records made above and stand in the order of kOperations.
  const std::array<std::function<void()>, kOperations.size()> calls = {{
      [&] { store().workspace(row.roles, kMia); },
      [&] {
        // A member may save this home because it belongs to the calling account. With another
        // account the ownership rule would refuse it, which is tested separately.
        store().save_foster_home({{"id", home}, {"display_name", "Bei Mia"}}, row.roles, kMia,
                                 "Mia");
      },
      [&] {
        store().create_placement({{"animal_id", "tier-2"}, {"foster_home_id", home}}, row.roles,
                                 "x");
      },
      [&] {
        store().update_placement(placement, {{"status", "paused"}}, row.roles, "x");
      },
      [&] { store().create_applicant(applicant_values(), row.roles, kMia, "Mia"); },
      [&] {
        store().review_applicant(applicant, {{"status", "review"}}, row.roles, "x");
      },
      [&] {
        store().save_template({{"title", "Schutzvertrag"}}, row.roles, "x");
      },
      [&] {
        store().create_adoption({{"animal_id", "tier-1"}, {"applicant_id", applicant}}, row.roles,
                                "x");
      },
      [&] {
        store().update_adoption(adoption, {{"status", "review"}}, row.roles, "x");
      },
  }};
  store_tests::expect_role_row<FosterAdoptionAccessError>(kOperations, calls, row.outcome, path_);
}

// One granting role is enough: press together with member gets what member alone gets. Role names
// are trimmed and lowered before they are compared, and an empty one does no harm, so {"", "
// Secretary "} counts as secretary.
INSTANTIATE_TEST_SUITE_P(
    Roles, RoleTable,
    ::testing::Values(
        RoleRow{"admin", {"admin"}, {kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk}},
        RoleRow{"board", {"board"}, {kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk}},
        RoleRow{"moderator", {"moderator"}, {kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk}},
        RoleRow{"secretary", {"secretary"}, {kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk}},
        RoleRow{"member", {"member"}, {kOk, kOk, kM, kM, kOk, kM, kM, kM, kM}},
        RoleRow{"press", {"press"}, {kR, kR, kM, kM, kR, kM, kM, kM, kM}},
        RoleRow{"treasurer", {"treasurer"}, {kR, kR, kM, kM, kR, kM, kM, kM, kM}},
        RoleRow{"guest", {"guest"}, {kR, kR, kM, kM, kR, kM, kM, kM, kM}},
        RoleRow{"none", {}, {kR, kR, kM, kM, kR, kM, kM, kM, kM}},
        RoleRow{"trimmed_and_lowered",
                {"", " Secretary "},
                {kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk}},
        RoleRow{"press_and_member", {"press", "member"}, {kOk, kOk, kM, kM, kOk, kM, kM, kM, kM}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Foster homes ----

TEST_F(FosterStoreTest, MemberKeepsItsOwnHomeButNoOtherAccountsOne) {
  // No user_id is sent, so the home goes to the calling account.
  const Json own = store().save_foster_home({{"id", "h-mia"}, {"display_name", " Bei Mia "}},
                                            kMember, kMia, "Mia");
  EXPECT_EQ(own["user_id"], kMia);
  EXPECT_EQ(own["display_name"], "Bei Mia");
  EXPECT_EQ(own["personal_data_redacted"], false);
  save_home("h-tom", kTom, 2);
  const std::string before = file_text();

  // Three ways to reach another account's home: creating one for it, overwriting a stored one, and
  // claiming a stored one by sending the caller's own user_id. The last shows that the stored
  // owner is checked, not just the owner in the request.
  for (const Json& values :
       {Json{{"display_name", "Für Tom"}, {"user_id", kTom}},
        Json{{"id", "h-tom"}, {"display_name", "Übernommen"}},
        Json{{"id", "h-tom"}, {"display_name", "Übernommen"}, {"user_id", kMia}}}) {
    try {
      store().save_foster_home(values, kMember, kMia, "Mia");
      // ADD_FAILURE notes the failure and carries on, so the remaining attempts are still tried.
      ADD_FAILURE() << values;
    } catch (const FosterAdoptionAccessError& e) {
      EXPECT_EQ(e.what(), kOwnHomeOnly);
    }
  }
  // Without an account a member owns nothing, not even the homes saved without one.
  EXPECT_THROW(store().save_foster_home({{"display_name", "Ohne Konto"}}, kMember, "", "x"),
               FosterAdoptionAccessError);
  EXPECT_EQ(file_text(), before);
}

TEST_F(FosterStoreTest, SaveNeedsANameBeforeAnythingElse) {
  // Both values are wrong, and the message about the name shows that the capacity has not been
  // looked at yet.
  EXPECT_EQ(value_error([&] {
              store().save_foster_home({{"display_name", " "}, {"capacity", "viele"}}, kBoard,
                                       kLeitung, "x");
            }),
            "Die Pflegestelle benötigt einen Namen.");
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(FosterStoreTest, CapacityIsHeldToZeroToHundred) {
  struct Case {
    Json given;
    int stored;
  };
  // Numbers outside the range are moved to its nearest end instead of being refused: 150 becomes
  // 100 and -3 becomes 0. Text is trimmed and read as a number, 4.0 passes because it is whole,
  // and null or "" means 0.
  for (const Case& c :
       {Case{150, 100}, Case{-3, 0}, Case{" 7 ", 7}, Case{4.0, 4}, Case{nullptr, 0}, Case{"", 0}}) {
    EXPECT_EQ(store().save_foster_home({{"display_name", "Heim"}, {"capacity", c.given}}, kBoard,
                                       kLeitung, "x")["capacity"],
              c.stored)
        << c.given;
  }
}

TEST_F(FosterStoreTest, SaveBuildsOnTheStoredHome) {
  // Lists are trimmed and freed of duplicates without regard to case, keeping the first spelling,
  // so "katze" disappears behind "Katze". An entry of 400 characters is cut to 300.
  store().save_foster_home({{"id", "h-mia"},
                            {"display_name", "Bei Mia"},
                            {"capacity", 3},
                            {"species", {"Katze", "katze", " Hund "}},
                            {"requirements", {std::string(400, 'r')}},
                            {"contact", {{"phone", "0151 1"}}},
                            {"internal_note", "Garten"}},
                           kMember, kMia, "Mia");
  Json stored = document();
  // A field the store does not know is put into the file by hand. It survives the next save only
  // if that save starts from the record in the file and not from the request.
  stored["foster_homes"]["h-mia"]["eigenes_feld"] = "bleibt";
  write_document(stored);
  // The step of five seconds separates the two timestamps: created_at stays at 02.25 seconds and
  // updated_at moves to 07.25.
  clock_.advance(std::chrono::seconds(5));

  // Apart from the id only the name is sent. The other fields must come from the stored home.
  Json home = store().save_foster_home({{"id", "h-mia"}, {"display_name", "Bei Mia"}}, kMember,
                                       kMia, "Mia");
  EXPECT_EQ(home["species"], Json::array({"Katze", "Hund"}));
  EXPECT_EQ(home["requirements"][0].get<std::string>().size(), 300u);
  EXPECT_EQ(home["capacity"], 3);
  EXPECT_EQ(home["contact"], (Json{{"phone", "0151 1"}}));
  EXPECT_EQ(home["eigenes_feld"], "bleibt");
  EXPECT_EQ(home["created_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(home["updated_at"], "2025-03-31T08:15:07.250000+00:00");
  EXPECT_EQ(home["active"], true);
  // ASSERT ends the test if the count is wrong, before the lines below look into an entry that is
  // not there.
  ASSERT_EQ(home["history"].size(), 2u);
  EXPECT_EQ(home["history"][1]["action"], "foster.saved");
  EXPECT_EQ(home["history"][1]["actor"], "Mia");
  EXPECT_EQ(home["history"][1]["detail"], "");

  // Present keys replace, null empties.
  home = store().save_foster_home({{"id", "h-mia"},
                                   {"display_name", "Bei Mia"},
                                   {"species", nullptr},
                                   {"contact", nullptr},
                                   {"active", nullptr}},
                                  kMember, kMia, "");
  // Null resets a field to the empty value of its own type: a list, an object or false.
  // internal_note was left out of the request and therefore stays.
  EXPECT_EQ(home["species"], Json::array());
  EXPECT_EQ(home["contact"], Json::object());
  EXPECT_EQ(home["active"], false);
  EXPECT_EQ(home["internal_note"], "Garten");
  // An empty actor is recorded as "system".
  EXPECT_EQ(home["history"][2]["actor"], "system");
  // The flag belongs to the returned view of a home and is not written to the file.
  EXPECT_FALSE(document()["foster_homes"]["h-mia"].contains("personal_data_redacted"));
}

TEST_F(FosterStoreTest, ManagerSavingWithoutUserIdBecomesTheOwner) {
  save_home("h-mia", kMia, 2);
  // Leaving out user_id does not keep the stored owner here: the home passes from Mia to the
  // calling manager. A manager who wants the owner to stay has to send the user_id, while a field
  // such as capacity is kept without being sent.
  const Json home = store().save_foster_home({{"id", "h-mia"}, {"display_name", "Bei Mia"}}, kBoard,
                                             kLeitung, "Vorstand");
  EXPECT_EQ(home["user_id"], kLeitung);
  EXPECT_EQ(home["capacity"], 2);
}

// ---- Placements and capacity ----

TEST_F(FosterStoreTest, OnlyActivePlacementsTakeTheCapacity) {
  // place makes active placements unless a status is given, so two of them fill this home. After
  // that even a planned one is refused.
  save_home("voll", kMia, 2);
  place("voll", "a");
  place("voll", "b");
  EXPECT_EQ(value_error([&] { place("voll", "c", "planned"); }),
            "Die Pflegestelle hat keine freie Kapazität.");

  save_home("frei", kTom, 2);
  std::vector<std::string> planned;
  // Planned placements take no room, so four of them fit into a home for two.
  for (const char* animal : {"d", "e", "f", "g"}) {
    planned.push_back(place("frei", animal, "planned"));
  }
  // Capacity is a rule for new placements only.
  for (const std::string& id : planned) {
    EXPECT_EQ(store().update_placement(id, {{"status", "active"}}, kBoard, "x")["status"],
              "active");
  }
  // All four are active now, and the home reports four occupied places with a capacity of two.
  // Code that computes free places from these numbers has to expect a negative result.
  EXPECT_EQ(store().save_foster_home({{"id", "frei"}, {"display_name", "Frei"}}, kBoard, kTom,
                                     "x")["occupied"],
            4);

  // Capacity 0 means no room at all, not an unlimited home.
  save_home("null", kTom, 0);
  EXPECT_EQ(value_error([&] { place("null", "h", "planned"); }),
            "Die Pflegestelle hat keine freie Kapazität.");
}

TEST_F(FosterStoreTest, PlacementRefusalsComeInTheirOrder) {
  // The checks run in a fixed order: required ids, then the home, then its capacity, then the
  // status. The third call has both a full home and an unknown status, and the capacity is
  // reported. The status is reached once the home has room.
  save_home("voll", kMia, 0);
  EXPECT_EQ(value_error([&] { place("", "a"); }), "Tier und Pflegestelle sind erforderlich.");
  EXPECT_EQ(value_error([&] { place("fehlt", "a"); }), "Die Pflegestelle wurde nicht gefunden.");
  EXPECT_EQ(value_error([&] { place("voll", "a", "unterwegs"); }),
            "Die Pflegestelle hat keine freie Kapazität.");
  save_home("frei", kMia, 1);
  EXPECT_EQ(value_error([&] { place("frei", "a", "unterwegs"); }),
            "Der Pflegestatus ist ungültig.");
  // A refused placement draws no number, so no counter has been started.
  EXPECT_EQ(document()["next_numbers"], Json::object());
  EXPECT_EQ(value_error([&] { store().update_placement("fehlt", {}, kBoard, "x"); }),
            "Die Pflegebelegung wurde nicht gefunden.");
}

TEST_F(FosterStoreTest, NewPlacementHasItsDefaults) {
  save_home("h", kMia, 5);
  // This calls the store directly because place sets a status, and the default is what is being
  // tested. A missing start becomes the current time of the clock.
  const Json placement = store().create_placement(
      {{"animal_id", " tier-1 "}, {"foster_home_id", "h"}, {"handover", {{"ort", "Tierheim"}}}},
      kBoard, "Vorstand");
  EXPECT_EQ(placement["placement_number"], "KD-PFLEGE-2025-0001");
  EXPECT_EQ(placement["animal_id"], "tier-1");
  EXPECT_EQ(placement["status"], "planned");
  EXPECT_EQ(placement["starts_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(placement["handover"], (Json{{"ort", "Tierheim"}}));
  EXPECT_EQ(placement["progress"], Json::array());
  EXPECT_EQ(placement["history"][0]["action"], "placement.created");
  // The caller gets the same record that is stored under its id.
  EXPECT_EQ(document()["placements"][placement["id"].get<std::string>()], placement);
}

TEST_F(FosterStoreTest, ProgressNoteStaysWholeWhileTheHistoryHoldsItsStart) {
  save_home("h", kMia, 5);
  const std::string id = place("h", "tier-1");
  // The note is 3000 characters long and "cut" lies beyond that limit, so it is dropped. The
  // history keeps the first 2000, which are exactly the "a" part, so the two limits can be told
  // apart.
  const std::string note = std::string(2000, 'a') + std::string(1000, 'b');
  const Json placement = store().update_placement(
      id, {{"progress_note", note + "cut"}, {"ends_at", "2025-05-01"}}, kBoard, "  Pia ");
  ASSERT_EQ(placement["progress"].size(), 1u);
  EXPECT_EQ(placement["progress"][0]["note"], note);
  EXPECT_EQ(placement["progress"][0]["actor"], "Pia");
  EXPECT_EQ(placement["history"][1]["action"], "placement.updated");
  EXPECT_EQ(placement["history"][1]["detail"], std::string(2000, 'a'));
  EXPECT_EQ(placement["ends_at"], "2025-05-01");
  // An update without a status leaves the current one, here the active state set by place.
  EXPECT_EQ(placement["status"], "active");

  // Without a note there is no progress entry, but still a history entry.
  const Json again = store().update_placement(id, {{"progress_note", "  "}}, kBoard, "");
  // A blank note counts as no note, so the progress list stays at one entry.
  EXPECT_EQ(again["progress"].size(), 1u);
  EXPECT_EQ(again["history"][2]["detail"], "");
}

// ---- Numbers ----

TEST_F(FosterStoreTest, EachKindCountsOnItsOwnPerUtcYear) {
  save_home("h", kMia, 10);
  // These take the numbers 1 and 2, which makes the next placement 0003.
  place("h", "a");
  place("h", "b");
  EXPECT_EQ(store().create_placement({{"animal_id", "c"}, {"foster_home_id", "h"}}, kBoard,
                                     "x")["placement_number"],
            "KD-PFLEGE-2025-0003");
  const Json applicant = store().create_applicant(applicant_values(), kBoard, kLeitung, "x");
  EXPECT_EQ(applicant["applicant_number"], "KD-INT-2025-0001");
  // A refused adoption gives no number away.
  EXPECT_THROW(store().create_adoption(
                   {{"animal_id", "a"}, {"applicant_id", applicant["id"]}, {"status", "fertig"}},
                   kBoard, "x"),
               kit::ValueError);
  // Still 0001, although the adoption before it was refused for its unknown status: the number is
  // not used up by the failed attempt.
  EXPECT_EQ(store().create_adoption({{"animal_id", "a"}, {"applicant_id", applicant["id"]}}, kBoard,
                                    "x")["adoption_number"],
            "KD-VERMITTLUNG-2025-0001");

  // Half past eleven at an offset of minus one hour is 00:30 UTC on 1 January 2026, so the number
  // belongs to the new year although the given date is still in 2025.
  clock_.set(*kit::parse_iso_utc("2025-12-31T23:30:00-01:00"));
  EXPECT_EQ(store().create_applicant(applicant_values(), kBoard, kLeitung, "x")["applicant_number"],
            "KD-INT-2026-0001");
  // Each counter holds the last number given out, not the next one: three placements leave 3. The
  // key joins kind and year, so a new year starts at 1 and the old counters remain.
  EXPECT_EQ(document()["next_numbers"],
            (Json{{"PFLEGE:2025", 3}, {"INT:2025", 1}, {"VERMITTLUNG:2025", 1}, {"INT:2026", 1}}));
}

TEST_F(FosterStoreTest, AFailedSaveKeepsTheFileAndGivesNoNumberAway) {
  save_home("h", kMia, 10);
  place("h", "a");
  // The snapshot is taken after the first placement, so it already contains the counter at 1.
  const std::string before = file_text();
  // The write fails with a full disk after ten bytes, which leaves a partly written temporary
  // behind unless the store clears it away.
  file_system_.arm({.at = kd::test::FsOp::Write, .error = ENOSPC, .partial_bytes = 10});
  EXPECT_THROW(place("h", "b"), std::filesystem::filesystem_error);
  // Disarmed before the last call, which has to succeed to show which number comes next.
  file_system_.disarm();
  EXPECT_EQ(file_text(), before);
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
  // The counter is saved in the same document as the records, so the failed write loses both
  // together and the number 0002 is still free.
  EXPECT_EQ(store().create_placement({{"animal_id", "b"}, {"foster_home_id", "h"}}, kBoard,
                                     "x")["placement_number"],
            "KD-PFLEGE-2025-0002");
}

TEST_F(FosterStoreTest, ConcurrentCallsOnOneStoreDrawDistinctNumbers) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  // Sized before the threads start, so the outer vector does not move. Each thread appends to its
  // own inner list, and the test needs no lock of its own.
  std::vector<std::vector<std::string>> numbers(kThreads);
  {
    // The inner block matters: the jthreads join when the vector is destroyed at its end, so the
    // numbers are read after all calls have finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop changes it while the threads are running.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          numbers[t].push_back(store().create_applicant(applicant_values(), kBoard, kLeitung,
                                                        "x")["applicant_number"]);
        }
      });
    }
  }
  std::set<std::string> distinct;
  for (const auto& list : numbers) {
    distinct.insert(list.begin(), list.end());
  }
  // Four threads with five calls each must give 20 different numbers. If reading and raising the
  // counter were not one step, two threads could draw the same number and the set would be
  // smaller.
  EXPECT_EQ(distinct.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(document()["applicants"].size(), std::size_t{kThreads * kEach});
  // A final count of 20 also rules out skipped numbers.
  EXPECT_EQ(document()["next_numbers"]["INT:2025"], kThreads * kEach);
}

// ---- Applicants ----

// Two processes making the first applicant of a new store at once: the first write takes its turn
// as every later one does, so both records stay, with numbers of their own. Repeated, since the
// moment they meet in is short.
TEST_F(FosterStoreTest, TwoProcessesWritingANewStoreFirstKeepBothApplicants) {
  for (int trial = 0; trial < 50; ++trial) {
    // A folder of its own for each trial, so both processes find no file and race for the very
    // first write.
    const std::filesystem::path fresh =
        control_data() / ("neu-" + std::to_string(trial)) / "foster_adoption.json";
    // The store is created inside the callback, so each process has its own object. A mutex in the
    // store could not keep them apart; the turn has to be taken through the file system.
    ASSERT_EQ(test::run_in_two_processes([&] {
                FosterAdoptionStore own(fresh, clock_);
                own.create_applicant(applicant_values(), kBoard, kLeitung, "Vorstand");
              }),
              0);
    const Json stored = Json::parse(store_tests::slurp(fresh));
    std::set<std::string> numbers;
    for (const Json& applicant : stored["applicants"]) {
      numbers.insert(applicant["applicant_number"].get<std::string>());
    }
    // The set catches both kinds of failure: a lost record leaves one number, and a number given
    // out twice collapses into one.
    ASSERT_EQ(numbers, (std::set<std::string>{"KD-INT-2025-0001", "KD-INT-2025-0002"}))
        << "trial " << trial;
  }
}

// A store in a folder nobody may write to (a read-only copy, an archive) can still be read,
// although no lock file can be made there. Unprivileged, since root passes every permission bit.
TEST_F(FosterStoreTest, AStoreInAFolderNobodyCanWriteIsStillRead) {
  save_home("h-1", kMia, 2);
  // Saving the home may have left a lock file that the reader could simply open. It is removed so
  // that the reader would have to create one.
  std::filesystem::remove(path_.string() + ".lock");
  // The other user has to get through each of these folders before it reaches the file, so handing
  // over the file alone would not be enough.
  for (const std::filesystem::path& path : {home(), control_data(), path_.parent_path(), path_}) {
    test::hand_to_unprivileged(path);
  }
  // Mode 0500 allows listing and entering the folder but not creating files in it.
  std::filesystem::permissions(path_.parent_path(), std::filesystem::perms(0500));
  const int outcome = test::run_unprivileged([&] {
    FosterAdoptionStore reader(path_, clock_);
    return reader.workspace(kBoard, kLeitung)["foster_homes"].size() == 1;
  });
  // Write permission comes back before the result is checked, so the temporary folder can be
  // cleaned up even if the expectation fails.
  std::filesystem::permissions(path_.parent_path(), std::filesystem::perms(0700));
  EXPECT_EQ(outcome, 0);
}

TEST_F(FosterStoreTest, ApplicantNeedsANameAndDocumentedConsent) {
  const auto refusal = [&](const Json& values) {
    return value_error([&] { store().create_applicant(values, kBoard, kLeitung, "x"); });
  };
  Json values = applicant_values();
  values["contact"]["name"] = " ";
  EXPECT_EQ(refusal(values), "Für Interessenten ist ein Name erforderlich.");
  // Consent needs accepted to be true and a date that is not blank. Each row breaks one of these,
  // and the last sends null in place of the object.
  for (const Json& given :
       {Json{{"accepted", true}}, Json{{"accepted", true}, {"accepted_at", " "}},
        Json{{"accepted", false}, {"accepted_at", "2025-03-30"}}, Json()}) {
    // Starts again from valid values, so that the blank name from above does not hide the refusal
    // for the consent.
    values = applicant_values();
    values["consent"] = given;
    EXPECT_EQ(refusal(values), "Die dokumentierte Einwilligung ist erforderlich.") << given;
  }
  // None of the refused calls created the file.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(FosterStoreTest, ApplicantBelongsToTheGivenAccountOrTheCallers) {
  // Without an account in the values the applicant goes to the caller, for a manager just as for a
  // member further down.
  const Json by_manager = store().create_applicant(applicant_values(), kBoard, kLeitung, "x");
  EXPECT_EQ(by_manager["account_user_id"], kLeitung);
  EXPECT_EQ(by_manager["status"], "new");
  EXPECT_EQ(by_manager["review"], Json::object());
  EXPECT_EQ(by_manager["personal_data_redacted"], false);
  EXPECT_EQ(
      store().create_applicant(applicant_values(kTom), kBoard, kLeitung, "x")["account_user_id"],
      kTom);
  EXPECT_EQ(store().create_applicant(applicant_values(), kMember, kMia, "x")["account_user_id"],
            kMia);
  const std::string before = file_text();
  try {
    // A manager could do this a few lines above. For a member the same values are refused, because
    // the account is not the caller's.
    store().create_applicant(applicant_values(kTom), kMember, kMia, "x");
    ADD_FAILURE() << "accepted";
  } catch (const FosterAdoptionAccessError& e) {
    EXPECT_STREQ(e.what(), "Interessenten dürfen nur für das eigene Konto angelegt werden.");
  }
  EXPECT_EQ(file_text(), before);
}

TEST_F(FosterStoreTest, ReviewSetsTheStatusAndReplacesTheReview) {
  const std::string id = store().create_applicant(applicant_values(), kBoard, kLeitung, "x")["id"];
  Json record = store().review_applicant(
      id, {{"status", "documents_pending"}, {"result", "Nachweis fehlt"}, {"internal_note", "a"}},
      kBoard, "Pia");
  EXPECT_EQ(record["status"], "documents_pending");
  // The comparison covers the whole object, which shows that internal_note is stored on the
  // applicant and not inside the review.
  EXPECT_EQ(record["review"], (Json{{"checked_by", "Pia"},
                                    {"checked_at", "2025-03-31T08:15:02.250000+00:00"},
                                    {"result", "Nachweis fehlt"},
                                    {"manual", true}}));
  EXPECT_EQ(record["history"][1]["detail"], "documents_pending");

  // Only a result is sent. The status and the internal note stay, while the review is built anew.
  record = store().review_applicant(id, {{"result", "Passt"}}, kBoard, "Ole");
  EXPECT_EQ(record["status"], "documents_pending");
  EXPECT_EQ(record["review"]["result"], "Passt");
  EXPECT_EQ(record["internal_note"], "a");
  EXPECT_EQ(record, document()["applicants"][id]);

  EXPECT_EQ(value_error([&] {
              store().review_applicant(id, {{"status", "ok"}}, kBoard, "x");
            }),
            "Der Prüfstatus ist ungültig.");
  EXPECT_EQ(value_error([&] { store().review_applicant("fehlt", {}, kBoard, "x"); }),
            "Der Interessent wurde nicht gefunden.");
}

// ---- Templates and adoptions ----

TEST_F(FosterStoreTest, TemplateTakesItsDefaultsOnEverySave) {
  // The values differ from the defaults on purpose, so that the second save can show them being
  // reset.
  Json contract = store().save_template({{"id", "t-1"},
                                         {"title", "Schutzvertrag"},
                                         {"type", "foster"},
                                         {"active", false},
                                         {"checklist", {"Impfpass", "impfpass"}}},
                                        kBoard, "Vorstand");
  EXPECT_EQ(contract["legal_review"], "manual_required");
  EXPECT_EQ(contract["checklist"], Json::array({"Impfpass"}));
  Json stored = document();
  stored["templates"]["t-1"]["eigenes_feld"] = 1;
  write_document(stored);
  clock_.advance(std::chrono::minutes(1));

  // Fields left out go back to their defaults here, unlike a foster home, which keeps them: type
  // returns to adoption, active to true and the checklist to empty. Whoever edits a template has
  // to send all of these again. The creation time and unknown fields do survive.
  contract = store().save_template({{"id", "t-1"}, {"title", "Schutzvertrag 2"}}, kBoard, "Ole");
  EXPECT_EQ(contract["active"], true);
  EXPECT_EQ(contract["type"], "adoption");
  EXPECT_EQ(contract["checklist"], Json::array());
  EXPECT_EQ(contract["eigenes_feld"], 1);
  EXPECT_EQ(contract["created_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(contract["updated_by"], "Ole");
  EXPECT_EQ(value_error([&] {
              store().save_template({{"title", ""}}, kBoard, "x");
            }),
            "Die Vertragsvorlage benötigt einen Titel.");
}

TEST_F(FosterStoreTest, AdoptionCarriesTheApplicantsAccountAndItsUpdates) {
  const std::string applicant =
      store().create_applicant(applicant_values(kMia), kBoard, kLeitung, "x")["id"];
  // A blank id is treated as missing, while an id that is given but unknown gets the message that
  // follows.
  EXPECT_EQ(value_error([&] {
              store().create_adoption({{"animal_id", "a"}, {"applicant_id", " "}}, kBoard, "x");
            }),
            "Tier und Interessent sind erforderlich.");
  EXPECT_EQ(value_error([&] {
              store().create_adoption({{"animal_id", "a"}, {"applicant_id", "fehlt"}}, kBoard, "x");
            }),
            "Der Interessent wurde nicht gefunden.");
  const Json adoption = store().create_adoption(
      {{"animal_id", "a"}, {"applicant_id", applicant}, {"deadlines", {{{"tag", 14}}}}}, kBoard,
      "x");
  // The account is taken over from the applicant's record and is not part of the request.
  EXPECT_EQ(adoption["applicant_user_id"], kMia);
  EXPECT_EQ(adoption["status"], "draft");
  EXPECT_EQ(adoption["legal_review"], "manual_required");
  EXPECT_EQ(adoption["deadlines"], (Json::array({{{"tag", 14}}})));

  const std::string id = adoption["id"];
  const Json updated = store().update_adoption(
      id, {{"status", "placed"}, {"follow_ups", {"Besuch"}}, {"handover_at", "2025-04-02"}}, kBoard,
      "x");
  EXPECT_EQ(updated["status"], "placed");
  EXPECT_EQ(updated["follow_ups"], Json::array({"Besuch"}));
  // The update did not mention the deadlines, so they stay as they were.
  EXPECT_EQ(updated["deadlines"], adoption["deadlines"]);
  EXPECT_EQ(updated["history"][1]["action"], "adoption.updated");
  EXPECT_EQ(updated["history"][1]["detail"], "placed");
  EXPECT_EQ(value_error([&] {
              store().update_adoption(id, {{"status", "weg"}}, kBoard, "x");
            }),
            "Der Vermittlungsstatus ist ungültig.");
  EXPECT_EQ(value_error([&] { store().update_adoption("fehlt", {}, kBoard, "x"); }),
            "Die Vermittlungsakte wurde nicht gefunden.");
  EXPECT_EQ(document()["adoptions"][id], updated);
}

// ---- Values of the wrong type ----

TEST_F(FosterStoreTest, WrongTypesAreRefusedNamingTheFieldAndNothingIsSaved) {
  save_home("h", kMia, 5);
  const std::string placement = place("h", "a");
  const std::string applicant =
      store().create_applicant(applicant_values(), kBoard, kLeitung, "x")["id"];
  const std::string adoption =
      store().create_adoption({{"animal_id", "a"}, {"applicant_id", applicant}}, kBoard, "x")["id"];
  // Taken after the setup, so that each row can be compared with the same text.
  const std::string before = file_text();
  // Lays one wrong field over otherwise valid values, so that no other check can answer first.
  // update also overwrites a key that is already there, which the row for display_name relies on.
  const auto home = [&](const Json& extra) {
    Json values = {{"id", "h"}, {"display_name", "Heim"}};
    values.update(extra);
    store().save_foster_home(values, kBoard, kLeitung, "x");
  };

  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] {
         home({{"capacity", "viele"}});
       },
       "Der Wert für „capacity“ ist keine ganze Zahl."},
      {[&] {
         // 2.5 is refused although 4.0 is accepted elsewhere: a decimal number must be whole and
         // is not rounded.
         home({{"capacity", 2.5}});
       },
       "Der Wert für „capacity“ ist keine ganze Zahl."},
      {[&] {
         // A boolean is not read as 1 or 0.
         home({{"capacity", true}});
       },
       "Der Wert für „capacity“ ist keine ganze Zahl."},
      {[&] {
         home({{"contact", {"0151"}}});
       },
       "Der Wert für „contact“ muss ein Objekt sein."},
      {[&] {
         home({{"address", "Weg 1"}});
       },
       "Der Wert für „address“ muss ein Objekt sein."},
      {[&] {
         home({{"species", 3}});
       },
       "Der Wert für „species“ muss eine Liste sein."},
      {[&] {
         home({{"display_name", {{"de", "Heim"}}}});
       },
       "Der Wert für „display_name“ muss ein Text sein."},
      {[&] { store().save_foster_home(Json::array(), kBoard, kLeitung, "x"); },
       "Die Angaben müssen ein JSON-Objekt sein."},
      {[&] {
         store().create_placement(
             {{"animal_id", "b"}, {"foster_home_id", "h"}, {"handover", Json::array({1})}}, kBoard,
             "x");
       },
       "Der Wert für „handover“ muss ein Objekt sein."},
      {[&] {
         store().update_placement(placement, {{"handover", "morgen"}}, kBoard, "x");
       },
       "Der Wert für „handover“ muss ein Objekt sein."},
      {[&] {
         Json values = applicant_values();
         values["questionnaire"] = Json::array({"ja"});
         store().create_applicant(values, kBoard, kLeitung, "x");
       },
       "Der Wert für „questionnaire“ muss ein Objekt sein."},
      {[&] {
         Json values = applicant_values();
         values["contact"] = "Lea";
         store().create_applicant(values, kBoard, kLeitung, "x");
       },
       "Der Wert für „contact“ muss ein Objekt sein."},
      {[&] {
         // These braces build an object. A list holding one deadline needs another pair, as in the
         // adoption test above.
         store().update_adoption(adoption, {{"deadlines", {{"tag", 1}}}}, kBoard, "x");
       },
       "Der Wert für „deadlines“ muss eine Liste sein."},
      {[&] {
         store().create_adoption(
             {{"animal_id", "a"}, {"applicant_id", applicant}, {"manual_checklist", 1}}, kBoard,
             "x");
       },
       "Der Wert für „manual_checklist“ muss eine Liste sein."},
      {[&] {
         store().save_template({{"title", "T"}, {"checklist", "Impfpass"}}, kBoard, "x");
       },
       "Der Wert für „checklist“ muss eine Liste sein."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_error(c.call), c.message);
    // Checked after every row, so a call that saved something in spite of its refusal is named by
    // its message.
    EXPECT_EQ(file_text(), before) << c.message;
  }
}

// ---- The document ----

TEST_F(FosterStoreTest, DamagedDocumentsAreRefused) {
  // Covers a document that is not an object and sections of the wrong type. A section that is null
  // counts as damaged too, whereas one that is missing is filled in on the next save.
  for (const Json& damaged : {Json::array(), Json("text"), Json{{"foster_homes", Json::array()}},
                              Json{{"next_numbers", 1}}, Json{{"templates", nullptr}}}) {
    write_document(damaged);
    EXPECT_EQ(value_error([&] { store().workspace(kBoard, kLeitung); }),
              "Die Pflegestellen- und Vermittlungsakten sind beschädigt.")
        << damaged;
    // The public export reads the same document and must refuse it as well, instead of publishing
    // an empty list.
    EXPECT_THROW(store().public_export(Json::array()), kit::ValueError);
  }
  // Written as raw text, because a Json value cannot hold a document that breaks off. The parser's
  // own exception reaches the caller here, not the message about damaged records.
  kit::atomic_write(path_, "{\"placements\": ");
  EXPECT_THROW(store().workspace(kBoard, kLeitung), nlohmann::json::parse_error);
}

// Free-form parts of a request as deep as the reader takes would put the file beyond it: refused,
// on a new store and beside a stored record alike, and the store reads on.
TEST_F(FosterStoreTest, ValuesTooDeepForTheFileAreRefused) {
  const auto read = [&] { store().workspace(kBoard, kLeitung); };
  Json values = applicant_values();
  values["questionnaire"] = store_tests::deeply_nested();
  // The first round runs before any record has been saved, the second beside a stored home.
  store_tests::expect_too_deep_refused(
      path_, [&] { store().create_applicant(values, kBoard, kLeitung, "x"); }, read);
  const std::string home = save_home("h-1", kMia, 2);
  store_tests::expect_too_deep_refused(
      path_,
      [&] {
        store().save_foster_home(
            {{"id", home}, {"display_name", "Tief"}, {"household", store_tests::deeply_nested()}},
            kBoard, kLeitung, "x");
      },
      read);
  // The record and the document around it add levels of their own, so the value has to stay below
  // the maximum. This depth still fits, which shows that the limit does not refuse more than it
  // has to.
  values["questionnaire"] = store_tests::deeply_nested(kit::kMaxJsonDepth - 5);
  EXPECT_NO_THROW(store().create_applicant(values, kBoard, kLeitung, "x"));
  // A count of one shows that the applicant refused earlier left nothing behind.
  EXPECT_EQ(store().workspace(kBoard, kLeitung)["applicants"].size(), 1u);
}

// A write killed midway leaves its temporary; a later write takes it away.
TEST_F(FosterStoreTest, ALaterWriteRemovesWhatAKilledWriteLeft) {
  save_home("h-1", kMia, 2);
  // Half a JSON document beside the real file, under the name scheme the store uses for its
  // temporaries.
  const std::filesystem::path leftover =
      test::plant_old_temp(path_, kit::TempName::AppendTmp, "{\"abgebrochen\": ");
  save_home("h-2", kMia, 2);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_FALSE(test::has_temp_sibling(path_.parent_path(), path_.filename().string()));
  // Both homes are there, so the cleanup took the leftover and not the data.
  EXPECT_EQ(store().workspace(kBoard, kLeitung)["foster_homes"].size(), 2u);
}

TEST_F(FosterStoreTest, SavesReadablyForTheOwnerOnlyAndKeepsUnknownKeys) {
  // Reading a store without a file gives empty lists and does not create the file.
  EXPECT_EQ(store().workspace(kBoard, kLeitung)["foster_homes"], Json::array());
  EXPECT_FALSE(std::filesystem::exists(path_));
  // The file starts with two keys and none of the store's sections, so the save has to add the
  // sections and leave the rest alone.
  write_document({{"version", 7}, {"archiv", {{"alt", true}}}});
  store().save_foster_home({{"display_name", "Tierfreunde Süd"}}, kBoard, kLeitung, "x");

  const std::string text = file_text();
  EXPECT_EQ(text.back(), '\n');
  // The umlaut stands in the file as itself and not as an escape sequence.
  EXPECT_NE(text.find("Tierfreunde Süd"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for group and
  // others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
  const Json saved = document();
  std::vector<std::string> keys;
  for (const auto& item : saved.items()) {
    keys.push_back(item.key());
  }
  // Keys already in the file keep their place and the missing sections follow in a fixed order.
  // This depends on a Json type that keeps the order of insertion, so a sorting one would fail
  // here.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "archiv", "next_numbers", "foster_homes",
                                            "placements", "applicants", "adoptions", "templates"}));
  EXPECT_EQ(saved["version"], 7);
}

}  // namespace
}  // namespace kd::records::foster_adoption::testing
