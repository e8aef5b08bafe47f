/*
 * Checks outgoing messages and edits before they are sent, and summarises them as JSON. The checks
 * run in a fixed order, content, embeds, view, then files, so the first broken limit decides which
 * error the caller sees. The summaries check nothing and can therefore also describe a payload
 * that would be refused.
 */
#include "discord/message.hpp"

#include "discord/errors.hpp"
#include "kit/text.hpp"

namespace kd::discord {

namespace {

// Counts code points, not bytes: 2000 letters "é" take 4000 bytes in UTF-8 and still pass, while
// 2001 do not.
void validate_content(const std::string& content) {
  if (kit::code_point_length(content) > limits::kMessageContent) {
    invalid_form_body("content: Must be 2000 or fewer in length.");
  }
}

void validate_files(const std::vector<File>& files) {
  if (files.size() > limits::kFilesPerMessage)
    invalid_form_body("files: Must be 10 or fewer in length.");
  for (const auto& file : files) {
    if (file.filename.empty()) invalid_form_body("files.filename: This field is required");
    // The limit holds for each file by itself, not for their sum, and a file of exactly 10485760
    // bytes passes.
    if (file.data.size() > limits::kFileBytes) {
      throw HTTPException(413, 40005, "Request entity too large");
    }
  }
}

kit::Json file_names(const std::vector<File>& files) {
  kit::Json names = kit::Json::array();
  for (const auto& file : files) names.push_back(file.filename);
  return names;
}

kit::Json embeds_json(const std::vector<Embed>& embeds) {
  kit::Json list = kit::Json::array();
  for (const auto& embed : embeds) list.push_back(embed.to_json());
  return list;
}

}  // namespace

MessagePayload MessagePayload::of(Embed embed, std::shared_ptr<View> view, bool ephemeral) {
  MessagePayload payload;
  payload.embeds.push_back(std::move(embed));
  payload.view = std::move(view);
  payload.ephemeral = ephemeral;
  return payload;
}

void validate_payload(const MessagePayload& payload) {
  validate_content(payload.content);
  validate_embeds(payload.embeds);
  if (payload.view) payload.view->validate();
  validate_files(payload.files);
  // A view without children shows nothing, so it can't save an otherwise empty message.
  const bool has_components = payload.view && !payload.view->children().empty();
  if (payload.content.empty() && payload.embeds.empty() && payload.files.empty() &&
      !has_components) {
    throw HTTPException(400, 50006, "Cannot send an empty message");
  }
}

// Has no check for emptiness, since an edit may clear one field while the message keeps others
// that aren't known here.
void validate_edit(const MessageEdit& edit) {
  if (edit.content) validate_content(*edit.content);
  if (edit.embeds) validate_embeds(*edit.embeds);
  // The outer test asks whether the edit touches the components, the inner one whether a view
  // replaces them; a null view has nothing to validate.
  if (edit.view && *edit.view) (*edit.view)->validate();
  if (edit.files) validate_files(*edit.files);
}

kit::Json describe_payload(const MessagePayload& payload) {
  kit::Json out = {{"content", payload.content}, {"embeds", embeds_json(payload.embeds)}};
  out["components"] = payload.view ? payload.view->to_components() : kit::Json::array();
  out["files"] = file_names(payload.files);
  out["ephemeral"] = payload.ephemeral;
  return out;
}

// A key appears just for a field the edit sets, so clearing the text gives {"content": ""} and
// leaving it alone gives {}.
kit::Json describe_edit(const MessageEdit& edit) {
  kit::Json out = kit::Json::object();
  if (edit.content) out["content"] = *edit.content;
  if (edit.embeds) out["embeds"] = embeds_json(*edit.embeds);
  if (edit.view)
    out["components"] = *edit.view ? (*edit.view)->to_components() : kit::Json::array();
  if (edit.files) out["files"] = file_names(*edit.files);
  return out;
}

}  // namespace kd::discord
