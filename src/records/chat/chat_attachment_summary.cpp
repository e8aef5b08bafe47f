/*
 * Converts an attachment summary to the JSON object kept in a message, and builds one from a
 * caller's value with bounded fields.
 */
#include "records/chat/chat_attachment_summary.hpp"

#include <algorithm>

#include "records/chat/chat_values.hpp"
#include "records/common/values.hpp"

namespace kd::records::chat {

kit::Json ChatAttachmentSummary::to_json() const {
  return {{"id", id}, {"name", name}, {"mime_type", mime_type}, {"size", size}};
}

ChatAttachmentSummary ChatAttachmentSummary::from_json(const kit::Json& value) {
  ChatAttachmentSummary summary;
  summary.id = clean_text(common::member(value, "id"), kIdLimit);
  summary.name = clean_text(common::member(value, "name"), 240);
  summary.mime_type = clean_text(common::member(value, "mime_type"), 120);
  // The floor is applied after the conversion, so -5 becomes 0 while a size of 2048 stays.
  summary.size = std::max<std::int64_t>(0, common::whole_number(common::member(value, "size")));
  return summary;
}

}  // namespace kd::records::chat
