/*
 * Shows a page's embed and view as the response to an interaction: open_dashboard() sends a new
 * message, while open() and refresh() edit the existing one. The page takes the interaction's
 * single initial response, so an optional notification is sent only after it.
 */
#include "bot/navigation/router.hpp"

#include <vector>

#include "bot/ui/notifications.hpp"
#include "discord/message.hpp"

namespace kd::bot::navigation {

discord::Embed Router::build_embed(discord::Interaction& interaction, ui::KavoDrellView& page) {
  return page.build_embed(interaction.guild());
}

// Does nothing without a notification, so callers pass theirs on unchecked.
void Router::send_notification(discord::Interaction& interaction,
                               const std::optional<Notification>& notification) {
  if (!notification) return;
  ui::notify.send(interaction, notification->level, notification->message);
}

void Router::open_dashboard(discord::Interaction& interaction,
                            std::shared_ptr<ui::KavoDrellView> page,
                            const std::optional<Notification>& notification) {
  // Built in its own statement because the next one moves `page` away.
  discord::Embed embed = build_embed(interaction, *page);
  interaction.response().send_message(
      discord::MessagePayload::of(std::move(embed), std::move(page), true));
  send_notification(interaction, notification);
}

void NavigationRouter::open(discord::Interaction& interaction,
                            std::shared_ptr<ui::KavoDrellView> page,
                            const std::optional<Notification>& notification) const {
  discord::MessageEdit edit;
  // Has to come before the move into edit.view, which leaves `page` null.
  edit.embeds = std::vector<discord::Embed>{build_embed(interaction, *page)};
  edit.view = std::shared_ptr<discord::View>(std::move(page));
  interaction.response().edit_message(std::move(edit));
  send_notification(interaction, notification);
}

// Identical to open(): the embed is built again, so changes in the page's state show up.
void NavigationRouter::refresh(discord::Interaction& interaction,
                               std::shared_ptr<ui::KavoDrellView> page,
                               const std::optional<Notification>& notification) const {
  open(interaction, std::move(page), notification);
}

}  // namespace kd::bot::navigation
