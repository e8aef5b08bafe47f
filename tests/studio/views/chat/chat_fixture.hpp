/*
 * Builds the JSON records the chat tests script on the fake server and the fixture that drives a
 * chat page through them. The free functions return plain values, so a test can change one field
 * of a record and script the result. In the fixture, script_board has to run before polled_page,
 * because that poll fetches the members and conversations; picking a chat then requests its
 * messages. Member 7 stands for the signed-in user throughout, 11 and 12 for the others.
 */
#pragma once

// The chat page against the fake server: a board of three members, two chats (a direct chat with
// Anna and the group "Tierheim-Team") and their messages, scripted per test.

#include <QListWidget>

#include <memory>
#include <string>

#include "../page_test.hpp"
#include "kit/json.hpp"
#include "studio/views/chat/chat_dashboard.hpp"

namespace kd::studio::test {

// ben has an empty display name here, so only his username can name him.
inline kit::Json chat_members() {
  return {{"members",
           kit::Json::array({{{"id", 7}, {"display_name", "Max Muster"}, {"username", "max"}},
                             {{"id", 11}, {"display_name", "Anna Berger"}, {"username", "anna"}},
                             {{"id", 12}, {"display_name", ""}, {"username", "ben"}}})}};
}

// A direct chat carries no name; its title has to come from the member other than 7, here "Anna
// Berger".
inline kit::Json direct_chat(int unread = 0) {
  return {{"id", "c-anna"},
          {"type", "direct"},
          {"members", kit::Json::array({{{"id", 7}, {"display_name", "Max Muster"}},
                                        {{"id", 11}, {"display_name", "Anna Berger"}}})},
          {"unread", unread},
          {"last_message", {{"text", "Kannst du Samstag die Kitten füttern?"}}}};
}

// The null last message covers a chat with nothing to preview, and ben's record has a username but
// no display name.
inline kit::Json group_chat(int unread = 0) {
  return {{"id", "c-team"},
          {"type", "group"},
          {"name", "Tierheim-Team"},
          {"members", kit::Json::array({{{"id", 7}, {"display_name", "Max Muster"}},
                                        {{"id", 11}, {"display_name", "Anna Berger"}},
                                        {{"id", 12}, {"username", "ben"}}})},
          {"unread", unread},
          {"last_message", nullptr}};
}

// Every optional part starts out empty: no answer, attachments, reactions, pin or deletion. Tests
// set just the fields they need. All messages share one creation time unless a test overrides it.
inline kit::Json message(const std::string& id, const std::string& conversation, int sender,
                         const std::string& sender_name, const std::string& text) {
  return {{"id", id},
          {"conversation_id", conversation},
          {"sender_id", sender},
          {"sender_name", sender_name},
          {"text", text},
          {"created_at", "2026-03-05T14:07:00Z"},
          {"deleted_at", nullptr},
          {"reply_to_id", ""},
          {"attachments", kit::Json::array()},
          {"reactions", kit::Json::object()},
          {"pinned_at", nullptr}};
}

// Loading a chat's messages (GET) and sending one (POST) share this path, so the method tells them
// apart.
inline std::string messages_path(const std::string& conversation) {
  return "/v1/chat/conversations/" + conversation + "/messages";
}

class ChatTest : public PageTest {
 protected:
  using ChatDashboard = views::chat::ChatDashboard;

  // The members, the chats (by default both) and one message in each.
  void script_board(const kit::Json& conversations = kit::Json::array({direct_chat(),
                                                                       group_chat()})) {
    server_.on("GET", "/v1/chat/members", FakeResponse::json(200, chat_members()));
    server_.on("GET", "/v1/chat/conversations",
               FakeResponse::json(200, {{"conversations", conversations}}));
    for (const kit::Json& conversation : conversations) {
      // The id of the default message comes from the chat: "c-anna" gets "m-c-anna", which tests
      // use to answer, pin or react.
      const std::string id = conversation["id"].get<std::string>();
      script_messages(conversation,
                      kit::Json::array({message("m-" + id, id, 11, "Anna Berger", "Hallo!")}));
    }
  }

  // The messages answer of a chat: its record and its messages.
  void script_messages(const kit::Json& conversation, const kit::Json& messages,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    FakeResponse response =
        FakeResponse::json(200, {{"conversation", conversation}, {"messages", messages}});
    // A delay keeps the request in flight, so a test can act before the answer arrives.
    response.delay = delay;
    server_.on("GET", messages_path(conversation["id"].get<std::string>()), response);
  }

  // A page of a server session after one poll.
  std::unique_ptr<ChatDashboard> polled_page() {
    sign_in_server({"chat.read"});
    auto page = std::make_unique<ChatDashboard>();
    page->refresh();
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
    // has to return the page.
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }

  // Makes the list entry of the conversation current, as a click does.
  static void pick(ChatDashboard& page, const std::string& id) {
    QListWidget* list = page.conversation_list();
    for (int row = 0; row < list->count(); ++row) {
      // The entry stores its index into conversations(). The row cannot serve as that index,
      // because the search field filters the list: row 0 may then stand for conversation 1.
      const int index = list->item(row)->data(Qt::UserRole).toInt();
      if (page.conversations().at(static_cast<std::size_t>(index))["id"] == id) {
        list->setCurrentRow(row);
        return;
      }
    }
    // Reached when no entry matches, also when the filter hides the chat. The failure is not
    // fatal, so the caller runs on with its earlier selection.
    ADD_FAILURE() << "no entry for " << id;
  }
};

}  // namespace kd::studio::test
