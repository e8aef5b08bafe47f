#pragma once

// The attachment files of internal chat messages under one root folder: index.json with the
// metadata of every upload, and one file per attachment named by its `stored_name`, owner-only
// (0600). An upload is stored unlinked; attach_to_message links it to the chat message that the
// caller recorded its summary in (ChatStore::send).
//
// Every public call takes the instance lock and re-reads the index; the index is saved through
// its temporary sibling index.tmp. Refusals are kit::ValueError; a refused upload writes nothing,
// and an upload whose index entry cannot be saved leaves no file behind.

#include <array>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/chat/chat_attachment_summary.hpp"

namespace kd::records::chat {

// An index entry and the file's bytes.
struct ChatAttachmentContent {
  kit::Json entry;  // {id, name, mime_type, size, stored_name, owner_id, message_id}
  std::string bytes;
};

class ChatAttachmentStore final {
 public:
  static constexpr std::array<std::string_view, 10> ALLOWED_TYPES = {
      "text/plain",
      "text/csv",
      "image/png",
      "image/jpeg",
      "image/gif",
      "image/webp",
      "application/pdf",
      "application/zip",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  };
  // Decoded bytes: 15 MiB.
  static constexpr std::size_t MAX_SIZE = 15 * 1024 * 1024;

  // Touches no file.
  explicit ChatAttachmentStore(std::filesystem::path root,
                               kit::FileSystem& file_system = kit::real_file_system());

  ChatAttachmentStore(const ChatAttachmentStore&) = delete;
  ChatAttachmentStore& operator=(const ChatAttachmentStore&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }
  std::filesystem::path index_path() const { return root_ / "index.json"; }

  // Stores `item` ({name, mime_type, content_base64}, the content as strict standard base64) for
  // `owner_id`. The type is the declared one, else the one the name's suffix gives; it must be one
  // of ALLOWED_TYPES. Refused in this order: the type, the encoding, an empty and an oversized
  // content; an oversized one is refused before it is decoded.
  ChatAttachmentSummary save(const kit::Json& item, std::string_view owner_id);

  // Links the attachments to `message_id`, replacing an earlier link; ids the index does not
  // know are passed over. Rewrites the index in any case.
  void attach_to_message(const std::vector<std::string>& attachment_ids,
                         std::string_view message_id);

  // The entry and the bytes of one attachment. Tests no access: before handing an attachment out,
  // the caller checks the reader, through ChatStore::message_conversation for the entry's
  // `message_id` when it is linked, and against its `owner_id` when it is not.
  ChatAttachmentContent read(std::string_view attachment_id);

 private:
  kit::Json load_index_locked() const;
  void save_index_locked(const kit::Json& index) const;

  std::filesystem::path root_;
  kit::FileSystem& fs_;
  std::mutex mutex_;
};

}  // namespace kd::records::chat
