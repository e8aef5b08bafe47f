#include "studio/views/developer/discord_sync_service.hpp"

#include "core/database/discord_repository.hpp"

namespace kd::studio::views::developer {

void DiscordSyncService::synchronize() {
  const core::database::DiscordRepository repository;
  // The guilds, then their roles: with no bot in the process both stay empty.
  repository.clear_servers();
  repository.clear_roles();
}

}  // namespace kd::studio::views::developer
