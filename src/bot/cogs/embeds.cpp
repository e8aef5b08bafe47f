/*
 * Turns ticket data into finished embeds with German texts and a fixed colour for each kind of
 * message. Each builder starts with make for title and colour, then writes a description or
 * appends fields, and returns the embed by value. Nothing is sent here and no state is kept
 * between calls.
 */
#include "bot/cogs/embeds.hpp"

#include <string>

namespace kd::bot::cogs {

namespace {

discord::Embed make(std::string_view title, std::uint32_t color) {
  discord::Embed embed;
  embed.title = std::string(title);
  embed.color = color;
  return embed;
}

// The false turns off inline layout, so a field takes a full row; fields appear in the order of
// these calls.
void field(discord::Embed& embed, std::string_view name, std::string_view value) {
  embed.add_field(std::string(name), std::string(value), false);
}

}  // namespace

discord::Embed EmbedBuilder::ticket_created(std::string_view ticket_type) {
  discord::Embed embed = make("🎫 Ticket erstellt", 0x0099FF);
  embed.description = "**Kategorie:** " + std::string(ticket_type) +
                      "\n\nEin Moderator wird sich bald bei dir melden.";
  return embed;
}

discord::Embed EmbedBuilder::ticket_information(std::string_view ticket_type,
                                                std::string_view status, std::string_view handler) {
  discord::Embed embed = make("📋 Ticketinformationen", 0x2ECC71);
  field(embed, "Kategorie", ticket_type);
  field(embed, "Status", status);
  field(embed, "Bearbeiter", handler);
  return embed;
}

discord::Embed EmbedBuilder::log_created(const discord::User& member, std::string_view ticket_type,
                                         const discord::Channel& channel) {
  discord::Embed embed = make("🎫 Ticket erstellt", 0x00AAFF);
  // A mention inside an embed shows as a clickable name but does not notify the person.
  field(embed, "Nutzer", member.mention());
  field(embed, "Kategorie", ticket_type);
  field(embed, "Kanal", channel.mention());
  return embed;
}

discord::Embed EmbedBuilder::ticket_claimed(const discord::User& member) {
  discord::Embed embed = make("🖐 Ticket übernommen", 0x2ECC71);
  embed.description = member.mention() + " bearbeitet dieses Ticket jetzt.";
  return embed;
}

discord::Embed EmbedBuilder::status_changed(std::string_view status) {
  discord::Embed embed = make("🔄 Status geändert", 0x3498DB);
  embed.description = "Neuer Status: **" + std::string(status) + "**";
  return embed;
}

discord::Embed EmbedBuilder::log_closed(const discord::User& moderator, std::int64_t creator,
                                        std::string_view ticket_type, std::string_view status,
                                        const kit::Clock& clock) {
  discord::Embed embed = make("🔒 Ticket geschlossen", 0xE74C3C);
  field(embed, "Geschlossen von", moderator.mention());
  // Only the creator's id is at hand, so the mention is written by hand: 42 becomes "<@42>".
  field(embed, "Ersteller", "<@" + std::to_string(creator) + ">");
  field(embed, "Kategorie", ticket_type);
  field(embed, "Status", status);
  // The time comes from the clock passed in, so a caller with a fixed clock gets a fixed stamp.
  embed.timestamp = kit::iso_utc(clock.now());
  return embed;
}

}  // namespace kd::bot::cogs
