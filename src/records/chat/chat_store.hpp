#pragma once

// The association's internal chat in one JSON document: direct conversations of two users, group
// conversations of up to 100 members, their messages with replies, mentions, attachment summaries,
// reactions, pins, edits and soft deletion, a read marker per user and conversation, and archiving
// per user.
//
// The remote control server calls it with the signed-in user's id, its users directory (user id
// -> public record) where an answer shows members or a call checks them, and its own decision on
// managing and moderating. Every public call takes the instance lock, re-reads the document,
// saves it atomically when it changes something and returns copies. Refusals are kit::ValueError,
// and kit::PermissionError for a user who is not a member of the conversation concerned or who may
// not do what was asked; a refused call writes nothing.
//
// Files: the document, and during a save its temporary sibling with the extension replaced by a
// random part and ".tmp" (for chat.json, chat.<random>.tmp).

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::chat {

// The sender's display data as the caller keeps it.
struct ChatSender {
  std::string name;
  std::string username;
  std::string avatar;
};

class ChatStore final {
 public:
  static constexpr std::size_t MAX_MESSAGE_LENGTH = 4000;
  static constexpr std::size_t MAX_GROUP_MEMBERS = 100;

  // Touches no file: a missing document is the empty one until the first change writes it.
  explicit ChatStore(std::filesystem::path path, const kit::Clock& clock = kit::system_clock(),
                     kit::FileSystem& file_system = kit::real_file_system());

  ChatStore(const ChatStore&) = delete;
  ChatStore& operator=(const ChatStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // The user's conversations that the user has not archived, as public views, latest activity
  // first. A public view is the conversation record with `unread`, `last_message` and `members`.
  kit::Json list_conversations(std::string_view user_id, const kit::Json& users);

  // The direct conversation of the user and `target_id` (either may have started it), created
  // when there is none yet.
  kit::Json create_direct(std::string_view user_id, const kit::Json& target_id,
                          std::string_view actor_name, const kit::Json& users);

  // A group of the creator (first) and `member_ids`, 2 to MAX_GROUP_MEMBERS in all.
  kit::Json create_group(std::string_view user_id, const kit::Json& name,
                         const kit::Json& member_ids, std::string_view actor_name,
                         const kit::Json& users);

  // Renames a group and/or replaces its members (the acting user first), as far as `values` has
  // `name` and `member_ids`. Only its owner or a manager may.
  kit::Json update_group(std::string_view user_id, std::string_view conversation_id,
                         const kit::Json& values, const kit::Json& users, bool can_manage = false);

  // {conversation: the view, messages: the newest `limit` (1..500) of those after `after`, deleted
  // ones included, oldest first}. Moves no read marker.
  kit::Json messages(std::string_view user_id, std::string_view conversation_id,
                     const kit::Json& users, std::string_view after = {},
                     const kit::Json& limit = 200);

  // A new message; `attachments` are summaries as ChatAttachmentStore::save returned them.
  // Brings the conversation back for everyone who archived it and moves the sender's marker.
  kit::Json send(std::string_view user_id, std::string_view conversation_id, const kit::Json& text,
                 const ChatSender& sender, const kit::Json& reply_to_id = "",
                 const kit::Json& mentions = nullptr, const kit::Json& attachments = nullptr);

  // A copy of the conversation's member ids.
  kit::Json conversation_members(std::string_view user_id, std::string_view conversation_id);

  // The conversation record of a message (deleted ones too), without view keys: what a caller
  // tests a reader against before handing out a linked attachment.
  kit::Json message_conversation(std::string_view user_id, std::string_view message_id);

  // {messages: the newest `limit` (1..250) undeleted messages whose text contains `query` under
  // full case folding}, over the user's conversations (archived ones too) or only
  // `conversation_id`.
  kit::Json search(std::string_view user_id, const kit::Json& query,
                   std::string_view conversation_id = {}, const kit::Json& limit = 100);

  // Adds the user to the emoji's reactions, or takes the user out again.
  kit::Json toggle_reaction(std::string_view user_id, std::string_view message_id,
                            const kit::Json& emoji);
  // Pins or unpins; the conversation's owner, the sender or a manager may.
  kit::Json toggle_pin(std::string_view user_id, std::string_view message_id,
                       bool can_manage = false);
  // Replaces the text of one of the user's own messages.
  kit::Json edit_message(std::string_view user_id, std::string_view message_id,
                         const kit::Json& text);
  // Empties the text and marks the message deleted; the sender or a moderator may.
  kit::Json delete_message(std::string_view user_id, std::string_view message_id,
                           bool can_moderate = false);

  // {conversation_id, read_at}.
  kit::Json mark_read(std::string_view user_id, std::string_view conversation_id);
  // Hides the conversation from the user's list until its next message.
  void archive(std::string_view user_id, std::string_view conversation_id);

  // {unread: the sum over the user's list, conversations: its first `limit` (1..10)}.
  kit::Json preview(std::string_view user_id, const kit::Json& users, const kit::Json& limit = 3);

 private:
  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;
  std::string now() const;

  kit::Json list_conversations_locked(const kit::Json& document, std::string_view user_id,
                                      const kit::Json& users) const;
  // The message's record for a change: missing and deleted ones are refused, and so is a user
  // who is not a member of its conversation.
  kit::Json& live_message_locked(kit::Json& document, std::string_view user_id,
                                 std::string_view message_id) const;
  kit::Json create_conversation_locked(kit::Json& document, kit::Json conversation,
                                       std::string_view user_id, const kit::Json& users) const;

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  std::mutex mutex_;
};

}  // namespace kd::records::chat
