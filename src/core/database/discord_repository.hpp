#pragma once

// The mirror of the bot's Discord guilds and roles. The caller maps its Discord objects onto the
// small records below, so the core platform needs no Discord layer.

#include <cstdint>
#include <optional>
#include <string>

#include "core/database/base_repository.hpp"

namespace kd::core::database {

struct DiscordGuildRecord {
  std::uint64_t id = 0;
  std::string name;
  std::optional<std::string> icon;  // the icon's hash key; none for a guild without icon
  std::uint64_t owner_id = 0;
};

struct DiscordRoleRecord {
  std::uint64_t id = 0;
  std::string name;
  std::int64_t color = 0;  // RGB as an integer
  std::int64_t position = 0;
  bool managed = false;
  bool mentionable = false;
};

class DiscordRepository final : public BaseRepository {
 public:
  void clear_servers() const;
  // Inserts or replaces the guild's row, always with selected 0.
  void insert_server(const DiscordGuildRecord& guild) const;
  void clear_roles() const;
  // Inserts or replaces the role's row.
  void insert_role(const DiscordGuildRecord& guild, const DiscordRoleRecord& role) const;
};

}  // namespace kd::core::database
