// The extension modules the bot loads, in their fixed order. Each feature adds its module's
// name and setup here when it arrives; until then the list holds only the ones that exist.

#include <mutex>
#include <utility>

#include "bot/bot.hpp"
#include "bot/cogs/admin.hpp"
#include "bot/cogs/distribution_center.hpp"
#include "bot/cogs/drellfeed.hpp"
#include "bot/cogs/feed_manager.hpp"
#include "bot/cogs/lexicon.hpp"
#include "bot/cogs/roles.hpp"
#include "bot/cogs/social_manager.hpp"
#include "bot/cogs/tickets.hpp"
#include "bot/cogs/verify.hpp"
#include "bot/cogs/welcome.hpp"
#include "discord/client.hpp"

namespace kd::bot {

namespace {

std::vector<std::pair<std::string, discord::ExtensionSetup>> builtin_modules() {
  return {
      {"cogs.roles", &cogs::setup_roles},
      {"cogs.verify", &cogs::setup_verify},
      {"cogs.welcome", &cogs::setup_welcome},
      {std::string(cogs::TICKETS_MODULE), &cogs::setup_tickets},
      {cogs::DrellFeed::MODULE, &cogs::setup_drellfeed},
      {cogs::FeedManager::MODULE, &cogs::setup_feed_manager},
      {cogs::SocialManager::MODULE, &cogs::setup_social_manager},
      {"cogs.lexicon", [](discord::Bot& bot) { cogs::setup_lexicon(bot); }},
      {"cogs.admin", &cogs::setup_admin},
      {"cogs.distribution_center", &cogs::setup_distribution_center},
  };
}

}  // namespace

const std::vector<std::string>& EXTENSIONS() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (auto& [name, setup] : builtin_modules()) {
      discord::register_extension_module(name, std::move(setup));
      out.push_back(name);
    }
    return out;
  }();
  return names;
}

}  // namespace kd::bot
