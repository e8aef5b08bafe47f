/*
 * Derives one user's view of the chat from the loaded document without changing it. Messages are
 * first gathered as pointers, for one conversation or grouped for all of them, and
 * conversation_view then folds such a list into an unread count and a last message and adds member
 * records from the directory. The pointers stay usable only while the document lives and its
 * messages are not moved.
 */
#include "records/chat/chat_view.hpp"

#include <cstdint>

#include "records/chat/chat_values.hpp"
#include "records/common/values.hpp"

namespace kd::records::chat {

kit::Json UserDirectory::member_record(std::string_view user_id) const {
  const auto it = users_.find(user_id);
  if (it != users_.end()) return *it;
  return {{"id", user_id},
          {"display_name", "Unbekanntes Mitglied"},
          {"username", ""},
          {"avatar_reference", nullptr}};
}

std::unordered_map<std::string_view, MessageList> messages_by_conversation(
    const kit::Json& messages) {
  std::unordered_map<std::string_view, MessageList> index;
  for (const kit::Json& message : messages) {
    // The keys view strings inside the document, or the shared empty string when the field is
    // missing, so the index must not outlive the document.
    if (message.is_object()) index[stored_text(message, "conversation_id")].push_back(&message);
  }
  return index;
}

MessageList messages_of(const kit::Json& messages, std::string_view conversation_id) {
  MessageList list;
  for (const kit::Json& message : messages) {
    if (message.is_object() && stored_text(message, "conversation_id") == conversation_id) {
      list.push_back(&message);
    }
  }
  return list;
}

bool is_deleted(const kit::Json& message) { return !stored_text(message, "deleted_at").empty(); }

bool is_member(const kit::Json& conversation, std::string_view user_id) {
  const kit::Json& members = common::member(conversation, "member_ids");
  if (!members.is_array()) return false;
  for (const kit::Json& member : members) {
    // Ids of another type are skipped rather than converted, so a stored number 7 does not match
    // the user "7".
    if (member.is_string() && member.get_ref<const std::string&>() == user_id) return true;
  }
  return false;
}

std::string read_marker_key(std::string_view user_id, std::string_view conversation_id) {
  std::string key;
  key.reserve(user_id.size() + 1 + conversation_id.size());
  key.append(user_id).append(":").append(conversation_id);
  return key;
}

kit::Json conversation_view(const kit::Json& conversation, const MessageList& messages,
                            std::string_view user_id, const std::string* read_marker,
                            const UserDirectory& users) {
  std::int64_t unread = 0;
  const kit::Json* last = nullptr;
  // One pass finds both results: the user's own messages can become the last one but do not count
  // as unread, and deleted ones do neither.
  for (const kit::Json* message : messages) {
    if (is_deleted(*message)) continue;
    const std::string& created_at = stored_text(*message, "created_at");
    // Times compare as text, and the marker's own time counts as read: with marker "10", others'
    // messages at "09", "10" and "11" give one unread. Without a marker all of theirs count.
    if (stored_text(*message, "sender_id") != user_id &&
        (read_marker == nullptr || created_at > *read_marker)) {
      ++unread;
    }
    // Of equal times the later one in the document wins.
    if (last == nullptr || created_at >= stored_text(*last, "created_at")) last = message;
  }

  // The view keys are set on a copy, so they do not get into the stored record.
  kit::Json view = conversation;
  view["unread"] = unread;
  if (last == nullptr) {
    view["last_message"] = nullptr;
  } else {
    view["last_message"] = {{"text", common::cut(stored_text(*last, "text"), 160)},
                            {"sender_id", stored_text(*last, "sender_id")},
                            {"sender_name", stored_text(*last, "sender_name")},
                            {"created_at", stored_text(*last, "created_at")}};
  }
  kit::Json members = kit::Json::array();
  const kit::Json& member_ids = common::member(conversation, "member_ids");
  if (member_ids.is_array()) {
    for (const kit::Json& id : member_ids) {
      members.push_back(users.member_record(id.is_string() ? id.get_ref<const std::string&>()
                                                           : common::text_of(id)));
    }
  }
  view["members"] = std::move(members);
  return view;
}

}  // namespace kd::records::chat
