#pragma once

// What the bot sends: a new message, or the changes of an edit. Both are checked against
// Discord's limits before they leave.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discord/components.hpp"
#include "discord/embed.hpp"
#include "discord/models.hpp"
#include "kit/json.hpp"

namespace kd::discord {

namespace limits {
inline constexpr std::size_t kMessageContent = 2000;
inline constexpr std::size_t kFilesPerMessage = 10;
inline constexpr std::size_t kFileBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kChannelName = 100;
inline constexpr std::size_t kChannelTopic = 1024;
inline constexpr std::size_t kRoleName = 100;
inline constexpr std::size_t kHistoryPage = 100;  // messages per history request
}  // namespace limits

struct MessagePayload {
  std::string content;
  std::vector<Embed> embeds;
  std::shared_ptr<View> view;
  std::vector<File> files;
  bool ephemeral = false;  // interaction answers only

  MessagePayload() = default;
  MessagePayload(std::string text) : content(std::move(text)) {}  // NOLINT: plain text is common
  static MessagePayload of(Embed embed, std::shared_ptr<View> view = nullptr,
                           bool ephemeral = false);
};

// Fields left empty stay as they are; `view` set to nullptr removes the components, `files`
// replaces the attachments.
struct MessageEdit {
  std::optional<std::string> content;
  std::optional<std::vector<Embed>> embeds;
  std::optional<std::shared_ptr<View>> view;
  std::optional<std::vector<File>> files;
};

// Throws HTTPException (400) for a payload Discord would refuse.
void validate_payload(const MessagePayload& payload);
void validate_edit(const MessageEdit& edit);

// A summary of a payload for the in-memory backend's call record (file contents left out).
kit::Json describe_payload(const MessagePayload& payload);
kit::Json describe_edit(const MessageEdit& edit);

}  // namespace kd::discord
