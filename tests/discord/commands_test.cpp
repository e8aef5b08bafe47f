/*
 * Drives slash commands, prefix commands and extension loading through a bot on the in-memory
 * backend, and checks what ran and which kind of error came out. Commands are registered on the
 * bot first, then the backend plays the user's part by invoking a command or emitting a message.
 * Callbacks and error handlers write to counters and string lists, which the expectations read
 * straight afterwards because delivery is synchronous. Time moves through the backend as well, so
 * a cooldown can expire without waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discord/errors.hpp"
#include "discord_fixture.hpp"
#include "kit/errors.hpp"

namespace kd::discord::test {
namespace {

using namespace std::chrono_literals;

// Adds a recording error handler to the fixture. A refused or failed tree command leaves its kind
// in errors, while a successful one that keeps the default callback raises runs.
class CommandTreeTest : public DiscordTest {
 protected:
  // The base SetUp has to come first, since it creates the bot whose tree receives the handler.
  void SetUp() override {
    DiscordTest::SetUp();
    bot->tree().set_error_handler(
        [this](Interaction&, const CommandError& error) { errors.push_back(error.kind()); });
  }

  // Builds a valid command that tests then adjust. A test that replaces the callback also gives up
  // the counting, so runs covers only commands that keep this one.
  AppCommand command(std::string name) {
    AppCommand c;
    c.name = std::move(name);
    c.description = "Ein Befehl";
    c.callback = [this](Interaction& interaction) {
      ++runs;
      interaction.response().send_message(MessagePayload("ok"));
    };
    return c;
  }

  std::vector<std::string> errors;
  int runs = 0;
};

TEST_F(CommandTreeTest, RefusalsReachTheErrorHandlerByKind) {
  AppCommand admin = command("admin");
  // The direct message below would fail the check as well. The expected NoPrivateMessage therefore
  // shows that guild_only is decided before the checks.
  admin.guild_only = true;
  admin.checks.push_back([](Interaction& i) { return i.user.id == 1; });
  bot->tree().add_command(admin);
  AppCommand failing = command("kaputt");
  failing.callback = [](Interaction&) { throw std::runtime_error("boom"); };
  bot->tree().add_command(failing);
  AppCommand slow = command("install");
  // One use per 10 seconds: the second install is refused, and after advance(10s) the third runs.
  slow.cooldown = Cooldown{1, 10s};
  bot->tree().add_command(slow);
  AppCommand undecided = command("feed");
  // A check that throws is reported as CommandInvokeError, unlike one that returns false, which
  // gives CheckFailure.
  undecided.checks.push_back(
      [](Interaction&) -> bool { throw kit::ValueError("Die Datei ist kaputt."); });
  bot->tree().add_command(undecided);

  backend->invoke_command(std::nullopt, channel, member.user, "admin");  // direct message
  backend->invoke_command(guild, channel, member.user, "admin");         // check refuses
  backend->invoke_command(guild, channel, member.user, "kaputt");
  backend->invoke_command(guild, channel, member.user, "install");
  backend->invoke_command(guild, channel, member.user, "install");
  backend->invoke_command(guild, channel, member.user, "unbekannt");
  backend->invoke_command(guild, channel, member.user, "feed");  // the check itself fails
  // The list has six kinds for seven invocations, because the first install succeeds and adds
  // nothing.
  EXPECT_EQ(errors, (std::vector<std::string>{"NoPrivateMessage", "CheckFailure",
                                              "CommandInvokeError", "CommandOnCooldown",
                                              "CommandNotFound", "CommandInvokeError"}));
  EXPECT_EQ(runs, 1);
  backend->advance(10s);
  backend->invoke_command(guild, channel, member.user, "install");
  EXPECT_EQ(runs, 2);
}

TEST_F(CommandTreeTest, GroupsRouteToTheirSubcommand) {
  AppCommand feed = command("feed");
  // The group itself has nothing to run; only its subcommands carry callbacks.
  feed.callback = nullptr;
  std::string ran;
  for (const char* name : {"list", "add"}) {
    AppCommand sub = command(name);
    // name is captured by value because the loop variable is gone when the callback runs; ran must
    // be a reference so that the result reaches the test.
    sub.callback = [&ran, name](Interaction&) { ran = name; };
    feed.subcommands.push_back(sub);
  }
  bot->tree().add_command(feed);
  // A space separates group and subcommand. "add" is second in the list, so merely taking the
  // first entry would not pass.
  backend->invoke_command(guild, channel, member.user, "feed add");
  EXPECT_EQ(ran, "add");
  EXPECT_TRUE(errors.empty());
}

TEST_F(CommandTreeTest, SyncSendsGlobalAndGuildSetsAndCountsWhatDiscordKept) {
  bot->tree().add_command(command("admin"));
  bot->tree().add_command(command("install"));
  // A name already taken and a name with a capital letter are both refused at registration. The
  // sync below still counts two commands, so neither attempt left anything behind.
  EXPECT_THROW(bot->tree().add_command(command("admin")), kit::ValueError);
  EXPECT_THROW(bot->tree().add_command(command("Gross")), kit::ValueError);

  EXPECT_EQ(bot->tree().sync().size(), 2u);
  // Global commands are not part of a guild's set until copy_global_to puts them there: first 0,
  // then 2.
  EXPECT_TRUE(bot->tree().sync(guild).empty());
  bot->tree().copy_global_to(guild);
  EXPECT_EQ(bot->tree().sync(guild).size(), 2u);
  EXPECT_EQ(backend->commands(guild).size(), 2u);
  EXPECT_EQ(backend->commands()[0]["name"], "admin");
}

TEST_F(DiscordTest, PrefixCommandsRunForMembersWithTheRequiredRights) {
  int runs = 0;
  std::vector<std::string> errors;
  PrefixCommand setup;
  setup.name = "rollensetup";
  setup.guild_only = true;
  // The owner created below is given no role. The right comes from user id 1 matching the guild's
  // owner_id in the fixture.
  setup.required_permissions = Permissions{Permissions::kAdministrator};
  setup.callback = [&](Context& context) {
    ++runs;
    context.send(MessagePayload("Panel"));
  };
  bot->add_prefix_command(setup);
  bot->set_command_error_handler(
      [&](Context&, const CommandError& error) { errors.push_back(error.kind()); });

  Member owner;
  owner.user.id = 1;
  owner.user.name = "owner";
  backend->add_member(guild, owner);
  // Three messages give one run and one error: the member lacks the right, the owner passes, and
  // text without the "!" prefix is ignored silently instead of reported.
  backend->emit_message(channel, member.user, "!rollensetup");
  backend->emit_message(channel, owner.user, "!rollensetup");
  backend->emit_message(channel, owner.user, "rollensetup");  // no prefix
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(errors, (std::vector<std::string>{"MissingPermissions"}));
}

// Registering only makes a module known by name; load_extension runs it. Loading a name twice or
// loading an unknown one throws ExtensionError.
TEST_F(DiscordTest, ExtensionsLoadByNameOnce) {
  register_extension_module("cogs.test_ok", [](Bot&) {});
  register_extension_module("cogs.test_broken", [](Bot&) { throw std::runtime_error("kaputt"); });
  bot->load_extension("cogs.test_ok");
  EXPECT_TRUE(bot->is_loaded("cogs.test_ok"));
  EXPECT_THROW(bot->load_extension("cogs.test_ok"), ExtensionError);
  EXPECT_THROW(bot->load_extension("cogs.missing"), ExtensionError);
  // Caught by hand because the error's kind is examined too. The module's runtime_error arrives
  // wrapped as ExtensionFailed, and the failed module does not count as loaded.
  try {
    bot->load_extension("cogs.test_broken");
    FAIL();
  } catch (const ExtensionError& error) {
    EXPECT_STREQ(error.kind(), "ExtensionFailed");
    EXPECT_FALSE(bot->is_loaded("cogs.test_broken"));
  }
}

}  // namespace
}  // namespace kd::discord::test
