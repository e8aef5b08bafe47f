/*
 * Tests the gateway client against scripted servers on the loopback, from the first handshake
 * through resuming, retrying and giving up to whole runs of a bot. A test scripts the fake's
 * answers by opcode and connection index, starts a Gateway, and pumps Qt events until an expected
 * event or connection count appears. It then reads from the fake what the client sent on each
 * connection. The last two tests put a bot on the network backend, add a fake REST server, and let
 * the bot's own loop do the pumping. Short delays and fixed jitter make the timing predictable.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "discord/backend.hpp"
#include "discord/client.hpp"
#include "discord/errors.hpp"
#include "discord/event_loop.hpp"
#include "discord/net/gateway.hpp"
#include "discord/net/network_backend.hpp"
#include "fake_gateway.hpp"
#include "support/fake_server.hpp"
#include "support/wait.hpp"

namespace kd::discord::net {
namespace {

using namespace std::chrono_literals;

// Passed to every start and login here. Several tests search failure texts, stderr or recorded
// requests for it, to show that the token stays out of them.
constexpr const char* kToken = "MTIz.gateway-secret";

// Collects the gateway's events in events_ under mutex_, so the callback may run on another thread
// than the test. Tests look at events_ through count() or take the lock themselves.
class GatewayTest : public ::testing::Test {
 protected:
  // Starts a gateway with settings fit for tests. tune runs after the defaults and before
  // construction, so it can override any of them. The callback captures the fixture, so the
  // gateway must not outlive the test; as a local in the test body it is destroyed first.
  std::unique_ptr<Gateway> start(const std::string& url,
                                 const std::function<void(GatewayOptions&)>& tune = {}) {
    GatewayOptions options;
    options.url = url;
    options.intents = Intents::all().value;
    // The first heartbeat half an interval after Hello, so it never races a test's first answer.
    options.jitter = [] { return 0.5; };
    // Reconnects and fresh identifies follow after a millisecond, so tests that go through several
    // connections stay short.
    options.reconnect_delay = 1ms;
    options.invalid_session_delay = [] { return 1ms; };
    options.on_event = [this](GatewayEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    };
    if (tune) tune(options);
    auto gateway = std::make_unique<Gateway>(options);
    gateway->start(kToken);
    return gateway;
  }

  std::size_t count(GatewayEvent::Kind kind) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        events_.begin(), events_.end(), [&](const GatewayEvent& e) { return e.kind == kind; }));
  }

  // The fake lives on this thread and answers only while Qt events are processed here, so a plain
  // sleep would leave the client without a server.
  static void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

  ::testing::AssertionResult until(const std::function<bool()>& ready, const char* what) {
    return test::eventually(ready, pump, 5000ms, what);
  }

  // For what must not happen: serves both sides for a while.
  static void serve_for(std::chrono::milliseconds span) {
    // There is no condition to stop at: the full span has to pass before the absence of something
    // means anything.
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) pump();
  }

  std::mutex mutex_;
  std::vector<GatewayEvent> events_;
};

TEST_F(GatewayTest, HelloIdentifyAndReady) {
  FakeGateway fake;
  fake.on_message = [&](std::size_t index, const kit::Json& json) {
    // Opcode 2 is Identify. READY goes out only in reply to it, so a ready event proves that the
    // client identified after Hello.
    if (json.value("op", -1) == 2) fake.send(index, FakeGateway::ready("sess-1", fake.url()));
  };
  // Zero jitter sends the first heartbeat right after Hello. With the default 0.5 and an interval
  // of 10000 ms it would come after 5 seconds, which is as long as until() waits.
  auto gateway = start(fake.url(), [](GatewayOptions& o) { o.jitter = [] { return 0.0; }; });
  ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::ready) == 1; }, "ready"));
  const auto identify = fake.sent(0, 2);
  ASSERT_EQ(identify.size(), 1u);
  EXPECT_EQ(identify[0]["d"]["token"], kToken);
  EXPECT_EQ(identify[0]["d"]["intents"].get<std::uint64_t>(), kDefinedIntents);
  // The latency is NaN until a heartbeat has been acknowledged, so a number here means a full
  // round trip was measured.
  ASSERT_TRUE(until([&] { return !std::isnan(gateway->latency()); }, "a measured heartbeat"));
}

TEST_F(GatewayTest, AWithheldAcknowledgementLeadsToAResumeWithTheLastSequence) {
  // A heartbeat is due every 40 ms and none is acknowledged, so the client has to treat the
  // connection as dead by itself; the fake never closes it.
  FakeGateway fake(40);
  fake.acknowledge = false;
  fake.on_message = [&](std::size_t index, const kit::Json& json) {
    const int op = json.value("op", -1);
    if (op == 2) {
      fake.send(index, FakeGateway::ready("sess-1", fake.url()));
      // Raises the last sequence from 1 (READY) to 2, the number the resume must carry.
      fake.send(index, FakeGateway::dispatch("TYPING_START", 2, kit::Json::object()));
    }
    // Opcode 6 is Resume. It arrives on connection 1, as READY named this same fake as the resume
    // address.
    if (op == 6) fake.send(index, FakeGateway::dispatch("RESUMED", 3, nullptr));
  };
  auto gateway = start(fake.url());
  ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::resumed) == 1; }, "resumed"));
  // At least one, not exactly one: the resumed connection gets no acknowledgements either and may
  // already have been dropped again.
  EXPECT_GE(count(GatewayEvent::Kind::disconnect), 1u);
  const auto resume = fake.sent(1, 6);
  ASSERT_EQ(resume.size(), 1u);
  EXPECT_EQ(resume[0]["d"]["session_id"], "sess-1");
  EXPECT_EQ(resume[0]["d"]["seq"], 2);
  EXPECT_EQ(resume[0]["d"]["token"], kToken);
}

// A socket kept across connections reports the close code of an earlier one: a later drop
// without any close frame looked like that 4007 and cost the session.
TEST_F(GatewayTest, ADropWithoutCloseFrameAfterAnEarlier4007ResumesWithTheLastSequence) {
  // Plays three connections: 0 gets READY and is closed with 4007, 1 starts session sess-2 and is
  // dropped without a close frame, 2 should resume sess-2. At an interval of 50 ms the heartbeat
  // that triggers the drop comes soon.
  FakeGateway fake(50);
  fake.on_message = [&](std::size_t index, const kit::Json& json) {
    const int op = json.value("op", -1);
    // Heartbeats carry the last sequence seen in "d". Waiting for 2 on connection 1 makes sure the
    // client has processed TYPING_START; dropping earlier could leave it at sequence 1 and make
    // the expected resume uncertain.
    if (op == 2 && index == 0) {
      fake.send(index, FakeGateway::ready("sess-1", fake.url()));
      fake.close(index, 4007);
    } else if (op == 2) {
      fake.send(index, FakeGateway::ready("sess-2", fake.url()));
      fake.send(index, FakeGateway::dispatch("TYPING_START", 2, kit::Json::object()));
    } else if (op == 1 && index == 1 && json["d"] == 2) {
      fake.drop(index);  // the client has seen sequence 2
    } else if (op == 6) {
      fake.send(index, FakeGateway::dispatch("RESUMED", 3, nullptr));
    }
  };
  auto gateway = start(fake.url());
  ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::resumed) == 1; }, "resumed"));
  EXPECT_EQ(fake.sent(1, 2).size(), 1u);  // 4007 ends the session: identified afresh
  const auto resume = fake.sent(2, 6);
  ASSERT_EQ(resume.size(), 1u);
  EXPECT_EQ(resume[0]["d"]["session_id"], "sess-2");
  EXPECT_EQ(resume[0]["d"]["seq"], 2);
  // A resume and no identify on the third connection: the earlier 4007 did not affect how this
  // drop was judged.
  EXPECT_TRUE(fake.sent(2, 2).empty());
}

TEST_F(GatewayTest, AnInvalidSessionFollowedByADropGivesOneIdentifyPerConnection) {
  FakeGateway fake;
  fake.on_message = [&](std::size_t index, const kit::Json& json) {
    if (json.value("op", -1) != 2) return;
    if (index == 0) {
      // Opcode 9 is Invalid Session, and false in "d" means that the session cannot be resumed, so
      // the client has to identify anew after its delay.
      fake.send(index, {{"op", 9}, {"d", false}});
      fake.drop(index);
    } else {
      fake.send(index, FakeGateway::ready("sess-2", fake.url()));
    }
  };
  // The wait after op 9 outlasts the reconnect after the drop: an identify planned for "whatever
  // connection is up then" lands on the new one.
  auto gateway =
      start(fake.url(), [](GatewayOptions& o) { o.invalid_session_delay = [] { return 100ms; }; });
  ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::ready) == 1; }, "ready"));
  // Longer than the 100 ms delay, so a late second identify would have arrived by the time the
  // connections are counted.
  serve_for(300ms);
  ASSERT_GE(fake.connections(), 2u);
  for (std::size_t i = 0; i < fake.connections(); ++i) {
    SCOPED_TRACE(i);
    // At most one, since a connection may also have ended before its identify; two would mean that
    // the delayed one reached a connection it was not planned for.
    EXPECT_LE(fake.sent(i, 2).size(), 1u);
    EXPECT_TRUE(fake.sent(i, 6).empty());
  }
}

TEST_F(GatewayTest, AnInvalidSessionThatMayResumeResumesOnTheResumeAddress) {
  // Two servers make the addresses distinguishable: main takes the first connection and names
  // resume_gateway in READY as the place to resume.
  FakeGateway main;
  FakeGateway resume_gateway;
  main.on_message = [&](std::size_t index, const kit::Json& json) {
    if (json.value("op", -1) != 2) return;
    main.send(index, FakeGateway::ready("sess-1", resume_gateway.url()));
    main.send(index, FakeGateway::dispatch("TYPING_START", 2, kit::Json::object()));
    // With true in "d" the session is still valid, so the client should keep its id and sequence 2
    // and send Resume instead of Identify.
    main.send(index, {{"op", 9}, {"d", true}});
  };
  resume_gateway.on_message = [&](std::size_t index, const kit::Json& json) {
    if (json.value("op", -1) == 6) {
      resume_gateway.send(index, FakeGateway::dispatch("RESUMED", 3, nullptr));
    }
  };
  auto gateway = start(main.url());
  ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::resumed) == 1; }, "resumed"));
  // The client neither came back to main nor sent the resume over the old connection; it opened a
  // new one at the resume address.
  EXPECT_EQ(main.connections(), 1u);
  EXPECT_TRUE(main.sent(0, 6).empty());
  ASSERT_EQ(resume_gateway.connections(), 1u);
  const auto resume = resume_gateway.sent(0, 6);
  ASSERT_EQ(resume.size(), 1u);
  EXPECT_EQ(resume[0]["d"]["session_id"], "sess-1");
  EXPECT_EQ(resume[0]["d"]["seq"], 2);
  EXPECT_TRUE(resume_gateway.sent(0, 2).empty());
}

TEST_F(GatewayTest, ASilentServerIsLeftAndRetried) {
  // One that takes the connection but never says Hello, and one that never ends the handshake.
  FakeGateway no_hello;
  no_hello.hello = false;
  // A bare TCP server accepts the connection but never answers the WebSocket upgrade, so the
  // client is stuck before any gateway message.
  QTcpServer no_handshake;
  ASSERT_TRUE(no_handshake.listen(QHostAddress::LocalHost, 0));
  // Declared after the server so that it is destroyed first: each socket is also a child of
  // no_handshake, and a server going first would delete the sockets these pointers still own.
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&no_handshake, &QTcpServer::newConnection, &no_handshake,
                   [&] { held.emplace_back(no_handshake.nextPendingConnection()); });
  struct Case {
    const char* name;
    std::string url;
    // A function and not a number, because the count is read again on every poll while the client
    // keeps retrying.
    std::function<std::size_t()> connections;
  };
  for (const Case& c :
       {Case{"no hello", no_hello.url(), [&] { return no_hello.connections(); }},
        Case{"no handshake", "ws://127.0.0.1:" + std::to_string(no_handshake.serverPort()),
             [&] { return held.size(); }}}) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex_);
      // Both cases share the fixture, so events of the first would otherwise be counted in the
      // second.
      events_.clear();
    }
    auto gateway = start(c.url, [](GatewayOptions& o) { o.hello_timeout = 100ms; });
    // Three connections are the first attempt and two retries, which means at least two timeouts
    // of 100 ms have been noticed and reported as disconnects.
    ASSERT_TRUE(until([&] { return c.connections() >= 3; }, "two retries"));
    EXPECT_GE(count(GatewayEvent::Kind::disconnect), 2u);
    // Silence counts as a passing fault: the client keeps trying and does not report a failure.
    EXPECT_EQ(count(GatewayEvent::Kind::failure), 0u);
    gateway->stop();
  }
}

TEST_F(GatewayTest, TheBackOffGrowsWhileSessionsEndJustAfterReady) {
  FakeGateway fake;
  fake.on_message = [&](std::size_t index, const kit::Json& json) {
    if (json.value("op", -1) != 2) return;
    fake.send(index, FakeGateway::ready("sess", fake.url()));
    fake.close(index, 4009);  // session timed out: the next connection identifies again
  };
  auto gateway = start(fake.url(), [](GatewayOptions& o) { o.reconnect_delay = 20ms; });
  // Five connections give four gaps; the last is the longest and separates growing delays from
  // constant ones best.
  ASSERT_TRUE(until([&] { return fake.connections() >= 5; }, "five connections"));
  // 20, 40, 80, 160 ms; a back-off that starts afresh at every READY waits 20 ms each time.
  const auto& at = fake.connected_at();
  // About 160 ms are due here. The bound of 120 leaves room for timer inaccuracy and still lies
  // far above the 20 ms of a back-off that starts over.
  EXPECT_GE(at[4] - at[3], 120ms);
  // The fifth connection is left out because it may not have identified yet when the wait ends.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(fake.sent(i, 2).size(), 1u);
}

TEST_F(GatewayTest, FatalCloseCodesEndTheRunWithoutRetry) {
  // A close code and the words that the failure text must contain for it. Code 4004 rejects the
  // token; 4014 rejects privileged intents, and the text has to name all three.
  struct Case {
    int code;
    std::vector<std::string> named;
  };
  for (const Case& c :
       {Case{4004, {"Token"}},
        Case{4014, {"Presence Intent", "Server Members Intent", "Message Content Intent"}}}) {
    SCOPED_TRACE(c.code);
    {
      std::lock_guard lock(mutex_);
      events_.clear();
    }
    FakeGateway fake;
    fake.on_message = [&](std::size_t index, const kit::Json& json) {
      // The close answers the identify, as on the real gateway, where both codes judge what that
      // message contained.
      if (json.value("op", -1) == 2) fake.close(index, c.code);
    };
    auto gateway = start(fake.url());
    ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::failure) == 1; }, "the failure"));
    std::exception_ptr error;
    {
      std::lock_guard lock(mutex_);
      // Copied under the lock, so the exception can be examined afterwards without holding it. The
      // failure is the last event because nothing follows a run that has ended.
      error = events_.back().error;
    }
    const std::string text = failure_text(error);
    EXPECT_EQ(text.find(kToken), std::string::npos);
    if (c.code == 4004) {
      EXPECT_THROW(std::rethrow_exception(error), LoginFailure);
    }
    for (const auto& name : c.named) EXPECT_NE(text.find(name), std::string::npos) << text;
    gateway->stop();
    // Lets the fake accept a connection that might still be waiting; otherwise a forbidden retry
    // could be missed by the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.connections(), 1u);
    // A fatal close is reported as a failure only, not as a disconnect as well.
    EXPECT_EQ(count(GatewayEvent::Kind::disconnect), 0u);
  }
}

TEST(GatewayAddressTest, PlainWsOnlyToTheLoopback) {
  EXPECT_TRUE(gateway_url_allowed("wss://gateway.discord.gg"));
  EXPECT_TRUE(gateway_url_allowed("ws://127.0.0.1:4000"));
  EXPECT_TRUE(gateway_url_allowed("ws://localhost:4000"));
  EXPECT_FALSE(gateway_url_allowed("ws://gateway.discord.gg"));
  EXPECT_FALSE(gateway_url_allowed("http://127.0.0.1:4000"));
  EXPECT_FALSE(gateway_url_allowed("kein url"));
}

// A whole run of a bot on the network backend, against a fake REST API and a fake gateway.
TEST_F(GatewayTest, ABotRunsAgainstBothFakes) {
  // The path to the end is a chain: login asks REST for the user and application, READY and
  // GUILD_CREATE lead to on_ready, on_ready syncs the commands and sends an interaction, and the
  // command's callback answers it and closes the bot. If a link breaks, only the guard timer ends
  // the run.
  test::FakeServer rest;
  FakeGateway gateway;
  const std::string interaction_token = "itoken-run";
  auto message = [](const std::string& id) {
    return kit::Json{{"id", id}, {"channel_id", "5"}, {"content", "x"}};
  };
  rest.on("GET", "/api/v10/users/@me",
          test::FakeResponse::json(200, {{"id", "42"}, {"username", "kavo"}, {"bot", true}}));
  rest.on("GET", "/api/v10/applications/@me", test::FakeResponse::json(200, {{"id", "77"}}));
  // Echoes the command list it receives, so the sync gets back exactly what it sent. The 77 in the
  // path is the application id from the answer above.
  rest.on("PUT", "/api/v10/applications/77/guilds/3/commands",
          [](const test::RecordedRequest& r) { return test::FakeResponse::json(200, r.json()); });
  // The first response goes to the interaction's callback address and returns no body; the
  // follow-up goes to the webhook of application 77. Both are addressed by the interaction's
  // token.
  rest.on("POST", "/api/v10/interactions/900/" + interaction_token + "/callback",
          test::FakeResponse::empty(204));
  rest.on("GET", "/api/v10/webhooks/77/" + interaction_token + "/messages/@original",
          test::FakeResponse::json(200, message("11")));
  rest.on("POST", "/api/v10/webhooks/77/" + interaction_token,
          test::FakeResponse::json(200, message("12")));

  gateway.on_message = [&](std::size_t index, const kit::Json& json) {
    if (json.value("op", -1) != 2) return;
    // READY lists guild 3 only as unavailable; its name, roles and channels arrive with the
    // GUILD_CREATE that follows.
    gateway.send(index, {{"op", 0},
                         {"s", 1},
                         {"t", "READY"},
                         {"d",
                          {{"session_id", "s"},
                           {"resume_gateway_url", gateway.url()},
                           {"guilds", {{{"id", "3"}, {"unavailable", true}}}}}}});
    gateway.send(index, {{"op", 0},
                         {"s", 2},
                         {"t", "GUILD_CREATE"},
                         {"d",
                          {{"id", "3"},
                           {"name", "KavoDrell"},
                           {"owner_id", "1"},
                           {"member_count", 2},
                           {"roles", {{{"id", "3"}, {"name", "@everyone"}}}},
                           {"channels", {{{"id", "5"}, {"name", "allgemein"}, {"type", 0}}}}}}});
  };

  NetworkBackendOptions options;
  // With both addresses pointed at the loopback, login, commands and events all stay on this
  // machine.
  options.rest.base_url = rest.url() + "/api/v10";
  options.gateway_url = gateway.url();
  options.tune_gateway = [](GatewayOptions& g) { g.jitter = [] { return 0.0; }; };
  auto backend = std::make_shared<NetworkBackend>(options);
  auto loop = std::make_shared<EventLoop>();
  auto bot = std::make_shared<Bot>(backend, "!", Intents::all(), loop);
  std::vector<std::string> errors;
  bot->set_event_error_handler([&](const std::string& event, std::exception_ptr error) {
    errors.push_back(event + ": " + failure_text(error));
  });
  AppCommand hilfe;
  hilfe.name = "hilfe";
  hilfe.description = "Zeigt die Hilfe";
  hilfe.callback = [&](Interaction& interaction) {
    interaction.response().send_message(MessagePayload("Hallo"));
    interaction.followup(MessagePayload("Noch etwas"));
    // Queued on the loop instead of closing here, so the callback and the sending of its answers
    // are finished before the bot shuts down.
    loop->call_soon_threadsafe([&] { bot->close(); });
  };
  // Registered for guild 3 only, which is why the sync below names that guild and the PUT goes to
  // its address.
  bot->tree().add_command(hilfe, 3);
  bot->on_ready([&] {
    // Channel 5 appears only in GUILD_CREATE, so finding it shows that on_ready waits for the
    // announced guilds and does not fire at READY alone.
    EXPECT_TRUE(bot->get_channel(5).has_value());
    bot->tree().sync(3);
    // Sent after the sync has returned. The name "hilfe" in the data is what leads the interaction
    // to the command registered above.
    gateway.send(0, {{"op", 0},
                     {"s", 3},
                     {"t", "INTERACTION_CREATE"},
                     {"d",
                      {{"id", "900"},
                       {"application_id", "77"},
                       {"type", 2},
                       {"token", interaction_token},
                       {"guild_id", "3"},
                       {"channel_id", "5"},
                       {"member", {{"user", {{"id", "8"}, {"username", "mira"}}}, {"roles", {}}}},
                       {"data", {{"id", "1"}, {"name", "hilfe"}, {"type", 1}}}}}});
  });
  // Without it a run that never closes the bot would block loop->run() forever. It is a single
  // shot, and in a good run the bot closes long before.
  LoopTimer guard(*loop, 5000ms, false, [&] {
    ADD_FAILURE() << "the run did not end";
    bot->close();
  });
  ::testing::internal::CaptureStderr();
  // stderr is captured from before the login until the loop ends, so the search for the token
  // covers everything printed during the run.
  bot->login(kToken);
  bot->connect();
  loop->run();
  const std::string output = ::testing::internal::GetCapturedStderr();

  // The streamed part is evaluated only if the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(rest.requests_to("PUT", "/api/v10/applications/77/guilds/3/commands").size(), 1u);
  EXPECT_EQ(rest.requests_to("POST", "/api/v10/interactions/900/" + interaction_token + "/callback")
                .size(),
            1u);
  EXPECT_EQ(rest.requests_to("POST", "/api/v10/webhooks/77/" + interaction_token).size(), 1u);
  // A close that the bot asked for itself must not be recorded as a connection failure.
  EXPECT_EQ(bot->connection_failure(), nullptr);
  EXPECT_EQ(output.find(kToken), std::string::npos);
  for (const auto& text : errors) EXPECT_EQ(text.find(kToken), std::string::npos);
  // Bodies and targets are searched, but not headers: Discord's REST API takes the bot token in
  // the Authorization header.
  for (const auto& request : rest.requests()) {
    EXPECT_EQ(request.body.find(kToken), std::string::npos);
    EXPECT_EQ(request.target.find(kToken), std::string::npos);
  }
}

// The gateway's deletion events reach the client, which lets go of the views of the messages gone.
TEST_F(GatewayTest, DeletionEventsReleaseTheViewsOfTheirMessages) {
  test::FakeServer rest;
  FakeGateway gateway(10000);
  rest.on("GET", "/api/v10/users/@me",
          test::FakeResponse::json(200, {{"id", "42"}, {"username", "kavo"}, {"bot", true}}));
  rest.on("GET", "/api/v10/applications/@me", test::FakeResponse::json(200, {{"id", "77"}}));
  // One counter for all channels, so ids follow the order of sending: the first message gets 21.
  // It is atomic because the handlers may run on another thread.
  std::atomic<int> next_id{20};
  for (const char* channel : {"5", "6", "7"}) {
    // Discord's answer names the channel but not the guild.
    rest.on("POST", std::string("/api/v10/channels/") + channel + "/messages",
            [&next_id, channel](const test::RecordedRequest&) {
              return test::FakeResponse::json(
                  200, {{"id", std::to_string(++next_id)}, {"channel_id", channel}});
            });
  }
  // Builds the GUILD_CREATE data. These lists are what ties channels 5 and 6 to guild 3 and
  // channel 7 to guild 4.
  const auto guild = [](const char* id, std::vector<const char*> channels) {
    kit::Json list = kit::Json::array();
    for (const char* channel : channels) list.push_back({{"id", channel}, {"type", 0}});
    return kit::Json{{"id", id}, {"name", "G"}, {"owner_id", "1"}, {"channels", list}};
  };
  gateway.on_message = [&](std::size_t index, const kit::Json& json) {
    if (json.value("op", -1) == 1) gateway.send(index, {{"op", 11}});
    if (json.value("op", -1) != 2) return;
    gateway.send(
        index,
        {{"op", 0},
         {"s", 1},
         {"t", "READY"},
         {"d",
          {{"session_id", "s"},
           {"resume_gateway_url", gateway.url()},
           {"guilds",
            {{{"id", "3"}, {"unavailable", true}}, {{"id", "4"}, {"unavailable", true}}}}}}});
    gateway.send(index,
                 {{"op", 0}, {"s", 2}, {"t", "GUILD_CREATE"}, {"d", guild("3", {"5", "6"})}});
    gateway.send(index, {{"op", 0}, {"s", 3}, {"t", "GUILD_CREATE"}, {"d", guild("4", {"7"})}});
  };

  NetworkBackendOptions options;
  options.rest.base_url = rest.url() + "/api/v10";
  options.gateway_url = gateway.url();
  options.tune_gateway = [](GatewayOptions& g) { g.jitter = [] { return 0.0; }; };
  auto loop = std::make_shared<EventLoop>();
  auto bot =
      std::make_shared<Bot>(std::make_shared<NetworkBackend>(options), "!", Intents::all(), loop);
  const auto send_with_view = [&](Snowflake channel) {
    // A view without a timeout stays bound until something releases it, so any change in
    // bound_messages() comes from the deletion events.
    auto view = std::make_shared<View>(std::nullopt);
    view->add_item(std::make_shared<Button>("Los", "go"));
    MessagePayload payload("Wähle");
    payload.view = view;
    return bot->send_message(channel, payload).id;
  };
  std::vector<Snowflake> sent;
  std::vector<std::vector<Snowflake>> seen;
  // The sends wait for their answers with the loop running, so the watch begins after the last.
  bool all_sent = false;
  // Polls every 5 ms and notes the bound messages whenever the set has changed. An empty set ends
  // the run.
  LoopTimer watch(*loop, 5ms, true, [&] {
    if (!all_sent) return;
    const std::vector<Snowflake> now = bot->bound_messages();
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    if (now.empty()) bot->close();
  });
  bot->on_ready([&] {
    // Messages 21 to 23 land in channel 5, 24 in channel 6 and 25 in channel 7, so each kind of
    // deletion below has messages of its own to release.
    for (const Snowflake channel : {5, 5, 5, 6, 7}) sent.push_back(send_with_view(channel));
    all_sent = true;
    const auto event = [&](int s, const char* type, kit::Json data) {
      gateway.send(0, {{"op", 0}, {"s", s}, {"t", type}, {"d", std::move(data)}});
    };
    // Releases 21, which leaves 22 to 25; the bulk deletion then takes 22 and 23 in one step.
    event(4, "MESSAGE_DELETE", {{"id", "21"}, {"channel_id", "5"}, {"guild_id", "3"}});
    event(5, "MESSAGE_DELETE_BULK", {{"ids", {"22", "23"}}, {"channel_id", "5"}});
    event(6, "GUILD_DELETE", {{"id", "3"}, {"unavailable", true}});  // an outage: nothing goes
    // Takes 24 through its channel; no event names that message.
    event(7, "CHANNEL_DELETE", {{"id", "6"}, {"guild_id", "3"}, {"type", 0}});
    // Without "unavailable" the guild is really gone for the bot. Message 25 must go with it,
    // although its REST answer named only channel 7, so the link to guild 4 has to come from
    // GUILD_CREATE.
    event(8, "GUILD_DELETE", {{"id", "4"}});
  });
  LoopTimer guard(*loop, 5000ms, false, [&] {
    ADD_FAILURE() << "views still bound";
    bot->close();
  });
  bot->login(kToken);
  bot->connect();
  loop->run();

  // The steps below are written with fixed ids, so this numbering has to hold for them to mean
  // anything.
  EXPECT_EQ(sent, (std::vector<Snowflake>{21, 22, 23, 24, 25}));
  const std::vector<std::vector<Snowflake>> expected = {{22, 23, 24, 25}, {24, 25}, {25}, {}};
  // The watch may see a step late, never out of order.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().empty());
  for (const auto& step : seen) {
    // All five still bound is the state before the first deletion, which the watch may or may not
    // catch; it is not among the expected steps.
    if (step.size() == 5u) continue;
    // Only membership is checked, because several events can be handled between two ticks and a
    // step may then never be seen. A set outside the list would mean that a wrong message was
    // released.
    EXPECT_NE(std::find(expected.begin(), expected.end(), step), expected.end());
  }
}

}  // namespace
}  // namespace kd::discord::net
