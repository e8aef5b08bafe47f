#pragma once

// What a chat message keeps of one attachment: the answer of ChatAttachmentStore::save, which the
// caller hands to ChatStore::send. The two stores never call each other.

#include <cstdint>
#include <string>

#include "kit/json.hpp"

namespace kd::records::chat {

struct ChatAttachmentSummary {
  std::string id;
  std::string name;
  std::string mime_type;
  std::int64_t size = 0;

  // {id, name, mime_type, size}.
  kit::Json to_json() const;

  // From what a caller passes: id and type cleaned to 120 characters, the name to 240, the size as
  // a whole number (0 when missing, never below 0). A size that is no whole number throws
  // ValueError.
  static ChatAttachmentSummary from_json(const kit::Json& value);

  bool operator==(const ChatAttachmentSummary&) const = default;
};

}  // namespace kd::records::chat
