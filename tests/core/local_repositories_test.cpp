/*
 * Exercises the local repositories against the database that LocalDatabaseTest provides, checking
 * results through their own getters and through raw SQL from db(). The repositories take no
 * connection, so they and db() have to reach the same database for these checks to mean anything.
 * A test first creates the accounts, roles and links it needs, then changes them and reads them
 * back. Totals such as eight roles or 26 permissions cover rows no test creates, so they depend on
 * what the fixture's database already contains. Time columns are checked by shape alone, because
 * their values vary with the run.
 */
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "core/database/discord_repository.hpp"
#include "core/database/member_role_repository.hpp"
#include "core/database/permission_repository.hpp"
#include "core/database/role_permission_repository.hpp"
#include "core/database/role_repository.hpp"
#include "core/database/settings_repository.hpp"
#include "kit/errors.hpp"
#include "local_database_fixture.hpp"

namespace kd::core::test {
namespace {

using database::DatabaseError;
using database::MemberRepository;
using database::MemberRoleRepository;
using database::RolePermissionRepository;
using database::RoleRepository;
using kit::Json;

// Six fraction digits and no offset. regex_match has to consume the whole string, so a text ending
// in +00:00 fails here.
const std::regex kLocalTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})");
// The same shape with a literal +00:00. No text fits both patterns, so an assertion also pins
// which of the two forms a column uses.
const std::regex kUtcTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00)");

// The type is tested first because get<std::string>() throws on a null. A column that was never
// filled therefore gives a plain false instead of ending the test with an exception.
bool matches(const Json& value, const std::regex& pattern) {
  return value.is_string() && std::regex_match(value.get<std::string>(), pattern);
}

using Repositories = LocalDatabaseTest;

TEST_F(Repositories, MemberLookups) {
  const MemberRepository members;
  // The display name starts with Z so that sorting by name puts this first account last, which
  // tells name order from id order further down.
  const std::int64_t anna = add_account("Anna", "Anna.Berg@Example.org", "pw", "Zora Anna");
  add_account("bert", "bert@example.org", "pw", "Bert");

  struct Case {
    std::string username;
    bool found;
  };
  // Usernames are compared with case: only the exact spelling hits. Both lookups run per spelling
  // because exists() and get_by_username() have to agree.
  for (const Case& c : std::vector<Case>{{"Anna", true}, {"anna", false}, {"ANNA", false}}) {
    EXPECT_EQ(members.exists(c.username), c.found) << c.username;
    EXPECT_EQ(members.get_by_username(c.username).has_value(), c.found) << c.username;
  }
  // Neither spelling equals the address given to add_account, so two hits show that case is
  // ignored for e-mail, unlike for usernames.
  for (const char* email : {"anna.berg@example.org", "ANNA.BERG@EXAMPLE.ORG"}) {
    const auto row = members.get_by_email(email);
    ASSERT_TRUE(row) << email;
    EXPECT_EQ((*row)["id"], anna);
  }
  // "anna" is only the beginning of the stored local part "Anna.Berg", so a partial match must not
  // count.
  EXPECT_FALSE(members.get_by_email("anna@example.org"));

  const auto row = *members.get_by_id(anna);
  EXPECT_EQ(row["is_active"], 1);
  // A new account has no login time; the column stays null until update_last_login() runs.
  EXPECT_TRUE(row["last_login"].is_null());
  EXPECT_TRUE(matches(row["created_at"], kLocalTime));
  // contains() is true for a key that holds null, so this checks that the columns are delivered,
  // whatever their values.
  for (const char* column : {"id", "username", "display_name", "email", "password_hash",
                             "created_at", "last_login", "is_active"}) {
    EXPECT_TRUE(row.contains(column)) << column;
  }

  const auto all = members.get_all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["display_name"], "Bert");  // by display name, not by id
}

TEST_F(Repositories, MemberChanges) {
  const MemberRepository members;
  const std::int64_t id = add_account("anna", "anna@example.org", "pw");
  // One call replaces username, display name and e-mail together; the id stays the key under which
  // the row is read back.
  members.update(id, "anna2", "Anna Zwei", "zwei@example.org");
  members.update_last_login(id);
  const auto row = *members.get_by_id(id);
  EXPECT_EQ(row["username"], "anna2");
  EXPECT_EQ(row["display_name"], "Anna Zwei");
  EXPECT_EQ(row["email"], "zwei@example.org");
  EXPECT_TRUE(matches(row["last_login"], kLocalTime));

  // "anna2" is taken only through the rename above. The e-mail is a new one, so the username alone
  // causes the collision.
  EXPECT_THROW(members.create("anna2", "x", "x@example.org", fast_hash("pw")), DatabaseError);
  // The result says whether a row went away: true the first time, false for the same id again,
  // without an exception.
  EXPECT_TRUE(members.remove(id));
  EXPECT_FALSE(members.remove(id));
  EXPECT_FALSE(members.get_by_id(id));
}

TEST_F(Repositories, RolesKeepSystemRows) {
  const RoleRepository roles;
  const std::int64_t own = roles.create("Tierpflege", "Pflege", "🐾", "#112233");
  const auto created = *roles.get_by_id(own);
  EXPECT_EQ(created["is_system"], 0);
  EXPECT_TRUE(matches(created["created_at"], kLocalTime));
  // Creation leaves updated_at null, so null means the role was never changed.
  EXPECT_TRUE(created["updated_at"].is_null());

  roles.update(own, "Tierpflege", "Pflege und Futter", "🐾", "#445566");
  // created_at is stored without an offset and updated_at with +00:00, so the two columns of one
  // role must not be compared as plain text.
  EXPECT_TRUE(matches((*roles.get_by_id(own))["updated_at"], kUtcTime));
  EXPECT_EQ((*roles.get_by_name("Tierpflege"))["color"], "#445566");

  struct Case {
    std::int64_t id;
    bool deleted;
  };
  // Gast exists but is kept, 999999 matches nothing, and the role made here goes. False covers
  // both of the first two outcomes, so a caller can't tell them apart from the result.
  const std::vector<Case> cases = {{role_id("Gast"), false}, {999999, false}, {own, true}};
  for (const Case& c : cases) EXPECT_EQ(roles.remove(c.id), c.deleted) << c.id;
  EXPECT_TRUE(roles.get_by_name("Gast"));
  EXPECT_THROW(roles.create("Gast", "", "", "#000000"), DatabaseError);  // names are unique

  const auto all = roles.get_all();
  // The created role is gone again and the duplicate Gast was rejected, so these eight are the
  // roles that existed before the test.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all.front()["name"], "Administrator");
  EXPECT_EQ(all.back()["name"], "Vorstand");
}

TEST_F(Repositories, DeletingAMemberOrRoleTakesItsLinks) {
  const RoleRepository roles;
  const MemberRoleRepository links;
  const std::int64_t member = add_account("anna", "anna@example.org", "pw");
  const std::int64_t own = roles.create("Tierpflege", "", "", "#000000");
  RolePermissionRepository().assign(own, permission_id("species.view"));
  links.assign(member, own);
  // This second link must survive the removal of the other role, which shows that only the links
  // of the removed role go.
  links.assign(member, role_id("Gast"));

  EXPECT_TRUE(roles.remove(own));
  EXPECT_EQ(links.get_roles(member), database::IdSet{role_id("Gast")});
  // One permission was assigned to this role above, so zero rows here come from the removal and
  // not from an empty start.
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM role_permissions WHERE role_id = ?", {own}), 0);
  EXPECT_TRUE(MemberRepository().remove(member));
  // The Gast link was the last one in the table, so removing the member has to bring the count to
  // zero.
  EXPECT_EQ(count("member_roles"), 0);
}

TEST_F(Repositories, MemberRoleLinks) {
  const MemberRoleRepository links;
  const std::int64_t member = add_account("anna", "anna@example.org", "pw");
  const std::int64_t other = add_account("bert", "bert@example.org", "pw");
  // A member without roles yields an empty set, not an error.
  EXPECT_TRUE(links.get_permissions_for_member(member).empty());

  // Both share members.view, species.view and documents.view.
  links.assign(member, role_id("Moderator"));
  links.assign(member, role_id("Moderator"));  // again: no error, one link
  // assign_role() and remove_role() work on the same links as assign() and revoke(); the test
  // mixes them and reads all results through the same getters.
  links.assign_role(member, role_id("Mitglied"));
  links.assign(other, role_id("Vorstand"));
  EXPECT_EQ(links.get_permissions_for_member(member),
            (PermissionSet{"members.view", "species.view", "documents.view"}));
  // Two links for the first member and one for the other make 3. Had the repeated assignment added
  // a row, this would be 4.
  EXPECT_EQ(count("member_roles"), 3);

  const auto rows = links.get_roles_for_member(member);
  ASSERT_EQ(rows.size(), 2u);
  // Moderator was linked first, yet Mitglied leads, so the rows don't come in the order of
  // assignment.
  EXPECT_EQ(rows[0]["name"], "Mitglied");
  EXPECT_EQ(rows[1]["name"], "Moderator");
  EXPECT_TRUE(matches(db().scalar("SELECT created_at FROM member_roles LIMIT 1"), kUtcTime));

  EXPECT_EQ(links.count_members_with_role("Vorstand"), 1);
  // Role names are compared with case, and a name that matches no role counts zero members instead
  // of failing.
  EXPECT_EQ(links.count_members_with_role("vorstand"), 0);
  links.assign(member, role_id("Vorstand"));
  EXPECT_EQ(links.count_members_with_role("Vorstand"), 2);

  links.revoke(member, role_id("Vorstand"));
  links.remove_role(member, role_id("Mitglied"));
  EXPECT_EQ(links.get_roles(member), database::IdSet{role_id("Moderator")});
  EXPECT_THROW(links.assign(member, 999999), DatabaseError);  // foreign keys hold
}

TEST_F(Repositories, ReplacingLinks) {
  const MemberRoleRepository member_links;
  const RolePermissionRepository role_links;
  const std::int64_t member = add_account("anna", "anna@example.org", "pw");
  const std::int64_t gast = role_id("Gast");
  const std::int64_t presse = role_id("Presse");
  const std::int64_t kasse = role_id("Kassenwart");

  // Kassenwart comes first here but last in the expected set: the order of the list carries no
  // meaning.
  member_links.replace_roles(member, {kasse, gast, presse});
  EXPECT_EQ(member_links.get_roles(member), (database::IdSet{gast, presse, kasse}));
  member_links.replace_roles(member, {presse});
  EXPECT_EQ(member_links.get_roles(member), database::IdSet{presse});
  // The second gast collides with the first. The old set has to be intact afterwards, so the
  // replacement takes effect as a whole or not at all; otherwise presse could be lost or gast be
  // left behind.
  EXPECT_THROW(member_links.replace_roles(member, {gast, gast}), DatabaseError);
  EXPECT_EQ(member_links.get_roles(member), database::IdSet{presse});
  // An empty list is a valid request and removes all links of the member.
  member_links.replace_roles(member, {});
  EXPECT_TRUE(member_links.get_roles(member).empty());

  const std::int64_t view = permission_id("logs.view");
  const std::int64_t backup = permission_id("backup.create");
  // Whatever Gast was allowed before is dropped too: the exact comparison below leaves room for
  // these two ids only.
  role_links.replace_permissions(gast, {backup, view});
  EXPECT_EQ(role_links.get_permissions(gast), (database::IdSet{view, backup}));
  EXPECT_EQ(role_links.get_permission_keys(gast), (PermissionSet{"logs.view", "backup.create"}));
  EXPECT_THROW(role_links.replace_permissions(gast, {view, view}), DatabaseError);
  EXPECT_EQ(role_links.get_permissions(gast), (database::IdSet{view, backup}));
  // role_permissions stores created_at without an offset, whereas member_roles stores it with
  // +00:00.
  EXPECT_TRUE(matches(
      db().scalar("SELECT created_at FROM role_permissions WHERE role_id = ? LIMIT 1", {gast}),
      kLocalTime));
}

TEST_F(Repositories, PermissionCatalogue) {
  const database::PermissionRepository permissions;
  const auto all = permissions.get_all();
  ASSERT_EQ(all.size(), 26u);
  EXPECT_EQ(all.front()["category"], "Assets");
  EXPECT_EQ(all.front()["display_name"], "Assets anzeigen");
  EXPECT_EQ(all.back()["category"], "Species");
  EXPECT_EQ((*permissions.get_by_key("backup.create"))["description"], "Backups erstellen");
  // A wildcard is not a row of the catalogue. The key is looked up literally, so this finds
  // nothing instead of the members entries.
  EXPECT_FALSE(permissions.get_by_key("members.*"));
  const auto roles = permissions.get_by_category("Roles");
  ASSERT_EQ(roles.size(), 5u);
  EXPECT_EQ(roles.front()["display_name"], "Rollen anzeigen");
}

TEST_F(Repositories, Settings) {
  const database::SettingsRepository settings;
  // Without a fallback a missing setting gives nullopt; with one it gives the fallback. The
  // exists() check afterwards shows that asking with a fallback stores nothing.
  EXPECT_EQ(settings.get("ui", "theme"), std::nullopt);
  EXPECT_EQ(settings.get("ui", "theme", "dark"), "dark");
  EXPECT_FALSE(settings.exists("ui", "theme"));

  settings.set("ui", "theme", "");
  EXPECT_EQ(settings.get("ui", "theme", "dark"), "");  // a stored empty text is a value
  settings.set("ui", "theme", "light");
  EXPECT_EQ(settings.get("ui", "theme"), "light");
  // set() ran twice for the same pair, so one row means the second call overwrote the first.
  EXPECT_EQ(count("settings"), 1);
  EXPECT_TRUE(matches(db().scalar("SELECT updated_at FROM settings"), kLocalTime));
  EXPECT_FALSE(settings.exists("UI", "theme"));

  settings.remove("ui", "theme");
  EXPECT_FALSE(settings.exists("ui", "theme"));
}

TEST_F(Repositories, DiscordMirror) {
  const database::DiscordRepository discord;
  // The id lies above 2^53, where a double can no longer hold each integer. Comparing it digit for
  // digit below would expose a detour through floating point.
  const database::DiscordGuildRecord guild{1234567890123456789ULL, "KavoDrell", std::nullopt, 42};
  discord.insert_server(guild);
  // Set by hand so that the next insert has something to reset: the row compared below has
  // selected back at 0.
  db().execute("UPDATE discord_servers SET selected = 1");
  database::DiscordGuildRecord renamed = guild;
  renamed.name = "KavoDrell e.V.";
  renamed.icon = "a_1f2e";
  // An insert with a known id rewrites the row instead of failing. Name and icon change, and the
  // selection is lost, so it has to be set again after such a refresh.
  discord.insert_server(renamed);
  EXPECT_EQ(db().query("SELECT * FROM discord_servers"),
            (database::Rows{Json{{"guild_id", 1234567890123456789LL},
                                 {"name", "KavoDrell e.V."},
                                 {"icon", "a_1f2e"},
                                 {"owner_id", 42},
                                 {"selected", 0}}}));

  discord.insert_role(guild, {7, "Team", 0x00BCD4, 3, true, false});
  // Same role id again: position goes from 3 to 4, managed from 1 to 0 and mentionable from 0 to
  // 1, still in a single row. Booleans are stored as 0 and 1.
  discord.insert_role(guild, {7, "Team", 0x00BCD4, 4, false, true});
  EXPECT_EQ(db().query("SELECT * FROM discord_roles"),
            (database::Rows{Json{{"role_id", 7},
                                 {"guild_id", 1234567890123456789LL},
                                 {"name", "Team"},
                                 {"color", 0x00BCD4},
                                 {"position", 4},
                                 {"managed", 0},
                                 {"mentionable", 1}}}));

  database::DiscordGuildRecord too_large = guild;
  // 2^64-1 exceeds the signed 64-bit maximum of 2^63-1. It is refused with a ValueError instead of
  // being stored as a wrapped negative number.
  too_large.id = std::numeric_limits<std::uint64_t>::max();
  EXPECT_THROW(discord.insert_server(too_large), kit::ValueError);

  // Role rows name their server through guild_id, so they are cleared first and none is left
  // pointing at a server that is gone.
  discord.clear_roles();
  discord.clear_servers();
  EXPECT_EQ(count("discord_roles"), 0);
  EXPECT_EQ(count("discord_servers"), 0);
}

}  // namespace
}  // namespace kd::core::test
