// Projects with their balances and uses of funds, grant files with their evidence, the dashboard.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fundraising_test_support.hpp"
#include "kit/json.hpp"
#include "records/finance/finance_values.hpp"
#include "records/fundraising/fundraising_store.hpp"
#include "records/support_store_tests.hpp"

namespace kd::records::fundraising {
namespace {

using test::error_of;
using test::kToday;

// Saves projects, uses of funds, grants and donations through the store and checks the values it
// derives from them. A save without an id creates a record and one with an id edits it; the answer
// carries computed fields such as balances, and the lists are read again to compare them. Balances
// and dashboard figures join several kinds of records, so the tests mix entries that count with
// others that must be left out. Refused calls are followed by a comparison of the file text,
// because they must write nothing.
class FundraisingProjectsTest : public test::FundraisingStoreTest {};

// For Katzenhaus the donations are 60 + 40 = 100 and the granted funds 50. The uses are 100 + 70 =
// 170, which leaves 150 - 170 = -20. The donation from 2024 counts like the one from 2025; the 99
// for the other project and the 11 without a project do not.
TEST_F(FundraisingProjectsTest, ABalanceCountsDonationsGrantedFundsAndUses) {
  const std::string project = store_.save_project({{"title", "Katzenhaus"}}, "k")["id"];
  const std::string other = store_.save_project({{"title", "Hundewiese"}}, "k")["id"];
  donate({{"name", "Ida"}, {"project_id", project}}, "2024-05-01", "60");
  donate({{"name", "Tom"}, {"project_id", project}}, "2025-02-01", "40");
  donate({{"name", "Tom"}, {"project_id", other}}, "2025-02-01", "99");
  donate({{"name", "Tom"}}, "2025-02-01", "11");
  // Gives every grant the same project and an approved amount, so that its status alone decides
  // whether the money counts.
  const auto grant = [&](const char* status, const char* amount) {
    store_.save_grant({{"title", std::string("Zuschuss ") + status},
                       {"funder", "Stiftung"},
                       {"status", status},
                       {"project_id", project},
                       {"amount_approved", amount}},
                      "k");
  };
  // Of these three only the approved grant adds to the balance; the 30 and 25 stay out although
  // they are entered as approved amounts.
  grant("approved", "50");
  grant("rejected", "30");
  grant("applied", "25");
  store_.add_project_use(
      project, {{"description", "Futter"}, {"amount", "100"}, {"date", "2025-01-05"}}, "k");
  store_.add_project_use(
      project, {{"description", "Tierarzt"}, {"amount", "70"}, {"date", "2025-03-01"}}, "k");

  const kit::Json projects = store_.projects();
  ASSERT_EQ(projects.size(), 2u);
  // Hundewiese is listed first although it was created second.
  EXPECT_EQ(projects[0]["title"], "Hundewiese");
  // Without grants or uses the balance is just the donation of 99.
  EXPECT_EQ(projects[0]["available"], "99.00");
  const kit::Json& house = projects[1];
  EXPECT_EQ(house["donation_cents"], 10000);
  EXPECT_EQ(house["donation_count"], 2);
  EXPECT_EQ(house["grant_total"], "50.00");
  EXPECT_EQ(house["used_total"], "170.00");
  // A project that has spent more than it received shows a negative balance; it is not cut off at
  // 0.
  EXPECT_EQ(house["available_cents"], -2000);
  EXPECT_EQ(house["available"], "-20.00");
  EXPECT_EQ(house["use_count"], 2);
  ASSERT_EQ(house["uses"].size(), 2u);
  // The use with the later date, which was also added last, comes first.
  EXPECT_EQ(house["uses"][0]["description"], "Tierarzt");
  EXPECT_EQ(house["uses"][0]["amount"], "70.00");
  // Saving the project answers the same balance.
  const kit::Json saved =
      store_.save_project({{"title", "Katzenhaus"}, {"status", "active"}}, "k", project);
  EXPECT_EQ(saved["available"], "-20.00");
  EXPECT_EQ(saved["uses"], house["uses"]);
}

TEST_F(FundraisingProjectsTest, PlannedBudgetsAreOptionalPlainAmounts) {
  // An empty error means that the budget is accepted and must give the cents stated.
  struct Case {
    kit::Json budget;
    std::int64_t cents;
    const char* error;
  };
  // A comma separates the decimals and one digit after it means tens of cents, so "12,5" is 1250
  // cents. Empty text and null count as 0. A dot for thousands together with a comma is refused,
  // and a negative amount has a message of its own.
  const Case cases[] = {
      {"12,5", 1250, ""},
      {"", 0, ""},
      {"0", 0, ""},
      {nullptr, 0, ""},
      {"1.234,56", 0, "Der Betrag ist ungültig."},
      {"-5", 0, "Der Betrag darf nicht negativ sein."},
  };
  for (const Case& c : cases) {
    const std::string before = file_text();
    kit::Json project;
    // The result is stored from inside the lambda because error_of hands back only the message;
    // after a refusal the project stays null.
    EXPECT_EQ(error_of([&] {
                project = store_.save_project({{"title", "P"}, {"planned_budget", c.budget}}, "k");
              }),
              c.error)
        << c.budget;
    if (*c.error == '\0') {
      EXPECT_EQ(project["planned_budget_cents"], c.cents) << c.budget;
      // The text form has to match the one the finance code makes from the same cents.
      EXPECT_EQ(project["planned_budget"], kit::Json(finance::_cents_to_text(c.cents)));
    } else {
      EXPECT_EQ(file_text(), before) << c.budget;
    }
  }
}

TEST_F(FundraisingProjectsTest, ProjectsAreCreatedAndEditedInPlace) {
  // Input is put into one form before it is stored: outer blanks go, inner runs of blanks become
  // one, the status is lowercased and the compact date gains its dashes. The end date lies before
  // the start date and is accepted as given.
  const kit::Json created = store_.save_project({{"title", "  Katzen  haus "},
                                                 {"status", " ACTIVE "},
                                                 {"start_date", "20250301"},
                                                 {"end_date", "2025-02-01"}},
                                                "kasse");
  EXPECT_EQ(created["title"], "Katzen haus");
  EXPECT_EQ(created["status"], "active");
  EXPECT_EQ(created["start_date"], "2025-03-01");
  EXPECT_EQ(created["end_date"], "2025-02-01");
  EXPECT_EQ(created["history"][0]["action"], "created");
  const std::string id = created["id"];
  // An edit replaces the editable fields as a whole. Status and start date are not passed, so they
  // return to planned and empty instead of keeping their old values, while the creator and the
  // earlier history stay.
  const kit::Json edited = store_.save_project({{"title", "Katzenhaus"}}, "vorstand", id);
  EXPECT_EQ(edited["status"], "planned");
  EXPECT_EQ(edited["created_by"], "kasse");
  EXPECT_EQ(edited["updated_by"], "vorstand");
  EXPECT_EQ(edited["start_date"], "");
  ASSERT_EQ(edited["history"].size(), 2u);
  EXPECT_EQ(edited["history"][1]["action"], "updated");
  // The edit changed the existing project and did not add a second one.
  EXPECT_EQ(store_.projects().size(), 1u);

  const std::string before = file_text();
  store_tests::expect_refusals(
      {
          {"Das Projekt benötigt einen Titel.",
           [&] {
             store_.save_project({{"title", "  "}}, "k");
           }},
          {"Der Projektstatus ist ungültig.",
           [&] {
             store_.save_project({{"title", "P"}, {"status", "offen"}}, "k");
           }},
          {"Das Projekt wurde nicht gefunden.",
           [&] {
             // An unknown id is an error; it does not create a project under that id.
             store_.save_project({{"title", "P"}}, "k", "fehlt");
           }},
          {"Das Buchungsdatum ist ungültig.",
           [&] {
             // The dates of a project are refused with the wording used for a booking date.
             store_.save_project({{"title", "P"}, {"end_date", "morgen"}}, "k");
           }},
      },
      {});
  EXPECT_EQ(file_text(), before);
}

TEST_F(FundraisingProjectsTest, UsesNeedAProjectADescriptionAndAnAmount) {
  const std::string project = store_.save_project({{"title", "P"}}, "k")["id"];
  // No date is passed, so the use gets today's date from the clock. The amount "12,50" is kept as
  // 1250 cents and comes back with a dot, and the transaction id is returned unchanged.
  const kit::Json use = store_.add_project_use(
      project,
      {{"description", "Futter"}, {"amount", "12,50"}, {"transaction_id", "KD-2025-00001"}},
      "kasse");
  EXPECT_EQ(use["date"], kToday);
  EXPECT_EQ(use["amount_cents"], 1250);
  EXPECT_EQ(use["amount"], "12.50");
  EXPECT_EQ(use["transaction_id"], "KD-2025-00001");
  EXPECT_EQ(use["history"][0]["action"], "created");

  const std::string before = file_text();
  store_tests::expect_refusals(
      {
          {"Das Projekt wurde nicht gefunden.",
           [&] {
             store_.add_project_use("fehlt", {{"description", "x"}, {"amount", "1"}}, "k");
           }},
          {"Die Mittelverwendung benötigt eine Beschreibung.",
           [&] {
             store_.add_project_use(project, {{"amount", "1"}}, "k");
           }},
          {"Der Betrag muss größer als 0 sein.",
           [&] {
             // Zero is refused here, while a planned budget of 0 is allowed.
             store_.add_project_use(project, {{"description", "x"}, {"amount", "0"}}, "k");
           }},
      },
      {});
  // The refused calls together must leave the file's bytes unchanged.
  EXPECT_EQ(file_text(), before);
}

TEST_F(FundraisingProjectsTest, GrantsSortByDeadlineThenTitleAndCountOpenEvidence) {
  const std::string project = store_.save_project({{"title", "Katzenhaus"}}, "k")["id"];
  // Created first but listed last, because it has no deadline.
  store_.save_grant({{"title", "Ohne Frist"}, {"funder", "Land"}}, "k");
  store_.save_grant({{"title", "zuschuss"}, {"funder", "Stadt"}, {"next_deadline", "2025-06-30"}},
                    "k");
  // Shares its deadline with the grant before it, so the title decides between the two. The status
  // is lowercased, the amounts get two decimals and the project's title is looked up through its
  // id.
  const kit::Json grant = store_.save_grant({{"title", "Ausbau"},
                                             {"funder", "Stiftung"},
                                             {"status", "Approved"},
                                             {"project_id", project},
                                             {"amount_requested", "1000"},
                                             {"amount_approved", "750,5"},
                                             {"next_deadline", "2025-06-30"}},
                                            "k");
  EXPECT_EQ(grant["status"], "approved");
  EXPECT_EQ(grant["amount_requested"], "1000.00");
  EXPECT_EQ(grant["amount_approved"], "750.50");
  EXPECT_EQ(grant["project_title"], "Katzenhaus");
  EXPECT_EQ(grant["evidence_open"], 0);
  // Created last, yet it has the earliest deadline and moves to the front.
  store_.save_grant({{"title", "Früh"}, {"funder", "Bund"}, {"next_deadline", "2025-04-01"}}, "k");

  const std::string id = grant["id"];
  // Evidence counts as not submitted unless the call says otherwise, so this entry is open.
  const kit::Json evidence = store_.add_grant_evidence(
      id, {{"label", "Verwendungsnachweis"}, {"due_date", "2025-12-31"}}, "kasse");
  EXPECT_EQ(evidence["submitted"], false);
  EXPECT_EQ(evidence["due_date"], "2025-12-31");
  EXPECT_EQ(evidence["added_by"], "kasse");
  // This one is already submitted, so the grant ends up with two pieces of evidence and one of
  // them open.
  store_.add_grant_evidence(id, {{"label", "Fotos"}, {"submitted", true}}, "kasse");

  const kit::Json grants = store_.grants();
  std::vector<std::string> titles;
  for (const kit::Json& listed : grants) {
    titles.push_back(listed["title"]);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Früh", "Ausbau", "zuschuss", "Ohne Frist"}));
  // Index 1 is Ausbau in the order just checked.
  EXPECT_EQ(grants[1]["evidence_open"], 1);
  EXPECT_EQ(grants[1]["evidence"].size(), 2u);
  EXPECT_EQ(grants[1]["history"].back()["action"], "evidence_added");
  EXPECT_EQ(grants[1]["history"].back()["detail"], "Fotos");

  // An edit keeps the evidence and the creation.
  const kit::Json edited =
      store_.save_grant({{"title", "Ausbau"}, {"funder", "Stiftung"}}, "v", id);
  EXPECT_EQ(edited["evidence"].size(), 2u);
  // Fields left out of the edit go back to their defaults, as with projects: the status becomes
  // draft, and the project link and deadline are cleared.
  EXPECT_EQ(edited["status"], "draft");
  EXPECT_EQ(edited["project_id"], "");
  EXPECT_EQ(edited["next_deadline"], "");

  const std::string before = file_text();
  store_tests::expect_refusals(
      {
          {"Fördermittelakte benötigt Titel und Fördergeber.",
           [&] {
             // One message covers both required fields; here only the funder is missing.
             store_.save_grant({{"title", "T"}}, "k");
           }},
          {"Der Fördermittelstatus ist ungültig.",
           [&] {
             store_.save_grant({{"title", "T"}, {"funder", "F"}, {"status", "x"}}, "k");
           }},
          // The project is tested before the grant.
          {"Das ausgewählte Projekt wurde nicht gefunden.",
           [&] {
             store_.save_grant({{"title", "T"}, {"funder", "F"}, {"project_id", "p"}}, "k", "g");
           }},
          {"Die Fördermittelakte wurde nicht gefunden.",
           [&] {
             store_.save_grant({{"title", "T"}, {"funder", "F"}}, "k", "g");
           }},
          {"Der Betrag ist ungültig.",
           [&] {
             // An amount may not carry a currency sign.
             store_.save_grant({{"title", "T"}, {"funder", "F"}, {"amount_approved", "5 €"}}, "k");
           }},
          {"Der Nachweis benötigt eine Bezeichnung.",
           [&] {
             // No grant "g" exists, yet the label error comes back, so the label is checked before
             // the grant is looked up. The next case has a label and then reaches the missing
             // grant.
             store_.add_grant_evidence("g", {{"label", " "}}, "k");
           }},
          {"Die Fördermittelakte wurde nicht gefunden.",
           [&] {
             store_.add_grant_evidence("g", {{"label", "L"}}, "k");
           }},
      },
      {});
  EXPECT_EQ(file_text(), before);
}

TEST_F(FundraisingProjectsTest, TheDashboardCountsOpenWork) {
  store_.save_project({{"title", "A"}, {"status", "active"}}, "k");
  store_.save_project({{"title", "B"}, {"status", "completed"}}, "k");
  // Without a status this grant is a draft, which counts as open. It is also the only open grant
  // with a deadline.
  store_.save_grant({{"title", "G1"}, {"funder", "F"}, {"next_deadline", "2025-05-01"}}, "k");
  store_.save_grant({{"title", "G2"}, {"funder", "F"}, {"status", "active"}}, "k");
  // Has a deadline, but a rejected grant is closed and adds to neither grant figure.
  store_.save_grant(
      {{"title", "G3"}, {"funder", "F"}, {"status", "rejected"}, {"next_deadline", "2025-05-01"}},
      "k");
  store_.save_grant({{"title", "G4"}, {"funder", "F"}, {"status", "completed"}}, "k");
  // Both donations go to one donor because the name is the same. They come from different years
  // and are still summed: 1000 + 250 = 1250 cents.
  donate({{"name", "Ida"}}, "2024-01-01", "10");
  donate({{"name", "Ida"}}, "2025-01-01", "2,50");
  EXPECT_EQ(store_.dashboard(), kit::Json({{"donor_count", 1},
                                           {"donation_count", 2},
                                           {"donation_total_cents", 1250},
                                           {"active_projects", 1},
                                           {"receipt_review_count", 0},
                                           {"open_grants", 2},
                                           {"grant_deadlines", 1},
                                           {"donation_total", "12.50"}}));
}

}  // namespace
}  // namespace kd::records::fundraising
