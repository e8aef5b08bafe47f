/*
 * Fills the role, permission and grant tables of the local database from three constant arrays.
 * Each seeder takes one timestamp, opens one transaction, inserts its rows with conflicts ignored
 * and commits at the end. RolePermissionSeeder joins the other two by role name and permission
 * key, using ids read back from the database, so it belongs after them: on empty tables it finds
 * nothing to link and still succeeds.
 */
#include "core/database/seeders.hpp"

#include <cstdint>
#include <map>
#include <string>

#include "core/database/timestamps.hpp"

namespace kd::core::database {

using kit::Json;

// The name is the conflict key and also what ROLE_PERMISSIONS refers to. Changing a name here adds
// a second role to an existing database and leaves the old row in place. The array size is fixed,
// so a missing initialiser would compile and yield an entry with an empty name.
const std::array<SeedRole, 8> ROLES = {{
    {"Administrator", "Vollzugriff auf das gesamte Studio.", "\U0001F40B", "#00BCD4"},
    {"Vorstand", "Vorstandsmitglied.", "\U0001F6E1", "#2196F3"},
    {"Kassenwart", "Finanzen und Buchhaltung.", "\U0001F4B0", "#4CAF50"},
    {"Schriftführer", "Dokumentation und Protokolle.", "\U0001F4DD", "#9C27B0"},
    {"Presse", "Presse- und Öffentlichkeitsarbeit.", "\U0001F4E3", "#FF9800"},
    {"Moderator", "Moderation der Community.", "\u2B50", "#FFC107"},
    {"Mitglied", "Standardmitglied.", "\U0001F464", "#607D8B"},
    {"Gast", "Eingeschränkter Zugriff.", "\U0001F440", "#455A64"},
}};

// The text up to the dot in a key decides which "area.*" grants cover it; the category column
// plays no part in that. A new "members." key therefore reaches every role holding "members.*" at
// the next seeding, without an edit to the grants.
const std::array<SeedPermission, 26> PERMISSIONS = {{
    {"members.view", "Mitglieder anzeigen", "Mitglieder anzeigen", "Members"},
    {"members.create", "Mitglieder erstellen", "Mitglieder erstellen", "Members"},
    {"members.edit", "Mitglieder bearbeiten", "Mitglieder bearbeiten", "Members"},
    {"members.delete", "Mitglieder löschen", "Mitglieder löschen", "Members"},
    {"members.roles", "Mitglieder Rollen verwalten", "Rollen zuweisen", "Members"},
    {"roles.view", "Rollen anzeigen", "Rollen anzeigen", "Roles"},
    {"roles.create", "Rollen erstellen", "Neue Rollen erstellen", "Roles"},
    {"roles.edit", "Rollen bearbeiten", "Rollen bearbeiten", "Roles"},
    {"roles.delete", "Rollen löschen", "Rollen löschen", "Roles"},
    {"roles.assign", "Rollen vergeben", "Rollen vergeben", "Roles"},
    {"species.view", "Tierarten anzeigen", "Tierarten anzeigen", "Species"},
    {"species.create", "Tierarten erstellen", "Tierarten erstellen", "Species"},
    {"species.edit", "Tierarten bearbeiten", "Tierarten bearbeiten", "Species"},
    {"species.delete", "Tierarten löschen", "Tierarten löschen", "Species"},
    {"assets.view", "Assets anzeigen", "Assets anzeigen", "Assets"},
    {"assets.create", "Assets erstellen", "Assets erstellen", "Assets"},
    {"assets.edit", "Assets bearbeiten", "Assets bearbeiten", "Assets"},
    {"assets.delete", "Assets löschen", "Assets löschen", "Assets"},
    {"documents.view", "Dokumente anzeigen", "Dokumente anzeigen", "Documents"},
    {"documents.create", "Dokumente erstellen", "Dokumente erstellen", "Documents"},
    {"documents.edit", "Dokumente bearbeiten", "Dokumente bearbeiten", "Documents"},
    {"documents.delete", "Dokumente löschen", "Dokumente löschen", "Documents"},
    {"settings.view", "Einstellungen anzeigen", "Einstellungen anzeigen", "Settings"},
    {"settings.edit", "Einstellungen bearbeiten", "Einstellungen bearbeiten", "Settings"},
    {"logs.view", "Logs anzeigen", "Logs anzeigen", "Logs"},
    {"backup.create", "Backup erstellen", "Backups erstellen", "Backup"},
}};

// Role names must equal those in ROLES byte for byte, umlauts included. The bare "*" works only
// for Administrator, which has its own step in the seeder; in another role's list it would be
// looked up as an ordinary key. With the seeded permissions, Vorstand's list resolves to 23 of the
// 26 keys: all but roles.create, roles.edit and roles.delete.
const std::array<SeedGrant, 8> ROLE_PERMISSIONS = {{
    {"Administrator", {"*"}},
    {"Vorstand",
     {"members.*", "roles.view", "roles.assign", "species.*", "assets.*", "documents.*",
      "settings.view", "settings.edit", "logs.view", "backup.create"}},
    {"Kassenwart", {"members.view", "documents.view", "documents.edit", "backup.create"}},
    {"Schriftführer", {"members.view", "documents.*"}},
    {"Presse",
     {"documents.view", "documents.create", "documents.edit", "assets.view", "species.view"}},
    {"Moderator", {"members.view", "species.view", "documents.view"}},
    {"Mitglied", {"members.view", "species.view", "documents.view"}},
    {"Gast", {"documents.view"}},
}};

namespace {

// Makes an owning copy of a view for use as a bound statement value.
std::string text(std::string_view value) { return std::string(value); }

}  // namespace

void RoleSeeder::seed(Connection& connection) {
  // Taken once, so all rows added in this run carry the same created_at.
  const std::string now = utc_timestamp();
  Transaction transaction(connection);
  for (const SeedRole& role : ROLES) {
    // is_system is left to the column default.
    connection.execute(
        "INSERT INTO roles (name, description, icon, color, created_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (name) DO NOTHING",
        {text(role.name), text(role.description), text(role.icon), text(role.color), now});
  }
  // Reached only when every insert went through; an exception in the loop skips it, and the whole
  // batch is dropped.
  transaction.commit();
}

void PermissionSeeder::seed(Connection& connection) {
  const std::string now = utc_timestamp();
  Transaction transaction(connection);
  for (const SeedPermission& permission : PERMISSIONS) {
    // The conflict is judged by permission_key alone, so a changed display name, description or
    // category in the array does not reach a row that already exists.
    connection.execute(
        "INSERT INTO permissions (permission_key, display_name, description, category, "
        "created_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT (permission_key) DO NOTHING",
        {text(permission.permission_key), text(permission.display_name),
         text(permission.description), text(permission.category), now});
  }
  transaction.commit();
}

void RolePermissionSeeder::seed(Connection& connection) {
  const std::string now = utc_timestamp();
  // The tables as they are now, so roles and permissions added by other means take part.
  std::map<std::string, std::int64_t, std::less<>> roles;
  // Both lookups are read completely before the transaction starts. The transparent comparator
  // lets the string_view names of the seed arrays be searched without building a string for each.
  for (const Row& row : connection.query("SELECT id, name FROM roles")) {
    roles.emplace(row["name"].get<std::string>(), row["id"].get<std::int64_t>());
  }
  std::map<std::string, std::int64_t, std::less<>> permissions;
  for (const Row& row : connection.query("SELECT id, permission_key FROM permissions")) {
    permissions.emplace(row["permission_key"].get<std::string>(), row["id"].get<std::int64_t>());
  }

  Transaction transaction(connection);
  // Prepared once and rebound for each pair, as the loops below can run it dozens of times.
  Statement grant = connection.prepare(
      "INSERT INTO role_permissions (role_id, permission_id, created_at) VALUES (?, ?, ?) "
      "ON CONFLICT (role_id, permission_id) DO NOTHING");
  // Linking a pair twice is harmless because the conflict clause drops the repeat, so a list may
  // name both "documents.view" and "documents.*".
  const auto link = [&](std::int64_t role_id, std::int64_t permission_id) {
    grant.bind({role_id, permission_id, now});
    grant.run();
  };

  // Administrator's "*" stands for every permission there is.
  if (const auto admin = roles.find(std::string_view("Administrator")); admin != roles.end()) {
    for (const auto& [key, permission_id] : permissions) link(admin->second, permission_id);
  }
  for (const SeedGrant& entry : ROLE_PERMISSIONS) {
    // Already linked above; its "*" entry would match neither branch below.
    if (entry.role == "Administrator") continue;
    const auto role = roles.find(entry.role);
    // A role that is absent from the table loses only its own grants; the others are still
    // processed.
    if (role == roles.end()) continue;
    for (const std::string_view item : entry.entries) {
      if (item.ends_with(".*")) {
        // Only the star is cut off: "members.*" has 9 characters and the first 8 stay. Keeping the
        // dot stops the pattern from also matching a key such as "membership.view".
        const std::string_view prefix = item.substr(0, item.size() - 1);  // "members."
        for (const auto& [key, permission_id] : permissions) {
          if (std::string_view(key).starts_with(prefix)) link(role->second, permission_id);
        }
      } else if (const auto permission = permissions.find(item); permission != permissions.end()) {
        // A key without a row in permissions is passed over silently, so a typing error in the
        // grants shows up only as a missing link.
        link(role->second, permission->second);
      }
    }
  }
  transaction.commit();
}

}  // namespace kd::core::database
