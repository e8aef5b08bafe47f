/*
 * Drives the chat store through its calls and checks the answers together with the JSON document
 * they leave on disk. Time comes from the fixture's fixed clock: the fixture's `send` advances it
 * by one second before sending, while creating a chat does not, so expected times can be counted
 * from 08:15:02. Several tests write a document by hand and let the already open store pick it up
 * on its next call. Refusals are compared by their exact message, with permission errors caught
 * apart from value errors.
 */
#include "records/chat/chat_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chat_fixture.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::records::chat::testing {
namespace {

using kit::Json;
using namespace std::string_literals;

// The call is kept as a function so that it runs inside the loop of expect_refusals, in the order
// of the rows. A row that goes through the fixture's `send` advances the clock even though it is
// refused.
struct Refusal {
  const char* message;
  std::function<void()> call;
};

// Each call must throw a ValueError with exactly its message.
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    // Only ValueError is caught here; a refusal for lack of permission needs its own try block, as
    // the tests below have.
    try {
      c.call();
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// Keeps the order of the list, which the sorting checks rely on. `at` throws on an entry without
// an id, so a malformed answer cannot pass as an empty id.
std::vector<std::string> ids_of(const Json& list) {
  std::vector<std::string> ids;
  for (const Json& entry : list) ids.push_back(entry.at("id").get<std::string>());
  return ids;
}

// --- the document --------------------------------------------------------------------------------

TEST_F(ChatStoreTest, AMissingFileIsTheEmptyDocumentAndTheFirstChangeWritesIt) {
  EXPECT_TRUE(store().list_conversations(kAnna, users_).empty());
  EXPECT_FALSE(std::filesystem::exists(path_));

  // This is the first change, so it also has to create the missing folder above the file.
  const std::string chat = direct(kAnna, kBen);
  const Json stored = document();
  EXPECT_EQ(stored["version"], 2);
  EXPECT_TRUE(stored["messages"].empty());
  EXPECT_TRUE(stored["read_markers"].empty());
  EXPECT_EQ(stored["conversations"][chat]["created_at"], "2025-03-31T08:15:02+00:00");
  // Parsing the file and printing it again must give the same text, which fixes the format on
  // disk: indented by two and in the form the fixture's write_document uses.
  EXPECT_EQ(file_text(), kit::dump_pretty(stored, 2, true));
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // Read and write for the owner alone; the mask removes the file type bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path_.parent_path() / "chat.tmp"));
}

TEST_F(ChatStoreTest, LoadingSetsTheVersionFillsOlderMessagesAndKeepsUnknownKeys) {
  // The document has no `read_markers`, and its message lacks the reply, pin, mention, attachment
  // and reaction fields. `retention_note` and `colour` are keys the store does not know.
  write_document({{"version", 1},
                  {"retention_note", "bleibt"},
                  {"conversations",
                   {{"c1",
                     {{"id", "c1"},
                      {"type", "direct"},
                      {"name", ""},
                      {"member_ids", {kAnna, kBen}},
                      {"owner_id", kAnna},
                      {"created_by", "Anna"},
                      {"created_at", "2025-01-01T10:00:00+00:00"},
                      {"updated_at", "2025-01-01T10:00:00+00:00"},
                      {"archived_for", Json::object()},
                      {"colour", "blau"}}}}},
                  {"messages",
                   {{"m1",
                     {{"id", "m1"},
                      {"conversation_id", "c1"},
                      {"sender_id", kBen},
                      {"sender_name", "Ben"},
                      {"text", "Alte Nachricht"},
                      {"created_at", "2025-01-01T10:01:00+00:00"},
                      {"edited_at", ""},
                      {"deleted_at", ""}}}}}});

  const Json listed = store().messages(kAnna, "c1", users_);
  const Json& old = listed["messages"][0];
  EXPECT_EQ(old["reply_to_id"], "");
  EXPECT_EQ(old["pinned_at"], "");
  EXPECT_EQ(old["pinned_by"], "");
  EXPECT_EQ(old["mentions"], Json::array());
  EXPECT_EQ(old["attachments"], Json::array());
  EXPECT_EQ(old["reactions"], Json::object());
  EXPECT_EQ(listed["conversation"]["colour"], "blau");
  // Without a read marker for Anna, Ben's message counts as unread.
  EXPECT_EQ(listed["conversation"]["unread"], 1);

  // A change is needed here because the upgraded form reaches the disk with the next save; the
  // checks below read the file, not the answer.
  store().toggle_reaction(kAnna, "m1", "👍");
  const Json stored = document();
  EXPECT_EQ(stored["version"], 2);
  EXPECT_EQ(stored["retention_note"], "bleibt");
  EXPECT_EQ(stored["read_markers"], Json::object());
  EXPECT_EQ(stored["conversations"]["c1"]["colour"], "blau");
  EXPECT_EQ(stored["messages"]["m1"]["reactions"]["👍"], Json::array({kAnna}));
}

TEST_F(ChatStoreTest, ADamagedDocumentFailsEveryCall) {
  // Valid JSON of the wrong shape is refused with the store's own message. The next document has
  // an object at the top but a list where `conversations` must be an object.
  write_document(Json::array({1, 2}));
  try {
    store().list_conversations(kAnna, users_);
    ADD_FAILURE() << "accepted";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Der Chat-Datenbestand ist beschädigt.");
  }
  write_document({{"conversations", Json::array()}});
  EXPECT_THROW(store().list_conversations(kAnna, users_), kit::ValueError);

  std::filesystem::create_directories(path_.parent_path());
  // Text that is cut off fails in the parser, and its error reaches the caller as it is instead of
  // being turned into a ValueError.
  kit::atomic_write(path_, "{\"conversations\": ");
  EXPECT_THROW(store().list_conversations(kAnna, users_), Json::parse_error);
}

TEST_F(ChatStoreTest, AFailedSaveOfSendLeavesTheFileAsItWas) {
  const std::string chat = group();
  send(kAnna, chat, "Erste Nachricht");
  const std::string before = file_text();

  for (const test::FsOp op : {test::FsOp::Write, test::FsOp::Rename, test::FsOp::Fsync}) {
    // Each round gets its own faulty file system and a second store on the same path, so a fault
    // used up in one round does not affect the next.
    test::FaultyFileSystem faulty;
    faulty.arm({.at = op});
    ChatStore failing(path_, clock_, faulty);
    EXPECT_THROW(failing.send(kBen, chat, "Zweite Nachricht", sender("Ben")), std::system_error)
        << test::to_string(op);
    // Makes sure the exception came from the armed operation.
    EXPECT_TRUE(faulty.fired());
    EXPECT_EQ(file_text(), before) << test::to_string(op);
    EXPECT_FALSE(std::filesystem::exists(path_.parent_path() / "chat.tmp"));
  }
}

TEST_F(ChatStoreTest, ConcurrentSendsOnOneInstanceAreAllKept) {
  const std::string chat = group();
  std::vector<std::thread> threads;
  for (const char* user : {kAnna, kBen, kCarl}) {
    threads.emplace_back([&, user] {
      // Calls the store directly, because the fixture's `send` would also advance the shared clock
      // from several threads. Three users with five messages each give 15; a load and save that
      // overlapped with another would lose some.
      for (int i = 0; i < 5; ++i) store().send(user, chat, "Nachricht", sender(user));
    });
  }
  // All threads must have ended before the file is read, and a thread that is still joinable would
  // end the program when destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(document()["messages"].size(), 15u);
}

// --- conversations -------------------------------------------------------------------------------

TEST_F(ChatStoreTest, ADirectChatIsTheSameFromEitherSide) {
  const Json first = store().create_direct(kBen, kAnna, "Ben", users_);
  EXPECT_EQ(first["type"], "direct");
  EXPECT_EQ(first["name"], "");
  // Anna comes first although Ben started the chat, so here the order of members does not show who
  // created it; `owner_id` does.
  EXPECT_EQ(first["member_ids"], Json::array({kAnna, kBen}));
  EXPECT_EQ(first["owner_id"], kBen);
  EXPECT_EQ(first["created_by"], "Ben");
  EXPECT_EQ(first["unread"], 0);
  EXPECT_TRUE(first["last_message"].is_null());
  EXPECT_EQ(first["members"], Json::array({users_[kAnna], users_[kBen]}));

  tick();
  // The id is trimmed before the lookup. The existing chat is returned with Ben still as its
  // owner, and no second one is stored.
  const Json second = store().create_direct(kAnna, " u-ben ", "Anna", users_);
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["owner_id"], kBen);
  EXPECT_EQ(document()["conversations"].size(), 1u);
}

TEST_F(ChatStoreTest, ADirectChatNeedsAnotherKnownMember) {
  // The first three rows share a message: oneself, blanks and null all count as having chosen
  // nobody. Only an id that remains after that is looked up in the directory.
  expect_refusals({
      {"Bitte ein anderes Mitglied auswählen.",
       [&] { store().create_direct(kAnna, kAnna, "Anna", users_); }},
      {"Bitte ein anderes Mitglied auswählen.",
       [&] { store().create_direct(kAnna, "  ", "Anna", users_); }},
      {"Bitte ein anderes Mitglied auswählen.",
       [&] { store().create_direct(kAnna, nullptr, "Anna", users_); }},
      {"Das ausgewählte Mitglied wurde nicht gefunden.",
       [&] { store().create_direct(kAnna, "u-nobody", "Anna", users_); }},
  });
  // The acting user's own id is not looked up.
  EXPECT_NO_THROW(store().create_direct("u-guest", kAnna, "Gast", users_));
}

TEST_F(ChatStoreTest, GroupMembersAreTheCreatorFirstAndAtMostAHundred) {
  Json others = Json::array();
  for (int i = 0; i < 100; ++i) {
    const std::string id = "u-" + std::to_string(i);
    users_[id] = user_record(id, "Mitglied " + std::to_string(i));
    // The directory gets `u-0` to `u-99`, but the list stops at `u-98`. These 99 and the creator
    // make exactly 100.
    if (i < 99) others.push_back(id);
  }
  const Json full = store().create_group(kAnna, "  Alle  ", others, "Anna", users_);
  EXPECT_EQ(full["name"], "Alle");
  EXPECT_EQ(full["member_ids"].size(), 100u);
  EXPECT_EQ(full["member_ids"][0], kAnna);
  EXPECT_EQ(full["member_ids"][1], "u-0");

  Json too_many = others;
  // `u-99` is in the directory, so the 101st member is refused for the number and not for being
  // unknown.
  too_many.push_back("u-99");
  expect_refusals({
      {"Der Gruppenchat enthält zu viele Mitglieder.",
       [&] { store().create_group(kAnna, "Alle", too_many, "Anna", users_); }},
      {"Der Gruppenchat benötigt einen Namen.",
       [&] { store().create_group(kAnna, " \t", {kBen}, "Anna", users_); }},
      {"Ein Gruppenchat benötigt mindestens zwei Mitglieder.",
       [&] { store().create_group(kAnna, "Allein", Json::array(), "Anna", users_); }},
      {"Ein Gruppenchat benötigt mindestens zwei Mitglieder.",
       [&] {
         // After trimming, both ids are the creator's own and the blank one is dropped, which
         // leaves one member.
         store().create_group(kAnna, "Allein", {kAnna, " u-anna", ""}, "Anna", users_);
       }},
      {"Mindestens ein ausgewähltes Mitglied existiert nicht.",
       [&] {
         // One unknown id refuses the whole group instead of being left out. The row after this
         // shows that the creator must be in the directory too, unlike in a direct chat.
         store().create_group(kAnna, "Fremd", {kBen, "u-nobody"}, "Anna", users_);
       }},
      {"Mindestens ein ausgewähltes Mitglied existiert nicht.",
       [&] { store().create_group("u-guest", "Gast", {kBen}, "Gast", users_); }},
  });
  // The creator named again among the others counts once.
  const Json pair = store().create_group(kAnna, "Zu zweit", {kBen, kAnna, kBen}, "Anna", users_);
  EXPECT_EQ(pair["member_ids"], Json::array({kAnna, kBen}));
}

TEST_F(ChatStoreTest, UpdatingAGroupIsForItsOwnerOrAManager) {
  // Anna owns both chats, so these refusals are about the request itself and not about her rights.
  const std::string chat = group(kAnna, {kBen});
  const std::string pair = direct(kAnna, kBen);
  expect_refusals({
      {"Der Gruppenchat wurde nicht gefunden.",
       [&] {
         store().update_group(kAnna, "c-unknown", {{"name", "X"}}, users_);
       }},
      {"Direktchats können nicht bearbeitet werden.",
       [&] {
         // The manager flag is set here and still does not open a direct chat to changes.
         store().update_group(kAnna, pair, {{"name", "X"}}, users_, true);
       }},
      {"Der Gruppenchat benötigt einen Namen.",
       [&] {
         store().update_group(kAnna, chat, {{"name", ""}}, users_);
       }},
      {"Ein Gruppenchat benötigt 2 bis 100 Mitglieder.",
       [&] {
         // An empty list leaves just the acting user, one member, which is below the minimum of
         // two.
         store().update_group(kAnna, chat, {{"member_ids", Json::array()}}, users_);
       }},
      {"Mindestens ein Mitglied wurde nicht gefunden.",
       [&] {
         store().update_group(kAnna, chat, {{"member_ids", {"u-nobody"}}}, users_);
       }},
  });
  try {
    store().update_group(kBen, chat, {{"name", "Übernommen"}}, users_);
    ADD_FAILURE() << "accepted";
  } catch (const kit::PermissionError& error) {
    EXPECT_STREQ(error.what(),
                 "Nur der Ersteller oder die Administration darf diesen Gruppenchat verwalten.");
  }
  // A failure in a later step keeps the earlier ones from being stored too.
  EXPECT_THROW(
      store().update_group(kAnna, chat, {{"name", "Neu"}, {"member_ids", {"u-nobody"}}}, users_),
      kit::ValueError);
  // The new name was valid by itself, so it would be found here if the steps were saved one by
  // one.
  EXPECT_EQ(document()["conversations"][chat]["name"], "Katzenhilfe");

  tick();
  const Json renamed = store().update_group(kAnna, chat, {{"name", "Hundehilfe"}}, users_);
  EXPECT_EQ(renamed["name"], "Hundehilfe");
  // Creating the two chats does not move the clock, so the single tick leads from second 02 to 03.
  EXPECT_EQ(renamed["updated_at"], "2025-03-31T08:15:03+00:00");

  // A manager who leaves the owner out takes the owner's place in the list; owner_id stays.
  const Json managed = store().update_group(kBen, chat, {{"member_ids", {kCarl}}}, users_, true);
  EXPECT_EQ(managed["member_ids"], Json::array({kBen, kCarl}));
  EXPECT_EQ(managed["owner_id"], kAnna);
  EXPECT_EQ(managed["name"], "Hundehilfe");
}

TEST_F(ChatStoreTest, TheListShowsLatestActivityFirstAndNamesUnknownMembers) {
  // The chats start at seconds 02, 03 and 04. The message then moves `busy` to 05 and so ahead of
  // `newest`, which was created later.
  const std::string quiet = direct(kAnna, kBen);
  tick();
  const std::string busy = group(kAnna, {kCarl});
  tick();
  const std::string newest = direct(kAnna, kCarl);
  send(kCarl, busy, "Neuigkeiten");

  // Carl is missing from this copy of the directory only; the stored chats still name him.
  Json users = users_;
  users.erase(kCarl);
  const Json list = store().list_conversations(kAnna, users);
  EXPECT_EQ(ids_of(list), (std::vector<std::string>{busy, newest, quiet}));
  // The sender's name was stored with the message and does not depend on the directory. It equals
  // the id because the fixture's `send` passes the user id as the name.
  EXPECT_EQ(list[0]["last_message"], Json({{"text", "Neuigkeiten"},
                                           {"sender_id", kCarl},
                                           {"sender_name", kCarl},
                                           {"created_at", "2025-03-31T08:15:05+00:00"}}));
  // A placeholder takes the place of the missing record, so the member list keeps its length and
  // order.
  EXPECT_EQ(list[0]["members"][1], Json({{"id", kCarl},
                                         {"display_name", "Unbekanntes Mitglied"},
                                         {"username", ""},
                                         {"avatar_reference", nullptr}}));
  // Conversations of the same moment keep the order in which they were stored.
  tick();
  const std::string first = direct(kBen, kCarl);
  const std::string second = group(kBen, {kCarl});
  // `first` and `second` share second 06, so only their stored order can decide between them;
  // `busy` follows at 05 and `newest` at 04.
  EXPECT_EQ(ids_of(store().list_conversations(kCarl, users_)),
            (std::vector<std::string>{first, second, busy, newest}));
}

TEST_F(ChatStoreTest, AnArchivedChatComesBackForEveryoneWithTheNextMessageOnly) {
  const std::string chat = group();
  send(kAnna, chat, "Hallo");
  // Archiving hides the chat for the acting user alone: Ben and Carl lose it from their lists and
  // Anna keeps it.
  store().archive(kBen, chat);
  store().archive(kCarl, chat);
  EXPECT_TRUE(store().list_conversations(kBen, users_).empty());
  EXPECT_EQ(store().list_conversations(kAnna, users_).size(), 1u);

  // Looking for the direct chat does not bring an archived one back.
  const std::string pair = direct(kBen, kCarl);
  store().archive(kBen, pair);
  EXPECT_EQ(direct(kCarl, kBen), pair);
  EXPECT_TRUE(store().list_conversations(kBen, users_).empty());
  // Search still looks into it.
  EXPECT_EQ(store().search(kBen, "hallo")["messages"].size(), 1u);

  // Sent by Anna, yet it clears the archive marks of both others. The direct chat had no new
  // message and so stays hidden for Ben, while Carl, who did not archive it, sees two chats.
  send(kAnna, chat, "Wieder da?");
  EXPECT_EQ(ids_of(store().list_conversations(kBen, users_)), (std::vector<std::string>{chat}));
  EXPECT_EQ(store().list_conversations(kCarl, users_).size(), 2u);
  EXPECT_EQ(document()["conversations"][chat]["archived_for"], Json::object());
}

// --- messages ------------------------------------------------------------------------------------

TEST_F(ChatStoreTest, SendingStoresTheMessageAndMovesTheSendersMarker) {
  const std::string chat = group();
  // The `s` suffix makes this a std::string that includes the NUL; a plain literal would end at
  // it. The NUL is removed, the outer blanks are trimmed and the inner one stays. The store is
  // called directly, so the clock does not move.
  const Json message = store().send(kAnna, chat, "  Hallo\0 zusammen  "s, sender("Anna"));
  EXPECT_EQ(message["text"], "Hallo zusammen");
  EXPECT_EQ(message["conversation_id"], chat);
  EXPECT_EQ(message["sender_id"], kAnna);
  EXPECT_EQ(message["sender_name"], "Anna");
  EXPECT_EQ(message["edited_at"], "");
  EXPECT_EQ(message["deleted_at"], "");
  EXPECT_EQ(message["reactions"], Json::object());
  EXPECT_EQ(message["id"].get<std::string>().size(), 32u);

  const Json stored = document();
  EXPECT_EQ(stored["messages"][message["id"].get<std::string>()], message);
  // The marker's key is the user id and the chat id joined by a colon. Moving it to the message's
  // time keeps the sender's own message from counting as unread.
  EXPECT_EQ(stored["read_markers"][std::string(kAnna) + ":" + chat], message["created_at"]);
  EXPECT_EQ(stored["conversations"][chat]["updated_at"], message["created_at"]);

  const std::string long_text(4001, 'x');
  EXPECT_EQ(send(kAnna, chat, long_text)["text"], std::string(4000, 'x'));
  // These are 4001 characters in 4003 bytes. The cut keeps 4000 characters, ending in a whole `ä`;
  // counting bytes would split that letter in the middle.
  const std::string umlauts = std::string(3999, 'a') + "äö";
  EXPECT_EQ(send(kAnna, chat, umlauts)["text"], std::string(3999, 'a') + "ä");
}

TEST_F(ChatStoreTest, AMessageNeedsTextOrAnAttachmentAndKeepsTheSummariesAsGiven) {
  const std::string chat = group();
  // Blank text counts as none, and an attachment entry that is no object is dropped, so the second
  // row is left with neither text nor attachment.
  expect_refusals({
      {"Die Nachricht oder ein Anhang fehlt.", [&] { send(kAnna, chat, " \n\t "); }},
      {"Die Nachricht oder ein Anhang fehlt.",
       [&] { send(kAnna, chat, nullptr, "", nullptr, Json::array({"x"})); }},
      {"Der Chat wurde nicht gefunden.", [&] { send(kAnna, "c-unknown", "Hallo"); }},
  });
  // A size that is not a number refuses the whole message; the entry is not dropped and its size
  // is not set to zero.
  EXPECT_THROW(
      send(kAnna, chat, "", "", nullptr, Json::array({Json{{"id", "a"}, {"size", "viel"}}})),
      kit::ValueError);

  // The rows cover how a summary is tidied: the id is trimmed, the name is cut to 240 characters,
  // `"7"` becomes 7, a negative size becomes 0, missing fields become empty strings, and unknown
  // keys and non-objects are left out.
  const Json attachments = {
      {{"id", "a1"}, {"name", "Bericht.pdf"}, {"mime_type", "application/pdf"}, {"size", 42}},
      {{"id", "  a2 "}, {"name", std::string(300, 'n')}, {"size", "7"}, {"extra", true}},
      {{"id", "a3"}, {"size", -5}},
      "kein Objekt",
  };
  const Json message = send(kAnna, chat, "", "", nullptr, attachments);
  EXPECT_EQ(message["text"], "");
  EXPECT_EQ(
      message["attachments"],
      Json({{{"id", "a1"}, {"name", "Bericht.pdf"}, {"mime_type", "application/pdf"}, {"size", 42}},
            {{"id", "a2"}, {"name", std::string(240, 'n')}, {"mime_type", ""}, {"size", 7}},
            {{"id", "a3"}, {"name", ""}, {"mime_type", ""}, {"size", 0}}}));
  // A message with nothing but attachments still becomes the last message, with empty text, and
  // counts as unread. The count of 1 also shows that the refused sends above stored nothing.
  const Json view = store().list_conversations(kBen, users_)[0];
  EXPECT_EQ(view["last_message"]["text"], "");
  EXPECT_EQ(view["unread"], 1);
}

TEST_F(ChatStoreTest, RepliesAndMentionsStayInsideTheConversation) {
  const std::string chat = group(kAnna, {kBen});
  // Anna is in both chats, so the reply across them below fails because of the conversation and
  // not for lack of access.
  const std::string other = group(kAnna, {kCarl});
  const std::string question = send_id(kBen, chat, "Wer hat Zeit?");
  const std::string elsewhere = send_id(kCarl, other, "Anderswo");
  const std::string removed = send_id(kBen, chat, "Vertippt");
  store().delete_message(kBen, removed);

  // A deleted message, one from another chat and an unknown id all get the same answer.
  expect_refusals({
      {"Die beantwortete Nachricht wurde nicht gefunden.",
       [&] { send(kAnna, chat, "Ich", removed); }},
      {"Die beantwortete Nachricht wurde nicht gefunden.",
       [&] { send(kAnna, chat, "Ich", elsewhere); }},
      {"Die beantwortete Nachricht wurde nicht gefunden.",
       [&] { send(kAnna, chat, "Ich", "m-unknown"); }},
  });
  // Only the first entry survives: Carl and Zoe are not in this chat, Anna is the sender, the
  // second `u-ben` is a duplicate once trimmed, and the blank one is dropped.
  const Json answer = send(kAnna, chat, "Ich!", question, {kBen, kCarl, kAnna, " u-ben", "", kZoe});
  EXPECT_EQ(answer["reply_to_id"], question);
  EXPECT_EQ(answer["mentions"], Json::array({kBen}));
}

TEST_F(ChatStoreTest, MessagesAreOldestFirstWithDeletedOnesAndAtMostFiveHundred) {
  Json stored = {{"version", 2},
                 {"conversations",
                  {{"c1",
                    {{"id", "c1"},
                     {"type", "group"},
                     {"name", "Viel"},
                     {"member_ids", {kAnna, kBen}},
                     {"owner_id", kAnna},
                     {"created_by", "Anna"},
                     {"created_at", "2025-01-01T00:00:00+00:00"},
                     {"updated_at", "2025-01-01T00:00:00+00:00"},
                     {"archived_for", Json::object()}}}}},
                 {"messages", Json::object()},
                 {"read_markers", Json::object()}};
  // Stored newest first, so the answer's order comes from the times.
  for (int i = 501; i >= 1; --i) {
    char time[40];
    // Message i is i minutes after midnight, so m501 falls at 08:21. The fixed width makes the
    // times sort as text in the same order as in time.
    std::snprintf(time, sizeof time, "2025-01-01T%02d:%02d:00+00:00", i / 60, i % 60);
    const std::string id = "m" + std::to_string(i);
    stored["messages"][id] = {{"id", id},          {"conversation_id", "c1"},
                              {"sender_id", kBen}, {"sender_name", "Ben"},
                              {"text", id},        {"created_at", time},
                              {"edited_at", ""},   {"deleted_at", i == 501 ? time : ""}};
  }
  write_document(stored);

  // A limit of 0 is raised to 1, and what remains is the newest message, not the oldest.
  const Json newest = store().messages(kAnna, "c1", users_, "", 0)["messages"];
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]["id"], "m501");

  // The limit of 1000 is lowered to 500. Of the 501 messages the oldest, m1, falls away, and the
  // rest are returned oldest first.
  const Json most = store().messages(kAnna, "c1", users_, "", 1000);
  ASSERT_EQ(most["messages"].size(), 500u);
  EXPECT_EQ(most["messages"][0]["id"], "m2");
  EXPECT_EQ(most["messages"][499]["id"], "m501");
  // The count covers the whole chat and not just the returned part: 501 messages less the deleted
  // m501. For the same reason m500 is the last message, although m501 is listed.
  EXPECT_EQ(most["conversation"]["unread"], 500);
  EXPECT_EQ(most["conversation"]["last_message"]["text"], "m500");

  // 08:18 is the time of m498. The bound is exclusive, so the answer starts at m499. A limit given
  // as a numeric string is accepted, while a word is refused below.
  const Json after = store().messages(kAnna, "c1", users_, "2025-01-01T08:18:00+00:00", "200");
  EXPECT_EQ(ids_of(after["messages"]), (std::vector<std::string>{"m499", "m500", "m501"}));
  EXPECT_THROW(store().messages(kAnna, "c1", users_, "", "viele"), kit::ValueError);
  // Reading moves no marker.
  EXPECT_TRUE(document()["read_markers"].empty());
  expect_refusals(
      {{"Der Chat wurde nicht gefunden.", [&] { store().messages(kAnna, "c-unknown", users_); }}});
}

TEST_F(ChatStoreTest, OwnMessagesNeverCountAsUnreadAndReadingClearsTheCount) {
  const std::string chat = group();
  send(kAnna, chat, "Eins");
  send(kAnna, chat, "Zwei");
  EXPECT_EQ(store().list_conversations(kAnna, users_)[0]["unread"], 0);
  EXPECT_EQ(store().list_conversations(kBen, users_)[0]["unread"], 2);

  tick();
  // The two messages came at seconds 03 and 04, and the tick puts the marker at 05, after both.
  const Json read = store().mark_read(kBen, chat);
  EXPECT_EQ(read, Json({{"conversation_id", chat}, {"read_at", "2025-03-31T08:15:05+00:00"}}));
  EXPECT_EQ(store().list_conversations(kBen, users_)[0]["unread"], 0);
  send(kAnna, chat, "Drei");
  send(kCarl, chat, "Vier");
  // Drei and Vier are at seconds 06 and 07, later than the marker, and neither is Ben's own.
  EXPECT_EQ(store().list_conversations(kBen, users_)[0]["unread"], 2);
  // A message of the marker's very moment counts as read.
  store().mark_read(kBen, chat);
  // The clock did not move after Vier, so marker and message share second 07; the message is
  // unread only if it is later than the marker.
  EXPECT_EQ(store().list_conversations(kBen, users_)[0]["unread"], 0);
  expect_refusals(
      {{"Der Chat wurde nicht gefunden.", [&] { store().mark_read(kBen, "c-unknown"); }},
       {"Der Chat wurde nicht gefunden.", [&] { store().archive(kBen, "c-unknown"); }},
       {"Der Chat wurde nicht gefunden.",
        [&] { store().conversation_members(kBen, "c-unknown"); }}});
}

TEST_F(ChatStoreTest, ThePreviewSumsTheUnreadCountsAndShowsAFewConversations) {
  std::vector<std::string> chats;
  for (int i = 0; i < 12; ++i) {
    const std::string chat = group(kAnna, {kBen});
    // Each send falls one second after the one before, which gives the chats distinct times and
    // makes the last one created the newest.
    send(kAnna, chat, "Nachricht " + std::to_string(i));
    chats.push_back(chat);
  }
  const Json preview = store().preview(kBen, users_);
  // The sum runs over all twelve chats, although the preview shows three.
  EXPECT_EQ(preview["unread"], 12);
  EXPECT_EQ(ids_of(preview["conversations"]),
            (std::vector<std::string>{chats[11], chats[10], chats[9]}));
  // The number of chats shown is kept between 1 and 10: 0 becomes 1, and 50 becomes 10 although
  // twelve are there.
  EXPECT_EQ(store().preview(kBen, users_, 0)["conversations"].size(), 1u);
  EXPECT_EQ(store().preview(kBen, users_, 50)["conversations"].size(), 10u);
}

TEST_F(ChatStoreTest, SearchFoldsCaseAndLeavesOutDeletedMessages) {
  const std::string chat = group(kAnna, {kBen});
  const std::string other = group(kAnna, {kCarl});
  const std::string street = send_id(kBen, chat, "Die Katze sitzt in der Straße");
  const std::string again = send_id(kCarl, other, "Noch eine STRASSE");
  const std::string gone = send_id(kBen, chat, "Straße gesperrt");
  store().delete_message(kBen, gone);

  // Case folding turns `ß` into `ss`, so both spellings match each other. The hits come from two
  // chats, newest first, and the deleted message is left out.
  EXPECT_EQ(ids_of(store().search(kAnna, "STRASSE")["messages"]),
            (std::vector<std::string>{again, street}));
  EXPECT_EQ(ids_of(store().search(kAnna, "straße", chat)["messages"]),
            (std::vector<std::string>{street}));
  // Ben is not in the other chat, so Carl's message does not turn up for him.
  EXPECT_EQ(ids_of(store().search(kBen, "strasse")["messages"]),
            (std::vector<std::string>{street}));
  EXPECT_EQ(store().search(kAnna, "strasse", "", 1)["messages"].size(), 1u);
  EXPECT_TRUE(store().search(kAnna, "Hund")["messages"].empty());
  // The length is taken after trimming, so ` a ` counts as one character.
  expect_refusals({
      {"Die Suche benötigt mindestens zwei Zeichen.", [&] { store().search(kAnna, "a"); }},
      {"Die Suche benötigt mindestens zwei Zeichen.", [&] { store().search(kAnna, " a "); }},
      {"Die Suche benötigt mindestens zwei Zeichen.", [&] { store().search(kAnna, ""); }},
  });
  EXPECT_THROW(store().search(kAnna, "strasse", "", "alle"), kit::ValueError);
}

TEST_F(ChatStoreTest, AReactionToggledTwiceLeavesNoKey) {
  const std::string chat = group();
  const std::string message = send_id(kAnna, chat, "Gerettet!");
  store().toggle_reaction(kBen, message, "❤️");
  store().toggle_reaction(kCarl, message, "❤️");
  // The blanks around the emoji are trimmed, so they do not create a second key. Users are listed
  // in the order in which they reacted.
  const Json both = store().toggle_reaction(kBen, message, " 👍 ");
  EXPECT_EQ(both["reactions"], Json({{"❤️", {kBen, kCarl}}, {"👍", {kBen}}}));

  // The second toggle removes Ben alone; Carl's reaction keeps the key. With nobody left, the key
  // for 👍 goes in the next call.
  store().toggle_reaction(kBen, message, "❤️");
  const Json once = store().toggle_reaction(kBen, message, "👍");
  EXPECT_EQ(once["reactions"], Json({{"❤️", {kCarl}}}));
  store().toggle_reaction(kCarl, message, "❤️");
  EXPECT_EQ(document()["messages"][message]["reactions"], Json::object());

  // Folding gives 26 lower-case letters, of which 16 are kept as the key, `a` to `p`. No check
  // asks whether the text really is an emoji.
  const std::string long_emoji = kit::casefold("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_TRUE(
      store().toggle_reaction(kBen, message, long_emoji)["reactions"].contains("abcdefghijklmnop"));
  expect_refusals(
      {{"Bitte eine Reaktion auswählen.", [&] { store().toggle_reaction(kBen, message, "  "); }},
       {"Die Nachricht wurde nicht gefunden.",
        [&] { store().toggle_reaction(kBen, "m-unknown", "👍"); }}});
}

TEST_F(ChatStoreTest, PinsAreForTheOwnerTheSenderOrAManager) {
  const std::string pair = direct(kAnna, kBen);
  const std::string message = send_id(kBen, pair, "Bitte merken");
  // Anna started the direct chat and so may pin Ben's message there.
  tick();
  const Json pinned = store().toggle_pin(kAnna, message);
  EXPECT_EQ(pinned["pinned_at"], "2025-03-31T08:15:04+00:00");
  EXPECT_EQ(pinned["pinned_by"], kAnna);
  // Ben did not set this pin but wrote the message, and so may remove it. Removing it clears both
  // the time and the name.
  const Json unpinned = store().toggle_pin(kBen, message);
  EXPECT_EQ(unpinned["pinned_at"], "");
  EXPECT_EQ(unpinned["pinned_by"], "");

  const std::string chat = group(kAnna, {kBen, kCarl});
  const std::string note = send_id(kBen, chat, "Termin am Freitag");
  try {
    // Carl is a member, but neither the owner nor the sender of the note. With the flag set in the
    // last call, the same user succeeds.
    store().toggle_pin(kCarl, note);
    ADD_FAILURE() << "accepted";
  } catch (const kit::PermissionError& error) {
    EXPECT_STREQ(error.what(), "Nur Ersteller, Absender oder Chat-Moderation dürfen anheften.");
  }
  EXPECT_EQ(store().toggle_pin(kCarl, note, true)["pinned_by"], kCarl);
}

TEST_F(ChatStoreTest, OnlyTheSenderEditsAndOnlyUntilTheMessageIsDeleted) {
  const std::string chat = group();
  const std::string message = send_id(kAnna, chat, "Treffen um 10");
  tick();
  // The text is trimmed as it is when sending, and the time of the edit is second 04: one for the
  // send and one for the tick.
  const Json edited = store().edit_message(kAnna, message, " Treffen um 11 ");
  EXPECT_EQ(edited["text"], "Treffen um 11");
  EXPECT_EQ(edited["edited_at"], "2025-03-31T08:15:04+00:00");
  try {
    store().edit_message(kBen, message, "Treffen nie");
    ADD_FAILURE() << "accepted";
  } catch (const kit::PermissionError& error) {
    EXPECT_STREQ(error.what(), "Du darfst nur eigene Nachrichten bearbeiten.");
  }
  store().delete_message(kAnna, message);
  // The message is deleted by now, yet blank text still gets the complaint about the text: it is
  // judged before the message is looked up.
  expect_refusals({
      {"Die Nachricht darf nicht leer sein.", [&] { store().edit_message(kAnna, message, "  "); }},
      {"Die Nachricht wurde nicht gefunden.",
       [&] { store().edit_message(kAnna, message, "Zurück"); }},
  });
}

TEST_F(ChatStoreTest, AModeratorsDeletionKeepsAttachmentsReactionsAndPin) {
  const std::string chat = group();
  const Json attachment = Json::array(
      {Json{{"id", "a1"}, {"name", "Foto.png"}, {"mime_type", "image/png"}, {"size", 3}}});
  // The message gets a mention, an attachment, a reaction and a pin, so the checks after the
  // deletion can show that these survive it.
  const std::string message = send(kBen, chat, "Unpassend", "", {kAnna}, attachment)["id"];
  store().toggle_reaction(kCarl, message, "👎");
  store().toggle_pin(kAnna, message);
  try {
    // Membership is not enough to remove somebody else's message; the same call with the moderator
    // flag is accepted below.
    store().delete_message(kCarl, message);
    ADD_FAILURE() << "accepted";
  } catch (const kit::PermissionError& error) {
    EXPECT_STREQ(error.what(), "Du darfst nur eigene Nachrichten entfernen.");
  }

  tick();
  // Deleting empties the text and sets the time, but the record stays in the document, so replies
  // to it still have a target.
  const Json deleted = store().delete_message(kCarl, message, true);
  EXPECT_EQ(deleted["text"], "");
  EXPECT_EQ(deleted["deleted_at"], "2025-03-31T08:15:04+00:00");
  EXPECT_EQ(deleted["attachments"], attachment);
  EXPECT_EQ(deleted["reactions"], Json({{"👎", {kCarl}}}));
  EXPECT_EQ(deleted["mentions"], Json::array({kAnna}));
  EXPECT_EQ(deleted["pinned_by"], kAnna);

  // Still listed, but neither the last message nor unread; and gone for every other change.
  const Json listed = store().messages(kAnna, chat, users_);
  EXPECT_EQ(listed["messages"][0], deleted);
  EXPECT_TRUE(listed["conversation"]["last_message"].is_null());
  EXPECT_EQ(listed["conversation"]["unread"], 0);
  // Unlike the changes below, this lookup still finds a deleted message.
  EXPECT_EQ(store().message_conversation(kAnna, message)["id"], chat);
  // Ben sent the message, so it is the deletion and not a missing right that refuses him.
  expect_refusals({
      {"Die Nachricht wurde nicht gefunden.", [&] { store().delete_message(kBen, message); }},
      {"Die Nachricht wurde nicht gefunden.", [&] { store().toggle_pin(kBen, message); }},
      {"Die Nachricht wurde nicht gefunden.",
       [&] { store().message_conversation(kBen, "m-unknown"); }},
  });
}

TEST_F(ChatStoreTest, MembersAndTheConversationOfAMessageAreCopiesForMembers) {
  const std::string chat = group();
  const std::string message = send_id(kCarl, chat, "Hallo");
  EXPECT_EQ(store().conversation_members(kBen, chat), Json::array({kAnna, kBen, kCarl}));
  const Json conversation = store().message_conversation(kBen, message);
  // The answer is the stored record as it is, without the view fields such as `unread` that the
  // list adds.
  EXPECT_EQ(conversation, document()["conversations"][chat]);
  EXPECT_FALSE(conversation.contains("unread"));

  Json stored = document();
  // The message stays behind without its chat. This lookup then reports the missing chat as a
  // ValueError, while changing such a message is refused as a lack of membership.
  stored["conversations"].erase(chat);
  write_document(stored);
  expect_refusals(
      {{"Der Chat wurde nicht gefunden.", [&] { store().message_conversation(kBen, message); }}});
}

}  // namespace
}  // namespace kd::records::chat::testing
