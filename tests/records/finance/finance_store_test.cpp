/*
 * Calls the store and then looks at what is in its folder: finance.json, the journal, the backup,
 * file modes and leftovers. A changing call saves the document first and appends its journal line
 * afterwards, so a failed save leaves both as they were, while a failed append leaves the change
 * stored. Document numbers come from counters inside the document, one per year, and a refused or
 * failed call uses none up. Further tests cover how older, newer and damaged documents are read
 * and migrated. Faults are injected through a second store on the same folder.
 */
#include "records/finance/finance_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "records/finance/finance_journal.hpp"
#include "records/finance/finance_tables.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::records::finance {
namespace {

using test::FinanceStoreTest;

// Keeps the nine permission bits and drops the file type. If stat fails, the zeroed structure
// gives 0, which matches none of the expected modes.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Returns the keys in the order of iteration, which for kit::Json is the order they were inserted
// or read, so the key order of a file can be tested.
std::vector<std::string> keys_of(const kit::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) {
    keys.push_back(key);
  }
  return keys;
}

TEST_F(FinanceStoreTest, ConstructingTouchesNothing) {
  // A store may be created for a root that does not exist; the folder appears with the first call
  // that writes.
  EXPECT_FALSE(std::filesystem::exists(root()));
  EXPECT_EQ(store_.path(), root() / "finance.json");
}

TEST_F(FinanceStoreTest, AnEmptyRootReadsAsTheNewDocument) {
  const kit::Json configuration = store_.configuration();
  EXPECT_EQ(configuration["accounts"], kit::Json::parse(R"([
              {"id": "cash", "name": "Vereinskasse", "type": "cash", "iban": "", "active": true},
              {"id": "bank", "name": "Vereinskonto", "type": "bank", "iban": "", "active": true}
            ])"));
  const kit::Json& categories = configuration["categories"];
  // Stops here if the count is wrong, because the entries are then accessed by index.
  ASSERT_EQ(categories.size(), DEFAULT_CATEGORIES.size());
  // The ids of the default categories are fixed values. A root that was never saved thus reports
  // the same ids on each read, and a booking can refer to them.
  EXPECT_EQ(categories[1], kit::Json({{"id", "bae4901e4ca850f59cc21048b3e62ff5"},
                                      {"code", "1010"},
                                      {"name", "Spenden"},
                                      {"kind", "income"},
                                      {"tax_area", "ideeller_bereich"},
                                      {"active", true}}));
  EXPECT_EQ(categories[0]["id"], "fc1f61ac9ae55dd5b11dea1efb9611f0");
  // Comparing the dumped text makes the order of the areas count as well as their names.
  EXPECT_EQ(configuration["tax_areas"].dump(),
            kit::Json::parse(R"({"ideeller_bereich": "Ideeller Bereich",
              "vermoegensverwaltung": "Vermögensverwaltung", "zweckbetrieb": "Zweckbetrieb",
              "wirtschaftlicher_geschaeftsbetrieb": "Wirtschaftlicher Geschäftsbetrieb"})")
                .dump());
  // Reading the defaults must not write them: the folder still does not exist.
  EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(FinanceStoreTest, SavedDocumentHasItsKeysInOrderAndIsPrivate) {
  store_.create_transaction(income("2025-03-01"), "kassenwart");
  const kit::Json document = read_document();
  EXPECT_EQ(keys_of(document),
            (std::vector<std::string>{"version", "sequences", "accounts", "categories",
                                      "transactions", "donations", "membership_fees", "receipts",
                                      "attachments", "reconciliations", "account_reconciliations",
                                      "period_locks", "bank_imports", "journal_hash"}));
  // The document carries the hash of the newest journal entry, so the journal can later be checked
  // against it.
  EXPECT_EQ(document["journal_hash"], store_.journal_status()["last_hash"]);
  EXPECT_EQ(mode_of(store_.path()), 0600u);
  // The new content is written beside the document and renamed over it; after a successful save
  // the temporary name is gone.
  EXPECT_FALSE(std::filesystem::exists(root() / "finance.json.tmp"));
  const std::string text = kit::read_text_file_or_throw(store_.path());
  // Parsing the file and printing it again gives the same bytes, so a save that changes one value
  // does not reformat the rest.
  EXPECT_EQ(text, kit::dump_pretty(document, 2, true));
  EXPECT_NE(text.find("Vereinskasse"), std::string::npos);
}

TEST_F(FinanceStoreTest, LoadFillsInWhatAnOlderFileLacksAndKeepsUnknownKeys) {
  // An older form: the account has no opening balance, the transaction no bank fields, and
  // categories and bank_imports are missing altogether.
  write_document(
      {{"version", 1},
       {"vereins_notiz", "bleibt"},
       {"accounts",
        kit::Json::array(
            {{{"id", "bank"}, {"name", "Girokonto"}, {"type", "bank"}, {"active", true}}})},
       {"transactions", {{"t1", {{"id", "t1"}, {"status", "draft"}, {"date", "2025-02-01"}}}}}});
  // An ordinary change is enough to bring the file up to date. It loads the old form, fills the
  // gaps and saves the result as version 2, without a call to migrate().
  store_.save_category(
      {{"code", "6000"}, {"name", "Sonstiges"}, {"kind", "income"}, {"tax_area", "zweckbetrieb"}},
      "k");
  const kit::Json document = read_document();
  EXPECT_EQ(document["version"], 2);
  EXPECT_EQ(document["vereins_notiz"], "bleibt");
  EXPECT_EQ(document["accounts"][0]["opening_balance_cents"], 0);
  EXPECT_EQ(document["transactions"]["t1"]["bank_fingerprint"], "");
  EXPECT_EQ(document["transactions"]["t1"]["external_reference"], "");
  // The file had no categories, so the defaults were filled in before the new one was added.
  EXPECT_EQ(document["categories"].size(), DEFAULT_CATEGORIES.size() + 1);
  EXPECT_TRUE(document["bank_imports"].is_object());
}

TEST_F(FinanceStoreTest, DocumentsThatCannotBeUsedFailEveryCall) {
  struct Case {
    std::string content;
    std::string error;
  };
  // Three kinds of damage: JSON that is not an object, text that is not JSON, and collections of
  // the wrong type. The second has a message of its own.
  const std::vector<Case> cases = {
      {"[1, 2]\n", "Der Finanzdatenbestand ist beschädigt."},
      {"\"text\"", "Der Finanzdatenbestand ist beschädigt."},
      {"{\"version\": 2,", "Der Finanzdatenbestand kann nicht gelesen werden."},
      // Collections of another type, lists as well as objects: read as empty, the next booking
      // would drop them.
      {R"({"version": 2, "accounts": {"cash": {"id": "cash"}}})",
       "Der Finanzdatenbestand ist beschädigt."},
      {R"({"version": 2, "categories": "kaputt"})", "Der Finanzdatenbestand ist beschädigt."},
      {R"({"version": 2, "transactions": [{"id": "t1"}]})",
       "Der Finanzdatenbestand ist beschädigt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::filesystem::create_directories(root());
    kit::atomic_write(store_.path(), c.content);
    // Reading, booking and migrating must all refuse the document. One path that accepted it could
    // save over content that might still be rescued.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { store_.configuration(); },
             [&] { store_.create_transaction(income("2025-03-01"), "k"); },
             [&] { store_.migrate(); },
         }) {
      try {
        call();
        // Does not throw, so the remaining calls and cases still run.
        ADD_FAILURE() << "accepted";
      } catch (const kit::ValueError& error) {
        EXPECT_EQ(error.what(), c.error);
      }
    }
    // After the three refused calls the damaged file is byte for byte the same, and no journal was
    // started.
    EXPECT_EQ(kit::read_text_file_or_throw(store_.path()), c.content);
    EXPECT_FALSE(std::filesystem::exists(store_.journal_path()));
  }
}

TEST_F(FinanceStoreTest, MigratingAnEmptyRoot) {
  const kit::Json result = store_.migrate();
  // Version 0 means that no file was there, so the new document counts as a change but has no
  // backup.
  EXPECT_EQ(result.dump(), R"({"from_version":0,"to_version":2,"changed":true,"backup":""})");
  EXPECT_TRUE(std::filesystem::is_regular_file(store_.path()));
  EXPECT_EQ(mode_of(store_.attachments_path()), 0700u);
  const std::vector<kit::Json> entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["action"], "finance.schema_migrated");
  EXPECT_EQ(entries[0]["actor"], "system:migration");
  EXPECT_EQ(entries[0]["entity_type"], "finance_store");
  EXPECT_EQ(entries[0]["entity_id"], "finance");
  // The journal records just whether a backup was made; its path is part of the result, not of the
  // entry.
  EXPECT_EQ(entries[0]["payload"].dump(), R"({"from_version":0,"to_version":2,"backup":false})");

  EXPECT_EQ(store_.migrate().dump(),
            R"({"from_version":2,"to_version":2,"changed":false,"backup":""})");
  // A migration with nothing to do adds no entry, so it can run at each start without filling the
  // journal.
  EXPECT_EQ(journal().size(), 1u);
}

TEST_F(FinanceStoreTest, MigratingAFileWithoutVersionBacksItUpOnce) {
  // The layout differs from what the store writes, so the comparison below shows that the backup
  // is a copy of the bytes and not a newly printed document.
  const std::string original = "{\"accounts\": [], \"eigenes_feld\": 1}\n";
  std::filesystem::create_directories(root());
  kit::atomic_write(store_.path(), original);
  const std::string backup = (root() / "finance.v1.backup.json").string();

  const kit::Json result = store_.migrate("admin");
  EXPECT_EQ(result["from_version"], 1);
  EXPECT_EQ(result["changed"], true);
  EXPECT_EQ(result["backup"], backup);
  EXPECT_EQ(kit::read_text_file_or_throw(backup), original);
  EXPECT_EQ(mode_of(backup), 0600u);
  // Fields the store does not know survive the migration.
  EXPECT_EQ(read_document()["eigenes_feld"], 1);
  EXPECT_EQ(journal().back()["payload"]["backup"], true);
  EXPECT_EQ(journal().back()["actor"], "admin");

  // Put the old form back: the backup that exists already is reported and left alone.
  kit::atomic_write(store_.path(), "{\"version\": 0}");
  // A stored version 0 is handled like version 1, so it leads to the same backup name,
  // finance.v1.backup.json.
  EXPECT_EQ(store_.migrate()["backup"], backup);
  // The backup still holds the first original. Overwriting it with the later file would lose the
  // only copy of the old form.
  EXPECT_EQ(kit::read_text_file_or_throw(backup), original);
  // The second migration did change the document, so it has an entry of its own; the third below
  // adds none.
  EXPECT_EQ(journal().size(), 2u);
  EXPECT_EQ(store_.migrate()["changed"], false);
  EXPECT_EQ(journal().size(), 2u);
}

TEST_F(FinanceStoreTest, MigratingANewerVersionRewritesItWithoutBackupOrJournal) {
  write_document({{"version", 3}});
  EXPECT_EQ(store_.migrate().dump(),
            R"({"from_version":3,"to_version":2,"changed":false,"backup":""})");
  // changed is false here although the file was rewritten: its version went from 3 to 2.
  EXPECT_EQ(read_document()["version"], 2);
  EXPECT_FALSE(std::filesystem::exists(root() / "finance.v3.backup.json"));
  EXPECT_FALSE(std::filesystem::exists(store_.journal_path()));
}

TEST_F(FinanceStoreTest, NumbersCountPerYearAndReachSixDigits) {
  EXPECT_EQ(store_.create_transaction(income("2025-01-05"), "k")["document_number"],
            "KD-2025-00001");
  // The year is taken from the booking's date. A booking for 2024 starts at 1 and leaves the count
  // of 2025 alone.
  EXPECT_EQ(store_.create_transaction(income("2024-12-30"), "k")["document_number"],
            "KD-2024-00001");
  EXPECT_EQ(store_.create_transaction(income("2025-02-01"), "k")["document_number"],
            "KD-2025-00002");
  kit::Json document = read_document();
  // A counter holds the last number given, not the next: two bookings in 2025 and one in 2024. The
  // years stand in the order of their first use.
  EXPECT_EQ(document["sequences"]["document"].dump(), R"({"2025":2,"2024":1})");
  EXPECT_EQ(document["sequences"]["donation"], kit::Json::object());

  // Set just below the limit of five digits. The next number is 99999 + 1 = 100000, printed in
  // full: five is the least width, not a fixed one.
  document["sequences"]["document"]["2025"] = 99999;
  write_document(document);
  EXPECT_EQ(store_.create_transaction(income("2025-03-01"), "k")["document_number"],
            "KD-2025-100000");
}

TEST_F(FinanceStoreTest, ARefusedChangeGivesNoNumberAway) {
  store_.create_transaction(income("2025-02-01"), "k");
  lock_month("2025-03");
  // Refused because the date lies in the locked month.
  EXPECT_THROW(store_.create_transaction(income("2025-03-02"), "k"), kit::ValueError);
  // Here the date is fine and the category id is unknown, so a different check refuses it.
  kit::Json unknown_category = income("2025-02-02");
  unknown_category["category_id"] = "gibt-es-nicht";
  EXPECT_THROW(store_.create_transaction(unknown_category, "k"), kit::ValueError);
  // Two refusals lie between 00001 and this booking. Had either kept its number, this one would be
  // 00003 or 00004.
  EXPECT_EQ(store_.create_transaction(income("2025-02-03"), "k")["document_number"],
            "KD-2025-00002");
}

TEST_F(FinanceStoreTest, AFailedSaveLeavesDocumentJournalAndNumbersAsTheyWere) {
  store_.create_transaction(income("2025-03-01"), "k");
  const std::string before = kit::read_text_file_or_throw(store_.path());
  const std::string journal_before = kit::read_text_file_or_throw(store_.journal_path());

  kd::test::FaultyFileSystem faulty;
  // Renaming is the last step before the new document takes the old one's place. The temporary
  // file is fully written by then and has to be cleared away.
  faulty.arm({.at = kd::test::FsOp::Rename});
  FinanceStore failing(root(), clock_, faulty);
  EXPECT_THROW(failing.create_transaction(income("2025-03-02"), "k"), std::system_error);
  EXPECT_TRUE(faulty.fired());

  EXPECT_EQ(kit::read_text_file_or_throw(store_.path()), before);
  EXPECT_EQ(kit::read_text_file_or_throw(store_.journal_path()), journal_before);
  EXPECT_FALSE(std::filesystem::exists(root() / "finance.json.tmp"));
  // The failed booking had 00002 in hand, but the counter was never saved, so the next one gets
  // it.
  EXPECT_EQ(store_.create_transaction(income("2025-03-03"), "k")["document_number"],
            "KD-2025-00002");
}

TEST_F(FinanceStoreTest, AFailedJournalAppendFailsTheCallAfterTheChangeWasStored) {
  kd::test::FaultyFileSystem faulty;
  // The save opens its temporary file first; the second open is the journal's.
  faulty.arm({.at = kd::test::FsOp::Write, .skip = 1});
  FinanceStore failing(root(), clock_, faulty);
  EXPECT_THROW(failing.create_transaction(income("2025-03-02"), "k"), std::system_error);
  // The exception does not mean that nothing happened: the booking is in finance.json. A caller
  // that simply repeats the call would book it twice.
  EXPECT_EQ(read_document()["transactions"].size(), 1u);
}

TEST_F(FinanceStoreTest, ConcurrentCallsOnOneInstanceNeverShareANumber) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The four threads share store_ without a lock of their own, so the store has to keep loading,
    // numbering, saving and appending together.
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        store_.create_transaction(income("2025-03-01"), "k");
      }
    });
  }
  // Joined before the results are read, so the list below holds the bookings of all the threads.
  for (std::thread& thread : threads) {
    thread.join();
  }
  // A set drops duplicates: two bookings with one number would leave fewer than 40 entries.
  std::set<std::string> numbers;
  for (const kit::Json& booking : store_.list_transactions()) {
    numbers.insert(booking["document_number"].get<std::string>());
  }
  EXPECT_EQ(numbers.size(), 40u);
  // Padding to five digits makes text order equal to number order. With 40 different numbers and
  // 00040 the highest, none from 1 to 40 was skipped.
  EXPECT_EQ(*numbers.rbegin(), "KD-2025-00040");
  EXPECT_EQ(store_.journal_status()["entries"], 40);
  // Two calls that had read the same last hash would both link to it and break the chain, so this
  // also shows that the appends did not overlap.
  EXPECT_EQ(store_.journal_status()["valid"], true);
}

}  // namespace
}  // namespace kd::records::finance
