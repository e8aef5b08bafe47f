// A failed save of finance.json in the middle of a donation, a fee payment, a receipt, a voucher,
// a statement commit or a month lock
// leaves everything as it was, and the next call draws the numbers the failed one would have.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "records/finance/finance_store.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::records::finance {
namespace {

using kd::test::Fault;
using kd::test::FaultyFileSystem;
using kd::test::FsOp;
using test::at;
using test::kNow;

// Everything a call may touch under the root: the document, the journal and the voucher files.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  // Keys are paths relative to the root, so two snapshots are equal when the same files exist with
  // the same bytes. A leftover temporary file, a lost voucher or a changed journal line each
  // breaks the comparison.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Folders are passed over; an empty one appearing or vanishing does not change the snapshot.
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), root).string()] =
          kit::read_text_file_or_throw(entry.path());
    }
  }
  return files;
}

// A root with a booking that has a voucher, a donation (SP-2025-00001 on KD-2025-00002) and an
// open fee (MB-2025-00001).
struct Books {
  // Members are built in the order they stand here: root needs dir, and store needs root and
  // clock. Moving one changes what the next is built from.
  kd::test::TempDir dir;
  kit::FixedClock clock{at(kNow)};
  std::filesystem::path root = dir.path() / "finance";
  FinanceStore store{root, clock};
  std::string booking;
  std::string donation;
  std::string fee;

  // Draws two document numbers: the booking takes KD-2025-00001, the donation's own booking
  // KD-2025-00002. The open fee takes none until it is paid, so the next document number in each
  // round is KD-2025-00003.
  Books() {
    booking = store.create_transaction(
        {{"date", "2025-03-01"}, {"kind", "income"}, {"amount", "5"}, {"description", "Kasse"}},
        "kasse", true)["id"];
    // Gives the snapshots an existing voucher file to guard, next to finance.json and the journal.
    store.add_attachment(booking, "Beleg.pdf", "%PDF eins", "kasse");
    donation = store.create_donation({{"date", "2025-03-02"}, {"donor", "Tom"}, {"amount", "20"}},
                                     "kasse")["id"];
    fee = store.create_membership_fee({{"member_id", "M-1"}, {"amount", "60"}}, "kasse")["id"];
  }
};

// One row of the fault table: the call under test, how many writes to let pass before the fault,
// and the check for the later success.
struct Operation {
  std::string name;
  // finance.json is the n-th file this call writes; a voucher is written before it.
  std::size_t earlier_writes;
  // The store is a parameter, so the same call can run first on the failing store and then on the
  // intact one.
  std::function<kit::Json(FinanceStore&, const Books&)> call;
  // What the call that succeeds afterwards must have drawn.
  std::function<void(const kit::Json&, const Books&)> check;
};

// Built once on first use and returned by reference. The entries hold no state of a round; ids
// come from the Books passed in.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> list = {
      {"create_donation", 0,
       [](FinanceStore& store, const Books&) {
         return store.create_donation({{"date", "2025-03-05"}, {"donor", "Ida"}, {"amount", "7"}},
                                      "kasse");
       },
       [](const kit::Json& result, const Books& books) {
         // Books used SP-2025-00001. If the failed attempt had kept its number, this would read
         // SP-2025-00003.
         EXPECT_EQ(result["number"], "SP-2025-00002");
         const kit::Json document =
             kit::Json::parse(kit::read_text_file_or_throw(books.root / "finance.json"));
         // The booking's number is read from the saved file, since the result carries just the
         // transaction id. It must follow the two numbers of Books directly.
         EXPECT_EQ(document["transactions"][result["transaction_id"].get<std::string>()]
                           ["document_number"],
                   "KD-2025-00003");
       }},
      {"mark_membership_fee_paid", 0,
       [](FinanceStore& store, const Books& books) {
         return store.mark_membership_fee_paid(books.fee, "kasse");
       },
       [](const kit::Json& result, const Books& books) {
         EXPECT_EQ(result["status"], "paid");
         const kit::Json document =
             kit::Json::parse(kit::read_text_file_or_throw(books.root / "finance.json"));
         // Paying the fee creates its booking, which draws the next document number after the two
         // in Books.
         EXPECT_EQ(document["transactions"][result["transaction_id"].get<std::string>()]
                           ["document_number"],
                   "KD-2025-00003");
       }},
      {"issue_donation_receipt", 0,
       [](FinanceStore& store, const Books& books) {
         return store.issue_donation_receipt(books.donation, "vorstand");
       },
       [](const kit::Json& result, const Books&) { EXPECT_EQ(result["number"], "ZB-2025-00001"); }},
      {"add_attachment", 1,
       [](FinanceStore& store, const Books& books) {
         // With one write skipped the new voucher is already on disk when the save fails, so an
         // unchanged snapshot means the store took that file away again.
         return store.add_attachment(books.booking, "Rechnung.pdf", "%PDF zwei", "kasse");
       },
       [](const kit::Json& result, const Books& books) {
         // The file is looked up by its stored name from the result, and its bytes must be those
         // handed in.
         EXPECT_EQ(kit::read_text_file_or_throw(books.root / "attachments" /
                                                result["stored_name"].get<std::string>()),
                   "%PDF zwei");
       }},
  };
  return list;
}

TEST(FinanceFaultsTest, AFailedSaveLeavesDocumentCountersJournalAndVouchersAsTheyWere) {
  for (const Operation& operation : operations()) {
    for (const FsOp step : {FsOp::Write, FsOp::Fsync, FsOp::Rename}) {
      SCOPED_TRACE(operation.name + " at " + std::string(kd::test::to_string(step)));
      // Fresh books in each round, because the successful call at the end changes them. Four
      // operations at three steps make twelve rounds.
      Books books;
      const std::map<std::string, std::string> before = snapshot(books.root);

      FaultyFileSystem faulty;
      faulty.arm(Fault{.at = step, .skip = operation.earlier_writes});
      // A second store on the same folder carries the fault; books.store keeps working on the
      // ordinary file system.
      FinanceStore failing(books.root, books.clock, faulty);
      EXPECT_THROW(operation.call(failing, books), std::system_error);
      // Shows that the armed step was reached, so the exception above is not taken for a failed
      // save when it came from elsewhere.
      EXPECT_TRUE(faulty.fired());
      EXPECT_EQ(snapshot(books.root), before);

      // Repeats the call on the intact store. Its numbers must join on without a gap.
      operation.check(operation.call(books.store, books), books);
      // The entry appended now must link to the last one from Books, as if the failed call had
      // never been made.
      EXPECT_EQ(books.store.journal_status()["valid"], true);
    }
  }
}

TEST(FinanceFaultsTest, AVoucherStaysWhenItsRecordLandedBeforeTheSaveFailed) {
  Books books;
  FaultyFileSystem faulty;
  // The folder sync after the rename: the new document is in place, the call still fails.
  faulty.arm({.at = FsOp::FsyncDirectory, .skip = 1});
  // The first folder sync belongs to the voucher, the second to finance.json, and that second one
  // fails.
  FinanceStore failing(books.root, books.clock, faulty);
  EXPECT_THROW(failing.add_attachment(books.booking, "Rechnung.pdf", "%PDF zwei", "kasse"),
               std::system_error);
  const kit::Json listed = books.store.attachments(books.booking);
  // Beleg.pdf from Books and the new Rechnung.pdf. Had the failed call removed its voucher here,
  // the stored record would point to a missing file.
  ASSERT_EQ(listed.size(), 2u);
  for (const kit::Json& record : listed) {
    EXPECT_NO_THROW(books.store.resolve_attachment(record["id"].get<std::string>()));
  }
}

TEST(FinanceFaultsTest, AFailedSaveOfAStatementCommitOrAMonthLockStoresNothing) {
  const std::string statement = "Datum;Betrag;Verwendungszweck\n03.03.2025;5;Spende\n";
  // These calls return nothing to the loop; what counts is the folder before and after.
  const std::vector<std::pair<std::string, std::function<void(FinanceStore&)>>> calls = {
      {"commit_bank_csv",
       [&](FinanceStore& store) { store.commit_bank_csv(statement, "kassenwart"); }},
      {"lock_period", [](FinanceStore& store) { store.lock_period("2025-03", "vorstand"); }},
  };
  for (const auto& [name, call] : calls) {
    for (const FsOp step : {FsOp::Write, FsOp::Fsync, FsOp::Rename}) {
      SCOPED_TRACE(name + " at " + std::string(kd::test::to_string(step)));
      Books books;
      const std::map<std::string, std::string> before = snapshot(books.root);

      FaultyFileSystem faulty;
      faulty.arm(Fault{.at = step});
      FinanceStore failing(books.root, books.clock, faulty);
      EXPECT_THROW(call(failing), std::system_error);
      EXPECT_TRUE(faulty.fired());
      EXPECT_EQ(snapshot(books.root), before);
      // Asked for both calls, but it matters for lock_period: no lock on March may be visible
      // after the failure.
      EXPECT_TRUE(books.store.period_close_preview("2025-03")["lock"].is_null());

      // An exception here would fail the test, so the failed attempt must not have left anything
      // that refuses the repeat.
      call(books.store);
      EXPECT_EQ(books.store.journal_status()["valid"], true);
    }
  }
}

}  // namespace
}  // namespace kd::records::finance
