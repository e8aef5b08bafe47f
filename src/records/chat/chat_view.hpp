#pragma once

// What the chat store reads out of its document for one acting user. Each routine walks the
// document's maps once; nothing looks records up one by one in them, so a call stays linear in
// the document's size.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/json.hpp"

namespace kd::records::chat {

// The caller's users directory (user id -> public record). Keeps a reference to `users`, which
// must outlive it.
class UserDirectory final {
 public:
  explicit UserDirectory(const kit::Json& users) : users_(users) {}

  bool contains(std::string_view user_id) const { return users_.contains(user_id); }

  // A copy of the caller's record, or the stand-in of a member the directory lacks.
  kit::Json member_record(std::string_view user_id) const;

 private:
  const kit::Json& users_;
};

// Messages in document order; pointers into the loaded document.
using MessageList = std::vector<const kit::Json*>;

// Every conversation's messages, gathered in one pass over the document's messages.
std::unordered_map<std::string_view, MessageList> messages_by_conversation(
    const kit::Json& messages);

// One conversation's messages, gathered in one pass.
MessageList messages_of(const kit::Json& messages, std::string_view conversation_id);

bool is_deleted(const kit::Json& message);
bool is_member(const kit::Json& conversation, std::string_view user_id);

// The key of a user's read marker in `read_markers`.
std::string read_marker_key(std::string_view user_id, std::string_view conversation_id);

// The public view of a conversation for `user_id`: a copy of the record with `unread`,
// `last_message` and `members`. `read_marker` is null when the user has none for it.
kit::Json conversation_view(const kit::Json& conversation, const MessageList& messages,
                            std::string_view user_id, const std::string* read_marker,
                            const UserDirectory& users);

}  // namespace kd::records::chat
