/*
 * Tests who counts as admin, moderator or team member, and how commands and buttons use the
 * answer. Role ids in permissions.json and Discord's administrator permission decide the level;
 * checks on commands, guards that answer a refusal and wrappers around button callbacks rest on
 * it. A test first puts the file into the data folder and then presents interactions in a guild
 * held by an in-memory backend. A rewritten file takes effect at the next check, without a new
 * client.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bot/permissions/checks.hpp"
#include "bot/permissions/config.hpp"
#include "bot/permissions/decorators.hpp"
#include "bot/permissions/manager.hpp"
#include "bot/ui/buttons.hpp"
#include "bot_ui_fixture.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::bot::test {
namespace {

using permissions::PermissionFile;
using permissions::PermissionManager;

// Compared byte for byte: three empty lists, four spaces of indentation and no line break at the
// end.
constexpr const char* kFresh =
    "{\n    \"admin_roles\": [],\n    \"moderator_roles\": [],\n    \"team_roles\": []\n}";

// Adds roles to the guild of the base fixture but leaves the permission file out. A test that
// needs listed roles calls list_roles or write before its first check.
class PermissionTest : public BotUiTest {
 protected:
  void SetUp() override {
    // The base class goes first, because add_role needs the guild it sets up.
    BotUiTest::SetUp();
    admin_role = add_role("Admin", 30);
    moderator_role = add_role("Moderation", 20);
    team_role = add_role("Team", 10);
    other_role = add_role("Mitglied", 5);
    // Stands below the team role and is not named by list_roles. It makes an admin through the
    // permission bit alone, which shows that the position of a role does not matter.
    discretion = add_role("Technik", 8, {discord::Permissions::kAdministrator});
  }

  std::filesystem::path file() const { return data_folder() / "permissions.json"; }
  std::string bytes() const { return kit::read_text_file_or_throw(file()); }
  void write(const std::string& text) const {
    // The folder is made by hand, since atomic_write is called here without the option that
    // creates parent folders.
    std::filesystem::create_directories(data_folder());
    kit::atomic_write(file(), text);
  }
  // Writes the ids as JSON numbers. In quotes they would be listed but would match no role.
  void list_roles() const {
    write("{\"admin_roles\": [" + std::to_string(admin_role) + "], \"moderator_roles\": [" +
          std::to_string(moderator_role) + "], \"team_roles\": [" + std::to_string(team_role) +
          "]}");
  }

  // An interaction of `who` in the guild, or outside it.
  discord::Interaction interaction_of(const std::optional<discord::Member>& who, bool in_guild) {
    discord::Interaction interaction;
    interaction.user = who ? who->user : member.user;
    // Outside a guild, both the guild id and the member stay empty even if `who` is given, so the
    // checks have no roles to look at.
    if (in_guild) {
      interaction.guild_id = guild_id;
      interaction.member = who;
    }
    interaction.bind(*client);
    return interaction;
  }

  discord::Snowflake admin_role = 0;
  discord::Snowflake moderator_role = 0;
  discord::Snowflake team_role = 0;
  discord::Snowflake other_role = 0;
  discord::Snowflake discretion = 0;
};

TEST_F(PermissionTest, LevelsNestAndComeFromDiscordOrTheFile) {
  list_roles();
  struct Case {
    const char* name;
    std::vector<discord::Snowflake> roles;
    bool in_guild;
    const char* level;
    bool admin;
    bool moderator;
    bool team;
  };
  // The flags show the nesting: admin passes the three checks, moderator the lower two, team just
  // its own. The last case has no level, because level() takes a guild and a member; there the
  // admin role must not help.
  const std::vector<Case> cases = {
      {"administrator permission alone", {discretion}, true, "admin", true, true, true},
      {"an admin role", {admin_role}, true, "admin", true, true, true},
      {"a moderator role", {moderator_role}, true, "moderator", false, true, true},
      {"a team role", {team_role}, true, "team", false, false, true},
      {"no listed role", {other_role}, true, "member", false, false, false},
      {"an admin role outside a guild", {admin_role}, false, nullptr, false, false, false},
  };
  const PermissionManager manager;
  const discord::Guild guild = *client->get_guild(guild_id);
  for (const Case& c : cases) {
    const discord::Member who = backend->make_member(guild_id, c.name, c.roles);
    if (c.level != nullptr) {
      EXPECT_EQ(manager.level(guild, who), c.level) << c.name;
    }
    auto interaction = interaction_of(who, c.in_guild);
    EXPECT_EQ(permissions::is_admin(interaction), c.admin) << c.name;
    EXPECT_EQ(permissions::is_moderator(interaction), c.moderator) << c.name;
    EXPECT_EQ(permissions::is_team(interaction), c.team) << c.name;
  }
}

TEST_F(PermissionTest, AnIdWrittenAsTextNeverMatches) {
  // The same digits in quotes are a JSON string, which does not equal the number of the role. The
  // entry counts in the list but grants nothing.
  write("{\"admin_roles\": [\"" + std::to_string(admin_role) + "\"]}");
  const discord::Member who = backend->make_member(guild_id, "text", {admin_role});
  const PermissionManager manager;
  EXPECT_EQ(manager.level(*client->get_guild(guild_id), who), "member");
  EXPECT_FALSE(manager.has_role(permissions::ADMIN_ROLES, admin_role));
  EXPECT_EQ(manager.get_roles(permissions::ADMIN_ROLES).size(), 1u);  // still listed
  EXPECT_TRUE(manager.get_roles(permissions::TEAM_ROLES).empty());    // key absent
}

TEST_F(PermissionTest, TheFirstTestInAFreshFolderWritesTheThreeEmptyLists) {
  // If the file were there already, the comparison below would not show that the check wrote it.
  ASSERT_FALSE(std::filesystem::exists(file()));
  auto interaction = interaction_of(member, true);
  EXPECT_FALSE(permissions::is_team(interaction));
  EXPECT_EQ(bytes(), kFresh);
}

TEST_F(PermissionTest, OnlyAChangeWritesTheFileInItsOwnFormat) {
  // Compact text with a key the manager does not know. Any rewrite would show at once as changed
  // formatting.
  const std::string kept =
      "{\"admin_roles\":[" + std::to_string(admin_role) + "],\"notiz\":\"Ämter\"}";
  write(kept);
  const PermissionManager manager;
  // Adding a role that is listed and removing one whose key is missing both return false and leave
  // the file alone. The manager is const, as its changes go to the file.
  EXPECT_FALSE(manager.add_role(permissions::ADMIN_ROLES, admin_role));
  EXPECT_FALSE(manager.remove_role(permissions::TEAM_ROLES, team_role));
  EXPECT_EQ(bytes(), kept);

  EXPECT_TRUE(manager.add_role(permissions::TEAM_ROLES, team_role));
  // A real change rewrites the whole file with indentation. The unknown key and its umlaut
  // survive, and the missing team_roles key is added at the end.
  EXPECT_EQ(bytes(), "{\n    \"admin_roles\": [\n        " + std::to_string(admin_role) +
                         "\n    ],\n    \"notiz\": \"Ämter\",\n    \"team_roles\": [\n        " +
                         std::to_string(team_role) + "\n    ]\n}");
  EXPECT_TRUE(manager.remove_role(permissions::ADMIN_ROLES, admin_role));
  EXPECT_TRUE(manager.get_roles(permissions::ADMIN_ROLES).empty());
  EXPECT_FALSE(std::filesystem::exists(data_folder() / "permissions.json.tmp"));
}

TEST_F(PermissionTest, AFailedSaveLeavesTheOldFile) {
  list_roles();
  const std::string before = bytes();
  for (const kd::test::FsOp step :
       {kd::test::FsOp::Write, kd::test::FsOp::Fsync, kd::test::FsOp::Rename}) {
    kd::test::FaultyFileSystem faulty;
    faulty.arm({.at = step});
    const PermissionManager manager(PermissionFile(file(), faulty));
    // other_role is not listed yet, so the call gets as far as saving. A role already there would
    // return false and never meet the fault.
    EXPECT_THROW(manager.add_role(permissions::MODERATOR_ROLES, other_role),
                 std::filesystem::filesystem_error)
        << kd::test::to_string(step);
    EXPECT_EQ(bytes(), before) << kd::test::to_string(step);
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "permissions.json.tmp"));
  }
}

TEST_F(PermissionTest, AFileThatDoesNotParseLetsNoCheckedCommandRun) {
  int runs = 0;
  discord::AppCommand admin;
  admin.name = "admin";
  admin.description = "KavoDrell Administration";
  admin.checks.push_back(permissions::admin_check());
  admin.callback = [&](discord::Interaction& i) {
    ++runs;
    i.response().send_message({"Dashboard"});
  };
  client->tree().add_command(admin);
  // Holds the admin role despite the name, so the unreadable file is the one thing that can keep
  // the command from running.
  const discord::Member moderator = backend->make_member(guild_id, "mod", {admin_role});

  // Two ways of being unusable: JSON that breaks off, and valid JSON that is not an object.
  for (const std::string& broken : {std::string("{\"admin_roles\": ["), std::string("[1, 2]")}) {
    write(broken);
    // The user gets a general error text, while the cause, with the name of the file, goes to the
    // standard output. Both are checked.
    testing::internal::CaptureStdout();
    const auto answers =
        backend->answers(backend->invoke_command(guild_id, channel, moderator.user, "admin").id);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(runs, 0) << broken;
    ASSERT_EQ(answers.size(), 1u) << broken;
    EXPECT_EQ(answers[0].detail["content"], "❌ Es ist ein unerwarteter Fehler aufgetreten.");
    EXPECT_NE(printed.find("permissions.json"), std::string::npos) << printed;
  }

  // Same client, same command: once the file is repaired the admin gets through, so nothing from
  // the failed reads was kept.
  list_roles();
  backend->invoke_command(guild_id, channel, moderator.user, "admin");
  EXPECT_EQ(runs, 1);
  // A plain refusal has a text of its own, different from the error text above, so a user can tell
  // a missing right from a broken file.
  const auto refused =
      backend->answers(backend->invoke_command(guild_id, channel, member.user, "admin").id);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].detail["content"],
            "⛔ Du besitzt keine Berechtigung, diesen Befehl zu verwenden.");
}

TEST_F(PermissionTest, GuardsAnswerRefusalsAndWrappersSkipTheCallback) {
  list_roles();
  int runs = 0;
  // The wrappers accept two shapes of callback: one that takes the interaction alone, and one that
  // also takes the button, as the next button does.
  auto button = ui::KavoButton::make(
      {.label = "Löschen", .callback = permissions::moderator_only([&](discord::Interaction& i) {
                             ++runs;
                             i.response().defer();
                           })});
  auto with_data = ui::KavoButton::make(
      {.label = "Modul",
       .callback = permissions::admin_only([&](discord::Interaction& i, ui::KavoButton&) {
         ++runs;
         i.response().defer();
       }),
       .data = 1});
  discord::MessagePayload payload("Seite");
  payload.view = std::make_shared<discord::View>();
  payload.view->add_item(button);
  payload.view->add_item(with_data);
  const discord::Message shown = client->send_message(channel, payload);
  const discord::Member moderator = backend->make_member(guild_id, "mod", {moderator_role});

  // The fixture's member holds no listed role. Both wrappers answer privately themselves, and the
  // counter shows that the wrapped callbacks did not run.
  for (const auto& id : {button->custom_id, with_data->custom_id}) {
    const auto refused = backend->answers(backend->click(channel, shown.id, member.user, id).id);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].detail["content"],
              "⛔ Dafür fehlen dir die erforderlichen Berechtigungen.");
    EXPECT_EQ(refused[0].detail["ephemeral"], true);
  }
  EXPECT_EQ(runs, 0);
  backend->click(channel, shown.id, moderator.user, button->custom_id);
  EXPECT_EQ(runs, 1);
  // The moderator passed the first button but stops at this one, since admin_only asks for the
  // higher level.
  const auto not_admin =
      backend->answers(backend->click(channel, shown.id, moderator.user, with_data->custom_id).id);
  EXPECT_EQ(not_admin[0].detail["content"],
            "⛔ Dafür fehlen dir die erforderlichen Berechtigungen.");

  discord::Interaction outside = backend->deliver(interaction_of(std::nullopt, false));
  outside.bind(*client);
  // With neither guild nor member the guard refuses too. It has already answered when it returns
  // false, so its caller should just stop; a second answer would be one too many.
  EXPECT_FALSE(permissions::require_team(outside));
  const auto answered = backend->answers(outside.id);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].detail["content"], "⛔ Dafür fehlen dir die erforderlichen Berechtigungen.");
}

}  // namespace
}  // namespace kd::bot::test
