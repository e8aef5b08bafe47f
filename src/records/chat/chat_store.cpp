/*
 * Keeps conversations, messages and read markers in one JSON document and works on it by load,
 * check, change and save, all under one mutex. Nothing is cached between calls, so a refusal or
 * exception before save_locked leaves the stored document as it was. Cleaning of input mostly
 * comes before the lock; checks that need stored data follow the load, first that the record
 * exists, then that the user is a member. Conversations are mostly answered as views made for the
 * asking user, messages as copies of the stored objects.
 */
#include "records/chat/chat_store.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/chat/chat_attachment_summary.hpp"
#include "records/chat/chat_values.hpp"
#include "records/chat/chat_view.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::records::chat {

namespace {

using kit::Json;

constexpr std::string_view kDamaged = "Der Chat-Datenbestand ist beschädigt.";
constexpr std::string_view kNotMember = "Du bist nicht Mitglied dieses Chats.";
constexpr std::string_view kChatNotFound = "Der Chat wurde nicht gefunden.";
constexpr std::string_view kGroupNotFound = "Der Gruppenchat wurde nicht gefunden.";
constexpr std::string_view kMessageNotFound = "Die Nachricht wurde nicht gefunden.";
constexpr std::string_view kOtherMember = "Bitte ein anderes Mitglied auswählen.";
constexpr std::string_view kTargetUnknown = "Das ausgewählte Mitglied wurde nicht gefunden.";
constexpr std::string_view kGroupName = "Der Gruppenchat benötigt einen Namen.";
constexpr std::string_view kTooFewMembers = "Ein Gruppenchat benötigt mindestens zwei Mitglieder.";
constexpr std::string_view kTooManyMembers = "Der Gruppenchat enthält zu viele Mitglieder.";
constexpr std::string_view kMemberUnknown = "Mindestens ein ausgewähltes Mitglied existiert nicht.";
constexpr std::string_view kDirectFixed = "Direktchats können nicht bearbeitet werden.";
constexpr std::string_view kManageDenied =
    "Nur der Ersteller oder die Administration darf diesen Gruppenchat verwalten.";
constexpr std::string_view kMemberCount = "Ein Gruppenchat benötigt 2 bis 100 Mitglieder.";
constexpr std::string_view kUpdatedMemberUnknown = "Mindestens ein Mitglied wurde nicht gefunden.";
constexpr std::string_view kNoContent = "Die Nachricht oder ein Anhang fehlt.";
constexpr std::string_view kReplyNotFound = "Die beantwortete Nachricht wurde nicht gefunden.";
constexpr std::string_view kShortQuery = "Die Suche benötigt mindestens zwei Zeichen.";
constexpr std::string_view kNoEmoji = "Bitte eine Reaktion auswählen.";
constexpr std::string_view kPinDenied =
    "Nur Ersteller, Absender oder Chat-Moderation dürfen anheften.";
constexpr std::string_view kEmptyEdit = "Die Nachricht darf nicht leer sein.";
constexpr std::string_view kEditDenied = "Du darfst nur eigene Nachrichten bearbeiten.";
constexpr std::string_view kDeleteDenied = "Du darfst nur eigene Nachrichten entfernen.";

// The top-level keys that load_locked requires to be objects. empty_document must supply each of
// them, since it also serves as the default for a document that lacks one.
constexpr const char* kCollections[] = {"conversations", "messages", "read_markers"};

// refuse is for bad input, absent records and a damaged document; deny is for a user who lacks the
// right. Callers can tell the two apart by the exception type.
[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }
[[noreturn]] void deny(std::string_view message) {
  throw kit::PermissionError(std::string(message));
}

Json empty_document() {
  return {{"version", 2},
          {"conversations", Json::object()},
          {"messages", Json::object()},
          {"read_markers", Json::object()}};
}

// Keys that messages of older files may lack, with the values they stand for.
void fill_message(Json& message) {
  // An entry that is no object is left alone here and passed over later by find_record and search.
  if (!message.is_object()) return;
  for (const char* key : {"reply_to_id", "pinned_at", "pinned_by"}) {
    // Empty text means "no reply" and "not pinned"; toggle_pin reads its state from pinned_at in
    // this way. Keys that are present keep their value.
    if (!message.contains(key)) message[key] = "";
  }
  for (const char* key : {"mentions", "attachments"}) {
    if (!message.contains(key)) message[key] = Json::array();
  }
  if (!message.contains("reactions")) message["reactions"] = Json::object();
}

// Null for an id that names no conversation (or something that is none).
Json* find_record(Json& collection, std::string_view id) {
  // The pointer leads into the document that was passed in, so a change through it is what
  // save_locked later writes. It must not outlive that document.
  const auto it = collection.find(id);
  return it == collection.end() || !it->is_object() ? nullptr : &*it;
}

const Json* find_record(const Json& collection, std::string_view id) {
  const auto it = collection.find(id);
  return it == collection.end() || !it->is_object() ? nullptr : &*it;
}

void require_member(const Json& conversation, std::string_view user_id) {
  // Called after the check for existence, so an unknown conversation and one the user does not
  // belong to give different errors.
  if (!is_member(conversation, user_id)) deny(kNotMember);
}

// A member list as groups keep it: the acting user first, then the given ids, each cleaned,
// without empty ones and repeats.
std::vector<std::string> group_members(std::string_view user_id, const Json& member_ids) {
  // For user "u1" and the ids "u2", "", "u1", "u2" the result is "u1", "u2". A value that is no
  // list leaves just the acting user, which the callers then refuse as too few.
  std::vector<std::string> members;
  std::unordered_set<std::string> seen;
  const auto add = [&](std::string id) {
    // The set receives a copy of the id, so moving it into the list afterwards is sound.
    if (!id.empty() && seen.insert(id).second) members.push_back(std::move(id));
  };
  add(clean_text(user_id, kIdLimit));
  if (member_ids.is_array()) {
    for (const Json& id : member_ids) add(clean_text(id, kIdLimit));
  }
  return members;
}

bool all_known(const std::vector<std::string>& ids, const UserDirectory& users) {
  // True for an empty list too; the callers have tested the size before.
  return std::all_of(ids.begin(), ids.end(),
                     [&](const std::string& id) { return users.contains(id); });
}

// The view of one conversation, its messages gathered in one pass.
Json single_view(const Json& document, const Json& conversation, std::string_view conversation_id,
                 std::string_view user_id, const UserDirectory& users) {
  // `read_at` points into the document and is null when the user has no marker for this
  // conversation. Collecting the messages scans all of them, which suits one conversation;
  // list_conversations_locked groups them once instead.
  const Json& markers = document.at("read_markers");
  const auto marker = markers.find(read_marker_key(user_id, conversation_id));
  const std::string* read_at = marker != markers.end() && marker->is_string()
                                   ? &marker->get_ref<const std::string&>()
                                   : nullptr;
  return conversation_view(conversation, messages_of(document.at("messages"), conversation_id),
                           user_id, read_at, users);
}

const std::string& conversation_id_of(const Json& message) {
  return stored_text(message, "conversation_id");
}

bool by_time(const Json* a, const Json* b) {
  // The time stamps are compared as text. Messages with equal stamps count as equal, and the
  // stable sorts then keep their order in the document.
  return stored_text(*a, "created_at") < stored_text(*b, "created_at");
}

Json copies(std::vector<const Json*>::const_iterator begin,
            std::vector<const Json*>::const_iterator end) {
  // The pointers lead into a document that ends with the calling method, so the answer needs
  // copies. Starting from an array makes an empty range an empty list rather than null.
  Json list = Json::array();
  for (auto it = begin; it != end; ++it) list.push_back(**it);
  return list;
}

}  // namespace

ChatStore::ChatStore(std::filesystem::path path, const kit::Clock& clock,
                     kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system) {}

Json ChatStore::load_locked() const {
  // The empty document fills in collections that the file lacks. Setting the version afterwards
  // means that an older document is stored as version 2 at its next save; loading alone writes
  // nothing.
  Json document = common::load_document(file_system_, path_, empty_document(), kDamaged);
  document["version"] = 2;
  for (const char* key : kCollections) {
    // Must come before the loop over the messages and before any lookup by key, both of which rely
    // on objects.
    if (!document.at(key).is_object()) refuse(kDamaged);
  }
  for (Json& message : document["messages"]) fill_message(message);
  return document;
}

void ChatStore::save_locked(const Json& document) const {
  // Writes the whole document, so the caller must hold mutex_ from its load to this save;
  // otherwise a change made in between would be lost.
  common::save_document(file_system_, path_, document, kit::TempName::ReplaceExtension);
}

std::string ChatStore::now() const { return kit::now_iso_trimmed(clock_); }

Json ChatStore::list_conversations_locked(const Json& document, std::string_view user_id,
                                          const Json& users) const {
  const UserDirectory directory(users);
  // Messages are grouped in one pass before the loop. With 50 conversations and 10,000 messages
  // this visits each message once, not 50 times.
  const auto messages = messages_by_conversation(document.at("messages"));
  // Keys and values both point into `document`, which stays unchanged while the map is used.
  std::unordered_map<std::string_view, const std::string*> markers;
  const Json& read_markers = document.at("read_markers");
  markers.reserve(read_markers.size());
  for (auto it = read_markers.begin(); it != read_markers.end(); ++it) {
    if (it->is_string()) markers.emplace(it.key(), &it->get_ref<const std::string&>());
  }

  // A shared empty list lets the call below take a reference in both cases without copying a
  // message list.
  static const MessageList kNoMessages;
  std::vector<std::pair<std::string, Json>> views;
  const Json& conversations = document.at("conversations");
  for (auto it = conversations.begin(); it != conversations.end(); ++it) {
    const Json& conversation = *it;
    if (!conversation.is_object() || !is_member(conversation, user_id)) continue;
    // The presence of the user's key is what hides the chat; the time stored under it is not read.
    // Other members still see the conversation.
    if (common::member(conversation, "archived_for").contains(user_id)) continue;
    const std::string& id = it.key();
    const auto found = messages.find(id);
    const auto marker = markers.find(read_marker_key(user_id, id));
    Json view =
        conversation_view(conversation, found == messages.end() ? kNoMessages : found->second,
                          user_id, marker == markers.end() ? nullptr : marker->second, directory);
    // A chat is ranked by its last message, and by updated_at when it has none. Renaming a group
    // that has messages therefore does not move it up.
    const Json& last = view["last_message"];
    std::string key = last.is_object() ? stored_text(last, "created_at")
                                       : stored_text(conversation, "updated_at");
    // The key is its own string by now. That matters because `last` refers into the view, which is
    // moved away here.
    views.emplace_back(std::move(key), std::move(view));
  }
  // Newest first; chats with the same time keep their order in the document.
  std::stable_sort(views.begin(), views.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  Json list = Json::array();
  for (auto& [key, view] : views) list.push_back(std::move(view));
  return list;
}

Json ChatStore::list_conversations(std::string_view user_id, const Json& users) {
  std::lock_guard lock(mutex_);
  // The loaded document is a temporary that lives until this statement ends, long enough for the
  // pointers used inside.
  return list_conversations_locked(load_locked(), user_id, users);
}

Json ChatStore::create_conversation_locked(Json& document, Json conversation,
                                           std::string_view user_id, const Json& users) const {
  // Copied out before the conversation is moved into the document.
  const std::string id = conversation["id"].get<std::string>();
  Json& stored = document["conversations"][id];
  stored = std::move(conversation);
  // The view is built from the changed document but before the save, so a failure while building
  // it leaves nothing stored.
  const Json view = single_view(document, stored, id, user_id, UserDirectory(users));
  save_locked(document);
  return view;
}

Json ChatStore::create_direct(std::string_view user_id, const Json& target_id,
                              std::string_view actor_name, const Json& users) {
  const std::string target = clean_text(target_id, kIdLimit);
  // A user cannot open a direct chat with themselves; this also ensures that the pair below holds
  // two different ids.
  if (target.empty() || target == user_id) refuse(kOtherMember);
  const UserDirectory directory(users);
  if (!directory.contains(target)) refuse(kTargetUnknown);
  std::string first(user_id);
  std::string second = target;
  // The pair is put in order so that it does not matter who opens the chat: "b" writing to "a" and
  // "a" writing to "b" both look for "a", "b".
  if (second < first) std::swap(first, second);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const Json& conversations = document.at("conversations");
  // At most one new chat per pair is wanted, so an existing one is searched for under the same
  // lock that covers the creation. Two simultaneous calls on this store thus cannot both create
  // it.
  for (auto it = conversations.begin(); it != conversations.end(); ++it) {
    const Json& conversation = *it;
    if (stored_text(conversation, "type") != "direct") continue;
    const Json& members = common::member(conversation, "member_ids");
    // A direct entry without exactly two text ids cannot match the pair and is passed over.
    if (!members.is_array() || members.size() != 2 || !members[0].is_string() ||
        !members[1].is_string()) {
      continue;
    }
    std::string a = members[0].get<std::string>();
    std::string b = members[1].get<std::string>();
    // Stored members are ordered again before comparing, so the search does not depend on the
    // order in which they were saved.
    if (b < a) std::swap(a, b);
    if (a == first && b == second) {
      // An existing chat is returned as it is, without a save.
      return single_view(document, conversation, it.key(), user_id, directory);
    }
  }
  const std::string now = this->now();
  Json conversation = {{"id", kit::uuid4_hex()},
                       {"type", "direct"},
                       {"name", ""},
                       {"member_ids", Json::array({first, second})},
                       {"owner_id", user_id},
                       {"created_by", actor_name},
                       {"created_at", now},
                       {"updated_at", now},
                       {"archived_for", Json::object()}};
  return create_conversation_locked(document, std::move(conversation), user_id, users);
}

Json ChatStore::create_group(std::string_view user_id, const Json& name, const Json& member_ids,
                             std::string_view actor_name, const Json& users) {
  const std::string group_name = clean_text(name, 120);
  if (group_name.empty()) refuse(kGroupName);
  const std::vector<std::string> members = group_members(user_id, member_ids);
  // The acting user is already in the list, so one other valid id is enough. Because repeats are
  // gone, the limits count different people.
  if (members.size() < 2) refuse(kTooFewMembers);
  if (members.size() > MAX_GROUP_MEMBERS) refuse(kTooManyMembers);
  // This includes the acting user, who must be in the directory as well.
  if (!all_known(members, UserDirectory(users))) refuse(kMemberUnknown);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const std::string now = this->now();
  Json conversation = {
      {"id", kit::uuid4_hex()}, {"type", "group"},     {"name", group_name},
      {"member_ids", members},  {"owner_id", user_id}, {"created_by", actor_name},
      {"created_at", now},      {"updated_at", now},   {"archived_for", Json::object()}};
  return create_conversation_locked(document, std::move(conversation), user_id, users);
}

Json ChatStore::update_group(std::string_view user_id, std::string_view conversation_id,
                             const Json& values, const Json& users, bool can_manage) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json* conversation = find_record(document["conversations"], conversation_id);
  if (conversation == nullptr) refuse(kGroupNotFound);
  // Membership comes before the right to manage: can_manage replaces ownership below, but does not
  // open a group to someone outside it.
  require_member(*conversation, user_id);
  if (stored_text(*conversation, "type") != "group") refuse(kDirectFixed);
  if (stored_text(*conversation, "owner_id") != user_id && !can_manage) deny(kManageDenied);

  const UserDirectory directory(users);
  const bool has_values = values.is_object();
  // An unset optional means that the caller did not mention the key, and the stored value stays. A
  // name that is given but empty after cleaning is refused instead.
  std::optional<std::string> name;
  if (has_values && values.contains("name")) {
    name = clean_text(values.at("name"), 120);
    if (name->empty()) refuse(kGroupName);
  }
  std::optional<std::vector<std::string>> members;
  if (has_values && values.contains("member_ids")) {
    // The given list replaces the old one, so members left out of it lose access. The acting user
    // is added again by group_members and cannot drop out this way.
    members = group_members(user_id, values.at("member_ids"));
    if (members->size() < 2 || members->size() > MAX_GROUP_MEMBERS) refuse(kMemberCount);
    if (!all_known(*members, directory)) refuse(kUpdatedMemberUnknown);
  }
  // Both values have been checked by now, so a bad member list never comes with a half-applied
  // name. updated_at moves even when neither key was given.
  if (name) (*conversation)["name"] = *name;
  if (members) (*conversation)["member_ids"] = *members;
  (*conversation)["updated_at"] = now();
  const Json view = single_view(document, *conversation, conversation_id, user_id, directory);
  save_locked(document);
  return view;
}

Json ChatStore::messages(std::string_view user_id, std::string_view conversation_id,
                         const Json& users, std::string_view after, const Json& limit) {
  // The lower bound of 1 keeps the later conversion to an unsigned size valid.
  const std::int64_t count = limit_between(limit, 1, 500);
  std::lock_guard lock(mutex_);
  const Json document = load_locked();
  const Json* conversation = find_record(document.at("conversations"), conversation_id);
  if (conversation == nullptr) refuse(kChatNotFound);
  require_member(*conversation, user_id);

  MessageList list = messages_of(document.at("messages"), conversation_id);
  // The view needs the full list, while `after` and the limit narrow just the returned messages.
  // The copy holds pointers, not message contents.
  const MessageList all = list;
  // The comparison is strict: a client that passes the created_at of its last message does not
  // receive that message again. An empty `after` keeps everything.
  std::erase_if(list, [&](const Json* message) {
    return !after.empty() && !(stored_text(*message, "created_at") > after);
  });
  std::stable_sort(list.begin(), list.end(), by_time);
  // Takes the end of the ascending list, so the newest messages survive the limit. Of 700 messages
  // with a limit of 500, the first 200 are dropped and the rest stay oldest first.
  const auto first = list.size() > static_cast<std::size_t>(count)
                         ? list.end() - static_cast<std::ptrdiff_t>(count)
                         : list.begin();
  const Json* marker = nullptr;
  const Json& markers = document.at("read_markers");
  if (const auto it = markers.find(read_marker_key(user_id, conversation_id));
      it != markers.end() && it->is_string()) {
    marker = &*it;
  }
  return {
      {"conversation", conversation_view(*conversation, all, user_id,
                                         marker ? &marker->get_ref<const std::string&>() : nullptr,
                                         UserDirectory(users))},
      {"messages", copies(first, list.cend())}};
}

Json ChatStore::send(std::string_view user_id, std::string_view conversation_id, const Json& text,
                     const ChatSender& sender, const Json& reply_to_id, const Json& mentions,
                     const Json& attachments) {
  const std::string body = clean_text(text, MAX_MESSAGE_LENGTH);
  Json summaries = Json::array();
  if (attachments.is_array()) {
    for (const Json& entry : attachments) {
      // The round trip through the summary bounds the values and drops unknown keys. Entries that
      // are no objects are skipped, but a size that is no whole number refuses the whole message.
      if (entry.is_object()) summaries.push_back(ChatAttachmentSummary::from_json(entry).to_json());
    }
  }
  // Either part is enough: attachments may go without text.
  if (body.empty() && summaries.empty()) refuse(kNoContent);
  const std::string reply = clean_text(reply_to_id, kIdLimit);
  std::vector<std::string> mentioned;
  if (mentions.is_array()) {
    std::unordered_set<std::string> seen;
    for (const Json& id : mentions) {
      std::string clean = clean_text(id, kIdLimit);
      // Repeats are judged after cleaning. Whether an id belongs to the chat can be tested only
      // once the document is loaded.
      if (seen.insert(clean).second) mentioned.push_back(std::move(clean));
    }
  }

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json* conversation = find_record(document["conversations"], conversation_id);
  if (conversation == nullptr) refuse(kChatNotFound);
  require_member(*conversation, user_id);
  Json& messages = document["messages"];
  if (!reply.empty()) {
    const Json* replied = find_record(std::as_const(messages), reply);
    // A reply must point to a message of the same conversation that is not deleted. Without the
    // conversation test, it could refer to a chat the reader does not belong to.
    if (replied == nullptr || conversation_id_of(*replied) != conversation_id ||
        is_deleted(*replied)) {
      refuse(kReplyNotFound);
    }
  }
  Json kept_mentions = Json::array();
  for (const std::string& id : mentioned) {
    // Mentions of the sender and of people outside the chat are dropped without an error, so they
    // do not stop the message.
    if (id != user_id && is_member(*conversation, id)) kept_mentions.push_back(id);
  }

  // One time serves the message, the conversation and the sender's read marker, so the marker is
  // not earlier than the message just sent.
  const std::string now = this->now();
  const std::string id = kit::uuid4_hex();
  Json message = {{"id", id},
                  {"conversation_id", conversation_id},
                  {"sender_id", user_id},
                  {"sender_name", clean_text(sender.name, 160)},
                  {"sender_username", clean_text(sender.username, 120)},
                  {"sender_avatar", clean_text(sender.avatar, 500)},
                  {"text", body},
                  {"created_at", now},
                  {"edited_at", ""},
                  {"deleted_at", ""},
                  {"reply_to_id", reply},
                  {"mentions", std::move(kept_mentions)},
                  {"attachments", std::move(summaries)},
                  {"reactions", Json::object()},
                  {"pinned_at", ""},
                  {"pinned_by", ""}};
  // Stored as a copy, since the message is also the answer; its id is what the caller needs to
  // link the attachments. Clearing archived_for below brings the chat back into the list of each
  // member who had archived it.
  messages[id] = message;
  (*conversation)["updated_at"] = now;
  (*conversation)["archived_for"] = Json::object();
  // Sending counts as reading: the sender's marker moves up to this message.
  document["read_markers"][read_marker_key(user_id, conversation_id)] = now;
  save_locked(document);
  return message;
}

Json ChatStore::conversation_members(std::string_view user_id, std::string_view conversation_id) {
  std::lock_guard lock(mutex_);
  const Json document = load_locked();
  const Json* conversation = find_record(document.at("conversations"), conversation_id);
  if (conversation == nullptr) refuse(kChatNotFound);
  require_member(*conversation, user_id);
  // These are the stored ids, not resolved against a user directory.
  return common::member(*conversation, "member_ids");
}

Json ChatStore::message_conversation(std::string_view user_id, std::string_view message_id) {
  std::lock_guard lock(mutex_);
  const Json document = load_locked();
  const Json* message = find_record(document.at("messages"), message_id);
  if (message == nullptr) refuse(kMessageNotFound);
  // The message leads to its conversation, and membership there decides. This is the check to make
  // before a linked attachment is handed out; the answer is the stored conversation, not a view.
  const Json* conversation =
      find_record(document.at("conversations"), conversation_id_of(*message));
  if (conversation == nullptr) refuse(kChatNotFound);
  require_member(*conversation, user_id);
  return *conversation;
}

Json ChatStore::search(std::string_view user_id, const Json& query,
                       std::string_view conversation_id, const Json& limit) {
  // Query and message text are both case-folded, so the match ignores case.
  const std::string needle = kit::casefold(clean_text(query, 200));
  // Counted in code points, not bytes: a single "ä" takes two bytes in UTF-8 and is still too
  // short.
  if (kit::code_point_length(needle) < 2) refuse(kShortQuery);
  const std::int64_t count = limit_between(limit, 1, 250);

  std::lock_guard lock(mutex_);
  const Json document = load_locked();
  // The membership test is made once per conversation, and messages are then checked against this
  // set. Archived chats are included. The views point to keys of `document`, which outlives the
  // set.
  std::unordered_set<std::string_view> searched;
  const Json& conversations = document.at("conversations");
  for (auto it = conversations.begin(); it != conversations.end(); ++it) {
    if (it->is_object() && is_member(*it, user_id)) searched.insert(it.key());
  }
  if (!conversation_id.empty()) {
    // An unknown conversation and one without the user get the same refusal here, because neither
    // is in the set.
    if (!searched.contains(conversation_id)) deny(kNotMember);
    searched = {conversation_id};
  }
  MessageList matches;
  for (const Json& message : document.at("messages")) {
    if (!message.is_object() || is_deleted(message) ||
        !searched.contains(stored_text(message, "conversation_id"))) {
      continue;
    }
    if (kit::casefold(stored_text(message, "text")).find(needle) != std::string::npos) {
      matches.push_back(&message);
    }
  }
  // Swapping the arguments turns the ascending order into newest first.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Json* a, const Json* b) { return by_time(b, a); });
  // With the newest in front, the limit is taken from the start: of 300 matches with a limit of
  // 250, the 50 oldest are left out.
  const auto end = matches.size() > static_cast<std::size_t>(count)
                       ? matches.cbegin() + static_cast<std::ptrdiff_t>(count)
                       : matches.cend();
  return {{"messages", copies(matches.cbegin(), end)}};
}

Json& ChatStore::live_message_locked(Json& document, std::string_view user_id,
                                     std::string_view message_id) const {
  // The shared entrance for reactions, pins, edits and deletions: the message must exist, not be
  // deleted and belong to a chat of the user. The returned reference leads into `document`, so the
  // caller changes it there and then saves that same document.
  Json* message = find_record(document["messages"], message_id);
  if (message == nullptr || is_deleted(*message)) refuse(kMessageNotFound);
  // A message whose conversation is gone belongs to no one.
  const Json* conversation =
      find_record(std::as_const(document).at("conversations"), conversation_id_of(*message));
  if (conversation == nullptr) deny(kNotMember);
  require_member(*conversation, user_id);
  return *message;
}

Json ChatStore::toggle_reaction(std::string_view user_id, std::string_view message_id,
                                const Json& emoji) {
  const std::string reaction = clean_text(emoji, 16);
  if (reaction.empty()) refuse(kNoEmoji);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& message = live_message_locked(document, user_id, message_id);
  Json& reactions = common::collection(message, "reactions");
  // A reaction used for the first time appears here as null and is turned into an empty list by
  // the next line.
  Json& users = reactions[reaction];
  if (!users.is_array()) users = Json::array();
  const auto mine = std::find(users.begin(), users.end(), Json(user_id));
  if (mine == users.end()) {
    users.push_back(user_id);
  } else {
    users.erase(mine);
    // A reaction that nobody holds any more loses its key: with "u1" as its last user, a second
    // toggle by "u1" removes it. `users` is no longer valid after this erase.
    if (users.empty()) reactions.erase(reaction);
  }
  save_locked(document);
  return message;
}

Json ChatStore::toggle_pin(std::string_view user_id, std::string_view message_id, bool can_manage) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& message = live_message_locked(document, user_id, message_id);
  // The lookup cannot miss, because live_message_locked has just found this conversation.
  const Json& conversation = document.at("conversations").at(conversation_id_of(message));
  // Any one of three grounds is enough: owning the conversation, having sent the message, or
  // can_manage. The same test covers unpinning, so it need not be the person who pinned.
  if (stored_text(conversation, "owner_id") != user_id &&
      stored_text(message, "sender_id") != user_id && !can_manage) {
    deny(kPinDenied);
  }
  // pinned_at alone holds the state, and pinned_by is set and cleared along with it.
  if (stored_text(message, "pinned_at").empty()) {
    message["pinned_at"] = now();
    message["pinned_by"] = user_id;
  } else {
    message["pinned_at"] = "";
    message["pinned_by"] = "";
  }
  save_locked(document);
  return message;
}

Json ChatStore::edit_message(std::string_view user_id, std::string_view message_id,
                             const Json& text) {
  const std::string body = clean_text(text, MAX_MESSAGE_LENGTH);
  // Empty text is refused even for a message with attachments; removing a message is left to
  // delete_message.
  if (body.empty()) refuse(kEmptyEdit);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& message = live_message_locked(document, user_id, message_id);
  // No flag lifts this check: moderation may remove another user's message but not reword it.
  if (stored_text(message, "sender_id") != user_id) deny(kEditDenied);
  message["text"] = body;
  message["edited_at"] = now();
  save_locked(document);
  return message;
}

Json ChatStore::delete_message(std::string_view user_id, std::string_view message_id,
                               bool can_moderate) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& message = live_message_locked(document, user_id, message_id);
  if (stored_text(message, "sender_id") != user_id && !can_moderate) deny(kDeleteDenied);
  // The record stays under its id, with its text emptied and the time of removal noted, so replies
  // that name the id still find an entry.
  message["text"] = "";
  message["deleted_at"] = now();
  save_locked(document);
  return message;
}

Json ChatStore::mark_read(std::string_view user_id, std::string_view conversation_id) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const Json* conversation = find_record(document.at("conversations"), conversation_id);
  if (conversation == nullptr) refuse(kChatNotFound);
  require_member(*conversation, user_id);
  // The marker is a time, not a message id, and there is one per user and conversation. The same
  // value is stored and returned, so the client knows exactly what was recorded.
  const std::string read_at = now();
  document["read_markers"][read_marker_key(user_id, conversation_id)] = read_at;
  save_locked(document);
  return {{"conversation_id", conversation_id}, {"read_at", read_at}};
}

void ChatStore::archive(std::string_view user_id, std::string_view conversation_id) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json* conversation = find_record(document["conversations"], conversation_id);
  if (conversation == nullptr) refuse(kChatNotFound);
  require_member(*conversation, user_id);
  // Archiving is per user and leaves membership alone: the chat can still be read and written to.
  // Archiving again renews the time, and the next message sent to the chat lifts it for everyone.
  common::collection(*conversation, "archived_for")[std::string(user_id)] = now();
  save_locked(document);
}

Json ChatStore::preview(std::string_view user_id, const Json& users, const Json& limit) {
  const std::int64_t count = limit_between(limit, 1, 10);
  std::lock_guard lock(mutex_);
  Json list = list_conversations_locked(load_locked(), user_id, users);
  std::int64_t unread = 0;
  // Summed over the full list before the cut: with 12 chats and a limit of 5, the total still
  // covers all 12. Archived chats are not in the list and do not count.
  for (const Json& view : list) unread += view.at("unread").get<std::int64_t>();
  Json shown = Json::array();
  for (std::size_t i = 0; i < list.size() && i < static_cast<std::size_t>(count); ++i) {
    // Moving empties the entries of `list`, so this must follow the sum above.
    shown.push_back(std::move(list[i]));
  }
  return {{"unread", unread}, {"conversations", std::move(shown)}};
}

}  // namespace kd::records::chat
