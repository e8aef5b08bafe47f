#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "bot/remote/supervisor.hpp"
#include "bot_fixture.hpp"

namespace kd::bot::test {
namespace {

using testing::HasSubstr;

std::vector<std::string> messages(LogBuffer& logs) {
  std::vector<std::string> out;
  const auto batch = logs.read(0, 1000);
  for (const auto& entry : batch["entries"]) out.push_back(entry["message"]);
  return out;
}

class SupervisorTest : public BotRunTest {
 protected:
  BotSupervisor::Runner counting_run() {
    return [this] {
      ++runs;
      run(fast_run());
    };
  }
  std::atomic<int> runs{0};
};

TEST_F(SupervisorTest, StartTwiceStartsOneThreadAndStopEndsIt) {
  BotSupervisor supervisor(2000, counting_run());
  EXPECT_EQ(supervisor.start()["state"], "starting");
  supervisor.start();
  const auto ready = supervisor.wait_until_ready(5.0);
  EXPECT_EQ(ready["state"], "online");
  EXPECT_EQ(ready["latency_ms"], 42);
  ASSERT_EQ(ready["guilds"].size(), 1u);
  EXPECT_EQ(ready["guilds"][0]["member_count"], 12);
  EXPECT_TRUE(ready["uptime_seconds"].is_number());
  EXPECT_EQ(runs.load(), 1);

  const auto stopped = supervisor.stop(5.0);
  EXPECT_EQ(stopped["state"], "stopped");
  EXPECT_TRUE(stopped["uptime_seconds"].is_null());
  EXPECT_FALSE(stopped["started_at"].is_null());
  const auto lines = messages(supervisor.logs());
  EXPECT_THAT(lines, testing::IsSupersetOf({"KavoDrell Discord Bot wird gestartet.",
                                            "KavoDrell Core ist online!",
                                            "Stopp des Discord Bots wurde angefordert.",
                                            "KavoDrell Discord Bot wurde beendet."}));
}

TEST_F(SupervisorTest, StopWithoutStartWritesNothing) {
  BotSupervisor supervisor(2000, counting_run());
  EXPECT_EQ(supervisor.stop()["state"], "stopped");
  EXPECT_EQ(supervisor.logs().read()["latest_sequence"], 0);
  try {
    supervisor.sync_commands();
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Der Discord Bot ist nicht online.");
  }
  EXPECT_EQ(supervisor.logs().read()["latest_sequence"], 0);
}

TEST_F(SupervisorTest, APlaceholderTokenEndsInErrorWellBeforeTheTimeout) {
  BotSupervisor supervisor(2000, [] {
    RunOptions options;
    options.token = "your-token";
    run(options);
  });
  supervisor.start();
  const auto start = std::chrono::steady_clock::now();
  const auto report = supervisor.wait_until_ready(10.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(report["state"], "error");
  EXPECT_EQ(report["last_error"], "RuntimeError: " + std::string(kTokenMissing));
  EXPECT_TRUE(report["uptime_seconds"].is_null());
  EXPECT_THAT(messages(supervisor.logs()),
              testing::Contains("Discord Bot wurde unerwartet beendet: RuntimeError: " +
                                std::string(kTokenMissing)));
}

TEST_F(SupervisorTest, AfterAStopTimeOutRestartRefusesInsteadOfStartingASecondBot) {
  std::atomic<bool> release{false};
  SupervisorTiming timing;
  timing.restart_stop_timeout = 0.05;
  BotSupervisor supervisor(
      2000,
      [&] {
        ++runs;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      },
      timing);
  supervisor.start();
  const auto report = supervisor.stop(0.05);
  EXPECT_EQ(report["state"], "error");
  EXPECT_EQ(report["last_error"], "Bot-Thread reagiert nicht auf die Stoppanforderung.");
  try {
    supervisor.restart();
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Bot-Thread reagiert nicht auf die Stoppanforderung.");
  }
  supervisor.start();  // the old thread still lives: nothing changes
  EXPECT_EQ(runs.load(), 1);
  release = true;
  EXPECT_TRUE(eventually([&] { return supervisor.status()["state"] == "stopped"; }));
}

TEST_F(SupervisorTest, ReconnectingHasNoUptimeAndReturnsToOnline) {
  BotSupervisor supervisor(2000, counting_run());
  supervisor.start();
  ASSERT_EQ(supervisor.wait_until_ready(5.0)["state"], "online");
  backend->emit_disconnect();
  ASSERT_TRUE(eventually([] { return !status().online(); }));
  const auto away = supervisor.status();
  EXPECT_EQ(away["state"], "reconnecting");
  EXPECT_TRUE(away["uptime_seconds"].is_null());
  EXPECT_TRUE(away["latency_ms"].is_null());
  backend->emit_resumed();
  EXPECT_TRUE(eventually([&] { return supervisor.status()["state"] == "online"; }));
  EXPECT_EQ(supervisor.sync_commands(5.0), 0u);
  EXPECT_THAT(messages(supervisor.logs()), testing::Contains("0 Slash Commands synchronisiert."));
  supervisor.stop(5.0);
}

TEST_F(SupervisorTest, RestartOfARunningBotStopsThenStartsAgain) {
  BotSupervisor supervisor(2000, counting_run());
  supervisor.start();
  ASSERT_EQ(supervisor.wait_until_ready(5.0)["state"], "online");
  EXPECT_EQ(supervisor.restart()["state"], "starting");
  EXPECT_EQ(supervisor.wait_until_ready(5.0)["state"], "online");
  EXPECT_EQ(runs.load(), 2);
  const auto lines = messages(supervisor.logs());
  const auto at = [&](const std::string& line, std::size_t from) {
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), line) -
           lines.begin();
  };
  const auto stop = at("Stopp des Discord Bots wurde angefordert.", 0);
  const auto end = at("KavoDrell Discord Bot wurde beendet.", static_cast<std::size_t>(stop));
  const auto again = at("KavoDrell Discord Bot wird gestartet.", static_cast<std::size_t>(end));
  EXPECT_LT(again, static_cast<std::ptrdiff_t>(lines.size()));
  supervisor.stop(5.0);
}

}  // namespace
}  // namespace kd::bot::test
