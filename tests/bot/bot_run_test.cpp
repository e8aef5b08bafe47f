/*
 * Checks the life of a whole bot run: the work done at the first ready event, the status shared
 * with the host, and how a run ends or is refused. Most tests hand the backend a connect script
 * that emits gateway events and then requests a stop, so `run` returns by itself. They then
 * compare the captured output, the recorded backend calls and the shared records. State in
 * `bot_runtime()` and `status()` is process-wide, which is why several tests check that a run
 * leaves it cleared.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "bot_fixture.hpp"
#include "discord/errors.hpp"

namespace kd::bot::test {
namespace {

using testing::HasSubstr;

// Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class FirstReadyTest : public BotRunTest {
 protected:
  // The base set-up has to run first, because it replaces `bot_wiring()` and would drop this
  // factory. The counter shows how often the first-ready work asked for its views.
  void SetUp() override {
    BotRunTest::SetUp();
    bot_wiring().persistent_views.push_back([this] {
      ++views_made;
      auto view = std::make_shared<discord::View>(std::nullopt);
      view->add_item(std::make_shared<discord::Button>("Tierschutz", "role_tierschutz"));
      return view;
    });
  }

  // Blocks until the run is over. The script executes inside `run`, so callers may capture their
  // locals by reference, and the stop request after it is what ends the run.
  std::string run_capturing(const std::function<void(discord::MemoryBackend&)>& script) {
    backend->set_connect_script([script](discord::MemoryBackend& b) {
      script(b);
      bot_runtime().stop_requested = true;
    });
    testing::internal::CaptureStdout();
    run(fast_run());
    return testing::internal::GetCapturedStdout();
  }

  int views_made = 0;
};

TEST_F(FirstReadyTest, RunsOncePerRunAndNotOnReconnects) {
  // Starts as true so that the check below fails if the script never gets to read the status.
  bool online_between = true;
  const std::string out = run_capturing([&](discord::MemoryBackend& b) {
    b.emit_ready();
    b.emit_disconnect();
    online_between = status().online();
    b.emit_resumed();
    b.emit_ready();
  });
  // Two ready events and one resume still give one view and one global sync, while the online line
  // is printed for both ready events.
  EXPECT_EQ(views_made, 1);
  EXPECT_EQ(backend->calls("bulk_overwrite_commands").size(), 1u);
  // As many as the extensions add.
  EXPECT_EQ(count_of(out, std::to_string(backend->commands().size()) +
                              " globale Slash Commands synchronisiert.\n"),
            1u);
  EXPECT_EQ(count_of(out, "KavoDrell Core ist online!\n"), 2u);
  EXPECT_THAT(out, HasSubstr("Discord-Verbindung wurde unterbrochen.\n"
                             "Discord-Verbindung wurde wiederhergestellt.\n"));
  EXPECT_THAT(out, HasSubstr("Shutdown requested...\n"));
  EXPECT_THAT(out, testing::Not(HasSubstr("Hauptserver")));
  EXPECT_FALSE(online_between);

  // A new run is a new client: the work runs again.
  run_capturing([](discord::MemoryBackend& b) { b.emit_ready(); });
  // The counter belongs to the fixture and carries over: one view from the first run plus one from
  // this run.
  EXPECT_EQ(views_made, 2);
}

TEST_F(FirstReadyTest, StatusIsFilledAtReadyAndResetAfterTheRun) {
  BotStatusSnapshot during;
  run_capturing([&](discord::MemoryBackend& b) {
    b.emit_ready();
    // Has to be copied inside the script, since the run resets the status before it returns.
    during = status().snapshot();
  });
  EXPECT_TRUE(during.online);
  EXPECT_EQ(during.guild, "KavoDrell");
  EXPECT_EQ(during.members, 12);
  EXPECT_DOUBLE_EQ(during.latency, 0.042);
  EXPECT_TRUE(during.started_at.has_value());

  const auto after = status().snapshot();
  EXPECT_FALSE(after.online);
  EXPECT_EQ(after.guild, "-");
  EXPECT_FALSE(after.started_at.has_value());
  EXPECT_FALSE(bot_runtime().bot());
  EXPECT_FALSE(bot_runtime().loop());
  EXPECT_FALSE(bot_runtime().stop_requested);
}

// Unset, empty and "0" all mean no main guild, leaving just the global sync. A real guild id adds
// a second sync and its own line, hence `syncs - 1` lines.
TEST_F(FirstReadyTest, MainGuildGetsItsOwnSync) {
  struct Case {
    std::optional<std::string> value;
    std::size_t syncs;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 1}, {"", 1}, {"0", 1}, {"guild", 2}}) {
    // The backend outlives each run of the loop, so calls from the previous case would otherwise
    // be counted again.
    backend->clear_calls();
    if (!c.value) {
      env_.unset("KAVODRELL_DISCORD_GUILD_ID");
    } else {
      env_.set("KAVODRELL_DISCORD_GUILD_ID",
               *c.value == "guild" ? std::to_string(guild_id) : *c.value);
    }
    const std::string out = run_capturing([](discord::MemoryBackend& b) { b.emit_ready(); });
    EXPECT_EQ(backend->calls("bulk_overwrite_commands").size(), c.syncs)
        << c.value.value_or("unset");
    EXPECT_EQ(count_of(out, "Slash Commands sofort mit dem KavoDrell-Hauptserver synchronisiert."),
              c.syncs - 1);
  }
}

// The text that is not a number makes the first ready event fail after its view and global sync
// are done. The second event, now with "0", repeats both, giving two of each. The third finds the
// work complete and only reports the bot online, so that line appears twice as well.
TEST_F(FirstReadyTest, AFailedFirstReadyRepeatsEverythingAtTheNextReady) {
  env_.set("KAVODRELL_DISCORD_GUILD_ID", "keine-zahl");
  bool online_after_failure = true;
  testing::internal::CaptureStderr();
  const std::string out = run_capturing([&](discord::MemoryBackend& b) {
    b.emit_ready();
    online_after_failure = status().online();
    env_.set("KAVODRELL_DISCORD_GUILD_ID", "0");
    b.emit_ready();
    b.emit_ready();
  });
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(online_after_failure);
  EXPECT_EQ(views_made, 2);
  EXPECT_EQ(backend->calls("bulk_overwrite_commands").size(), 2u);
  EXPECT_EQ(count_of(out, "ist online!"), 2u);  // not for the failed event
  EXPECT_THAT(errors, HasSubstr("Ignoring exception in on_ready"));
}

TEST_F(BotRunTest, PlaceholderTokensAreRefusedBeforeAnythingHappens) {
  // Set beforehand so that a refused run which touched the status would show up below.
  status().set_online(true);
  for (const std::string token : {"", "your-token", "<DISCORD_TOKEN>"}) {
    RunOptions options = fast_run();
    options.token = token;
    try {
      run(options);
      FAIL() << token;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), kTokenMissing) << token;
    }
  }
  EXPECT_TRUE(status().online());  // untouched
  EXPECT_TRUE(backend->calls().empty());
  // The counterpart: a token with an ordinary shape must not be taken for a placeholder.
  EXPECT_FALSE(is_placeholder_token(std::string("MTIz.abc.def")));
}

// A host's stop request belongs to the run it was made for, even when that run ends at its first
// step: otherwise the next run would stop as soon as it starts.
TEST_F(BotRunTest, ARefusedTokenAlsoEndsTheStopRequestMadeForItsRun) {
  bot_runtime().stop_requested = true;
  RunOptions options = fast_run();
  options.token = "your-token";
  EXPECT_THROW(run(options), std::runtime_error);
  EXPECT_FALSE(bot_runtime().stop_requested);
}

// A login failure leaves `run` as an exception, and the bot, the loop and the status must be
// cleared on that path too.
TEST_F(BotRunTest, RecordsAreClearedAfterAFailedRun) {
  backend->refuse_login();
  EXPECT_THROW(run(fast_run()), discord::LoginFailure);
  EXPECT_FALSE(bot_runtime().bot());
  EXPECT_FALSE(bot_runtime().loop());
  EXPECT_EQ(status().snapshot().guild, "-");
  EXPECT_TRUE(backend->calls("login")[0].detail.empty());  // the token is never recorded
}

TEST_F(BotRunTest, AStopRequestedBeforeTheStartEndsTheRunWithinOneInterval) {
  // With no events to react to, the run can only end through its regular look at the stop flag,
  // every 5 ms in `fast_run`.
  backend->set_connect_script({});  // never becomes ready
  bot_runtime().stop_requested = true;
  testing::internal::CaptureStdout();
  run(fast_run());
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Shutdown requested..."));
  EXPECT_FALSE(bot_runtime().stop_requested);
}

}  // namespace
}  // namespace kd::bot::test
