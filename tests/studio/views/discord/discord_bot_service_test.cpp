/*
 * Runs the Discord bot service against a scripted HTTP server and checks what it signals. A poll
 * fetches the status and then the new log lines, and the service turns both into a fixed run of
 * signals; actions post to the bot and apply the answer in the same form. The recorder writes
 * every signal into one list, so tests can compare order as well as content. Polls and actions
 * finish asynchronously, so the tests wait for a recorded line or a count before they check
 * anything.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../page_test.hpp"
#include "studio/views/discord/discord_bot_service.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::discord::DiscordBotService;
using namespace std::chrono_literals;

// Long enough that only the first poll and the ones a test asks for run.
constexpr int kQuiet = 600000;

// Every signal of the service as "name: value", in the order sent.
class Recorder final {
 public:
  // Has to be attached before the event loop runs, since the first poll waits for that loop and
  // its signals would otherwise be missed.
  explicit Recorder(DiscordBotService& service) {
    // Makes one slot per signal. The slot keeps only the pointer `name`, which is valid because
    // the callers pass string literals.
    const auto record = [this](const char* name) {
      return [this, name](const QString& text) {
        lines.push_back(QString::fromLatin1(name) + QStringLiteral(": ") + text);
      };
    };
    using S = DiscordBotService;
    // The service is also the context object, so each slot runs in the service's thread and is
    // disconnected when the service is destroyed.
    QObject::connect(&service, &S::statusChanged, &service, record("status"));
    QObject::connect(&service, &S::guildChanged, &service, record("guild"));
    QObject::connect(&service, &S::latencyChanged, &service, record("latency"));
    QObject::connect(&service, &S::uptimeChanged, &service, record("uptime"));
    QObject::connect(&service, &S::membersChanged, &service, record("members"));
    QObject::connect(&service, &S::channelsChanged, &service, record("channels"));
    QObject::connect(&service, &S::rolesChanged, &service, record("roles"));
    QObject::connect(&service, &S::logMessage, &service, record("log"));
    QObject::connect(&service, &S::guildsChanged, &service,
                     [this](const QList<link::RemoteGuild>& guilds) {
                       // The list becomes one line of names joined by commas; an empty list gives
                       // `guilds: ` with nothing after it, which the test of failed polls relies
                       // on.
                       QStringList names;
                       for (const link::RemoteGuild& guild : guilds) {
                         names.append(QString::fromStdString(guild.name));
                       }
                       lines.push_back(QStringLiteral("guilds: ") + names.join(QLatin1Char(',')));
                     });
  }

  // Matches the whole line, prefix included.
  bool has(const QString& line) const { return std::count(lines.begin(), lines.end(), line) > 0; }
  // The lines that begin with `name: `.
  QStringList of(const char* name) const {
    QStringList found;
    // The colon is part of the prefix, so asking for `guild` does not also return the `guilds: `
    // lines.
    const QString prefix = QString::fromLatin1(name) + QStringLiteral(": ");
    for (const QString& line : lines) {
      if (line.startsWith(prefix)) found.append(line.mid(prefix.size()));
    }
    return found;
  }

  // Tests clear this between steps, and counts and positions then start again from zero.
  QStringList lines;
};

// A full status with four guilds, of which two are usable: the one with an empty name and the one
// without an id are left out of the list. The first id is greater than 2^53, so it would lose
// digits if it passed through a double.
Json online_report() {
  return {{"state", "online"},
          {"online", true},
          {"latency_ms", 42},
          {"uptime_seconds", 3725},
          {"last_error", nullptr},
          {"guilds", Json::array({{{"id", 901234567890123456ULL},
                                   {"name", "KavoDrell"},
                                   {"member_count", 318},
                                   {"channel_count", 24},
                                   {"role_count", 12}},
                                  {{"id", 77}, {"name", ""}},
                                  {{"name", "ohne Id"}},
                                  {{"id", 55}, {"name", "Partner"}}})}};
}

// Builds the entries `from` to `to`, both included. `latest` is separate, so a batch can claim
// that the server holds more lines than it delivers. The last digit of the sequence is the second:
// 1 gives 09:41:01, and 250 gives 09:41:00.
Json log_batch(int from, int to, int latest) {
  Json entries = Json::array();
  for (int sequence = from; sequence <= to; ++sequence) {
    entries.push_back(
        {{"sequence", sequence},
         {"timestamp", "2026-08-14T09:41:0" + std::to_string(sequence % 10) + ".123456+00:00"},
         {"level", "INFO"},
         {"message", "Zeile " + std::to_string(sequence)}});
  }
  return {{"entries", entries}, {"latest_sequence", latest}};
}

class DiscordBotServiceTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"discord.read"});
    // The standing answer for logs: no entries and no latest sequence. Tests about the status need
    // nothing more; an answer put in with `enqueue` is used ahead of it.
    server_.on("GET", "/v1/logs", FakeResponse::json(200, {{"entries", Json::array()}}));
  }

  // The sound player is replaced by one that notes the event name, so tests can check which sound
  // was asked for.
  std::unique_ptr<DiscordBotService> make(int interval = kQuiet) {
    auto service = std::make_unique<DiscordBotService>(interval);
    service->set_sound_player([this](const QString& event) { sounds_.push_back(event); });
    return service;
  }

  // Waits for the status line that ends the poll under way.
  static ::testing::AssertionResult polled(const Recorder& recorder, int statuses) {
    // Counts the statuses recorded since the list was last cleared: the second poll is awaited
    // with 2 if nothing was cleared, with 1 if it was.
    return eventually([&] { return recorder.of("status").size() >= statuses; });
  }

  std::vector<QString> sounds_;
};

TEST_F(DiscordBotServiceTest, FirstPollRunsAtOnceAndSendsTheReportInOrder) {
  server_.on("GET", "/v1/status", FakeResponse::json(200, online_report()));
  server_.enqueue(
      "GET", "/v1/logs",
      FakeResponse::json(
          200,
          {{"entries",
            Json::array(
                {{{"sequence", 3}, {"timestamp", ""}, {"level", ""}, {"message", "ohne Zeit"}}})},
           {"latest_sequence", 3}}));
  auto service = make();
  Recorder recorder(*service);
  ASSERT_TRUE(polled(recorder, 1));
  // The guild list comes before the status, the texts of the first guild follow, and log lines
  // come last. 3725 seconds are 1 hour, 2 minutes and 5 seconds. An entry without a time leaves
  // its field blank, hence the two spaces after `log:`, and an empty level reads INFO.
  EXPECT_EQ(recorder.lines,
            (QStringList{"guilds: KavoDrell,Partner", "status: 🟢 Online (VPS)", "latency: 42 ms",
                         "uptime: 1:02:05", "guild: KavoDrell", "members: 318", "channels: 24",
                         "roles: 12", "log:  | INFO | ohne Zeit"}));
  EXPECT_TRUE(service->is_running());
  ASSERT_EQ(service->guilds().size(), 2);
  // Discord ids keep all 64 bits.
  EXPECT_EQ(service->guilds().front().id, 901234567890123456ULL);
  EXPECT_EQ(service->log_cursor(), 3);
  const auto logs = server_.requests_to("GET", "/v1/logs");
  ASSERT_EQ(logs.size(), 1u);
  // A new service asks for everything after sequence 0, at most 250 lines at once.
  EXPECT_EQ(logs[0].param("after"), "0");
  EXPECT_EQ(logs[0].param("limit"), "250");
}

TEST_F(DiscordBotServiceTest, StateLatencyAndUptimeReadAsTheTableSays) {
  struct Case {
    Json report;
    QString status;
    QString latency;
    QString uptime;
  };
  // Zero latency is a value, null is a dash. 90061 seconds are one day, one hour, one minute and
  // one second; 216000.9 loses its fraction and gives two days and twelve hours; -5 counts as
  // zero. A state the service has no text for is shown as it came, and an empty or absent one as
  // `unknown`.
  const std::vector<Case> cases = {
      {{{"state", "online"}, {"latency_ms", 0}, {"uptime_seconds", 90061}},
       "🟢 Online (VPS)",
       "0 ms",
       "1 day, 1:01:01"},
      {{{"state", "starting"}, {"latency_ms", nullptr}, {"uptime_seconds", -5}},
       "🟡 Startet auf VPS …",
       "-",
       "0:00:00"},
      {{{"state", "stopping"}, {"uptime_seconds", nullptr}},
       "🟡 Wird auf VPS beendet …",
       "-",
       "-"},
      {{{"state", "reconnecting"}, {"uptime_seconds", 216000.9}},
       "🟡 Discord verbindet neu …",
       "-",
       "2 days, 12:00:00"},
      {{{"state", "stopped"}}, "🔴 Gestoppt (VPS)", "-", "-"},
      {{{"state", "error"}, {"last_error", "Token abgelehnt"}}, "🔴 VPS-Botfehler", "-", "-"},
      {{{"state", "hibernating"}}, "🟡 hibernating", "-", "-"},
      {{{"state", ""}}, "🟡 unknown", "-", "-"},
      {Json::object(), "🟡 unknown", "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    // One answer per case is enough: each case makes its own service, whose quiet interval leaves
    // it at the first poll.
    server_.enqueue("GET", "/v1/status", FakeResponse::json(200, c.report));
    auto service = make();
    Recorder recorder(*service);
    ASSERT_TRUE(polled(recorder, 1));
    EXPECT_EQ(recorder.of("status"), QStringList{c.status});
    EXPECT_EQ(recorder.of("latency"), QStringList{c.latency});
    EXPECT_EQ(recorder.of("uptime"), QStringList{c.uptime});
    // No guilds: the four guild texts are "-".
    EXPECT_EQ(recorder.of("guild") + recorder.of("members") + recorder.of("channels") +
                  recorder.of("roles"),
              (QStringList{"-", "-", "-", "-"}));
    // Only the error case carries `last_error`, so the presence of that key tells whether the log
    // line is expected.
    EXPECT_EQ(recorder.has("log: VPS-Botfehler: Token abgelehnt"), c.report.contains("last_error"));
    // Holds for the first case too: its state is `online`, but the report has no `online` flag,
    // and that flag is what counts as running.
    EXPECT_FALSE(service->is_running());
  }
}

TEST_F(DiscordBotServiceTest, ManyNewLinesShowTheOldestBatchAndTheCursorJumpsToTheLatest) {
  server_.on("GET", "/v1/status", FakeResponse::json(200, online_report()));
  server_.enqueue("GET", "/v1/logs", FakeResponse::json(200, log_batch(1, 250, 300)));
  server_.enqueue("GET", "/v1/logs", FakeResponse::json(200, log_batch(301, 302, 302)));
  auto service = make();
  Recorder recorder(*service);
  ASSERT_TRUE(polled(recorder, 1));
  const QStringList lines = recorder.of("log");
  ASSERT_EQ(lines.size(), 250);
  EXPECT_EQ(lines.front(), "09:41:01 | INFO | Zeile 1");
  EXPECT_EQ(lines.back(), "09:41:00 | INFO | Zeile 250");
  EXPECT_EQ(service->log_cursor(), 300);

  service->update_status();
  ASSERT_TRUE(polled(recorder, 2));
  // 250 lines from the first poll and the two new ones.
  EXPECT_EQ(recorder.of("log").size(), 252);
  const auto logs = server_.requests_to("GET", "/v1/logs");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].param("after"), "300");
  EXPECT_EQ(service->log_cursor(), 302);
}

TEST_F(DiscordBotServiceTest, AFailedPollEmptiesTheGuildsAndKeepsTheCursor) {
  struct Case {
    FakeResponse status;
    std::optional<FakeResponse> logs;  // asked for only after a status
    QString line;
  };
  // In the first case the status arrives but the logs are refused, and the poll fails as a whole.
  // 403 and 503 lead to the line about setting up access, 502 to the one about an unreachable
  // server.
  const std::vector<Case> cases = {
      {FakeResponse::json(200, online_report()),
       FakeResponse::json(403, {{"detail", "Persönlicher Zugriffsschlüssel fehlt."}}),
       "⚙️ VPS-Zugang einrichten"},
      {FakeResponse::json(503, {{"detail", "Die VPS-Steuerung ist noch nicht eingerichtet."}}),
       std::nullopt, "⚙️ VPS-Zugang einrichten"},
      {FakeResponse::json(502, {{"detail", "Bad Gateway"}}), std::nullopt,
       "🔴 VPS nicht erreichbar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    server_.enqueue("GET", "/v1/status", FakeResponse::json(200, online_report()));
    // Two lines but a latest sequence of 9: the cursor stands at 9 before the failure, a value
    // neither a reset nor a count of lines would give.
    server_.enqueue("GET", "/v1/logs", FakeResponse::json(200, log_batch(1, 2, 9)));
    auto service = make();
    Recorder recorder(*service);
    ASSERT_TRUE(polled(recorder, 1));
    ASSERT_TRUE(service->is_running());
    // The successful poll is forgotten here, so the comparison below sees the failed one alone.
    recorder.lines.clear();
    server_.enqueue("GET", "/v1/status", c.status);
    if (c.logs) server_.enqueue("GET", "/v1/logs", *c.logs);
    service->update_status();
    ASSERT_TRUE(polled(recorder, 1));
    // A failure sends the same run of signals as a success, with an empty guild list and dashes,
    // so no old value stays on the page. No log line is written.
    EXPECT_EQ(recorder.lines,
              (QStringList{"guilds: ", "status: " + c.line, "guild: -", "latency: -", "uptime: -",
                           "members: -", "channels: -", "roles: -"}));
    EXPECT_FALSE(service->is_running());
    EXPECT_TRUE(service->guilds().isEmpty());
    EXPECT_EQ(service->log_cursor(), 9);
  }
}

// Ticks that fall while a poll runs are dropped: the server never has two polls at once.
TEST_F(DiscordBotServiceTest, ASlowServerSeesOnePollAtATime) {
  // Atomics, because the handler runs on the server's side while the test thread reads them.
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  std::atomic<int> answered{0};
  server_.on("GET", "/v1/status", [&](const kd::test::RecordedRequest&) {
    // Two overlapping requests would raise `in_flight` to 2, and `most` keeps the highest value
    // seen.
    most = std::max(most.load(), ++in_flight);
    std::this_thread::sleep_for(120ms);
    --in_flight;
    ++answered;
    return FakeResponse::json(200, online_report());
  });
  auto service = make(5);
  Recorder recorder(*service);
  ASSERT_TRUE(eventually([&] { return answered >= 3; }, 5s));
  service->shutdown();
  // The handler refers to variables of this test, so the request under way has to end before they
  // go out of scope.
  service->wait_for_done();
  EXPECT_EQ(most.load(), 1);
  // Far fewer polls than ticks.
  EXPECT_LE(server_.requests_to("GET", "/v1/status").size(), 5u);
}

TEST_F(DiscordBotServiceTest, ActionsRunOneAtATimeAndApplyTheirAnswer) {
  server_.on("GET", "/v1/status", FakeResponse::json(200, {{"state", "stopped"}}));
  std::promise<void> release;
  // A shared future can be copied into the handler, which a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  server_.on("POST", "/v1/bot/start", [released](const kd::test::RecordedRequest&) {
    // The limit of five seconds keeps the server from hanging if an assertion ends the test before
    // the promise is fulfilled.
    released.wait_for(5s);
    return FakeResponse::json(200, online_report());
  });
  auto service = make();
  Recorder recorder(*service);
  ASSERT_TRUE(polled(recorder, 1));
  recorder.lines.clear();

  service->start();
  // The first action is still held by the server. The second call is turned away with a log line:
  // it changes no status and sends no request.
  service->start();
  // All three lines are there without running the event loop, so they are sent during the calls
  // themselves.
  EXPECT_EQ(recorder.lines, (QStringList{"status: 🟡 Bot wird gestartet …",
                                         "log: Remote-Aktion angefordert: start",
                                         "log: Eine Bot-Aktion wird bereits ausgeführt."}));
  release.set_value();
  // The second status comes from the report in the action's answer, not from another poll.
  ASSERT_TRUE(eventually([&] { return recorder.of("status").size() == 2; }));
  EXPECT_EQ(recorder.lines.at(3), "log: Remote-Aktion 'start' wurde angenommen.");
  EXPECT_EQ(recorder.of("status").back(), "🟢 Online (VPS)");
  EXPECT_EQ(sounds_, std::vector<QString>{"bot_start"});
  EXPECT_EQ(server_.requests_to("POST", "/v1/bot/start").size(), 1u);
  EXPECT_TRUE(server_.requests_to("POST", "/v1/bot/start")[0].body.empty());
}

TEST_F(DiscordBotServiceTest, ActionOutcomes) {
  server_.on("GET", "/v1/status", FakeResponse::json(200, {{"state", "online"}, {"online", true}}));
  server_.on("POST", "/v1/bot/sync", FakeResponse::json(200, {{"synced", 14}}));
  server_.on("POST", "/v1/bot/stop", FakeResponse::json(200, {{"state", "stopped"}}));
  server_.on("POST", "/v1/bot/restart",
             FakeResponse::json(409, {{"detail", "Der Discord Bot ist nicht online."}}));
  auto service = make();
  Recorder recorder(*service);
  ASSERT_TRUE(polled(recorder, 1));

  // A sync plays nothing and keeps its yellow line until the next poll.
  recorder.lines.clear();
  service->sync_commands();
  ASSERT_TRUE(
      eventually([&] { return recorder.has("log: Remote-Aktion 'sync' wurde angenommen."); }));
  // The answer to a sync carries no state, so there is nothing to replace the yellow line with.
  EXPECT_EQ(recorder.of("status"), QStringList{"🟡 Bot wird synchronisiert …"});
  EXPECT_TRUE(sounds_.empty());

  recorder.lines.clear();
  service->stop();
  ASSERT_TRUE(eventually([&] { return recorder.of("status").size() == 2; }));
  // The answer to a stop does carry a state, and it is shown at once.
  EXPECT_EQ(recorder.of("status"), (QStringList{"🟡 Bot wird beendet …", "🔴 Gestoppt (VPS)"}));
  EXPECT_EQ(sounds_, std::vector<QString>{"bot_stop"});

  recorder.lines.clear();
  service->restart();
  ASSERT_TRUE(eventually([&] { return recorder.of("status").size() == 2; }));
  // The server's `detail` text goes into the log line, while the status shows only a general
  // error.
  EXPECT_EQ(recorder.lines, (QStringList{"status: 🟡 Bot wird neu gestartet …",
                                         "log: Remote-Aktion angefordert: restart",
                                         "log: Remote-Aktion fehlgeschlagen: Der Discord Bot ist "
                                         "nicht online.",
                                         "status: 🔴 Steuerungsfehler"}));
  // The list of sounds is not cleared between the steps: it still holds the one from the stop, so
  // the failed restart added none.
  EXPECT_EQ(sounds_, std::vector<QString>{"bot_stop"});
}

// After shutdown nothing is sent, also when a request that was under way completes.
TEST_F(DiscordBotServiceTest, NothingAfterShutdown) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Both handlers wait for the same promise, so a poll and an action are open at the same moment
  // when the service is shut down.
  server_.on("GET", "/v1/status", [released](const kd::test::RecordedRequest&) {
    released.wait_for(5s);
    return FakeResponse::json(200, online_report());
  });
  server_.on("POST", "/v1/bot/start", [released](const kd::test::RecordedRequest&) {
    released.wait_for(5s);
    return FakeResponse::json(200, online_report());
  });
  auto service = make(5);
  Recorder recorder(*service);
  service->start();
  // The first poll needs the event loop.
  ASSERT_TRUE(eventually([&] { return server_.requests().size() == 2; }));
  recorder.lines.clear();
  // The requests can be held for up to five seconds; finishing within 50 ms shows that `shutdown`
  // does not wait for them.
  EXPECT_LT(duration_of([&] { service->shutdown(); }), 50ms);
  EXPECT_FALSE(service->poll_timer()->isActive());
  // Calls made after the shutdown are ignored; the request counts at the end confirm it.
  service->start();
  service->update_status();
  // The order matters: first the answers are let go, then the workers finish, and then the event
  // loop runs so that a result still queued would be delivered and recorded.
  release.set_value();
  service->wait_for_done();
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_TRUE(recorder.lines.isEmpty()) << recorder.lines.join('\n').toStdString();
  EXPECT_TRUE(sounds_.empty());
  EXPECT_EQ(server_.requests_to("GET", "/v1/status").size(), 1u);
  EXPECT_EQ(server_.requests_to("POST", "/v1/bot/start").size(), 1u);
}

}  // namespace
}  // namespace kd::studio::test
