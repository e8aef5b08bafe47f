/*
 * Offers a channel select and, on a choice, publishes the panel there and opens its editor with a
 * success notice. The steps share one try block and report to the console as they go, so the last
 * line printed before the error shows how far a failed attempt got.
 */
#include "bot/cogs/admin_panel_channel_select.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bot/bot.hpp"
#include "bot/cogs/admin_panel_editor.hpp"
#include "bot/navigation/router.hpp"
#include "bot/publish/publisher.hpp"
#include "bot/publish/renderer.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "bot/ui/selects.hpp"
#include "discord/errors.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

AdminPanelChannelSelectView::AdminPanelChannelSelectView(std::string panel_id)
    : panel_id_(std::move(panel_id)) {
  add_item(std::make_shared<ui::ChannelSelect>(
      [this](discord::Interaction& interaction, const std::vector<discord::Channel>& channels) {
        print_frame("CHANNEL SELECT");
        // channels.front() below needs at least one entry, so an empty choice has to leave first.
        if (channels.empty()) {
          print_line("Keine Auswahl");
          return;
        }
        try {
          const discord::Channel& chosen = channels.front();
          print_line("Kanal: " + chosen.name);
          print_line("Publish wird gestartet...");
          std::vector<LeftOutPicture> left_out;
          // Publishing comes before the router: if it throws, control jumps to the catch block and
          // no success is announced.
          publish::PanelPublisher::publish(panel_id_, interaction, chosen, &left_out);
          print_line("Publish erfolgreich");
          router.open(
              interaction, std::make_shared<AdminPanelEditorView>(panel_id_),
              Notification::success("Panel wurde in " + chosen.mention() + " veröffentlicht."));
          // Sent after the page has opened, so the warning comes in addition to the success notice
          // and not in its place.
          if (const std::optional<std::string> notice = publish::left_out_notice(left_out)) {
            ui::notify.warning(interaction, *notice);
          }
          print_line("Router beendet");
        } catch (const std::exception& error) {
          print_line("");
          print_line("!!! FEHLER IM CHANNEL SELECT !!!");
          print_line("");
          print_line(discord::describe_failure(error));
          // The exception may come from a step after the interaction was already answered, so a
          // further answer is given just when none was.
          answer_if_unanswered(interaction, "Fehler beim Veröffentlichen. Siehe Konsole.");
        }
      },
      "📂 Kanal auswählen..."));
}

discord::Embed AdminPanelChannelSelectView::build_embed(const std::optional<discord::Guild>&) {
  return ui::KavoDrellEmbed::info("📂 Veröffentlichungs-Kanal",
                                  "Wähle den Kanal aus,\nin dem das Rollenpanel veröffentlicht "
                                  "werden soll.");
}

}  // namespace kd::bot::cogs
