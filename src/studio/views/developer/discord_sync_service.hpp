#pragma once

// The local mirror of the bot's Discord guilds and roles as the studio keeps it. The studio has
// no bot in its process (it reaches the bot only through the server), so a synchronisation here
// finds no guilds: it empties discord_servers, then discord_roles, each step committed. GUI
// thread only, like the local database; database errors propagate.

namespace kd::studio::views::developer {

class DiscordSyncService final {
 public:
  DiscordSyncService() = delete;

  static void synchronize();
};

}  // namespace kd::studio::views::developer
