/*
 * Greets a member who joins, once in the configured channel with an embed and once by direct
 * message with plain text. on_member_join tries the channel first, then the direct message, and a
 * Discord error in one does not keep the other from being tried. setup_welcome creates the
 * extension with the channel id taken from the configuration.
 */
#include "bot/cogs/welcome.hpp"

#include <memory>

#include "bot/bot.hpp"
#include "bot/config.hpp"
#include "discord/errors.hpp"
#include "discord/message.hpp"

namespace kd::bot::cogs {

discord::Embed build_welcome_embed(const discord::Member& member) {
  discord::Embed embed;
  embed.title = "🌊 Willkommen bei KavoDrell";
  embed.color = 0x0099FF;
  embed.description = "Herzlich willkommen " + member.user.mention() +
                      "!\n\n"
                      "Wir freuen uns, dass du Teil unserer Community wirst.\n\n"
                      "📜 Lies bitte zuerst die Regeln.\n"
                      "✅ Bestätige anschließend die Regeln.\n"
                      "🎭 Wähle danach deine Interessengebiete.\n\n"
                      "💙 Gemeinsam für Tiere, Natur und unsere Ozeane.";
  return embed;
}

std::string welcome_direct_message() {
  // Each step number is a digit followed by U+FE0F and U+20E3, which together show as one keycap
  // emoji; splitting the three breaks the symbol.
  return "🌊 Willkommen bei KavoDrell!\n\n"
         "Deine ersten Schritte:\n\n"
         "1\uFE0F\u20E3 Regeln lesen\n"
         "2\uFE0F\u20E3 Regeln bestätigen\n"
         "3\uFE0F\u20E3 Rollen auswählen\n\n"
         "💙 Schön, dass du dabei bist!";
}

void Welcome::on_member_join(discord::Bot& bot, discord::Snowflake /*guild_id*/,
                             const discord::Member& member) {
  // An id of 0 turns the post off, and an id for which get_channel finds nothing skips it without
  // a console line.
  if (channel_id_ != 0 && bot.get_channel(channel_id_)) {
    try {
      bot.send_message(channel_id_, discord::MessagePayload::of(build_welcome_embed(member)));
    } catch (const discord::DiscordError& error) {
      // Without the right to write there the member still gets the direct message.
      print_line("Willkommensnachricht konnte nicht gesendet werden: " +
                 discord::describe_failure(error));
    }
  }
  try {
    bot.send_direct_message(member.user.id, discord::MessagePayload(welcome_direct_message()));
  } catch (const discord::DiscordError&) {
    // Members who accept no direct messages are welcomed in the channel only.
  }
}

void setup_welcome(discord::Bot& bot) {
  // The id is read from config() once, here; the extension keeps that value for its lifetime.
  bot.add_extension(
      std::make_unique<Welcome>(static_cast<discord::Snowflake>(config().WELCOME_CHANNEL)));
}

}  // namespace kd::bot::cogs
