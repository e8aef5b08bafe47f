/*
 * Offers the Discord dashboard to the main window under the key "discord"; each factory call
 * builds a new page.
 */
#include "studio/views/discord/pages.hpp"

#include <memory>

#include "studio/views/discord/discord_dashboard.hpp"

namespace kd::studio::views::discord {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("discord"), [] { return std::make_unique<DiscordDashboard>(); }}};
}

}  // namespace kd::studio::views::discord
