/*
 * Wraps a message in an embed of the matching kind and sends it so that only the acting member
 * sees it. Each notice ends in send_ephemeral, which picks the way of sending from the state of
 * the interaction. Callers either name the kind by method or pass it as text to send.
 */
#include "bot/ui/notifications.hpp"

#include "bot/ui/embed.hpp"

namespace kd::bot::ui {

// The payload is taken by value, so setting the flag does not touch the caller's object. Discord
// accepts only one initial response per interaction, so the state is asked first and anything
// after that response goes out as a follow-up.
void send_ephemeral(discord::Interaction& interaction, discord::MessagePayload payload) {
  payload.ephemeral = true;
  if (interaction.is_answered()) {
    interaction.followup(std::move(payload));
  } else {
    interaction.response().send_message(std::move(payload));
  }
}

void NotificationManager::success(discord::Interaction& interaction,
                                  const std::string& message) const {
  send_ephemeral(interaction,
                 discord::MessagePayload::of(KavoDrellEmbed::success("✅ Erfolg", message)));
}

void NotificationManager::info(discord::Interaction& interaction,
                               const std::string& message) const {
  send_ephemeral(interaction, discord::MessagePayload::of(
                                  KavoDrellEmbed::info("\u2139\uFE0F Information", message)));
}

void NotificationManager::warning(discord::Interaction& interaction,
                                  const std::string& message) const {
  send_ephemeral(interaction, discord::MessagePayload::of(
                                  KavoDrellEmbed::warning("\u26A0\uFE0F Hinweis", message)));
}

void NotificationManager::error(discord::Interaction& interaction,
                                const std::string& message) const {
  send_ephemeral(interaction,
                 discord::MessagePayload::of(KavoDrellEmbed::error("⛔ Fehler", message)));
}

// The level must match exactly, in lower case: "error" sends a notice, while "Error" sends nothing
// and gives false. True means the level was known and its notice call returned.
bool NotificationManager::send(discord::Interaction& interaction, std::string_view level,
                               const std::string& message) const {
  if (level == "success") {
    success(interaction, message);
  } else if (level == "info") {
    info(interaction, message);
  } else if (level == "warning") {
    warning(interaction, message);
  } else if (level == "error") {
    error(interaction, message);
  } else {
    return false;
  }
  return true;
}

}  // namespace kd::bot::ui
