// A failed save of the fundraising file leaves it as it was; a receipt number that the finance
// journal gave to an approval which then failed stays a gap and is never given again.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "fundraising_test_support.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/finance/finance_store.hpp"
#include "records/fundraising/fundraising_store.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::records::fundraising {
namespace {

using kd::test::Fault;
using kd::test::FaultyFileSystem;
using kd::test::FsOp;
using test::at;
using test::kNow;

// Books with one issued simple receipt (ZB-2025-00001) and a fundraising receipt in review.
struct Books {
  // Members are built in this order and destroyed in reverse. The directory comes first because
  // the paths below are made from it, and the clock, finance store and file system must exist
  // before the store that receives them.
  kd::test::TempDir dir;
  kit::FixedClock clock{at(kNow)};
  // Built without the faulty file system, so the finance journal can still save while a
  // fundraising save fails.
  finance::FinanceStore finance{dir.path() / "finance", clock};
  FaultyFileSystem fs;
  std::filesystem::path file = dir.path() / "fundraising.json";
  FundraisingStore store{file, finance, clock, fs};
  std::string in_review;

  // No fault is armed yet, so these saves go through. The address is needed for the draft. The
  // receipt in review has no number, which leaves the 2025 counter at 1.
  Books() {
    const kit::Json simple = finance.create_donation(
        {{"date", "2025-03-01"}, {"donor", "Tom"}, {"amount", "5"}}, "kasse");
    finance.issue_donation_receipt(simple["id"].get<std::string>(), "kasse");
    const kit::Json donation = store.register_donation(
        finance.create_donation({{"date", "2025-03-02"}, {"donor", "Ida"}, {"amount", "20"}},
                                "kasse"),
        {{"name", "Ida"}, {"address", "Weg 1"}}, "kasse");
    in_review = store.create_receipt_draft(donation["id"].get<std::string>(), "kasse")["id"];
    store.receipt_action(in_review, "submit", "kasse");
  }

  // Reads the journal from disk, so it shows the number that was really saved.
  std::int64_t finance_counter() const {
    const kit::Json document = kit::Json::parse(kit::read_text_file_or_throw(finance.path()));
    return document["sequences"]["receipt"]["2025"];
  }
};

// Takes the books as an argument so that one entry can run against fresh books for each failing
// step.
struct Operation {
  const char* name;
  std::function<void(Books&)> call;
};

TEST(FundraisingFaultsTest, AFailedSaveLeavesTheFileAsItWas) {
  const Operation operations[] = {
      {"register_donation",
       [](Books& books) {
         // Each call books a new finance donation first, so the retry registers another donation
         // than the failed attempt did.
         books.store.register_donation(
             books.finance.create_donation(
                 {{"date", "2025-03-05"}, {"donor", "Neu"}, {"amount", "7"}}, "kasse"),
             {{"name", "Neu"}}, "kasse");
       }},
      {"save_project",
       [](Books& books) {
         books.store.save_project({{"title", "Katzenhaus"}}, "kasse");
       }},
      {"approve",
       [](Books& books) { books.store.receipt_action(books.in_review, "approve", "vorstand"); }},
  };
  for (const Operation& operation : operations) {
    // At Rename the new content is already written, yet the old file must still be the one in
    // place.
    for (const FsOp step : {FsOp::Write, FsOp::Fsync, FsOp::Rename}) {
      SCOPED_TRACE(std::string(operation.name) + " at " + std::string(kd::test::to_string(step)));
      Books books;
      const std::string before = kit::read_text_file_or_throw(books.file);
      // Kept beside the file text so that a change left behind only in the store's memory would
      // show as well.
      const kit::Json summary = books.store.dashboard();
      books.fs.arm({.at = step});
      EXPECT_THROW(operation.call(books), std::system_error);
      // Confirms that the exception came with the planned fault and not from some earlier error.
      EXPECT_TRUE(books.fs.fired());
      books.fs.disarm();
      EXPECT_EQ(kit::read_text_file_or_throw(books.file), before);
      // The temporary file must be gone after the failure, whichever step failed.
      EXPECT_FALSE(std::filesystem::exists(books.file.string() + ".tmp"));
      EXPECT_EQ(books.store.dashboard(), summary);

      // The same call then goes through.
      operation.call(books);
      EXPECT_NE(kit::read_text_file_or_throw(books.file), before);
    }
  }
}

TEST(FundraisingFaultsTest, ANumberDrawnForAFailedApprovalIsAGap) {
  Books books;
  EXPECT_EQ(books.finance_counter(), 1);
  // The number is drawn from the finance journal before the fundraising file is saved, so a
  // failing rename comes too late to take it back.
  books.fs.arm({.at = FsOp::Rename});
  EXPECT_THROW(books.store.receipt_action(books.in_review, "approve", "vorstand"),
               std::system_error);
  books.fs.disarm();
  // ZB-2025-00002 went to the failed approval and is kept as used.
  EXPECT_EQ(books.finance_counter(), 2);
  const kit::Json stored = kit::Json::parse(kit::read_text_file_or_throw(books.file));
  // The receipt is still in review, which is what allows the second approval below.
  EXPECT_EQ(stored["receipts"][books.in_review]["status"], "review");

  // The retry draws a new number, 3, instead of returning to the lost 2.
  EXPECT_EQ(books.store.receipt_action(books.in_review, "approve", "vorstand")["number"],
            "ZB-2025-00003");
  const std::string simple = books.finance.create_donation(
      {{"date", "2025-03-09"}, {"donor", "Tom"}, {"amount", "1"}}, "kasse")["id"];
  // A simple receipt continues at 4, so both kinds of receipt step over the same gap.
  EXPECT_EQ(books.finance.issue_donation_receipt(simple, "kasse")["number"], "ZB-2025-00004");
}

}  // namespace
}  // namespace kd::records::fundraising
