/*
 * Pins the tables that map roles to capability keys and the functions that combine them. Base and
 * extension tables are checked against each other, then the merged result for single roles and for
 * combinations. Role lists also yield a primary role and display records, with guest as the
 * fallback for an empty list. The totals are exact, so adding or removing a key means adjusting
 * them here.
 */
#include "core/remote/roles.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kd::core::remote {
namespace {

TEST(RolesTest, EachRoleGrantsItsNumberOfKeys) {
  // Admin is left out because its "*" names no area. The counts add up to 260, but many keys
  // belong to several roles, so only 86 distinct ones remain.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"board", 72},     {"treasurer", 24}, {"moderator", 56}, {"press", 38},
      {"secretary", 53}, {"member", 15},    {"guest", 2}};
  std::set<std::string> distinct;
  std::set<std::string> areas;
  for (const auto& [role, count] : expected) {
    const auto caps = capabilities_for({role});
    EXPECT_EQ(caps.size(), count) << role;
    for (const auto& key : caps) {
      distinct.insert(key);
      areas.insert(key.substr(0, key.find('.')));
    }
  }
  EXPECT_EQ(distinct.size(), 86u);
  EXPECT_EQ(areas.size(), 33u);
}

TEST(RolesTest, ExtensionTableHoldsOnlyItsAreas) {
  const std::set<std::string> extension_areas = {
      "analytics",     "automation", "communications", "escalations", "integrations",
      "media_factory", "mobile",     "orvane",         "portal",      "security"};
  // The area "social" is split between the two tables, so these three are listed as whole keys,
  // not through their area.
  const std::set<std::string> social_keys = {"social.inbox", "social.analytics",
                                             "social.editorial"};
  for (const auto& [role, keys] : ROLE_EXTENSION_CAPABILITIES()) {
    // The admin entry is just "*", which belongs to no area. The loop over the base table needs no
    // such exception, as there a key only has to be outside the lists.
    if (role == "admin") continue;
    for (const auto& key : keys) {
      const auto area = key.substr(0, key.find('.'));
      EXPECT_TRUE(extension_areas.count(area) || social_keys.count(key)) << role << " " << key;
    }
  }
  for (const auto& [role, keys] : CAPABILITIES()) {
    for (const auto& key : keys) {
      EXPECT_FALSE(extension_areas.count(key.substr(0, key.find('.'))) || social_keys.count(key))
          << role << " " << key;
    }
  }
  // Guest has no entry in this table, so a lookup has to allow for a missing role; at("guest")
  // would throw.
  EXPECT_EQ(ROLE_EXTENSION_CAPABILITIES().count("guest"), 0u);
  EXPECT_EQ(CAPABILITIES().at("admin"), CapabilitySet{"*"});
  EXPECT_EQ(ROLE_EXTENSION_CAPABILITIES().at("admin"), CapabilitySet{"*"});
}

TEST(RolesTest, NotableEntries) {
  EXPECT_FALSE(has_capability({"board"}, "finance.read"));
  EXPECT_FALSE(has_capability({"board"}, "social.read"));
  EXPECT_FALSE(has_capability({"moderator"}, "social.read"));
  EXPECT_TRUE(has_capability({"treasurer"}, "orvane.intake"));
  EXPECT_FALSE(has_capability({"treasurer"}, "orvane.read"));
  // Neither table names this key for admin; the "*" alone grants it. The loop shows that no other
  // role in the priority list has it.
  EXPECT_TRUE(has_capability({"admin"}, "developer.use"));
  for (const auto& role : ROLE_PRIORITY) {
    if (role != "admin") {
      EXPECT_FALSE(has_capability({role}, "developer.use")) << role;
    }
  }
}

TEST(RolesTest, CapabilitiesForCombinations) {
  const auto member_press = capabilities_for({"member", "press"});
  // Press has 38 keys and member 15, together 53. A union of 40 means that 13 are shared and
  // counted once.
  EXPECT_EQ(member_press.size(), 40u);
  const auto admin_member = capabilities_for({"admin", "member"});
  EXPECT_TRUE(admin_member.count("*"));
  EXPECT_TRUE(admin_member.count("portal.use"));
  const CapabilitySet guest = {"studio.guest", "encyclopedia.read"};
  // No role at all means guest, but an unknown role grants nothing, not even the guest keys.
  EXPECT_EQ(capabilities_for({}), guest);
  EXPECT_TRUE(capabilities_for({"vice_chair"}).empty());
}

TEST(RolesTest, PrimaryRoleFollowsPriority) {
  // Priority decides, not the position in the list: treasurer comes second here and still wins.
  // Unknown names are skipped, which leaves guest.
  EXPECT_EQ(primary_role({"member", "treasurer"}), "treasurer");
  EXPECT_EQ(primary_role({"x"}), "guest");
  EXPECT_EQ(primary_role({}), "guest");
  EXPECT_EQ(primary_role({"guest", "admin"}), "admin");
}

TEST(RolesTest, RoleObjectsKeepOrderAndFallBackToGuestLook) {
  const auto records = role_objects({"member", "admin"});
  ASSERT_EQ(records.size(), 2u);
  // Ids are 100 plus the position in the list. Admin is 101 here only because it comes second, so
  // an id must not be kept as a lasting identifier of a role.
  EXPECT_EQ(records[0]["id"], 100);
  EXPECT_EQ(records[0]["name"], "Mitglied");
  EXPECT_EQ(records[1]["id"], 101);
  EXPECT_EQ(records[1]["name"], "Administrator");
  EXPECT_EQ(records[1]["icon"], "🐋");
  // Comparing the dumped text also pins the order of the fields, which a comparison of JSON
  // objects might not notice.
  EXPECT_EQ(
      records[1].dump(),
      R"({"id":101,"key":"admin","name":"Administrator","description":"Vollzugriff auf das gesamte Studio.","icon":"🐋","color":"#00BCD4"})");

  // An unknown role still gets a record, named after its title-cased key, with the guest
  // description and colour.
  const auto unknown = role_objects({"vice_chair"});
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0]["name"], "Vice_Chair");
  EXPECT_EQ(unknown[0]["description"], "Eingeschränkter Zugriff.");
  EXPECT_EQ(unknown[0]["color"], "#455A64");

  const auto empty = role_objects({});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0]["key"], "guest");
  EXPECT_EQ(empty[0]["id"], 100);

  // Duplicates are kept, so the result has as many records as the list has entries.
  EXPECT_EQ(role_objects({"member", "member"}).size(), 2u);
}

TEST(RolesTest, TitleCase) {
  // A letter is raised after any non-letter, so the digit in "x2y" starts a new word and gives
  // "X2Y". Other letters are lowered, which turns "ABC" into "Abc".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vice_chair", "Vice_Chair"}, {"ABC", "Abc"}, {"x2y", "X2Y"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(title_case(in), out) << in;
}

}  // namespace
}  // namespace kd::core::remote
