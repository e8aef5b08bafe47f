// The donation-receipt workflow and the one ZB counter it shares with the finance journal.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fundraising_test_support.hpp"
#include "kit/json.hpp"
#include "records/fundraising/fundraising_store.hpp"

namespace kd::records::fundraising {
namespace {

using test::error_of;

// Takes receipts through their statuses and checks the numbers, links and snapshots that result.
// The helpers register a donation, make its draft and bring it to a wanted status, moving the
// clock on so that later steps have later times. A number is drawn only on approval, from a
// counter per donation year that the finance store also uses; the last tests therefore issue
// receipts from both sides. Most checks read the saved document again instead of relying on the
// answer of the call.
class FundraisingReceiptsTest : public test::FundraisingStoreTest {
 protected:
  // The address is part of the default donor because a draft is refused without one.
  std::string donation_of_ida(const std::string& date = "2025-03-01") {
    return donate({{"name", "Ida"}, {"address", "Weg 1"}}, date)["id"];
  }

  // Moves the clock by a second first, so that two actions do not share a timestamp.
  kit::Json act(const std::string& id, const char* action, const char* reason = "") {
    clock_.advance(std::chrono::seconds(1));
    return store_.receipt_action(id, action, "vorstand", reason);
  }

  // A receipt of a new donation, brought to `status` the usual way.
  std::string receipt_in(const std::string& status, const std::string& date = "2025-03-01") {
    // Gives each receipt its own creation time, which the test of the list order depends on.
    clock_.advance(std::chrono::seconds(1));
    const std::string id = store_.create_receipt_draft(donation_of_ida(date), "kasse")["id"];
    // A draft can be voided directly, but only with a reason.
    if (status == "void") {
      act(id, "void", "Doppelt");
    }
    if (status == "draft" || status == "void") {
      return id;
    }
    // The statuses left here, review, issued and corrected, all lead through a submitted draft.
    act(id, "submit");
    if (status != "review") {
      act(id, "approve");
    }
    // Correcting creates a new draft, but the id returned below is still that of the original,
    // which is now corrected.
    if (status == "corrected") {
      act(id, "correct", "Anschrift");
    }
    return id;
  }

  // Reads the saved file, so it shows what was stored and not merely what a call answered.
  kit::Json receipt(const std::string& id) { return read_document()["receipts"][id]; }
};

TEST_F(FundraisingReceiptsTest, EachActionIsAllowedFromItsStatusesOnly) {
  // One row of the workflow: the statuses an action may start from, the message for any other
  // status, the message for a missing reason and the status it leads to.
  struct Rule {
    const char* action;
    std::set<std::string> from;
    const char* refusal;
    const char* missing_reason;  // "" when the reason is optional
    const char* result;
  };
  const Rule rules[] = {
      {"submit", {"draft"}, "Nur Entwürfe können geprüft werden.", "", "review"},
      {"approve",
       {"review"},
       "Nur geprüfte Bestätigungen können freigegeben werden.",
       "",
       "issued"},
      {"void",
       {"draft", "review", "issued"},
       "Diese Bestätigung kann nicht aufgehoben werden.",
       "Für die Aufhebung ist ein Grund erforderlich.",
       "void"},
      {"correct",
       {"issued"},
       "Nur freigegebene Bestätigungen können korrigiert werden.",
       "Für die Korrektur ist ein Grund erforderlich.",
       "corrected"},
  };
  for (const Rule& rule : rules) {
    // Each of the 4 actions meets each of the 5 statuses, with a new receipt every time because an
    // allowed action changes it.
    for (const std::string status : {"draft", "review", "issued", "void", "corrected"}) {
      const std::string id = receipt_in(status);
      const bool allowed = rule.from.count(status) != 0;
      // The status is tested before the reason, and a reason of blanks is none.
      const std::string before = file_text();
      // For submit and approve in an allowed status this call already performs the action, since
      // their reason is optional. The error is then empty and the second attempt below is skipped.
      const std::string without_reason = error_of([&] { act(id, rule.action, "  "); });
      if (!allowed) {
        EXPECT_EQ(without_reason, rule.refusal) << rule.action << " " << status;
      } else if (*rule.missing_reason != '\0') {
        EXPECT_EQ(without_reason, rule.missing_reason) << rule.action << " " << status;
      }
      if (!without_reason.empty()) {
        // A refused attempt must write nothing. With a real reason the second attempt succeeds if
        // the status allows the action; otherwise it meets the same refusal, which shows that the
        // status was the cause.
        EXPECT_EQ(file_text(), before) << rule.action << " " << status;
        EXPECT_EQ(error_of([&] { act(id, rule.action, "Grund"); }), allowed ? "" : rule.refusal)
            << rule.action << " " << status;
      }
      if (allowed) {
        const kit::Json stored = receipt(id);
        EXPECT_EQ(stored["status"], rule.result) << rule.action << " " << status;
        // Correct is left out because its history entry is named "corrected", not after the
        // action.
        if (std::string(rule.action) != "correct") {
          EXPECT_EQ(stored["history"].back()["action"], rule.action);
        }
      } else {
        EXPECT_EQ(receipt(id)["status"], status) << rule.action << " " << status;
      }
    }
  }

  const std::string id = receipt_in("draft");
  EXPECT_EQ(error_of([&] { act(id, "freigeben"); }), "Unbekannte Bescheinigungsaktion.");
  // A missing receipt is reported even when the action is unknown too, so the lookup comes first.
  for (const char* action : {"submit", "freigeben"}) {
    EXPECT_EQ(error_of([&] { act("fehlt", action); }),
              "Die Zuwendungsbestätigung wurde nicht gefunden.");
  }
}

TEST_F(FundraisingReceiptsTest, ApprovalNumbersCountPerDonationYear) {
  // The year in a number is that of the donation, not of the approval: the receipt for 2024-12-31
  // starts its own series although it is approved after two from 2025.
  const std::string first = receipt_in("review", "2025-03-01");
  const std::string second = receipt_in("review", "2025-12-31");
  const std::string december = receipt_in("review", "2024-12-31");
  // Until approval the number is an empty text.
  EXPECT_EQ(receipt(first)["number"], "");
  const kit::Json issued = act(first, "approve", "geprüft");
  EXPECT_EQ(issued["number"], "ZB-2025-00001");
  EXPECT_EQ(issued["issued_by"], "vorstand");
  // The optional reason of an approval is kept as the detail of its history entry.
  EXPECT_EQ(issued["history"].back()["detail"], "geprüft");
  EXPECT_EQ(issued["amount"], "20.00");
  EXPECT_EQ(issued["donor"], "Ida");
  EXPECT_EQ(issued["donation_date"], "2025-03-01");
  EXPECT_EQ(act(second, "approve")["number"], "ZB-2025-00002");
  EXPECT_EQ(act(december, "approve")["number"], "ZB-2024-00001");
  // The fundraising file keeps its own record of the highest number for each year.
  EXPECT_EQ(read_document()["sequences"]["receipt"], kit::Json({{"2025", 2}, {"2024", 1}}));

  // Void keeps the number and the counter goes on.
  const kit::Json voided = act(first, "void", "Falscher Betrag");
  EXPECT_EQ(voided["number"], "ZB-2025-00001");
  EXPECT_EQ(voided["void_reason"], "Falscher Betrag");
  // The voided receipt still holds number 1 and number 2 is issued, so the next one is 3.
  EXPECT_EQ(act(receipt_in("review"), "approve")["number"], "ZB-2025-00003");
}

TEST_F(FundraisingReceiptsTest, ADonationHasOneCurrentDraftUntilItIsVoided) {
  const std::string donation = donation_of_ida();
  const kit::Json draft = store_.create_receipt_draft(donation, "kasse");
  EXPECT_EQ(draft["status"], "draft");
  EXPECT_EQ(draft["revision"], 1);
  // The snapshot holds the donor and donation values at the time of the draft; purpose and
  // restriction are empty because the donation has none.
  EXPECT_EQ(draft["snapshot"], kit::Json({{"donor", "Ida"},
                                          {"donor_address", "Weg 1"},
                                          {"amount_cents", 2000},
                                          {"donation_date", "2025-03-01"},
                                          {"purpose", ""},
                                          {"restriction", ""}}));
  EXPECT_EQ(draft["history"][0]["action"], "draft_created");
  const std::string before = file_text();
  // A second request returns the existing draft, even for another user, and leaves the file as it
  // was.
  EXPECT_EQ(store_.create_receipt_draft(donation, "jemand"), draft);
  EXPECT_EQ(file_text(), before);

  act(draft["id"], "void", "Doppelt");
  const kit::Json fresh = store_.create_receipt_draft(donation, "kasse");
  EXPECT_NE(fresh["id"], draft["id"]);
  // The new draft starts again at revision 1 and links to nothing: it replaces the voided receipt
  // but is not a correction of it.
  EXPECT_EQ(fresh["revision"], 1);
  EXPECT_EQ(fresh["corrects_receipt_id"], "");
  EXPECT_EQ(read_document()["donations"][donation]["receipt_id"], fresh["id"]);
}

TEST_F(FundraisingReceiptsTest, ADonationRegisteredAgainKeepsItsReceipt) {
  const kit::Json finance = finance_donation("2025-03-01", "20", "Ida");
  const std::string donation =
      store_.register_donation(finance, {{"name", "Ida"}, {"address", "Weg 1"}}, "kasse")["id"];
  const std::string id = store_.create_receipt_draft(donation, "kasse")["id"];
  act(id, "submit");
  act(id, "approve");
  // Registering the same finance donation again updates the entry. The purpose changes while the
  // link to the receipt stays; if it were lost, the next draft request would make a second
  // receipt.
  const kit::Json again = store_.register_donation(
      finance, {{"name", "Ida"}, {"address", "Weg 1"}, {"purpose", "Futter"}}, "kasse");
  EXPECT_EQ(again["receipt_id"], id);
  EXPECT_EQ(again["purpose"], "Futter");
  // An issued receipt also counts as the current one, so its id comes back and no new draft is
  // made.
  EXPECT_EQ(store_.create_receipt_draft(donation, "kasse")["id"], id);
  EXPECT_EQ(store_.receipts().size(), 1u);
}

TEST_F(FundraisingReceiptsTest, DraftsNeedAKnownNamedDonorWithAnAddress) {
  const kit::Json without_address = donate({{"name", "Tom"}});
  const std::string donation = without_address["id"];
  const std::string address_missing =
      "Vor der Bescheinigung muss die vollständige Spenderanschrift hinterlegt werden.";
  EXPECT_EQ(error_of([&] { store_.create_receipt_draft(donation, "k"); }), address_missing);
  // Passing the donor's id edits that donor. The address then reaches the draft although the
  // donation was registered before it was known, so it is read when the draft is made.
  store_.save_donor({{"name", "Tom"}, {"address", "Hofweg 3"}}, "k",
                    without_address["donor_id"].get<std::string>());
  EXPECT_EQ(store_.create_receipt_draft(donation, "k")["snapshot"]["donor_address"], "Hofweg 3");

  // The anonymous flag decides: a name and an address given along with it do not make a receipt
  // possible.
  const std::string anonymous =
      donate({{"anonymous", true}, {"name", "Ida"}, {"address", "Weg 1"}})["id"];
  const std::string before = file_text();
  EXPECT_EQ(error_of([&] { store_.create_receipt_draft(anonymous, "k"); }),
            "Für eine anonyme Spende kann keine Zuwendungsbestätigung erstellt werden.");
  EXPECT_EQ(error_of([&] { store_.create_receipt_draft("fehlt", "k"); }),
            "Die Spende wurde nicht gefunden.");
  EXPECT_EQ(file_text(), before);
}

TEST_F(FundraisingReceiptsTest, ACorrectionTakesTheDonorsNewAddress) {
  const std::string donation = donation_of_ida();
  const std::string donor = read_document()["donations"][donation]["donor_id"];
  const std::string original = store_.create_receipt_draft(donation, "kasse")["id"];
  act(original, "submit");
  act(original, "approve");
  const kit::Json issued = receipt(original);
  // Changes the donor after the receipt was issued, so the original and its correction can be told
  // apart by their snapshots.
  store_.save_donor({{"name", "Ida Berg"}, {"address", "Neuer Weg 2"}}, "k", donor);

  // The call returns the new correction draft, not the original that it was called on.
  const kit::Json correction = act(original, "correct", "Umzug");
  EXPECT_EQ(correction["status"], "draft");
  EXPECT_EQ(correction["revision"], 2);
  EXPECT_EQ(correction["number"], "");
  EXPECT_EQ(correction["corrects_receipt_id"], original);
  EXPECT_EQ(correction["snapshot"]["donor"], "Ida Berg");
  EXPECT_EQ(correction["snapshot"]["donor_address"], "Neuer Weg 2");
  EXPECT_EQ(correction["snapshot"]["amount_cents"], 2000);
  EXPECT_EQ(correction["issued_at"], "");
  // The correction has a history of its own and does not inherit the entries of the original.
  ASSERT_EQ(correction["history"].size(), 1u);
  EXPECT_EQ(correction["history"][0]["action"], "correction_created");
  EXPECT_EQ(correction["history"][0]["detail"], "Umzug");

  const kit::Json corrected = receipt(original);
  EXPECT_EQ(corrected["status"], "corrected");
  EXPECT_EQ(corrected["number"], "ZB-2025-00001");
  // The issued receipt keeps the old name and address; later changes to the donor do not reach it.
  EXPECT_EQ(corrected["snapshot"], issued["snapshot"]);
  EXPECT_EQ(corrected["corrected_by_receipt_id"], correction["id"]);
  EXPECT_EQ(corrected["history"].back()["action"], "corrected");
  // The donation now points to the correction, so a request for a draft returns that one.
  EXPECT_EQ(read_document()["donations"][donation]["receipt_id"], correction["id"]);
  EXPECT_EQ(store_.create_receipt_draft(donation, "k")["id"], correction["id"]);

  act(correction["id"], "submit");
  // A correction gets a number of its own on approval, while the original keeps number 1.
  EXPECT_EQ(act(correction["id"], "approve")["number"], "ZB-2025-00002");
  const kit::Json third = act(correction["id"], "correct", "Betrag");
  EXPECT_EQ(third["revision"], 3);
  // The link goes to the receipt directly before, not to the first of the chain.
  EXPECT_EQ(third["corrects_receipt_id"], correction["id"]);

  // Values the donor or donation no longer has fall back to the corrected receipt's.
  kit::Json document = read_document();
  document["donors"].erase(donor);
  write_document(document);
  act(third["id"], "submit");
  act(third["id"], "approve");
  EXPECT_EQ(act(third["id"], "correct", "Nochmals")["snapshot"]["donor_address"], "Neuer Weg 2");
}

TEST_F(FundraisingReceiptsTest, ReceiptsOfAYearNewestDraftFirst) {
  const std::string older = receipt_in("draft", "2025-01-01");
  const std::string previous_year = receipt_in("issued", "2024-06-01");
  const std::string newer = receipt_in("review", "2025-02-01");
  kit::Json document = read_document();
  // Written into the document by hand: a receipt with an empty snapshot, so it has neither a
  // donation date nor an amount.
  document["receipts"]["ohne-datum"] = {{"id", "ohne-datum"},
                                        {"status", "draft"},
                                        {"created_at", "2000-01-01T00:00:00+00:00"},
                                        {"snapshot", kit::Json::object()}};
  write_document(document);
  const auto ids = [&](int year) {
    std::vector<std::string> listed;
    for (const kit::Json& receipt : store_.receipts(year)) {
      listed.push_back(receipt["id"]);
    }
    return listed;
  };
  // The order follows the creation time, not the donation date or status. The receipt without a
  // donation date is listed under 2025 as well, last because of its creation time in 2000.
  EXPECT_EQ(ids(2025), (std::vector<std::string>{newer, older, "ohne-datum"}));
  // Year 0 lists the receipts of all years, and the one from 2024 takes its place by creation time
  // between the other two.
  EXPECT_EQ(ids(0), (std::vector<std::string>{newer, previous_year, older, "ohne-datum"}));
  // A snapshot without an amount is shown as 0.00.
  EXPECT_EQ(store_.receipts(2025).back()["amount"], "0.00");
  EXPECT_EQ(store_.dashboard()["receipt_review_count"], 1);
}

TEST_F(FundraisingReceiptsTest, AFundraisingCounterAheadOfTheFinanceCounterIsNeverIssuedAgain) {
  const std::string first = finance_donation("2025-03-01")["id"];
  const std::string second = finance_donation("2025-03-02")["id"];
  const std::string third = finance_donation("2025-03-03")["id"];
  // These two bring the finance counter to 2, well below the 7 written into the fundraising file.
  finance_.issue_donation_receipt(first, "kasse");
  finance_.issue_donation_receipt(second, "kasse");
  // A file from before the counters were joined; no call of this store has read it yet.
  write_document({{"version", 1}, {"sequences", {{"receipt", {{"2025", 7}}}}}});
  FundraisingStore reopened(file(), finance_, clock_);
  // The higher counter wins: 7 + 1 = 8, not 2 + 1 = 3. The fundraising store has been constructed
  // but not called, so the finance store must learn of its counter without that.
  EXPECT_EQ(finance_.issue_donation_receipt(third, "kasse")["number"], "ZB-2025-00008");

  const std::string donation = reopened.register_donation(
      finance_donation("2025-03-04"), {{"name", "Ida"}, {"address", "Weg 1"}}, "k")["id"];
  const std::string id = reopened.create_receipt_draft(donation, "k")["id"];
  reopened.receipt_action(id, "submit", "v");
  // The approval continues from the simple receipt's 8, and the fundraising file then records 9.
  EXPECT_EQ(reopened.receipt_action(id, "approve", "v")["number"], "ZB-2025-00009");
  EXPECT_EQ(read_document()["sequences"]["receipt"]["2025"], 9);
}

TEST_F(FundraisingReceiptsTest, ADamagedFundraisingFileStopsTheSharedCounter) {
  // Booked before the file is damaged, so that issuing the receipt is the only step that meets the
  // damage.
  const std::string donation = finance_donation("2025-03-01")["id"];
  std::filesystem::create_directories(file().parent_path());
  // The JSON itself is valid, but the counter is a word where a number is needed.
  kit::atomic_write(file(), "{\"sequences\": {\"receipt\": {\"2025\": \"sieben\"}}}");
  const std::string before = kit::read_text_file_or_throw(finance_.path());
  // Its counter cannot be read, so any number could already be given.
  EXPECT_EQ(error_of([&] { finance_.issue_donation_receipt(donation, "kasse"); }),
            "Die Spenden- und Fördermittelakte ist beschädigt.");
  // The refusal comes before the finance journal is changed, so no number is used up.
  EXPECT_EQ(kit::read_text_file_or_throw(finance_.path()), before);
}

TEST_F(FundraisingReceiptsTest, SimpleReceiptsAndApprovalsFromTwoThreadsShareOneCounter) {
  constexpr int kEach = 15;
  std::vector<std::string> simple;
  std::vector<std::string> workflow;
  // Drafts and donations are prepared before the threads start, which leaves them only the step
  // that draws a number. All donations are from 2025, so they compete for one counter.
  for (int i = 0; i < kEach; ++i) {
    simple.push_back(finance_donation("2025-03-01")["id"]);
    const std::string id = store_.create_receipt_draft(donation_of_ida(), "kasse")["id"];
    store_.receipt_action(id, "submit", "kasse");
    workflow.push_back(id);
  }
  // Each thread fills its own list, and the lists are read only after both joins, so they need no
  // lock.
  std::vector<std::string> simple_numbers;
  std::vector<std::string> workflow_numbers;
  // The two paths enter from opposite sides: a simple receipt starts in the finance store and
  // consults the fundraising counter, an approval starts in the fundraising store and draws from
  // finance. If each waited for the other, the joins below would not return.
  std::thread finance_thread([&] {
    for (const std::string& id : simple) {
      simple_numbers.push_back(finance_.issue_donation_receipt(id, "kasse")["number"]);
    }
  });
  std::thread fundraising_thread([&] {
    for (const std::string& id : workflow) {
      workflow_numbers.push_back(store_.receipt_action(id, "approve", "vorstand")["number"]);
    }
  });
  finance_thread.join();
  fundraising_thread.join();

  // A set drops duplicates, so a number given twice would leave fewer than 30 entries and fail the
  // comparison. A gap would fail it too, because the numbers 1 to 30 are all expected.
  std::set<std::string> all(simple_numbers.begin(), simple_numbers.end());
  all.insert(workflow_numbers.begin(), workflow_numbers.end());
  std::set<std::string> expected;
  for (int i = 1; i <= 2 * kEach; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "ZB-2025-%05d", i);
    expected.insert(number);
  }
  EXPECT_EQ(all, expected);
  // The finance journal must still pass its own check after the interleaved writes.
  EXPECT_EQ(finance_.journal_status()["valid"], true);
}

}  // namespace
}  // namespace kd::records::fundraising
