/*
 * Checks what a member and the board get from the workspace, and what the public export gives
 * away, against one set of records saved in SetUp. The expected counts and orders follow from that
 * sequence of saves, so a record added there shifts numbers in several tests. workspace() is asked
 * with role keys and an account: for a member the account narrows the records, for the board it
 * does not. Tests that change something do so through the store and then ask again, and one also
 * reads the file to tell an answered value from a stored one.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foster_fixture.hpp"
#include "kit/errors.hpp"

namespace kd::records::foster_adoption::testing {
namespace {

using kit::Json;

// Keeps the order of the records, so a comparison with the result checks their sequence as well as
// their ids.
std::vector<std::string> ids(const Json& records) {
  std::vector<std::string> result;
  for (const Json& record : records) {
    result.push_back(record["id"]);
  }
  return result;
}

// Mia's home with two active and one planned placement, Tom's home with one active placement, an
// applicant and an adoption for each of them, and one template.
class FosterWorkspaceTest : public FosterStoreTest {
 protected:
  void SetUp() override {
    FosterStoreTest::SetUp();
    save_home("h-mia", kMia, 3);
    // The order of these calls matters: tests pick placements by position, with tier-1 to tier-4
    // at positions 0 to 3.
    mia_active_ = place("h-mia", "tier-1");
    place("h-mia", "tier-2");
    place("h-mia", "tier-3", "planned");
    save_home("h-tom", kTom, 4);
    tom_active_ = place("h-tom", "tier-4");
    // Mia comes first, so index 0 of both lists is hers and index 1 is Tom's.
    for (const char* account : {kMia, kTom}) {
      const std::string applicant =
          store().create_applicant(applicant_values(account), kBoard, kLeitung, "x")["id"];
      applicants_.push_back(applicant);
      adoptions_.push_back(store().create_adoption(
          {{"animal_id", "tier-9"}, {"applicant_id", applicant}}, kBoard, "x")["id"]);
    }
    store().save_template({{"id", "t-1"}, {"title", "Schutzvertrag"}}, kBoard, "x");
  }

  std::string mia_active_;
  std::string tom_active_;
  // Both lists run in parallel: the adoption at an index belongs to the applicant at the same
  // index.
  std::vector<std::string> applicants_;
  std::vector<std::string> adoptions_;
};

TEST_F(FosterWorkspaceTest, MemberSeesOnlyItsOwnRecordsAndASummaryOverThem) {
  const Json workspace = store().workspace(kMember, kMia);
  ASSERT_EQ(workspace["foster_homes"].size(), 1u);
  const Json& home = workspace["foster_homes"][0];
  EXPECT_EQ(home["id"], "h-mia");
  // Three placements are listed for this home but the planned one takes no room, so two are
  // occupied.
  EXPECT_EQ(home["occupied"], 2);
  EXPECT_EQ(home["personal_data_redacted"], false);
  EXPECT_EQ(workspace["placements"].size(), 3u);
  for (const Json& placement : workspace["placements"]) {
    EXPECT_EQ(placement["foster_home_id"], "h-mia");
  }
  EXPECT_EQ(ids(workspace["applicants"]), std::vector<std::string>{applicants_[0]});
  EXPECT_EQ(workspace["applicants"][0]["personal_data_redacted"], false);
  EXPECT_EQ(ids(workspace["adoptions"]), std::vector<std::string>{adoptions_[0]});
  // The template saved in SetUp is withheld from a member, who still gets an empty list and not a
  // missing key.
  EXPECT_EQ(workspace["templates"], Json::array());
  // The summary counts what this member may see: capacity 3 less 2 active placements leaves 1
  // free, and Tom's home, placement and applicant add nothing.
  EXPECT_EQ(
      workspace["summary"],
      (Json{{"homes", 1}, {"free_capacity", 1}, {"active_placements", 2}, {"open_applicants", 1}}));
  EXPECT_EQ(workspace["legal_disclaimer"], DISCLAIMER);

  // An account without any records gets empty lists and zeros, not an error.
  const Json stranger = store().workspace(kMember, "u-zoe");
  EXPECT_EQ(stranger["foster_homes"], Json::array());
  EXPECT_EQ(stranger["placements"], Json::array());
  EXPECT_EQ(stranger["summary"]["homes"], 0);
}

TEST_F(FosterWorkspaceTest, ManagerSeesEveryRecordInDocumentOrder) {
  const Json workspace = store().workspace(kBoard, kLeitung);
  EXPECT_EQ(ids(workspace["foster_homes"]), (std::vector<std::string>{"h-mia", "h-tom"}));
  EXPECT_EQ(workspace["placements"].size(), 4u);
  EXPECT_EQ(ids(workspace["applicants"]), applicants_);
  EXPECT_EQ(ids(workspace["adoptions"]), adoptions_);
  EXPECT_EQ(ids(workspace["templates"]), std::vector<std::string>{"t-1"});
  // Mia's home has 3 - 2 = 1 place left and Tom's 4 - 1 = 3, so the board sees 4.
  EXPECT_EQ(workspace["summary"]["free_capacity"], 1 + 3);
  EXPECT_EQ(workspace["summary"]["active_placements"], 3);

  // Rejected and withdrawn applicants are no longer open.
  store().review_applicant(applicants_[0], {{"status", "rejected"}}, kBoard, "x");
  store().review_applicant(applicants_[1], {{"status", "withdrawn"}}, kBoard, "x");
  EXPECT_EQ(store().workspace(kBoard, kLeitung)["summary"]["open_applicants"], 0);
}

TEST_F(FosterWorkspaceTest, FreeCapacitySkipsNegativeTermsAndInactiveHomes) {
  // Mia's home over capacity: its two planned placements set active make four of three.
  place("h-mia", "tier-5", "planned");
  // The ids are fetched from the workspace because place() was called for the planned ones without
  // keeping its result.
  const std::vector<std::string> placements =
      ids(store().workspace(kBoard, kLeitung)["placements"]);
  // Position 2 is tier-3 from SetUp and position 4 is tier-5 added above; position 3 between them
  // is Tom's active placement.
  for (const std::size_t planned : {2u, 4u}) {
    store().update_placement(placements[planned], {{"status", "active"}}, kBoard, "x");
  }
  // Nine free places that must not count, since the home is inactive.
  store().save_foster_home(
      {{"id", "h-ruhe"}, {"display_name", "Ruht"}, {"capacity", 9}, {"active", false}}, kBoard,
      kLeitung, "x");
  const Json workspace = store().workspace(kBoard, kLeitung);
  EXPECT_EQ(workspace["foster_homes"][0]["occupied"], 4);
  // An inactive home still counts as a home, although its capacity is left out.
  EXPECT_EQ(workspace["summary"]["homes"], 3);
  // The terms are max(0, 3 - 4) = 0 for Mia, 4 - 1 = 3 for Tom and nothing for the inactive home.
  // Adding Mia's -1 would give 2, and counting the inactive home would give 12.
  EXPECT_EQ(workspace["summary"]["free_capacity"], 3);
  // `occupied` is only answered: the stored value is the one of the home's last save.
  EXPECT_EQ(document()["foster_homes"]["h-mia"]["occupied"], 0);
}

TEST_F(FosterWorkspaceTest, PublicExportGivesOnlyTheListedFieldsAndTheStatus) {
  // This adoption is for tier-9, which is not among the animals handed over below, so it must not
  // show up in the export.
  store().update_adoption(adoptions_[0], {{"status", "completed"}}, kBoard, "x");
  // The record mixes publishable fields with `finder` and `location`, which have to be dropped.
  // The padded name and the two spellings of one media id test the tidying on the way out.
  Json adopted_in_care = {{"id", "tier-1"},
                          {"name", " Minka "},
                          {"species", "Katze"},
                          {"breed", "EKH"},
                          {"sex", "w"},
                          {"birth_date", "2021"},
                          {"description", "Lieb"},
                          {"media_ids", {"m1", "M1"}},
                          {"finder", "Frau K."},
                          {"location", {{"lat", 52.1}}}};
  // tier-1 also has an active placement with Mia, so both statuses could apply and the completed
  // adoption has to win.
  store().create_adoption(
      {{"animal_id", "tier-1"}, {"applicant_id", applicants_[1]}, {"status", "completed"}}, kBoard,
      "x");
  // Seven entries go in and four come out: those without an id, with an empty id or not an object
  // are skipped without failing the rest. An entry with nothing but an id is kept.
  const Json exported = store().public_export(Json::array({adopted_in_care,
                                                           {{"id", "tier-4"}, {"name", "Rex"}},
                                                           {{"id", "tier-3"}},
                                                           {{"name", "Ohne Kennung"}},
                                                           {{"id", ""}},
                                                           "kein Objekt",
                                                           {{"id", "tier-7"}}}));

  EXPECT_EQ(exported["personal_data_included"], false);
  EXPECT_EQ(exported["generated_at"], "2025-03-31T08:15:02.250000+00:00");
  const Json& animals = exported["animals"];
  ASSERT_EQ(animals.size(), 4u);
  // Comparing the whole object catches any extra field, which checks of single fields would miss.
  EXPECT_EQ(animals[0], (Json{{"id", "tier-1"},
                              {"name", "Minka"},
                              {"species", "Katze"},
                              {"breed", "EKH"},
                              {"sex", "w"},
                              {"birth_date", "2021"},
                              {"description", "Lieb"},
                              {"media_ids", {"m1"}},
                              {"status", "vermittelt"}}));
  EXPECT_EQ(animals[1]["status"], "Pflegestelle");
  // A field the animal record lacks is still exported, as empty text.
  EXPECT_EQ(animals[1]["breed"], "");
  // A planned placement is no foster care, an adoption in draft no adoption.
  EXPECT_EQ(animals[2]["status"], "intern");
  EXPECT_EQ(animals[3]["status"], "intern");
  // A single animal object is refused; the animals have to come as an array.
  EXPECT_THROW(store().public_export({{"id", "tier-1"}}), kit::ValueError);
}

}  // namespace
}  // namespace kd::records::foster_adoption::testing
