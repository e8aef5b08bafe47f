// Whoever is not a member of a conversation can neither see nor change anything in it, whatever
// the caller lets the user manage or moderate.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "kit/errors.hpp"

namespace kd::records::chat::testing {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ChatMembershipTest : public ChatStoreTest {};

TEST_F(ChatMembershipTest, ANonMemberIsRefusedEverywhereAndNothingChanges) {
  const std::string chat = group(kAnna, kit::Json::array({kBen}));
  const std::string message = send_id(kAnna, chat, "Hallo Ben");
  // A message whose conversation no longer exists belongs to no one, not even its sender.
  kit::Json stored = document();
  // The copy keeps Anna as its sender, so a later refusal cannot be explained by someone else's
  // message. Only its id and conversation are changed.
  stored["messages"]["m-orphan"] = stored["messages"][message];
  stored["messages"]["m-orphan"]["id"] = "m-orphan";
  stored["messages"]["m-orphan"]["conversation_id"] = "c-gone";
  write_document(stored);
  // Taken after the orphan was written, so the comparisons below cover it as well.
  const std::string before = file_text();

  struct Case {
    const char* name;
    std::function<void()> call;
  };
  ChatStore& s = store();
  // Where a call takes a manager or moderator flag, it is passed as true to show that the flag
  // does not replace membership. Searching an unknown chat is refused with the same permission
  // error, even for Anna, so the answer does not tell whether the chat exists.
  const std::vector<Case> cases = {
      {"update_group",
       [&] {
         s.update_group(kZoe, chat, {{"name", "Neu"}}, users_, true);
       }},
      {"messages", [&] { s.messages(kZoe, chat, users_); }},
      {"send", [&] { s.send(kZoe, chat, "Hallo", sender("Zoe")); }},
      {"conversation_members", [&] { s.conversation_members(kZoe, chat); }},
      {"message_conversation", [&] { s.message_conversation(kZoe, message); }},
      {"search in the chat", [&] { s.search(kZoe, "Hallo", chat); }},
      {"search in an unknown chat", [&] { s.search(kAnna, "Hallo", "c-unknown"); }},
      {"toggle_reaction", [&] { s.toggle_reaction(kZoe, message, "👍"); }},
      {"toggle_pin", [&] { s.toggle_pin(kZoe, message, true); }},
      {"edit_message", [&] { s.edit_message(kZoe, message, "Geändert"); }},
      {"delete_message", [&] { s.delete_message(kZoe, message, true); }},
      {"mark_read", [&] { s.mark_read(kZoe, chat); }},
      {"archive", [&] { s.archive(kZoe, chat); }},
      {"reaction on an orphan", [&] { s.toggle_reaction(kAnna, "m-orphan", "👍"); }},
      {"pin of an orphan", [&] { s.toggle_pin(kAnna, "m-orphan", true); }},
      {"edit of an orphan", [&] { s.edit_message(kAnna, "m-orphan", "Geändert"); }},
      {"deletion of an orphan", [&] { s.delete_message(kAnna, "m-orphan", true); }},
  };
  for (const Case& c : cases) {
    // Only a PermissionError is caught; another exception type leaves the test body and fails it.
    try {
      c.call();
      ADD_FAILURE() << "accepted: " << c.name;
    } catch (const kit::PermissionError& error) {
      EXPECT_STREQ(error.what(), "Du bist nicht Mitglied dieses Chats.") << c.name;
    }
    EXPECT_EQ(file_text(), before) << c.name;
  }

  // Nor does the conversation show up for the outsider anywhere.
  EXPECT_TRUE(s.list_conversations(kZoe, users_).empty());
  EXPECT_TRUE(s.search(kZoe, "Hallo")["messages"].empty());
  EXPECT_EQ(s.preview(kZoe, users_)["unread"], 0);
  EXPECT_EQ(file_text(), before);
}

TEST_F(ChatMembershipTest, AMemberRemovedFromAGroupLosesAccess) {
  const std::string chat = group(kAnna, kit::Json::array({kBen, kCarl}));
  const std::string message = send_id(kCarl, chat, "Ich bin dabei");
  // The acting user is kept in addition to the listed ids, so the group becomes Anna and Ben, and
  // Carl drops out.
  store().update_group(kAnna, chat, {{"member_ids", {kBen}}}, users_);

  EXPECT_THROW(store().messages(kCarl, chat, users_), kit::PermissionError);
  // Carl wrote this message, so being its sender would allow the edit; membership has to be what
  // refuses it.
  EXPECT_THROW(store().edit_message(kCarl, message, "Doch nicht"), kit::PermissionError);
  EXPECT_TRUE(store().search(kCarl, "dabei")["messages"].empty());
  // The counter-check: the message is still stored and can be found, just not by Carl.
  EXPECT_EQ(store().search(kBen, "dabei")["messages"].size(), 1u);
}

}  // namespace
}  // namespace kd::records::chat::testing
