/*
 * Writes guild and role rows one at a time, each call in a transaction of its own that commits as
 * its last step. The clear calls empty a whole table, so a full refresh has to clear first and
 * insert afterwards.
 */
#include "core/database/discord_repository.hpp"

namespace kd::core::database {

using kit::Json;

void DiscordRepository::clear_servers() const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("DELETE FROM discord_servers");
  transaction.commit();
}

// INSERT OR REPLACE drops a conflicting row and writes a new one, so any column not listed falls
// back to its default.
void DiscordRepository::insert_server(const DiscordGuildRecord& guild) const {
  Connection& db = connection();
  Transaction transaction(db);
  // Snowflakes above the signed range are refused by the binding rather than wrapped.
  db.execute(
      "INSERT OR REPLACE INTO discord_servers (guild_id, name, icon, owner_id, selected) "
      "VALUES (?, ?, ?, ?, 0)",
      {Json(guild.id), guild.name, guild.icon ? Json(*guild.icon) : Json(nullptr),
       Json(guild.owner_id)});
  transaction.commit();
}

void DiscordRepository::clear_roles() const {
  Connection& db = connection();
  Transaction transaction(db);
  db.execute("DELETE FROM discord_roles");
  transaction.commit();
}

void DiscordRepository::insert_role(const DiscordGuildRecord& guild,
                                    const DiscordRoleRecord& role) const {
  Connection& db = connection();
  Transaction transaction(db);
  // Only the id of the guild is used. The flags are bound as numbers: managed true and mentionable
  // false become 1 and 0.
  db.execute(
      "INSERT OR REPLACE INTO discord_roles "
      "(role_id, guild_id, name, color, position, managed, mentionable) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {Json(role.id), Json(guild.id), role.name, role.color, role.position, role.managed ? 1 : 0,
       role.mentionable ? 1 : 0});
  transaction.commit();
}

}  // namespace kd::core::database
