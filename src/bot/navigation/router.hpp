#pragma once

// How the bot's pages are shown: as a new ephemeral message (the dashboard a command opens) or in
// place of the message on which the member clicked, followed by an optional notice. Pages move
// only through here: every step builds a new page and draws it into the same message, so a
// page's state is whatever its constructor reads, and "back" opens the parent page anew.

#include <memory>
#include <optional>
#include <string>

#include "bot/ui/views.hpp"
#include "discord/embed.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::navigation {

// A notice after a step: `level` names an operation of ui::notify ("success", "info", "warning" or
// "error"); a notice of any other level is dropped.
struct Notification {
  std::string level;
  std::string message;

  static Notification success(std::string message) { return {"success", std::move(message)}; }
  static Notification info(std::string message) { return {"info", std::move(message)}; }
  static Notification warning(std::string message) { return {"warning", std::move(message)}; }
  static Notification error(std::string message) { return {"error", std::move(message)}; }
};

// Operations only. Each needs an interaction that is not answered yet; a page whose embed cannot
// be built, or an answered interaction, fails with the Discord layer's error.
class Router {
 public:
  // The page's embed, built with the interaction's guild (none outside a guild).
  static discord::Embed build_embed(discord::Interaction& interaction, ui::KavoDrellView& page);
  static void send_notification(discord::Interaction& interaction,
                                const std::optional<Notification>& notification);
  // Answers with a new ephemeral message holding the page, then sends the notice as a follow-up.
  static void open_dashboard(discord::Interaction& interaction,
                             std::shared_ptr<ui::KavoDrellView> page,
                             const std::optional<Notification>& notification = std::nullopt);
};

// The router the pages use. It holds nothing, so members of every guild share it.
class NavigationRouter final : public Router {
 public:
  // Answers by replacing the embed and the components of the message the interaction came from
  // (for a modal, the message of the button that opened it), then sends the notice as an
  // ephemeral follow-up.
  void open(discord::Interaction& interaction, std::shared_ptr<ui::KavoDrellView> page,
            const std::optional<Notification>& notification = std::nullopt) const;
  // The same steps; pages call it to redraw themselves after a change.
  void refresh(discord::Interaction& interaction, std::shared_ptr<ui::KavoDrellView> page,
               const std::optional<Notification>& notification = std::nullopt) const;
};

inline const NavigationRouter router{};

}  // namespace kd::bot::navigation
