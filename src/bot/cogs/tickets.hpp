#pragma once

// The ticket system: an administrator publishes the panel with "!ticketsetup"; a member's press on
// one of its five buttons opens a private channel in the ticket category, where moderators claim
// the ticket, set its status and close it. Closing archives the channel's transcript, logs the
// closing, removes the record and deletes the channel. Configuration and records are read anew at
// every use, so changes made through the remote control server count at the next action.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "bot/cogs/database.hpp"
#include "discord/client.hpp"
#include "discord/components.hpp"
#include "discord/interaction.hpp"
#include "discord/models.hpp"

namespace kd::bot::cogs {

inline constexpr std::string_view TICKETS_MODULE = "cogs.tickets";

// The panel's buttons, in their row's order; the type selects the archive channel.
struct TicketTypeButton {
  std::string_view custom_id;
  std::string_view label;
  discord::ButtonStyle style;
  std::string_view ticket_type;
};
inline constexpr std::array<TicketTypeButton, 5> TICKET_TYPES = {{
    {"ticket_mitgliedschaft", "🤝 Mitgliedschaft", discord::ButtonStyle::success,
     "Mitgliedschaft"},
    {"ticket_kooperation", "📢 Kooperation", discord::ButtonStyle::primary, "Kooperation"},
    {"ticket_presse", "📰 Presse", discord::ButtonStyle::secondary, "Presse"},
    {"ticket_tierleid", "🚨 Tierleid melden", discord::ButtonStyle::danger, "Tierleid melden"},
    {"ticket_allgemein", "❓ Allgemeine Frage", discord::ButtonStyle::secondary, "Allgemeine Frage"},
}};

inline constexpr std::string_view CLAIM_ID = "ticket_claim";
inline constexpr std::string_view STATUS_ID = "ticket_status";
inline constexpr std::string_view CLOSE_ID = "ticket_close";

// The statuses of the select with their emoji and display text.
struct StatusIcon {
  std::string_view status;
  std::string_view emoji;
  std::string_view display;
};
inline constexpr std::array<StatusIcon, 3> STATUS_ICONS = {{
    {"Offen", "🟢", "🟢 Offen"},
    {"In Bearbeitung", "🟡", "🟡 In Bearbeitung"},
    {"Wartet auf Nutzer", "🔵", "🔵 Wartet auf Nutzer"},
}};

inline constexpr std::chrono::seconds kStatusSelectTimeout{60};

// The display text of a status; one outside the select's three (such as "Geschlossen" set from
// the studio) shows as stored, an empty one as "Offen".
std::string status_display(std::string_view status);

// The module's one adapter over the shared ticket store.
DatabaseManager& ticket_database();

// Discord's administrator permission, or the configured moderator role (read at every call).
bool is_moderator(const discord::Guild& guild, const discord::Member& member);

// The archive channel of the ticket type in the current configuration, or none.
std::optional<discord::Channel> get_archive_channel(const discord::Guild& guild,
                                                    std::string_view ticket_type);

// Redraws the information embed of a ticket channel from its record; does nothing without a
// record or when the information message is gone.
void update_ticket_embed(discord::Client& client, const discord::Guild& guild,
                         discord::Snowflake channel_id);

// The panel's five buttons; persistent.
class TicketView final : public discord::View {
 public:
  TicketView();
};

// The three buttons of a ticket's information message; persistent.
class TicketActionsView final : public discord::View {
 public:
  TicketActionsView();
  // The claim button shown as taken: "Übernommen", ✅, disabled.
  void mark_claimed();
};

// One choice among the statuses of STATUS_ICONS; it makes no moderator test of its own.
class StatusSelect final : public discord::Select {
 public:
  StatusSelect();
  void on_interaction(discord::Interaction& interaction) override;
};

class StatusView final : public discord::View {
 public:
  StatusView();
};

// The extension class with the prefix command "ticketsetup".
class Tickets final : public discord::Extension {
 public:
  std::string name() const override { return "Tickets"; }
  // Publishes the panel into the command's channel and records where.
  static void ticketsetup(discord::Context& context);
};

// The module's entry: adds the extension and its command to the bot.
void setup_tickets(discord::Bot& bot);

}  // namespace kd::bot::cogs
