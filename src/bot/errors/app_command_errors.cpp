/*
 * Turns a failed command's error into one short reply chosen by the error's dynamic type.
 * Cooldowns and refused checks are only answered; for anything else the details go to the printed
 * line and the user sees a generic text.
 */
#include "bot/errors/app_command_errors.hpp"

#include <array>
#include <charconv>

#include "bot/bot.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/message.hpp"

namespace kd::bot::errors {

std::string AppCommandErrorHandler::cooldown_text(double seconds) {
  // to_chars ignores the locale, which Qt sets from the environment.
  std::array<char, 64> buffer{};
  // to_chars writes no terminating zero, so the string is built from the range up to result.ptr.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                    std::chars_format::fixed, 1);
  return "⏳ Bitte warte " + std::string(buffer.data(), result.ptr) + " Sekunden.";
}

void AppCommandErrorHandler::on_error(discord::Interaction& interaction,
                                      const discord::CommandError& error) {
  std::string text;
  // Tested first, so a cooldown keeps its own text even if its type also counts as a CheckFailure.
  if (const auto* cooldown = dynamic_cast<const discord::CommandOnCooldown*>(&error)) {
    text = cooldown_text(cooldown->retry_after());
  } else if (dynamic_cast<const discord::CheckFailure*>(&error) != nullptr) {
    text = "⛔ Du besitzt keine Berechtigung, diesen Befehl zu verwenden.";
  } else {
    print_line(error.what());
    text = "❌ Es ist ein unerwarteter Fehler aufgetreten.";
  }
  ui::send_ephemeral(interaction, discord::MessagePayload(std::move(text)));
}

}  // namespace kd::bot::errors
