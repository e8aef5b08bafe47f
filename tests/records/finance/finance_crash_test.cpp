// A power cut at any point of a change leaves finance.json and the journal agreeing, or the
// journal's check saying that they do not; what a call acknowledged is never lost.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/finance/finance_store.hpp"
#include "support/power_cut.hpp"
#include "support/temp_home.hpp"

namespace kd::records::finance {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::kNow;

kit::Json income(const std::string& date, const std::string& description) {
  return {{"date", date}, {"kind", "income"}, {"amount", "12,50"}, {"description", description}};
}

// Bookings sit in an object keyed by id, so the scan goes over the values and stops at the first
// match. Books with no bookings give false.
bool any_booking(const kit::Json& document, const std::function<bool(const kit::Json&)>& match) {
  for (const auto& [id, record] : document["transactions"].items()) {
    if (match(record)) return true;
  }
  return false;
}

// Counts newline characters, so a last line cut off before its newline is not counted: "a\nb"
// gives 1. A journal that cannot be read counts as 0 lines.
std::size_t journal_lines(const fs::path& root) {
  const std::string text = kit::read_text_file(root / "journal.jsonl").value_or("");
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Books with a draft and a booking in April and one booking in March, which can be locked.
struct Seed {
  // Members are initialised in this order: seed and root are built from dir, and the constructor
  // body then needs seed and clock.
  kd::test::TempDir dir;
  kit::FixedClock clock{at(kNow)};
  fs::path seed = dir.path() / "seed";
  fs::path root = dir.path() / "finance";
  std::string draft;
  std::string booked;
  // Journal length after seeding, the baseline against which a cut is measured.
  std::size_t lines = 0;

  // The third argument true books at once; without it the entry stays a draft, which the "book"
  // change needs. The store is gone when the constructor ends, before lay_out() copies its files.
  Seed() {
    FinanceStore store(seed, clock);
    draft = store.create_transaction(income("2025-04-02", "Entwurf"), "kasse")["id"];
    booked = store.create_transaction(income("2025-04-03", "Gebucht"), "kasse", true)["id"];
    store.create_transaction(income("2025-03-03", "März"), "kasse", true);
    lines = journal_lines(seed);
  }

  // Removes what the previous cut left before copying, so each run starts from the same books. The
  // ids in draft and booked hold for the copy too, because the files are copied and not built
  // anew.
  void lay_out() const {
    fs::remove_all(root);
    fs::copy(seed, root, fs::copy_options::recursive);
  }
};

struct Change {
  std::string name;
  std::function<void(FinanceStore&, const Seed&)> run;
  std::size_t lines;  // journal lines the change writes
  // Looks at finance.json alone and must be false for the seeded books; otherwise a change that
  // was lost would count as present.
  std::function<bool(const kit::Json& document, const Seed&)> in_books;
};

// Built once, on the first call. The lambdas take the Seed as an argument because the ids of the
// draft and the booking differ from one Seed to the next.
const std::vector<Change>& changes() {
  static const std::vector<Change> list = {
      {"create",
       [](FinanceStore& store, const Seed&) {
         store.create_transaction(income("2025-04-05", "Neu"), "kasse");
       },
       1,
       [](const kit::Json& document, const Seed&) {
         return any_booking(document, [](const kit::Json& r) { return r["description"] == "Neu"; });
       }},
      {"book", [](FinanceStore& store, const Seed& seed) { store.book(seed.draft, "kasse"); }, 1,
       [](const kit::Json& document, const Seed& seed) {
         return document["transactions"][seed.draft]["status"] == "booked";
       }},
      {"reverse",
       [](FinanceStore& store, const Seed& seed) {
         store.reverse(seed.booked, "kasse", "Irrtum", "2025-04-20");
       },
       1,
       [](const kit::Json& document, const Seed& seed) {
         return any_booking(document,
                            [&](const kit::Json& r) { return r["reversal_of"] == seed.booked; });
       }},
      {"lock a month",
       [](FinanceStore& store, const Seed&) { store.lock_period("2025-03", "vorstand"); }, 1,
       [](const kit::Json& document, const Seed&) {
         return document["period_locks"].contains("2025-03");
       }},
      {"commit a bank statement",
       [](FinanceStore& store, const Seed&) {
         // Two statement rows give three journal lines, the only change here that writes more than
         // one. A journal with just one or two of them fails the line count in the test.
         store.commit_bank_csv(
             "Datum;Betrag;Verwendungszweck\n04.04.2025;5;Spende\n05.04.2025;7;Spende zwei\n",
             "kasse");
       },
       3, [](const kit::Json& document, const Seed&) { return !document["bank_imports"].empty(); }},
  };
  return list;
}

TEST(FinanceCrashTest, ACutChangeIsInBothFilesInNeitherOrReportedByTheJournalCheck) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    const Seed seed;
    kd::test::for_each_power_cut(
        [&] { seed.lay_out(); },
        [&](kit::FileSystem& file_system) {
          // Works through the file system handed in, so that the power cut hits the store's own
          // writes.
          FinanceStore store(seed.root, seed.clock, file_system);
          change.run(store, seed);
        },
        [&](const kd::test::PowerCut& cut) {
          // A new store on the ordinary file system stands for the restart: nothing is carried
          // over in memory from the interrupted one.
          FinanceStore store(seed.root, seed.clock);
          const kit::Json document =
              kit::Json::parse(kit::read_text_file_or_throw(seed.root / "finance.json"));
          const bool in_books = change.in_books(document, seed);
          const std::size_t lines = journal_lines(seed.root);
          // The lines of a change arrive together or not at all. A failed ASSERT leaves only this
          // lambda, so the remaining cuts are still tried.
          ASSERT_TRUE(lines == seed.lines || lines == seed.lines + change.lines) << lines;
          const bool in_journal = lines == seed.lines + change.lines;
          const bool valid = store.journal_status()["valid"].get<bool>();
          if (cut.acknowledged) {
            EXPECT_TRUE(in_books) << "acknowledged, but not in finance.json";
            EXPECT_TRUE(in_journal) << "acknowledged, but not in the journal";
            EXPECT_TRUE(valid);
          }
          // Without an acknowledgement both files may hold the change or both may lack it. If only
          // finance.json holds it, in_books is true and in_journal false, and then valid has to be
          // false.
          EXPECT_TRUE(in_books == in_journal || !valid)
              << "finance.json " << (in_books ? "holds" : "lacks") << " the change, the journal "
              << (in_journal ? "holds" : "lacks") << " it, and the check finds the chain whole";

          // The next change neither hides a reported gap nor breaks a whole chain.
          store.create_transaction(income("2025-05-02", "Danach"), "kasse", true);
          // The booking lies in May, so the lock on March does not refuse it. The status is
          // compared with the one read before: false must stay false, true must stay true.
          EXPECT_EQ(store.journal_status()["valid"].get<bool>(), valid);
        });
  }
}

}  // namespace
}  // namespace kd::records::finance
