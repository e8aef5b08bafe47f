/*
 * Exercises the ticket store, which keeps tickets in one JSON object keyed by channel id, and the
 * adapter that passes calls on to it. Changing calls read the file, alter one entry and replace
 * the file through a temporary name. Reading calls fill gaps and tidy values left by other writers
 * without needing a complete entry. A damaged file reads as empty but blocks every change, so its
 * content is kept. A fixed clock and a file system with switchable faults make times and failures
 * exact.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "bot/cogs/database.hpp"
#include "bot/tickets/store.hpp"
#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/faulty_file_system.hpp"
#include "support/nested_json.hpp"
#include "support/temp_home.hpp"

namespace kd::bot::tickets {
namespace {

using testing::ElementsAre;
using namespace std::chrono_literals;

// Puts the store on a temporary home with a controlled clock and file system; write() goes past
// the store to plant content as another writer would.
class TicketStoreTest : public kd::test::TempHomeTest {
 protected:
  std::filesystem::path file() const { return home() / "data" / "tickets.json"; }
  std::string bytes() const { return kit::read_text_file(file()).value_or("<keine Datei>"); }
  void write(const std::string& text) const {
    kit::AtomicWriteOptions options;
    options.create_parent_directories = true;
    kit::atomic_write(file(), text, options);
  }

  // 2025-03-05T14:07:00Z
  kit::FixedClock clock{
      kit::TimePoint(std::chrono::sys_days(std::chrono::year(2025) / std::chrono::March / 5)) +
      14h + 7min};
  test::FaultyFileSystem fs;
  // Members are initialised in the order they are declared, so the clock and the file system have
  // to stand above the store that receives them.
  TicketStore store{file(), clock, fs};
};

TEST_F(TicketStoreTest, CreateWritesTheNewRecordAndReplacesAnEarlierOne) {
  const TicketRecord first =
      store.create(101, 7, "Presse", 900,
                   {.guild_id = 1, .channel_name = "ticket-anna", .creator_name = "Anna"});
  // The full form carries all 13 fields, with null or empty text for those that have no value yet.
  EXPECT_EQ(first.to_json(), kit::Json({{"channel_id", 101},
                                        {"guild_id", 1},
                                        {"channel_name", "ticket-anna"},
                                        {"creator", 7},
                                        {"creator_name", "Anna"},
                                        {"type", "Presse"},
                                        {"status", "Offen"},
                                        {"claimed_by", nullptr},
                                        {"claimed_by_name", ""},
                                        {"info_message", 900},
                                        {"created_at", "2025-03-05T14:07:00+00:00"},
                                        {"updated_at", "2025-03-05T14:07:00+00:00"},
                                        {"closed_at", ""}}));
  // The stored form: no channel_id, no closed_at; two-space indentation and a final newline.
  const auto stored = store.get("101");
  // Stops the test if there is no record, because the lines below dereference it.
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->contains("closed_at"));
  EXPECT_FALSE(stored->contains("channel_id"));
  EXPECT_EQ(bytes(), kit::dump_pretty(kit::Json{{"101", *stored}}, 2, true));

  // Changes the record first, so the next create() can show that nothing of the old one survives.
  store.update(101, {{"status", "In Bearbeitung"}, {"claimed_by", 5}});
  clock.advance(1500ms);
  const TicketRecord again = store.create(101, 8, "", 901);
  EXPECT_EQ(again.status, "Offen");
  EXPECT_TRUE(again.claimed_by.is_null());
  EXPECT_EQ(again.type, "Allgemeine Frage");
  // 14:07:00 plus 1.5 seconds. The fraction appears with six digits here, while whole seconds are
  // written without one. The creation time is that of the replacement.
  EXPECT_EQ(again.created_at, "2025-03-05T14:07:01.500000+00:00");
  EXPECT_EQ(store.list().size(), 1u);
}

TEST_F(TicketStoreTest, WritesGoThroughTheTempSiblingAndOnlyWhenSomethingChanged) {
  bool temp_seen = false;
  // Looks just before the rename, when the finished temporary file still lies beside the target.
  fs.before(test::FsOp::Rename,
            [&] { temp_seen = kd::test::has_temp_sibling(home() / "data", "tickets.json"); });
  store.create(101, 7, "Presse", 900);
  EXPECT_TRUE(temp_seen);

  // A completed write includes a rename, so an unchanged count shows that the misses below wrote
  // nothing.
  const std::size_t renames = fs.calls(test::FsOp::Rename);
  EXPECT_FALSE(store.update(202, {{"status", "Offen"}}).has_value());
  EXPECT_FALSE(store.delete_(202));
  EXPECT_EQ(fs.calls(test::FsOp::Rename), renames);

  clock.advance(2s);
  // The id may come as text or number, and closed_at is kept as given without being checked as a
  // time. The store sets updated_at itself from the clock, now two seconds on.
  const auto updated = store.update("101", {{"status", "Geschlossen"}, {"closed_at", "gestern"}});
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->updated_at, "2025-03-05T14:07:02+00:00");
  EXPECT_EQ(updated->closed_at, "gestern");
  EXPECT_TRUE(store.delete_(101));
  EXPECT_FALSE(store.get(101).has_value());
  // Deleting the last ticket leaves an empty object and not a missing file.
  EXPECT_EQ(bytes(), "{}\n");
}

TEST_F(TicketStoreTest, ThePublicFormReadsWhatOtherWritersLeft) {
  // Covers claimed_by as number, digits in text, name, null, 0, empty text and missing, along with
  // entries lacking most other fields.
  write(R"({
    "1": {"claimed_by": 123, "created_at": "2025-01-01T00:00:00+00:00"},
    "2": {"claimed_by": "123", "created_at": "2025-01-03T00:00:00+00:00"},
    "3": {"claimed_by": "anna", "created_at": "2025-01-02T00:00:00+00:00"},
    "4": {"claimed_by": null, "created_at": "2025-01-02T00:00:00+00:00"},
    "5": {"claimed_by": 0},
    "6": {"claimed_by": ""},
    "7": {"status": "", "type": "", "guild_id": "", "created_at": "2025-01-02T00:00:00+00:00", "extra": 1}
  })");
  std::vector<std::string> order;
  std::vector<kit::Json> claims;
  for (const TicketRecord& record : store.list()) {
    order.push_back(std::to_string(record.channel_id));
    claims.push_back(record.claimed_by);
  }
  // Newest first, equal times in the file's order, without a time last.
  EXPECT_THAT(order, ElementsAre("2", "3", "4", "7", "1", "5", "6"));
  // In list order, so the fifth value belongs to ticket 1. Digits in text become a number and a
  // name stays text, while 0, empty text and a missing key all read as null, meaning unclaimed.
  EXPECT_THAT(claims, ElementsAre(kit::Json(123), kit::Json("anna"), kit::Json(), kit::Json(),
                                  kit::Json(123), kit::Json(), kit::Json()));

  // Index 3 is ticket 7 in the order checked above.
  const TicketRecord seventh = store.list()[3];
  EXPECT_EQ(seventh.status, "Offen");
  EXPECT_EQ(seventh.type, "Allgemeine Frage");
  // Without an updated_at of its own, a record shows its creation time.
  EXPECT_EQ(seventh.updated_at, "2025-01-02T00:00:00+00:00");
  EXPECT_EQ(seventh.guild_id, 0);
  // The public form has a fixed set of fields, so the unknown "extra" does not show up in it.
  EXPECT_EQ(seventh.to_json().size(), 13u);

  write(R"({"x1": {"creator": 5}})");
  // A key that is no number cannot be a channel id, and it fails the whole list instead of being
  // skipped.
  EXPECT_THROW(store.list(), kit::ValueError);
}

TEST_F(TicketStoreTest, TheSummaryCountsClosedAndWaitingTickets) {
  EXPECT_EQ(store.summary(), TicketSummary{});
  write(R"({
    "1": {"status": "Geschlossen", "claimed_by": null},
    "2": {"status": "Wartet auf Nutzer", "claimed_by": 9},
    "3": {"status": "Offen"},
    "4": {"status": "Archiviert", "claimed_by": 9},
    "5": {"status": "In Bearbeitung", "claimed_by": "9"}
  })");
  // Tickets 1 and 4 are closed, since an archived one counts as closed too, which leaves 2, 3 and
  // 5 open. Only 3 is unclaimed: ticket 1 has no claimant either, but closed tickets do not count.
  // Ticket 2 is the one waiting, and it is part of the open ones as well.
  EXPECT_EQ(store.summary(), (TicketSummary{.open = 3, .unclaimed = 1, .waiting = 1, .closed = 2}));
  EXPECT_EQ(store.summary().to_json(),
            kit::Json({{"open", 3}, {"unclaimed", 1}, {"waiting", 1}, {"closed", 2}}));
}

TEST_F(TicketStoreTest, ADamagedFileReadsAsEmptyAndIsNeverWrittenOver) {
  // The first text is valid JSON of the wrong shape, the second is no JSON at all.
  for (const std::string text : {"[{\"creator\": 1}]", "kein json"}) {
    write(text);
    EXPECT_TRUE(store.list().empty()) << text;
    EXPECT_EQ(store.summary(), TicketSummary{}) << text;
    EXPECT_FALSE(store.get(1).has_value()) << text;
    try {
      store.create(1, 2, "Presse", 3);
      ADD_FAILURE() << text << ": created";
    } catch (const kit::ValueError& error) {
      // The message has to name the file, so that whoever reads it knows which one to repair.
      EXPECT_THAT(error.what(), testing::HasSubstr("tickets.json")) << text;
    }
    EXPECT_THROW(store.update(1, {{"status", "Offen"}}), kit::ValueError) << text;
    EXPECT_THROW(store.delete_(1), kit::ValueError) << text;
    EXPECT_EQ(bytes(), text);
  }
  // A file that cannot be read at all.
  write("{}");
  store.create(1, 2, "Presse", 3);
  const std::string before = bytes();
  // Persistent, because several calls follow and every read has to fail, not just the first.
  fs.arm({.at = test::FsOp::ReadFile, .error = EACCES, .persistent = true});
  EXPECT_TRUE(store.list().empty());
  // Treating an unreadable file as empty would let this create() replace the existing ticket with
  // the new one.
  EXPECT_THROW(store.create(4, 5, "Presse", 6), kit::ValueError);
  fs.disarm();
  EXPECT_EQ(bytes(), before);
}

TEST_F(TicketStoreTest, TheUserFileIsFoundOnceSoADeletedFileBringsBackNoOldCopy) {
  const std::filesystem::path legacy = home() / "program" / "data" / "tickets.json";
  kit::AtomicWriteOptions options;
  options.create_parent_directories = true;
  kit::atomic_write(legacy, R"({"555": {"creator": 1, "status": "Offen"}})", options);
  // Without an explicit path the store picks its own location and takes the old file as the source
  // for a first copy.
  TicketStore standard(std::nullopt, clock, kit::real_file_system(), legacy);
  ASSERT_EQ(standard.list().size(), 1u);  // the old copy, brought over once
  const std::filesystem::path copied = standard.path();
  EXPECT_NE(copied, legacy);

  std::filesystem::remove(copied);  // deleted while the bot runs
  // The old file still exists. Looking for it again would bring ticket 555 back, so an empty list
  // shows that the search happens once.
  EXPECT_TRUE(standard.list().empty());
  standard.create(101, 7, "Presse", 900);
  EXPECT_THAT(standard.list(), testing::SizeIs(1));
  EXPECT_EQ(standard.list()[0].channel_id, 101);
  // The new file appears at the path found at the beginning, not at the old one.
  EXPECT_EQ(standard.path(), copied);
}

// The ticket desk hands on whatever change the studio sends: one nested past what the reader takes
// is refused, so the file stays readable, the desk keeps its tickets and new ones can be opened.
TEST_F(TicketStoreTest, AChangeNestedTooDeeplyIsRefusedAndTheTicketsStay) {
  store.create(101, 7, "Presse", 900);
  const std::string before = bytes();
  try {
    // 600 levels are more than the reader accepts, so writing them would make the whole file
    // unreadable, not just this ticket.
    store.update(101, {{"notiz", test::nested_json(600)}});
    ADD_FAILURE() << "a change too deep for the file was taken";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), test::kTooDeepText);
  }
  EXPECT_EQ(bytes(), before);
  ASSERT_THAT(store.list(), testing::SizeIs(1));
  EXPECT_EQ(store.list()[0].channel_id, 101);
  // A new ticket shows that the refusal left the store usable.
  store.create(102, 8, "Presse", 901);
  EXPECT_THAT(store.list(), testing::SizeIs(2));
  // As deep as still fits is taken.
  EXPECT_TRUE(store.update(101, {{"notiz", test::nested_json(kit::kMaxJsonDepth - 2)}}));
  // The value was given two levels less than the limit, because the file's object and the ticket's
  // object already enclose it. The list reads the file again, so both tickets survived at the full
  // depth.
  EXPECT_THAT(store.list(), testing::SizeIs(2));
}

TEST_F(TicketStoreTest, TicketsOpenedFromTwoThreadsAreAllKept) {
  constexpr int kEach = 40;
  std::latch start(2);  // both begin together, so their writes interleave
  // Each thread opens its own range of ids, 1 to 40 and 41 to 80, so no create() replaces a ticket
  // of the other thread.
  auto open = [&](int first) {
    start.arrive_and_wait();
    for (int i = first; i < first + kEach; ++i) store.create(i, 7, "Presse", 900 + i);
  };
  std::thread bot(open, 1);
  std::thread server(open, 1 + kEach);
  bot.join();
  server.join();
  // Every missing ticket would be an update lost to a write based on an older copy of the file.
  EXPECT_EQ(store.list().size(), 2u * kEach);
}

TEST_F(TicketStoreTest, TheAdapterHandsOnWhatTheStoreReturns) {
  // Built on the fixture's store, so both work on the same file and rules.
  cogs::DatabaseManager database(store);
  const TicketRecord created =
      database.create_ticket(55, 7, "Kooperation", 66,
                             {.guild_id = 2, .channel_name = "ticket-max", .creator_name = "Max"});
  EXPECT_EQ(created.channel_name, "ticket-max");
  EXPECT_EQ((*database.get_ticket(55))["info_message"], 66);
  EXPECT_EQ(database.update_ticket(55, {{"claimed_by", 9}})->claimed_by, 9);
  // The results match the requested ids by position, with an empty entry for the unknown 56
  // instead of a shorter list.
  const auto many = database.get_tickets({55, 56});
  ASSERT_EQ(many.size(), 2u);
  EXPECT_TRUE(many[0] && !many[1]);
  EXPECT_TRUE(database.delete_ticket(55));
  // The second call finds nothing left to delete and reports that with false, not with an
  // exception.
  EXPECT_FALSE(database.delete_ticket(55));
}

}  // namespace
}  // namespace kd::bot::tickets
