// The internal chat and the notification centre.

#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

// Each constant describes one request, and the method of the matching name below hands it to
// endpoint::json with a braced list of values. The values carry no names of their own: they stand
// in the order of the path placeholders, then the query names, then the body fields. Reordering
// names here therefore means reordering the list in the method too.
const Endpoint kChatMembers = get("/v1/chat/members");
const Endpoint kChatConversations = get("/v1/chat/conversations");
const Endpoint kChatSearch = get("/v1/chat/search").query({"q", "conversation_id"});
const Endpoint kCreateDirectChat = post("/v1/chat/conversations/direct").object({"target_id"});
const Endpoint kCreateGroupChat =
    post("/v1/chat/conversations/group").object({"name", "member_ids"});
// record() takes the body as one Json value from the caller, where object() builds it from the
// named fields. The fields of a group update are thus chosen by the caller and not checked against
// a list here.
const Endpoint kUpdateGroupChat = patch("/v1/chat/conversations/{conversation_id}").record();
// Archiving is a DELETE on the conversation itself.
const Endpoint kArchiveChat = del("/v1/chat/conversations/{conversation_id}");
const Endpoint kChatMessages =
    get("/v1/chat/conversations/{conversation_id}/messages").query({"after", "limit"});
// The attachments travel inside this JSON body, so the request can be far larger than its text;
// the read wait gets a lower bound of 60.0 here.
const Endpoint kSendChatMessage = post("/v1/chat/conversations/{conversation_id}/messages")
                                      .object({"text", "reply_to_id", "attachments"})
                                      .read_at_least(60.0);
// Edit, delete, reaction and pin address a message by message_id alone. The conversation is not
// part of these paths, so the id has to identify the message without it.
const Endpoint kEditChatMessage = patch("/v1/chat/messages/{message_id}").object({"text"});
const Endpoint kDeleteChatMessage = del("/v1/chat/messages/{message_id}");
// No message id is sent along, so a caller cannot choose up to which message the conversation
// counts as read.
const Endpoint kMarkChatRead = post("/v1/chat/conversations/{conversation_id}/read");
const Endpoint kReactChatMessage =
    post("/v1/chat/messages/{message_id}/reaction").object({"emoji"});
// The request carries only the id and no flag, so it cannot express whether the message should end
// up pinned or unpinned.
const Endpoint kPinChatMessage = post("/v1/chat/messages/{message_id}/pin");
// The answer carries the file in Base64: as large as the largest file a message may carry.
const Endpoint kDownloadChatAttachment =
    get("/v1/chat/attachments/{attachment_id}")
        .answer_at_most(RemoteControlClient::MAX_CHAT_ATTACHMENT_ANSWER_BYTES);

const Endpoint kNotifications = get("/v1/notifications").query({"category", "include_read"});
const Endpoint kMarkNotificationsRead = post("/v1/notifications/read").object({"ids", "all"});
const Endpoint kDismissNotification = del("/v1/notifications/{notification_id}");

}  // namespace

Json RemoteControlClient::chat_members() { return endpoint::json(*this, kChatMembers); }

Json RemoteControlClient::chat_conversations() { return endpoint::json(*this, kChatConversations); }

// The first value goes out under the query name q, not query: chat_search("rent", "c1") pairs
// "rent" with q and "c1" with conversation_id.
Json RemoteControlClient::chat_search(std::string_view query, std::string_view conversation_id) {
  return endpoint::json(*this, kChatSearch, {query, conversation_id});
}

Json RemoteControlClient::create_direct_chat(std::string_view target_id) {
  return endpoint::json(*this, kCreateDirectChat, {target_id});
}

Json RemoteControlClient::create_group_chat(std::string_view name,
                                            const std::vector<std::string>& member_ids) {
  return endpoint::json(*this, kCreateGroupChat, {name, member_ids});
}

Json RemoteControlClient::update_group_chat(std::string_view conversation_id, const Json& payload) {
  return endpoint::json(*this, kUpdateGroupChat, {conversation_id, payload});
}

Json RemoteControlClient::archive_chat(std::string_view conversation_id) {
  return endpoint::json(*this, kArchiveChat, {conversation_id});
}

// The position in after is a text here, unlike the integer of the same name in logs().
Json RemoteControlClient::chat_messages(std::string_view conversation_id, std::string_view after,
                                        std::int64_t limit) {
  return endpoint::json(*this, kChatMessages, {conversation_id, after, limit});
}

// A missing attachment list is replaced by an empty one, so nullopt and an empty vector lead to
// the same request. The temporary vector lives until the call has returned.
Json RemoteControlClient::send_chat_message(std::string_view conversation_id, std::string_view text,
                                            std::string_view reply_to_id,
                                            const std::optional<std::vector<Json>>& attachments) {
  return endpoint::json(
      *this, kSendChatMessage,
      {conversation_id, text, reply_to_id, attachments.value_or(std::vector<Json>{})});
}

Json RemoteControlClient::edit_chat_message(std::string_view message_id, std::string_view text) {
  return endpoint::json(*this, kEditChatMessage, {message_id, text});
}

Json RemoteControlClient::delete_chat_message(std::string_view message_id) {
  return endpoint::json(*this, kDeleteChatMessage, {message_id});
}

Json RemoteControlClient::mark_chat_read(std::string_view conversation_id) {
  return endpoint::json(*this, kMarkChatRead, {conversation_id});
}

Json RemoteControlClient::react_chat_message(std::string_view message_id, std::string_view emoji) {
  return endpoint::json(*this, kReactChatMessage, {message_id, emoji});
}

Json RemoteControlClient::pin_chat_message(std::string_view message_id) {
  return endpoint::json(*this, kPinChatMessage, {message_id});
}

// The result is the JSON answer with the file still in Base64, so the caller has to decode it.
// Base64 turns 3 bytes into 4 characters: a file of 3 MB needs about 4 MB of answer, which is why
// the answer limit must lie above the file limit.
Json RemoteControlClient::download_chat_attachment(std::string_view attachment_id) {
  return endpoint::json(*this, kDownloadChatAttachment, {attachment_id});
}

Json RemoteControlClient::notifications(std::string_view category, bool include_read) {
  return endpoint::json(*this, kNotifications, {category, include_read});
}

// Both body fields get a value on every call: without ids the list is empty, and all_items alone
// then tells "everything" from "nothing named".
Json RemoteControlClient::mark_notifications_read(
    const std::optional<std::vector<std::string>>& notification_ids, bool all_items) {
  return endpoint::json(*this, kMarkNotificationsRead,
                        {notification_ids.value_or(std::vector<std::string>{}), all_items});
}

Json RemoteControlClient::dismiss_notification(std::string_view notification_id) {
  return endpoint::json(*this, kDismissNotification, {notification_id});
}

}  // namespace kd::link
