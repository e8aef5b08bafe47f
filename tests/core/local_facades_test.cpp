/*
 * Covers the services that sit on the local database: members, roles, permissions, the links
 * between them, and settings. The tests create accounts, change links or values through a service
 * and read the result back, mostly by ids that the fixture looks up by name. Expected sizes such
 * as 8 roles and 26 permissions come from the seeded starting state.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/database/seeders.hpp"
#include "core/members/member_service.hpp"
#include "core/permissions/permission_service.hpp"
#include "core/roles/member_role_service.hpp"
#include "core/roles/role_permission_service.hpp"
#include "core/roles/role_service.hpp"
#include "core/settings/settings_service.hpp"
#include "local_database_fixture.hpp"

namespace kd::core::test {
namespace {

using permissions::PermissionService;
using roles::MemberRoleService;
using roles::RolePermissionService;
using roles::RoleService;
using settings::SettingsService;

using Facades = LocalDatabaseTest;

TEST_F(Facades, MemberFacadeHashesAndReportsRealDeletions) {
  const std::int64_t id =
      members::MemberService::create("anna", "Anna", "anna@example.org", "Passwort-1");
  const auto row = members::MemberService::get(id);
  ASSERT_TRUE(row);
  const std::string hash = (*row)["password_hash"].get<std::string>();
  EXPECT_NE(hash, "Passwort-1");
  EXPECT_TRUE(identity::PasswordHasher::verify("Passwort-1", hash));

  // Changes the display name and the letter case of the address; the lookup after it uses a third
  // spelling and still has to find the row.
  EXPECT_TRUE(members::MemberService::update(id, "anna", "Anna B.", "ANNA@example.org"));
  EXPECT_EQ((*members::MemberService::get_by_email("anna@EXAMPLE.org"))["display_name"], "Anna B.");
  EXPECT_EQ(members::MemberService::all_members().size(), 1u);
  EXPECT_TRUE(members::MemberService::remove(id));
  // The result tells whether a row was really deleted, so a repeated removal and an unknown id
  // both give false.
  EXPECT_FALSE(members::MemberService::remove(id));
  EXPECT_FALSE(members::MemberService::remove(999999));
  EXPECT_TRUE(members::MemberService::all_members().empty());
}

TEST_F(Facades, RoleServiceNeverDeletesSystemRoles) {
  // Walks the seeder's own table, so a role added there is checked as well; the fixed count after
  // the loop then has to be adjusted.
  for (const auto& role : database::ROLES) {
    const auto row = RoleService::get_by_name(std::string(role.name));
    ASSERT_TRUE(row) << role.name;
    EXPECT_FALSE(RoleService::remove((*row)["id"].get<std::int64_t>())) << role.name;
  }
  EXPECT_EQ(RoleService::get_all().size(), 8u);

  const std::int64_t own = RoleService::create("Tierpflege", "Pflege", "🐾", "#112233");
  // A role made through the service is not a system role, and this flag is what separates it from
  // the seeded ones that remove refuses.
  EXPECT_EQ((*RoleService::get(own))["is_system"], 0);
  EXPECT_TRUE(RoleService::update(own, "Tierpflege", "Neu", "🐾", "#112233"));
  EXPECT_EQ((*RoleService::get(own))["description"], "Neu");
  EXPECT_TRUE(RoleService::remove(own));
  EXPECT_FALSE(RoleService::get(own));
}

TEST_F(Facades, PermissionChecksCompareKeysExactly) {
  const std::int64_t nobody = add_account("nobody", "nobody@example.org", "pw");
  for (const auto& permission : database::PERMISSIONS) {
    EXPECT_FALSE(PermissionService::has_permission(nobody, std::string(permission.permission_key)));
  }

  const std::int64_t treasurer = add_account("kasse", "kasse@example.org", "pw");
  MemberRoleService::assign(treasurer, role_id("Kassenwart"));
  const std::int64_t admin = add_account("admin", "admin@example.org", "pw");
  MemberRoleService::assign(admin, role_id("Administrator"));

  struct Case {
    std::int64_t member;
    std::vector<std::string> keys;
    bool any;
    bool all;
  };
  // With no keys, "any" finds no match and is false, while "all" finds none missing and is true,
  // even for a member without roles. The treasurer has backup.create but not roles.view, which
  // gives true for "any" and false for "all". "*" fails for the administrator too, because rights
  // are held as single keys.
  const std::vector<Case> cases = {
      {nobody, {}, false, true},
      {treasurer, {}, false, true},
      {treasurer, {"backup.create"}, true, true},
      {treasurer, {"roles.view", "backup.create"}, true, false},
      {treasurer, {"members.*"}, false, false},  // no wildcard logic here
      {admin, {"*"}, false, false},
      {admin, {"roles.delete", "logs.view", "species.edit"}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PermissionService::has_any_permission(c.member, c.keys), c.any) << c.keys.size();
    EXPECT_EQ(PermissionService::has_all_permissions(c.member, c.keys), c.all) << c.keys.size();
  }
  EXPECT_TRUE(PermissionService::has_permission(treasurer, "documents.edit"));
  EXPECT_FALSE(PermissionService::has_permission(treasurer, "Documents.edit"));
  EXPECT_EQ(PermissionService::get_all().size(), 26u);
}

TEST_F(Facades, ReplacementsLeaveExactlyTheGivenLinks) {
  const std::int64_t member = add_account("anna", "anna@example.org", "pw");
  const std::vector<std::int64_t> ticked = {role_id("Presse"), role_id("Gast"),
                                            role_id("Kassenwart")};
  MemberRoleService::replace_roles(member, ticked);
  // Both sides are sets, so the order in which the roles were ticked does not matter.
  EXPECT_EQ(MemberRoleService::get_roles(member), database::IdSet(ticked.begin(), ticked.end()));
  const auto objects = MemberRoleService::get_role_objects(member);
  ASSERT_EQ(objects.size(), 3u);
  // Role objects are sorted by name: Gast, Kassenwart, Presse, although Presse was given first.
  EXPECT_EQ(objects[0]["name"], "Gast");
  EXPECT_EQ(objects[2]["name"], "Presse");
  EXPECT_EQ(MemberRoleService::count_members_with_role("Presse"), 1);
  MemberRoleService::revoke(member, role_id("Gast"));
  EXPECT_EQ(MemberRoleService::get_roles(member).size(), 2u);

  const std::int64_t gast = role_id("Gast");
  // The seeded grant documents.view is not in the new list and has to disappear.
  RolePermissionService::replace_permissions(gast, {permission_id("logs.view")});
  EXPECT_EQ(RolePermissionService::get_permission_keys(gast), PermissionSet{"logs.view"});
  // assign adds to the links already there, where a replacement would drop them: logs.view and
  // settings.view make two.
  RolePermissionService::assign(gast, permission_id("settings.view"));
  EXPECT_EQ(RolePermissionService::get_permissions(gast).size(), 2u);
}

TEST_F(Facades, SettingsService) {
  EXPECT_EQ(SettingsService::value("ui", "theme"), std::nullopt);
  EXPECT_EQ(SettingsService::value("ui", "theme", "dark"), "dark");
  // Reading with a default only returns it; nothing is stored, so the key still does not exist.
  EXPECT_FALSE(SettingsService::exists("ui", "theme"));

  SettingsService::set_value("ui", "theme", "dark");
  // A second write to the same pair replaces the value.
  SettingsService::set_value("ui", "theme", "light");
  EXPECT_EQ(SettingsService::value("ui", "theme", "dark"), "light");
  SettingsService::set_value("media", "thumbnail_size", "");
  // An empty text is a stored value like others, so the default "180" is not used. The default
  // stands in for a missing entry only.
  EXPECT_EQ(SettingsService::value("media", "thumbnail_size", "180"), "");
  EXPECT_TRUE(SettingsService::exists("media", "thumbnail_size"));

  SettingsService::remove("ui", "theme");
  EXPECT_FALSE(SettingsService::exists("ui", "theme"));
  EXPECT_TRUE(SettingsService::exists("media", "thumbnail_size"));
}

}  // namespace
}  // namespace kd::core::test
