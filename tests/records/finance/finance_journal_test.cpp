/*
 * Pins down the hash-chained journal: how a line is written and hashed, how the chain is checked,
 * and what a new entry links to when the end of the file is damaged. The check walks from the top
 * and stops at the first line that does not pass, while an append looks at the end of the file.
 * finance.json keeps the hash of the newest entry as well, which exposes a lost last line. Store
 * tests book through store_, alter journal.jsonl on disk and ask journal_status() again; the
 * others feed hand-built text to the journal functions directly.
 */
#include "records/finance/finance_journal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"

namespace kd::records::finance {
namespace {

using test::FinanceStoreTest;

// The previous_hash of a first entry, held as a std::string so it compares directly with JSON
// values and hashes.
const std::string kGenesis(kJournalGenesis);

TEST(FinanceJournalHash, CanonicalFormEscapesOnlyWhatJsonNeeds) {
  // Hand-checked: SHA-256 of {"a":1,"b":"a\"\\\u0001\n"}.
  const kit::Json entry = {{"b", "a\"\\\x01\n"}, {"a", 1}, {"hash", "ignored"}};
  // The keys were given as b, a, hash. The result matches the sorted form without hash: an entry's
  // own hash cannot be part of its input, and key order in the object must not matter.
  EXPECT_EQ(journal_entry_hash(entry),
            "79122a5bf0a9722a7be12c2d47670b390e486699b888ce81840ef4c9f0aa7b08");
}

TEST_F(FinanceStoreTest, JournalLineEqualsTheGoldenLine) {
  // The timestamp goes into the hash, so the clock is set down to the microsecond to make the
  // whole line predictable.
  clock_.set(test::at("2025-03-31T08:15:02.123456+00:00"));
  store_.save_account({{"id", "kasse2"}, {"name", "Barkasse Übergabe"}}, "kassenwart");

  // The hash is SHA-256 of the hand-written sorted compact form of everything before it.
  const std::string expected =
      R"({"timestamp": "2025-03-31T08:15:02.123456+00:00", "actor": "kassenwart", )"
      R"("action": "account.saved", "entity_type": "account", "entity_id": "kasse2", )"
      R"("payload": {"name": "Barkasse Übergabe", "active": true}, )"
      R"("previous_hash": "0000000000000000000000000000000000000000000000000000000000000000", )"
      R"("hash": "c79d7f394343e94dec58098fe818c17b34569ea28e2d55060044f9f28f61711f"})"
      "\n";
  // Compares the file byte for byte: field order, the spaces after colons and commas, the raw
  // umlaut and the closing line feed. The stored line has those spaces although the hash is taken
  // over the compact form.
  EXPECT_EQ(kit::read_text_file_or_throw(store_.journal_path()), expected);
}

TEST_F(FinanceStoreTest, JournalFieldsAreCleanedAndCut) {
  store_.save_account({{"id", "k1"}, {"name", "Kasse"}}, "  Vor\tstand\n" + std::string(200, 'x'));
  const kit::Json entry = journal().front();
  // The leading spaces go, and the tab and the line feed become single spaces. "Vor stand " has 10
  // characters and 110 of the 200 x remain, which makes a limit of 120 applied after the cleaning.
  EXPECT_EQ(entry["actor"], "Vor stand " + std::string(110, 'x'));
}

TEST_F(FinanceStoreTest, JournalStatusOfAMissingJournal) {
  // A journal that does not exist yet counts as an intact, empty chain, not as an error.
  EXPECT_EQ(store_.journal_status(),
            kit::Json({{"entries", 0}, {"valid", true}, {"last_hash", kGenesis}}));
}

TEST_F(FinanceStoreTest, AlteringTheThirdOfFiveLinesKeepsTwoValidEntries) {
  for (int i = 1; i <= 5; ++i) {
    store_.create_transaction(income("2025-03-0" + std::to_string(i)), "kassenwart");
  }
  const kit::Json status = store_.journal_status();
  EXPECT_EQ(status["entries"], 5);
  EXPECT_EQ(status["valid"], true);
  // On an intact chain the status reports the hash of the newest entry, here the fifth.
  EXPECT_EQ(status["last_hash"], journal()[4]["hash"]);

  std::vector<std::string> lines = journal_lines();
  const std::string second_hash = journal()[1]["hash"];
  kit::Json third = kit::Json::parse(lines[2]);
  // The amount changes but the line keeps its old hash, so hashing the content again no longer
  // gives the stored value.
  third["payload"]["amount_cents"] = 99999;
  lines[2] = journal_line_text(third);
  std::string text;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    text += lines[i] + "\n";
  }
  kit::atomic_write(root() / "journal.jsonl", text);

  // Counting ends before the altered line. What follows it is not counted, even where a line
  // matches its own hash, and last_hash is that of the last entry that passed.
  EXPECT_EQ(store_.journal_status(),
            kit::Json({{"entries", 2}, {"valid", false}, {"last_hash", second_hash}}));
}

TEST(FinanceJournalCheck, LinesThatDoNotPass) {
  // A valid first line to build on.
  kit::Json first = {{"action", "x"}, {"previous_hash", kGenesis}};
  first["hash"] = journal_entry_hash(first);
  const std::string valid = journal_line_text(first) + "\n";
  // Its own hash is right, but as a second line it should name the hash of the first instead of
  // the genesis value. This separates the link check from the hash check.
  kit::Json wrong_previous = {{"action", "y"}, {"previous_hash", kGenesis}};
  wrong_previous["hash"] = journal_entry_hash(wrong_previous);
  // Also correctly hashed, but it starts from a value that is not the genesis, so it cannot open a
  // journal.
  kit::Json off_chain = {{"action", "z"}, {"previous_hash", std::string(64, '1')}};
  off_chain["hash"] = journal_entry_hash(off_chain);

  // entries is the number of lines that pass before the check stops, not the number of lines in
  // the text.
  struct Case {
    std::string name;
    std::string text;
    std::size_t entries;
    bool valid;
  };
  // Each bad line stands after a valid one, except in the last case, where it comes first and the
  // valid line behind it no longer helps: 0 entries.
  const std::vector<Case> cases = {
      {"blank lines are skipped", "\n  \n" + valid + "\t\n", 1, true},
      {"no final line feed", journal_line_text(first), 1, true},
      {"not json", valid + "{kaputt\n", 1, false},
      {"not an object", valid + "[1, 2]\n", 1, false},
      {"no hash", valid + R"({"previous_hash": ")" + first["hash"].get<std::string>() + "\"}\n", 1,
       false},
      {"previous hash of another chain", valid + journal_line_text(wrong_previous) + "\n", 1,
       false},
      {"first line not on the genesis value", journal_line_text(off_chain) + "\n" + valid, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalCheck check = check_journal_text(c.text);
    EXPECT_EQ(check.entries, c.entries);
    EXPECT_EQ(check.valid, c.valid);
    // No case gets past one good entry, so the last hash is either that of first or, with none
    // passed, the genesis value.
    EXPECT_EQ(check.last_hash, c.entries == 0 ? kGenesis : first["hash"].get<std::string>());
  }
}

TEST_F(FinanceStoreTest, LineSeparatorsInsideTextsDoNotBreakTheChain) {
  // U+2028, U+0085 and U+001C stay raw in the line; only a line feed ends a journal line.
  store_.create_transaction(income("2025-03-01", "5", "Spende\u2028Zeile\u0085zwei\x1c"), "k");
  store_.create_transaction(income("2025-03-02"), "k");
  // A reader that also split at such characters would cut the first entry into pieces that are not
  // JSON and report 0 entries.
  EXPECT_EQ(store_.journal_status()["entries"], 2);
  EXPECT_EQ(store_.journal_status()["valid"], true);
}

TEST_F(FinanceStoreTest, AnUnreadableLastLineBreaksTheChainFromThereOn) {
  store_.create_transaction(income("2025-03-01"), "k");
  kit::append_line(root() / "journal.jsonl", "{abgeschnitten");
  // The damaged end does not stop the booking. Its entry is appended with a marker in place of the
  // hash that could not be read.
  store_.create_transaction(income("2025-03-02"), "k");

  const std::vector<kit::Json> entries = {kit::Json::parse(journal_lines()[0]),
                                          kit::Json::parse(journal_lines()[2])};
  EXPECT_EQ(entries[1]["previous_hash"], std::string(kJournalChainBroken));
  // The entry after the damage is kept in the file but not counted: one line passes, and last_hash
  // is that of the first booking.
  EXPECT_EQ(store_.journal_status(),
            kit::Json({{"entries", 1}, {"valid", false}, {"last_hash", entries[0]["hash"]}}));
}

TEST_F(FinanceStoreTest, AnEntryAfterALastLineCutOffByACrashStaysALineOfItsOwn) {
  store_.create_transaction(income("2025-03-01"), "k");
  {
    // Written past the store and without a line feed, the way an interrupted append leaves the
    // file.
    std::ofstream out(root() / "journal.jsonl", std::ios::app | std::ios::binary);
    out << "{\"timestamp\": \"2025-03";
  }
  store_.create_transaction(income("2025-03-02"), "k");

  const std::vector<std::string> lines = journal_lines();
  // The append must first end the cut line. Otherwise the new entry would be glued to the
  // fragment, leaving two lines and an unreadable entry.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "{\"timestamp\": \"2025-03");
  const kit::Json first = kit::Json::parse(lines[0]);
  const kit::Json last = kit::Json::parse(lines[2]);
  EXPECT_EQ(last["action"], "transaction.created");
  EXPECT_EQ(last["previous_hash"], std::string(kJournalChainBroken));
  // The break shows at the cut line: one entry passes, the chain is reported broken.
  EXPECT_EQ(store_.journal_status(),
            kit::Json({{"entries", 1}, {"valid", false}, {"last_hash", first["hash"]}}));
}

// A link planted in the store's folder in the journal's place would carry the books' entries into
// a file elsewhere: the append is refused and that file stays as it was.
TEST_F(FinanceStoreTest, AJournalLinkPlantedInTheFolderIsNeverFollowed) {
  // Creates the folder and a real journal, which is then replaced by the link.
  store_.create_transaction(income("2025-03-01"), "k");
  const std::filesystem::path outside = root().parent_path() / "fremd.jsonl";
  kit::atomic_write(outside, "fremd\n");
  std::filesystem::remove(root() / "journal.jsonl");
  std::filesystem::create_symlink(outside, root() / "journal.jsonl");
  try {
    store_.create_transaction(income("2025-03-02"), "k");
    // Reached when the booking was not refused; without it a followed link would pass this block
    // unnoticed.
    ADD_FAILURE() << "angehängt";
  } catch (const kit::PermissionError& error) {
    // The message names the link inside the store's folder, not the file it points to.
    EXPECT_EQ(error.what(), "Die Datei " + (root() / "journal.jsonl").string() +
                                " ist ein symbolischer Verweis und wird nicht beschrieben.");
  }
  EXPECT_EQ(kit::read_text_file_or_throw(outside), "fremd\n");
}

TEST_F(FinanceStoreTest, ALostLastLineOfTheBooksIsReportedAndStaysReported) {
  store_.create_transaction(income("2025-03-01"), "k");
  store_.create_transaction(income("2025-03-02"), "k");
  // What a power cut between the save of finance.json and the append leaves.
  const std::vector<std::string> lines = journal_lines();
  const kit::Json first = kit::Json::parse(lines[0]);
  const kit::Json lost = kit::Json::parse(lines[1]);
  kit::atomic_write(root() / "journal.jsonl", lines[0] + "\n");
  // The document still holds the hash of the second entry while the journal ends with the first.
  // This mismatch is what gives the loss away, as the remaining line is a perfectly good chain of
  // one.
  EXPECT_EQ(read_document()["journal_hash"], lost["hash"]);
  const kit::Json reported = {{"entries", 1}, {"valid", false}, {"last_hash", first["hash"]}};
  EXPECT_EQ(store_.journal_status(), reported);

  // Also when finance.json was laid out by other hands.
  kit::atomic_write(root() / "finance.json", read_document().dump());
  // The compact dump has the same content in another layout, so the stored hash must be found
  // without relying on how the file is formatted.
  EXPECT_EQ(store_.journal_status(), reported);

  store_.create_transaction(income("2025-03-03"), "k");
  // Linking to the lost entry keeps the gap visible. A link to the first line would close the
  // chain and hide that a booking's entry is missing.
  EXPECT_EQ(journal()[1]["previous_hash"], lost["hash"]) << "the next line follows the lost one";
  EXPECT_EQ(store_.journal_status(), reported);
}

TEST(FinanceJournalTail, FindsTheLastNonBlankLineAtAnyChunkSize) {
  struct Case {
    std::string content;
    LastJournalLine::State state;
    std::string line;
  };
  // Longer than the small chunks, so the line has to be put together from several reads; at 65536
  // it fits into one.
  const std::string long_line(300, 'q');
  // Covers an empty file, one with nothing but blank lines, a last line with and without its line
  // feed, and blank lines after the last entry.
  const std::vector<Case> cases = {
      {"", LastJournalLine::State::Empty, ""},
      {"\n \n\t\n", LastJournalLine::State::Empty, ""},
      {"eins\n", LastJournalLine::State::Found, "eins"},
      {"eins\nzwei", LastJournalLine::State::Found, "zwei"},
      {"eins\nzwei\n\n  \n", LastJournalLine::State::Found, "zwei"},
      {"eins\n" + long_line + "\n\n", LastJournalLine::State::Found, long_line},
      {long_line, LastJournalLine::State::Found, long_line},
  };
  kd::test::TempDir dir;
  const std::filesystem::path path = dir.path() / "journal.jsonl";
  for (const Case& c : cases) {
    kit::atomic_write(path, c.content);
    // The state and the line must not depend on the chunk size. At 1, each character is a read of
    // its own, so a boundary falls at each possible place.
    for (const std::size_t chunk : {1, 2, 3, 7, 64, 65536}) {
      SCOPED_TRACE(c.content.substr(0, 20) + " / chunk " + std::to_string(chunk));
      const LastJournalLine last = read_last_journal_line(kit::real_file_system(), path, chunk);
      EXPECT_EQ(last.state, c.state);
      EXPECT_EQ(last.line, c.line);
    }
  }
}

TEST(FinanceJournalTail, PreviousHashOfMissingAndUnreadableJournals) {
  kd::test::TempDir dir;
  // A missing journal is a new one, so its first entry starts from the genesis value.
  EXPECT_EQ(previous_journal_hash(kit::real_file_system(), dir.path() / "journal.jsonl"), kGenesis);
  // A folder in the journal's place cannot be read as a file.
  std::filesystem::create_directory(dir.path() / "journal.jsonl");
  // A journal that exists but cannot be read must not pass for a new one, hence the marker instead
  // of the genesis value.
  EXPECT_EQ(previous_journal_hash(kit::real_file_system(), dir.path() / "journal.jsonl"),
            std::string(kJournalChainBroken));
  kit::atomic_write(dir.path() / "other.jsonl", "{\"hash\": 5}\n");
  // The line is valid JSON, but its hash is a number. That gives nothing to link to and is treated
  // like an unreadable line.
  EXPECT_EQ(previous_journal_hash(kit::real_file_system(), dir.path() / "other.jsonl"),
            std::string(kJournalChainBroken));
}

}  // namespace
}  // namespace kd::records::finance
