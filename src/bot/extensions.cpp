// The extension modules the bot loads, in their fixed order. Each feature adds its module's
// name and setup here when it arrives; until then the list holds only the ones that exist.

#include <mutex>
#include <utility>

#include "bot/bot.hpp"
#include "bot/cogs/drellfeed.hpp"
#include "bot/cogs/feed_manager.hpp"
#include "bot/cogs/social_manager.hpp"
#include "discord/client.hpp"

namespace kd::bot {

namespace {

std::vector<std::pair<std::string, discord::ExtensionSetup>> builtin_modules() {
  return {
      {cogs::DrellFeed::MODULE, &cogs::setup_drellfeed},
      {cogs::FeedManager::MODULE, &cogs::setup_feed_manager},
      {cogs::SocialManager::MODULE, &cogs::setup_social_manager},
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
