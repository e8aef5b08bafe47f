/*
 * Drives slash commands through the in-memory backend and checks the answer a user gets when one
 * fails. The fixture registers deliberately failing commands on the bot's command tree, invokes
 * them as the test member and reads back the calls recorded for that interaction. One table covers
 * refused checks, guild-only use, cooldowns and exceptions before and after a defer. A second test
 * formats the cooldown text directly, without a bot.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot/errors/app_command_errors.hpp"
#include "bot_ui_fixture.hpp"

namespace kd::bot::test {
namespace {

using namespace std::chrono_literals;

class CommandErrorTest : public BotUiTest {
 protected:
  // Fills in a command that would succeed, then lets `shape` override what its case needs.
  // Registration comes last, so the tree receives the shaped command.
  void add(std::string name, std::function<void(discord::AppCommand&)> shape) {
    discord::AppCommand command;
    command.name = std::move(name);
    command.description = "Ein Befehl";
    command.callback = [](discord::Interaction& i) { i.response().send_message({"ok"}); };
    shape(command);
    client->tree().add_command(command);
  }

  // Passing `std::nullopt` as the guild invokes the command outside any guild. Filtering by the
  // interaction's id keeps answers to earlier commands out of the result.
  std::vector<discord::RecordedCall> run(std::optional<discord::Snowflake> guild,
                                         const std::string& name) {
    return backend->answers(backend->invoke_command(guild, channel, member.user, name).id);
  }
};

TEST_F(CommandErrorTest, EachKindOfFailureGetsItsEphemeralAnswer) {
  add("admin", [](discord::AppCommand& c) { c.checks.push_back([](auto&) { return false; }); });
  add("vorstand", [](discord::AppCommand& c) { c.guild_only = true; });
  add("install", [](discord::AppCommand& c) { c.cooldown = discord::Cooldown{1, 10s}; });
  add("kaputt", [](discord::AppCommand& c) {
    c.callback = [](discord::Interaction&) { throw std::runtime_error("Feed nicht erreichbar"); };
  });
  add("langsam", [](discord::AppCommand& c) {
    c.callback = [](discord::Interaction& i) {
      // The defer uses up the interaction's first response, so the error text has to arrive as a
      // followup.
      i.response().defer(true, true);
      throw std::runtime_error("Zu spät gescheitert");
    };
  });
  // Uses up the single call allowed per 10 s. Advancing the backend's clock by 5.6 s leaves 10 -
  // 5.6 = 4.4 s, the number expected in the cooldown case.
  run(guild_id, "install");
  backend->advance(5600ms);

  struct Case {
    const char* name;
    std::optional<discord::Snowflake> guild;
    std::string command;
    std::vector<std::string> ops;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"a refused check",
       guild_id,
       "admin",
       {"interaction_response"},
       "⛔ Du besitzt keine Berechtigung, diesen Befehl zu verwenden."},
      {"a guild-only command outside a guild",
       std::nullopt,
       "vorstand",
       {"interaction_response"},
       "⛔ Du besitzt keine Berechtigung, diesen Befehl zu verwenden."},
      {"a cooldown", guild_id, "install", {"interaction_response"}, "⏳ Bitte warte 4.4 Sekunden."},
      {"a failing command",
       guild_id,
       "kaputt",
       {"interaction_response"},
       "❌ Es ist ein unerwarteter Fehler aufgetreten."},
      {"a deferred command",
       guild_id,
       "langsam",
       {"interaction_response", "followup"},
       "❌ Es ist ein unerwarteter Fehler aufgetreten."},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    const auto answers = run(c.guild, c.command);
    std::vector<std::string> ops;
    for (const auto& a : answers) ops.push_back(a.op);
    EXPECT_EQ(ops, c.ops) << c.name;
    // Stops here on an empty list, because `back()` below needs at least one answer.
    ASSERT_FALSE(answers.empty()) << c.name;
    EXPECT_EQ(answers.back().detail["content"], c.answer) << c.name;
    EXPECT_EQ(answers.back().detail["ephemeral"], true) << c.name;
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  // The user sees only the generic text, while the exception's own message must reach standard
  // output. A cooldown is an expected refusal and must leave no such trace.
  EXPECT_THAT(printed, testing::HasSubstr("Feed nicht erreichbar"));
  EXPECT_THAT(printed, testing::HasSubstr("Zu spät gescheitert"));
  EXPECT_THAT(printed, testing::Not(testing::HasSubstr("cooldown")));
}

// Values are rounded, not cut: 4.46 becomes 4.5 and 4.44 becomes 4.4. A whole number keeps its
// decimal, and 0.04 shows as 0.0.
TEST(AppCommandErrorHandler, CooldownSecondsHaveOneDecimalAndAPoint) {
  const std::vector<std::pair<double, std::string>> cases = {
      {4.44, "⏳ Bitte warte 4.4 Sekunden."},
      {4.46, "⏳ Bitte warte 4.5 Sekunden."},
      {10.0, "⏳ Bitte warte 10.0 Sekunden."},
      {0.04, "⏳ Bitte warte 0.0 Sekunden."},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(errors::AppCommandErrorHandler::cooldown_text(seconds), text) << seconds;
  }
}

}  // namespace
}  // namespace kd::bot::test
