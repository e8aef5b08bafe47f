#pragma once

// The answer to every failed slash command, installed as the command tree's error handler at the
// bot's first ready event.

#include <string>

#include "discord/errors.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::errors {

class AppCommandErrorHandler final {
 public:
  AppCommandErrorHandler() = delete;

  // Ephemeral, as a follow-up when the command already answered (or deferred): a refused check
  // (guild-only marks included) gets "⛔ ...", a cooldown "⏳ ..." with the seconds left, anything
  // else "❌ ..." with the error's text printed on the standard output.
  static void on_error(discord::Interaction& interaction, const discord::CommandError& error);

  // "⏳ Bitte warte 4.2 Sekunden.": one decimal, always with a point.
  static std::string cooldown_text(double seconds);
};

}  // namespace kd::bot::errors
