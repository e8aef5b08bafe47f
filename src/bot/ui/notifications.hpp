#pragma once

// Ephemeral notices: an embed of one kind that only the acting member sees. A notice is the
// interaction's response while it is unanswered and an ephemeral follow-up once it is answered
// (for example after the router edited the message).

#include <string>
#include <string_view>

#include "discord/interaction.hpp"
#include "discord/message.hpp"

namespace kd::bot::ui {

// Sends `payload` ephemerally: as the response when the interaction is unanswered, otherwise as a
// follow-up.
void send_ephemeral(discord::Interaction& interaction, discord::MessagePayload payload);

class NotificationManager final {
 public:
  void success(discord::Interaction& interaction, const std::string& message) const;
  void info(discord::Interaction& interaction, const std::string& message) const;
  void warning(discord::Interaction& interaction, const std::string& message) const;
  void error(discord::Interaction& interaction, const std::string& message) const;

  // The operation that `level` names ("success", "info", "warning" or "error"); any other level
  // sends nothing and answers false.
  bool send(discord::Interaction& interaction, std::string_view level,
            const std::string& message) const;
};

// The process-wide notices.
inline constexpr NotificationManager notify{};

}  // namespace kd::bot::ui
