/*
 * Drives a BotSupervisor through start, stop, restart, reconnect and destruction, and checks the
 * reported state, the log lines and the number of runs. The supervisor calls the runner it was
 * given on a thread of its own, so the tests wait through wait_until_ready(), stop() or
 * eventually() before they judge a state. Some tests pass a runner that starts the bot with the
 * fixture's options, others a hand-written one that blocks, fails or prints. The record behind
 * bot_runtime() and the buffers of std::cout and std::cerr are shared beyond a single supervisor,
 * so several tests check what a run leaves there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include "bot/remote/supervisor.hpp"
#include "bot_fixture.hpp"
#include "core/logging/logger.hpp"

namespace kd::bot::test {
namespace {

using testing::HasSubstr;

// Collects the message texts in the order the buffer returns them. The batch is kept in a local
// because the loop walks a member of it, which would dangle if the batch were a temporary in the
// loop header.
std::vector<std::string> messages(LogBuffer& logs) {
  std::vector<std::string> out;
  const auto batch = logs.read(0, 1000);
  for (const auto& entry : batch["entries"]) out.push_back(entry["message"]);
  return out;
}

// Supplies a runner that counts its calls, which lets a test tell one surviving run from a second
// one started by mistake.
class SupervisorTest : public BotRunTest {
 protected:
  // Shortens the poll interval alone and leaves the other timings at their defaults, so the racing
  // tests can turn many rounds quickly.
  static SupervisorTiming fast_polling() {
    SupervisorTiming timing;
    timing.poll_interval = std::chrono::milliseconds(2);
    return timing;
  }
  // Counts before it calls run(), so a run that fails later is still counted. The lambda holds
  // this, so the fixture has to outlive the run; the supervisors are locals of the test bodies and
  // go first.
  BotSupervisor::Runner counting_run() {
    return [this] {
      ++runs;
      run(fast_run());
    };
  }
  // Atomic because the run's thread increments it while the test's thread reads it.
  std::atomic<int> runs{0};
};

TEST_F(SupervisorTest, StartTwiceStartsOneThreadAndStopEndsIt) {
  BotSupervisor supervisor(2000, counting_run());
  // The report is brought up to date: a run that is quick to connect may already be online.
  EXPECT_THAT(supervisor.start()["state"].get<std::string>(), testing::AnyOf("starting", "online"));
  // A start while the first run lives has to be absorbed; the count of 1 further down is the
  // proof.
  supervisor.start();
  const auto ready = supervisor.wait_until_ready(5.0);
  EXPECT_EQ(ready["state"], "online");
  EXPECT_EQ(ready["latency_ms"], 42);
  ASSERT_EQ(ready["guilds"].size(), 1u);
  EXPECT_EQ(ready["guilds"][0]["member_count"], 12);
  EXPECT_TRUE(ready["uptime_seconds"].is_number());
  EXPECT_EQ(runs.load(), 1);

  // The wait of up to five seconds lets the run finish, so the report shows the final state and
  // not one in transition.
  const auto stopped = supervisor.stop(5.0);
  EXPECT_EQ(stopped["state"], "stopped");
  EXPECT_TRUE(stopped["uptime_seconds"].is_null());
  // The start time outlasts the run, while the uptime is null as soon as the bot is down.
  EXPECT_FALSE(stopped["started_at"].is_null());
  const auto lines = messages(supervisor.logs());
  // A superset match ignores order and further lines, so other output in the buffer does not break
  // the test.
  EXPECT_THAT(lines, testing::IsSupersetOf({"KavoDrell Discord Bot wird gestartet.",
                                            "KavoDrell Core ist online!",
                                            "Stopp des Discord Bots wurde angefordert.",
                                            "KavoDrell Discord Bot wurde beendet."}));
}

TEST_F(SupervisorTest, StopWithoutStartWritesNothing) {
  BotSupervisor supervisor(2000, counting_run());
  EXPECT_EQ(supervisor.stop()["state"], "stopped");
  // Stopping an idle supervisor must leave the log's sequence at 0, without even a line about a
  // stop request.
  EXPECT_EQ(supervisor.logs().read()["latest_sequence"], 0);
  try {
    supervisor.sync_commands();
    // FAIL() returns from the test body, so it is reached when the call wrongly succeeds.
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Der Discord Bot ist nicht online.");
  }
  EXPECT_EQ(supervisor.logs().read()["latest_sequence"], 0);
}

TEST_F(SupervisorTest, APlaceholderTokenEndsInErrorWellBeforeTheTimeout) {
  // This runner sets its own options in place of the fixture's, so run() ends with the
  // missing-token error, which the supervisor reports with a "RuntimeError: " prefix.
  BotSupervisor supervisor(2000, [] {
    RunOptions options;
    options.token = "your-token";
    run(options);
  });
  supervisor.start();
  const auto start = std::chrono::steady_clock::now();
  const auto report = supervisor.wait_until_ready(10.0);
  // The wait may take ten seconds but has to return within five, which shows that the error state
  // ends it and not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(report["state"], "error");
  EXPECT_EQ(report["last_error"], "RuntimeError: " + std::string(kTokenMissing));
  EXPECT_TRUE(report["uptime_seconds"].is_null());
  EXPECT_THAT(messages(supervisor.logs()),
              testing::Contains("Discord Bot wurde unerwartet beendet: RuntimeError: " +
                                std::string(kTokenMissing)));
}

TEST_F(SupervisorTest, AfterAStopTimeOutRestartRefusesInsteadOfStartingASecondBot) {
  // Declared before the supervisor, so it is destroyed after it; the runner reads it by reference.
  std::atomic<bool> release{false};
  SupervisorTiming timing;
  // Restart stops first, and this keeps its wait on the deaf run to 50 milliseconds.
  timing.restart_stop_timeout = 0.05;
  BotSupervisor supervisor(
      2000,
      [&] {
        // The loop watches release and ignores the stop request, so every stop before the release
        // has to time out.
        ++runs;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      },
      timing);
  supervisor.start();
  const auto report = supervisor.stop(0.05);
  EXPECT_EQ(report["state"], "error");
  EXPECT_EQ(report["last_error"], "Bot-Thread reagiert nicht auf die Stoppanforderung.");
  // Restart must throw here: going on would put a second bot beside the one that is still running.
  try {
    supervisor.restart();
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Bot-Thread reagiert nicht auf die Stoppanforderung.");
  }
  supervisor.start();  // the old thread still lives: nothing changes
  EXPECT_EQ(runs.load(), 1);
  release = true;
  // Once the runner returns normally, the late end replaces the error state with "stopped".
  EXPECT_TRUE(eventually([&] { return supervisor.status()["state"] == "stopped"; }));
}

TEST_F(SupervisorTest, ReconnectingHasNoUptimeAndReturnsToOnline) {
  BotSupervisor supervisor(2000, counting_run());
  supervisor.start();
  ASSERT_EQ(supervisor.wait_until_ready(5.0)["state"], "online");
  backend->emit_disconnect();
  // The disconnect may take effect later, so the test waits until the bot's own status has left
  // online before it reads the supervisor's report.
  ASSERT_TRUE(eventually([] { return !status().online(); }));
  const auto away = supervisor.status();
  EXPECT_EQ(away["state"], "reconnecting");
  EXPECT_TRUE(away["uptime_seconds"].is_null());
  EXPECT_TRUE(away["latency_ms"].is_null());
  backend->emit_resumed();
  EXPECT_TRUE(eventually([&] { return supervisor.status()["state"] == "online"; }));
  const std::size_t commands = backend->commands().size();  // as many as the extensions add
  // The call returns the number of synchronised commands, and the same number has to appear in the
  // log line.
  EXPECT_EQ(supervisor.sync_commands(5.0), commands);
  EXPECT_THAT(messages(supervisor.logs()),
              testing::Contains(std::to_string(commands) + " Slash Commands synchronisiert."));
  supervisor.stop(5.0);
}

TEST_F(SupervisorTest, RestartOfARunningBotStopsThenStartsAgain) {
  BotSupervisor supervisor(2000, counting_run());
  supervisor.start();
  ASSERT_EQ(supervisor.wait_until_ready(5.0)["state"], "online");
  // Restart returns once the new run is under way, and a quick run may already be online by then.
  EXPECT_THAT(supervisor.restart()["state"].get<std::string>(),
              testing::AnyOf("starting", "online"));
  EXPECT_EQ(supervisor.wait_until_ready(5.0)["state"], "online");
  EXPECT_EQ(runs.load(), 2);
  const auto lines = messages(supervisor.logs());
  // Gives the index of the first match at or after from, or lines.size() if there is none. Feeding
  // each result into the next search makes the last check cover the whole order: with 6 lines and
  // no stop message, stop, end and again all become 6, and 6 < 6 fails. The result is at most the
  // size, so it is a valid starting point for the next search.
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

// Another caller's start() right after the stopped run ended used to destroy the thread the first
// stop() was waiting on, and that stop() then judged the new run as "not responding".
TEST_F(SupervisorTest, AStopJudgesOnlyTheRunItStoppedWhileAnotherThreadStartsAgain) {
  // The race depends on timing, so it is repeated; each round has its own supervisor and a fresh
  // count.
  for (int round = 0; round < 20; ++round) {
    runs = 0;
    BotSupervisor supervisor(2000, counting_run(), fast_polling());
    supervisor.start();
    ASSERT_EQ(supervisor.wait_until_ready(5.0)["state"], "online");
    // Written by the stopper thread and read after its join, so it needs no lock.
    SupervisorStatus stopped;
    std::thread stopper([&] { stopped = supervisor.stop(5.0); });
    // Calls start() over and over, so that one call lands right after the old run ends. Calls
    // before that find the old thread alive and change nothing; the deadline keeps a failure from
    // looping forever.
    std::thread starter([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (runs.load() < 2 && std::chrono::steady_clock::now() < deadline) supervisor.start();
    });
    stopper.join();
    starter.join();
    EXPECT_NE(stopped["state"], "error") << "round " << round;
    EXPECT_TRUE(stopped["last_error"].is_null()) << stopped["last_error"];
    const auto again = supervisor.wait_until_ready(5.0);
    EXPECT_EQ(again["state"], "online") << "round " << round;
    // Exactly two: the many start() calls must not have produced a third run.
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(supervisor.stop(5.0)["state"], "stopped");
  }
}

TEST_F(SupervisorTest, StartStopRestartAndDestructionFromSeveralThreads) {
  for (int round = 0; round < 10; ++round) {
    runs = 0;
    // Held by pointer so that the round can destroy it on a different thread at its end.
    auto supervisor = std::make_unique<BotSupervisor>(2000, counting_run(), fast_polling());
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
      // The caller index is copied because the loop variable changes while the threads run. The
      // rest is captured by reference, which holds because all of them are joined within the
      // round.
      callers.emplace_back([&, caller] {
        for (int step = 0; step < 6; ++step) {
          try {
            // Shifts the sequence by one for each caller, so that at the same step the four do
            // four different things. Caller 1, for example, goes stop, restart, status, start,
            // stop, restart.
            switch ((caller + step) % 4) {
              case 0:
                supervisor->start();
                break;
              case 1:
                if (supervisor->stop(5.0)["state"] == "error") ++failures;
                break;
              case 2:
                supervisor->restart();
                break;
              default:
                if (supervisor->status()["state"] == "error") ++failures;
            }
          } catch (...) {
            // An exception leaving a thread function would end the process, so it is counted and
            // judged after the join.
            ++failures;
          }
        }
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0) << "round " << round;
    EXPECT_GT(runs.load(), 0);
    // Gone while a run may still be going, on a thread of its own.
    std::thread([&] { supervisor.reset(); }).join();
    // Whatever state the callers left behind, destruction has to end the run and leave no bot in
    // the runtime record.
    EXPECT_FALSE(bot_runtime().bot()) << "round " << round;
  }
}

// The thread outlives its supervisor and must find everything it writes to still there.
TEST_F(SupervisorTest, ARunThatIgnoresTheStopOutlivesItsSupervisorSafely) {
  // Both flags live outside the inner block because the run still reads them after its supervisor
  // is gone.
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  SupervisorTiming timing;
  // The destructor gives up waiting after 50 milliseconds, which leaves the run's thread alive.
  timing.destroy_stop_timeout = 0.05;
  {
    BotSupervisor supervisor(
        2000,
        [&] {
          // Tells the test that the run is inside its loop, so destruction meets a running runner
          // and not one yet to begin.
          entered = true;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // Printing and then throwing makes the orphaned run use both the captured output and the
          // error path after the supervisor's destruction.
          std::cout << "noch da" << std::endl;
          throw std::runtime_error("spät beendet");
        },
        timing);
    supervisor.start();
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
  }
  ASSERT_TRUE(bot_runtime().stop_requested);  // asked, not heard
  release = true;
  // The run's end takes back its stop request, after its last line and its state.
  EXPECT_TRUE(eventually([] { return !bot_runtime().stop_requested; }));
}

TEST_F(SupervisorTest, TheOutputCaptureIsInstalledOncePerProcess) {
  BotSupervisor first(2000, counting_run());
  // Taken after the first supervisor exists, so these are the buffers with the capture already in
  // place.
  std::streambuf* const out = std::cout.rdbuf();
  std::streambuf* const err = std::cerr.rdbuf();
  {
    BotSupervisor second(2000, counting_run());
    EXPECT_EQ(std::cout.rdbuf(), out);
    EXPECT_EQ(std::cerr.rdbuf(), err);
  }
  // The end of the second supervisor must not take the capture away from the others.
  EXPECT_EQ(std::cout.rdbuf(), out);
  BotSupervisor third(
      2000, [] { std::cout << "vom dritten Bot" << std::endl; }, fast_polling());
  third.start();
  // The runner returns at once without ever being online, and the wait ends on "stopped" as well.
  EXPECT_EQ(third.wait_until_ready(5.0)["state"], "stopped");
  EXPECT_THAT(messages(third.logs()), testing::Contains("vom dritten Bot"));
  // The streams are shared, yet a line belongs to the supervisor whose run printed it.
  EXPECT_THAT(messages(first.logs()), testing::Not(testing::Contains("vom dritten Bot")));
}

// Records of the process's logger arrive on whatever thread logs, also while a supervisor goes.
TEST_F(SupervisorTest, LoggingFromAnotherThreadWhileSupervisorsComeAndGo) {
  std::atomic<bool> done{false};
  std::thread logger([&] {
    while (!done) Q_EMIT core::Logger::signals().message("INFO", "[12:00:00] [INFO] Server läuft");
  });
  // Each supervisor is built and destroyed within one pass and never started. Nothing is asserted:
  // the test passes if no record reaches a supervisor that is half built or already gone.
  for (int i = 0; i < 300; ++i) BotSupervisor supervisor(100, counting_run());
  done = true;
  logger.join();
}

// A stop while the run is still loading asks through the runtime record; a run that then fails
// before it publishes anything must not leave that request for the next run.
TEST_F(SupervisorTest, AStopRequestDiesWithARunThatFailsBeforePublishing) {
  BotSupervisor supervisor(
      2000,
      [this] {
        // The first run waits for the stop request and then fails on its token; later runs start
        // normally.
        if (++runs == 1) {
          while (!bot_runtime().stop_requested) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          RunOptions options = fast_run();
          options.token = "your-token";
          run(options);
        }
        run(fast_run());
      },
      fast_polling());
  supervisor.start();
  // The run ended with an exception, but since a stop had been asked for, the state is "stopped"
  // and not "error".
  EXPECT_EQ(supervisor.stop(5.0)["state"], "stopped");
  EXPECT_FALSE(bot_runtime().stop_requested);
  supervisor.start();
  // A request left over from the first run would keep this one from coming online.
  EXPECT_EQ(supervisor.wait_until_ready(5.0)["state"], "online");
  supervisor.stop(5.0);
}

}  // namespace
}  // namespace kd::bot::test
