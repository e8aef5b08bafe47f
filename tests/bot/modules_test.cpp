/*
 * Checks the stored on/off flags of the bot's modules, the role census used for migration, and the
 * place of the admin module in the start order. The registry tests build a ModuleRegistry on a
 * file in a temporary folder, then compare both the flags in memory and the bytes on disk, since
 * building one may create the file and only save() rewrites it. The run test goes through the
 * process-wide registries instead, so these must be reset around it. The census tests work on
 * guilds filled by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot.hpp"
#include "bot/migration/member_migration.hpp"
#include "bot/modules/registry.hpp"
#include "bot_fixture.hpp"
#include "core/settings/settings_registry.hpp"
#include "discord/errors.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::bot::test {
namespace {

using migration::MemberMigration;
using modules::ModuleRegistry;

class ModuleRegistryTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "data" / "modules.json"; }
  std::string bytes() const { return kit::read_text_file_or_throw(file()); }
  // Creates the "data" folder too, because tests call this before any registry has been built
  // there.
  void write(const std::string& text) const {
    kit::AtomicWriteOptions options;
    options.create_parent_directories = true;
    kit::atomic_write(file(), text, options);
  }

  kd::test::TempDir dir_;
};

// Compared byte for byte: the module order, the indent of four spaces and the missing final
// newline all count.
constexpr const char* kFresh =
    "{\n    \"welcome\": true,\n    \"tickets\": true,\n    \"verify\": true,\n"
    "    \"drellfeed\": true,\n    \"social\": true,\n    \"rolepanels\": true\n}";

TEST_F(ModuleRegistryTest, AFreshFolderGetsTheSixModulesAllOn) {
  // No save() is called here; the constructor itself writes the defaults when the file is missing.
  const ModuleRegistry registry(file());
  EXPECT_EQ(bytes(), kFresh);
  std::vector<std::string> names;
  for (const auto& module : registry.all()) names.push_back(module.name + " " + module.id);
  EXPECT_EQ(names, (std::vector<std::string>{"👋 Welcome welcome", "🎫 Tickets tickets",
                                             "✅ Verify verify", "📰 DrellFeed drellfeed",
                                             "📱 Social social", "🎭 Rollenpanels rolepanels"}));
  EXPECT_EQ(registry.get("verify")->description, "Verifizierungssystem.");
  EXPECT_EQ(registry.get("musik"), nullptr);
}

TEST_F(ModuleRegistryTest, StoredFlagsApplyAndUnknownIdsVanishAtTheNextSave) {
  // Only "social" is a known id with a boolean value. The text "nein" is no boolean, so "tickets"
  // stays on, as do the modules the file does not mention.
  write(R"({"social": false, "musik": true, "tickets": "nein"})");
  ModuleRegistry registry(file());
  for (const auto& module : registry.all()) {
    EXPECT_EQ(module.enabled, module.id != "social") << module.id;
  }
  EXPECT_EQ(bytes(), R"({"social": false, "musik": true, "tickets": "nein"})");  // read only

  // get() points into the registry, so a change made through it is what save() writes.
  registry.get("verify")->enabled = false;
  registry.save();
  // Dumping the parsed text drops the whitespace but keeps the order of the keys. "musik" is gone,
  // and the unusable "nein" has become true.
  EXPECT_EQ(kit::parse_json(bytes())->dump(),
            R"({"welcome":true,"tickets":true,"verify":false,"drellfeed":true,"social":false,)"
            R"("rolepanels":true})");
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
  EXPECT_FALSE(ModuleRegistry(file()).get("verify")->enabled);
}

TEST_F(ModuleRegistryTest, AFileThatDoesNotLoadStopsTheConstruction) {
  // The first text is cut off, the second is valid JSON but not an object. Both must throw without
  // the defaults being written over the user's file.
  for (const std::string text : {"{\"social\": fal", "[true]"}) {
    write(text);
    EXPECT_THROW(ModuleRegistry{file()}, kit::ValueError) << text;
    EXPECT_EQ(bytes(), text);
  }
}

TEST_F(ModuleRegistryTest, ATornSaveLeavesTheOldFile) {
  // Writes the default file that every round below starts from and must find unchanged.
  ModuleRegistry registry(file());
  for (const kd::test::FsOp step :
       {kd::test::FsOp::Write, kd::test::FsOp::Fsync, kd::test::FsOp::Rename}) {
    kd::test::FaultyFileSystem faulty;
    ModuleRegistry failing(file(), faulty);
    // Armed after the construction, so that loading succeeds and the fault strikes the save.
    // Whichever step fails, the old content must survive, and a fresh registry must still read
    // "welcome" as on.
    faulty.arm({.at = step});
    failing.get("welcome")->enabled = false;
    EXPECT_THROW(failing.save(), std::filesystem::filesystem_error) << kd::test::to_string(step);
    EXPECT_EQ(bytes(), kFresh) << kd::test::to_string(step);
    EXPECT_TRUE(ModuleRegistry(file()).get("welcome")->enabled);
  }
}

discord::Role role(discord::Snowflake id, const char* name, int position, bool managed = false) {
  discord::Role r;
  r.id = id;
  r.name = name;
  r.position = position;
  r.managed = managed;
  return r;
}

discord::Member holder(discord::Snowflake id, std::vector<discord::Snowflake> roles) {
  discord::Member m;
  m.user.id = id;
  m.role_ids = std::move(roles);
  return m;
}

TEST(RoleCensus, MostMembersFirstTiesInHierarchyOrderWithoutEveryoneAndManagedRoles) {
  discord::Guild guild;
  guild.id = 1;
  guild.roles = {role(1, "@everyone", 0), role(10, "A", 1), role(11, "B", 2), role(12, "C", 3),
                 role(13, "Bot", 4, true)};
  guild.members = {holder(100, {10, 12, 13}), holder(101, {10, 11, 12}), holder(102, {10, 11, 12}),
                   holder(103, {11, 12}),     holder(104, {12}),         holder(105, {})};
  // C has five holders; A and B have three each, and the tie goes to A because its position 1 is
  // below B's 2. Role 13 is managed and role 1 is @everyone, so neither is counted.
  const auto census = MemberMigration::analyze_roles(guild);
  EXPECT_EQ(census,
            (std::vector<migration::RoleCensusEntry>{{12, "C", 5}, {10, "A", 3}, {11, "B", 3}}));
}

TEST(RoleCensus, AGuildOfOnlyEveryoneAndManagedRolesGivesNone) {
  discord::Guild guild;
  guild.id = 1;
  guild.roles = {role(1, "@everyone", 0), role(13, "Bot", 4, true)};
  guild.members = {holder(100, {13})};
  EXPECT_TRUE(MemberMigration::analyze_roles(guild).empty());
}

class ModuleFileRunTest : public BotRunTest {
 protected:
  void SetUp() override {
    BotRunTest::SetUp();
    // The path must be set before the resets, so that the registries are built again from this
    // test's folder when next used.
    env_.set("XDG_DATA_HOME", (home_.path() / "share").string());
    modules::reset_module_registry();
    core::reset_settings_registry();
  }
  void TearDown() override {
    // Drops the registries tied to this folder, so that a later test does not go on using them.
    modules::reset_module_registry();
    core::reset_settings_registry();
    BotRunTest::TearDown();
  }
  kd::test::TempDir home_;
};

TEST_F(ModuleFileRunTest, AModuleFileThatDoesNotLoadStopsTheStartAtTheAdminModule) {
  const auto file = home_.path() / "share" / "KavoDrell Studio" / "data" / "modules.json";
  kit::AtomicWriteOptions options;
  options.create_parent_directories = true;
  // "[]" parses as JSON but is no object, so the registry refuses it when the admin module asks
  // for it.
  kit::atomic_write(file, "[]", options);
  testing::internal::CaptureStdout();
  try {
    RunOptions fast;
    fast.token = "test-token";
    run(fast);
    ADD_FAILURE() << "the run must not start";
  } catch (const discord::ExtensionError& error) {
    // The message has to name both the module that failed and the file behind it, so that the user
    // knows what to repair.
    EXPECT_NE(std::string(error.what()).find("cogs.admin"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("modules.json"), std::string::npos) << error.what();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // The order of the start shows here: earlier modules are already loaded when the admin module
  // fails, and the login has not happened yet.
  EXPECT_NE(out.find("✓ cogs.welcome geladen."), std::string::npos);
  EXPECT_TRUE(backend->calls("login").empty());
  EXPECT_EQ(kit::read_text_file_or_throw(file), "[]");
}

TEST(Extensions, TheAdministrationModulesLoadAtTheirPlacesInTheFixedOrder) {
  const auto& names = EXTENSIONS();
  auto place = [&](const char* name) {
    // A name that is not in the list gives names.size(). That is why the admin module is asserted
    // to be present first, and why the optional names below are compared only if their place is
    // smaller than the size.
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  const auto roles = place("cogs.roles");
  ASSERT_LT(static_cast<std::size_t>(place("cogs.admin")), names.size());
  EXPECT_EQ(roles, 0);
  EXPECT_EQ(place("cogs.verify"), 1);
  EXPECT_EQ(place("cogs.welcome"), 2);
  // The admin module comes after every module of the fixed order that precedes it.
  for (const char* before : {"cogs.tickets", "cogs.drellfeed", "cogs.feed_manager",
                             "cogs.social_manager", "cogs.lexicon"}) {
    const auto at = place(before);
    if (static_cast<std::size_t>(at) < names.size()) {
      EXPECT_LT(at, place("cogs.admin")) << before;
    }
  }
  const auto last = place("cogs.distribution_center");
  if (static_cast<std::size_t>(last) < names.size()) {
    EXPECT_GT(last, place("cogs.admin"));
  }
}

}  // namespace
}  // namespace kd::bot::test
