#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discord/backend.hpp"
#include "discord/client.hpp"
#include "discord/errors.hpp"
#include "discord/event_loop.hpp"
#include "discord/net/network_backend.hpp"
#include "fake_gateway.hpp"
#include "support/fake_server.hpp"
#include "support/wait.hpp"

namespace kd::discord::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "MTIz.backend-secret";

class RecordingHandler final : public GatewayHandler {
 public:
  void handle_ready() override { ++ready; }
  void handle_resumed() override {}
  void handle_disconnect() override {}
  void handle_interaction(Interaction) override {}
  void handle_member_join(Snowflake, const Member&) override {}
  void handle_message(const Message&) override {}
  void handle_messages_deleted(Snowflake, const std::vector<Snowflake>&) override {}
  void handle_channel_deleted(Snowflake) override {}
  void handle_guild_removed(Snowflake) override {}
  void handle_connection_failure(std::exception_ptr error) override { failure = error; }

  int ready = 0;
  std::exception_ptr failure;
};

kit::Json full_guild(const std::string& id) {
  return {{"id", id},
          {"name", "Gilde " + id},
          {"owner_id", "1"},
          {"roles", {{{"id", id}, {"name", "@everyone"}}}},
          {"channels", {{{"id", "5"}, {"name", "allgemein"}, {"type", 0}}}}};
}

// The network backend against the fake REST server and the fake gateway, both on 127.0.0.1.
class NetworkBackendTest : public ::testing::Test {
 protected:
  NetworkBackendTest() {
    rest.on("GET", "/api/v10/users/@me",
            test::FakeResponse::json(200, {{"id", "42"}, {"username", "kavo"}, {"bot", true}}));
    rest.on("GET", "/api/v10/applications/@me", test::FakeResponse::json(200, {{"id", "77"}}));
  }

  std::shared_ptr<NetworkBackend> make_backend(
      const FakeGateway& at, const std::function<void(NetworkBackendOptions&)>& tune = {}) {
    NetworkBackendOptions options;
    options.rest.base_url = rest.url() + "/api/v10";
    options.gateway_url = at.url();
    options.tune_gateway = [](GatewayOptions& g) {
      g.jitter = [] { return 0.5; };
      g.reconnect_delay = 1ms;
    };
    if (tune) tune(options);
    return std::make_shared<NetworkBackend>(options);
  }

  // Answers identify with READY listing `guilds`, then sends `after` in order.
  static void serve_ready(FakeGateway& at, kit::Json guilds = kit::Json::array(),
                          std::vector<kit::Json> after = {}) {
    at.on_message = [&at, guilds, after](std::size_t index, const kit::Json& json) {
      if (json.value("op", -1) != 2) return;
      at.send(index, FakeGateway::ready("sess", at.url(), 1, guilds));
      int s = 2;
      for (const auto& data : after)
        at.send(index, FakeGateway::dispatch("GUILD_CREATE", s++, data));
    };
  }

  static void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

  static ::testing::AssertionResult until(const std::function<bool()>& ready, const char* what) {
    return test::eventually(ready, pump, 5000ms, what);
  }

  static void serve_for(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) pump();
  }

  // Runs the bot's loop until the bot closes (a failed test closes it after 8 s); returns what
  // went to the error stream meanwhile.
  static std::string run(const std::shared_ptr<Bot>& bot, EventLoop& loop) {
    LoopTimer guard(loop, 8000ms, false, [&] {
      ADD_FAILURE() << "the run did not end";
      bot->close();
    });
    ::testing::internal::CaptureStderr();
    bot->login(kToken);
    bot->connect();
    loop.run();
    return ::testing::internal::GetCapturedStderr();
  }

  void expect_no_token(const std::string& output) {
    EXPECT_EQ(output.find(kToken), std::string::npos);
    for (const auto& request : rest.requests()) {
      EXPECT_EQ(request.body.find(kToken), std::string::npos);
      EXPECT_EQ(request.target.find(kToken), std::string::npos);
    }
  }

  test::FakeServer rest;
  std::shared_ptr<EventLoop> loop = std::make_shared<EventLoop>();
  RecordingHandler handler;
};

TEST_F(NetworkBackendTest, ReadyComesOnceDespiteGuildsInAnOutageOrMissing) {
  struct Case {
    const char* name;
    kit::Json listed;
    std::vector<kit::Json> arrivals;
    std::chrono::milliseconds grace;
  };
  const kit::Json unavailable4 = {{"id", "4"}, {"unavailable", true}};
  for (const Case& c : {
           // Guild 5 never comes: ready follows a short grace after the last arrival.
           Case{"one in an outage, one missing",
                {{{"id", "3"}, {"unavailable", true}},
                 {{"id", "4"}, {"unavailable", true}},
                 {{"id", "5"}, {"unavailable", true}}},
                {full_guild("3"), unavailable4},
                100ms},
           // Every guild has arrived or is reported unavailable: ready without the grace.
           Case{"all accounted for",
                {{{"id", "3"}, {"unavailable", true}}, {{"id", "4"}, {"unavailable", true}}},
                {full_guild("3"), unavailable4},
                60s},
       }) {
    SCOPED_TRACE(c.name);
    FakeGateway gateway;
    serve_ready(gateway, c.listed, c.arrivals);
    RecordingHandler recorder;
    auto backend =
        make_backend(gateway, [&](NetworkBackendOptions& o) { o.ready_grace = c.grace; });
    backend->login(kToken);
    backend->connect(recorder, loop, Intents::all());
    ASSERT_TRUE(until([&] { return recorder.ready == 1; }, "ready"));
    EXPECT_TRUE(backend->guild(3).has_value());
    EXPECT_FALSE(backend->guild(4).has_value());

    // The guild's outage ends: it joins the caches, and ready is not reported again.
    gateway.send(0, FakeGateway::dispatch("GUILD_CREATE", 10, full_guild("4")));
    ASSERT_TRUE(until([&] { return backend->guild(4).has_value(); }, "guild 4 in the caches"));
    loop->process_pending();
    EXPECT_EQ(recorder.ready, 1);
    backend->close();
  }
}

TEST_F(NetworkBackendTest, NoSessionStartLeftWaitsForTheBudgetsReset) {
  FakeGateway gateway;
  serve_ready(gateway);
  rest.on(
      "GET", "/api/v10/gateway/bot",
      test::FakeResponse::json(
          200,
          {{"url", gateway.url()},
           {"shards", 1},
           {"session_start_limit",
            {{"total", 1000}, {"remaining", 0}, {"reset_after", 200}, {"max_concurrency", 1}}}}));
  std::atomic<Clock::rep> now{0};
  auto backend = make_backend(gateway, [&](NetworkBackendOptions& o) {
    o.gateway_url.clear();  // ask GET /gateway/bot
    auto tune = o.tune_gateway;
    o.tune_gateway = [&now, tune](GatewayOptions& g) {
      tune(g);
      g.now = [&now] { return Clock::time_point(Clock::duration(now.load())); };
    };
  });
  backend->login(kToken);
  backend->connect(handler, loop, Intents::all());
  // The budget's clock stands still: however long the real wait, no identify.
  serve_for(500ms);
  EXPECT_EQ(gateway.connections(), 0u);
  now += std::chrono::duration_cast<Clock::duration>(200ms).count();
  ASSERT_TRUE(until([&] { return handler.ready == 1; }, "ready after the reset"));
  EXPECT_EQ(gateway.sent(0, 2).size(), 1u);
  backend->close();
}

kit::Json command_interaction(const std::string& id, const std::string& token) {
  return {
      {"id", id},
      {"application_id", "77"},
      {"type", 2},
      {"token", token},
      {"guild_id", "3"},
      {"channel_id", "5"},
      {"member", {{"user", {{"id", "8"}, {"username", "mira"}}}, {"roles", kit::Json::array()}}},
      {"data", {{"id", "1"}, {"name", "schnell"}, {"type", 1}}}};
}

// Discord drops an interaction not answered within 3 s: a send waiting out a rate limit on
// another route must not hold the answer up. Stopping the bot then ends that wait at once.
TEST_F(NetworkBackendTest, AnInteractionIsAnsweredWhileAnotherRouteWaitsOutARateLimit) {
  FakeGateway gateway;
  serve_ready(gateway);
  QObject test_thread;  // where the REST server's threads hand work to the gateway
  std::mutex times;
  std::optional<Clock::time_point> interaction_sent;
  std::optional<Clock::time_point> answered;
  const std::string interaction_token = "itoken-fast";
  rest.on("POST", "/api/v10/channels/5/messages", [&](const test::RecordedRequest&) {
    QMetaObject::invokeMethod(
        &test_thread,
        [&] {
          {
            std::lock_guard lock(times);
            interaction_sent = Clock::now();
          }
          gateway.send(0, FakeGateway::dispatch("INTERACTION_CREATE", 2,
                                                command_interaction("900", interaction_token)));
        },
        Qt::QueuedConnection);
    return test::FakeResponse::json(
        429, {{"message", "You are being rate limited."}, {"retry_after", 4.0}, {"global", false}});
  });
  rest.on("POST", "/api/v10/interactions/900/" + interaction_token + "/callback",
          [&](const test::RecordedRequest&) {
            std::lock_guard lock(times);
            answered = Clock::now();
            return test::FakeResponse::json(
                200, {{"resource", {{"message", {{"id", "11"}, {"channel_id", "5"}}}}}});
          });

  auto bot = std::make_shared<Bot>(make_backend(gateway), "!", Intents::all(), loop);
  std::vector<std::string> errors;
  bot->set_event_error_handler([&](const std::string& event, std::exception_ptr error) {
    errors.push_back(event + ": " + describe_failure(error));
  });
  std::optional<Clock::time_point> closed_at;
  AppCommand fast;
  fast.name = "schnell";
  fast.description = "Antwortet sofort";
  fast.callback = [&](Interaction& interaction) {
    interaction.response().send_message(MessagePayload("Sofort"));
    closed_at = Clock::now();
    bot->close();
  };
  bot->tree().add_command(fast, 3);
  bot->on_ready([&] { bot->send_message(5, MessagePayload("Wartet auf den Bucket")); });
  const std::string output = run(bot, *loop);
  const auto returned = Clock::now();

  std::lock_guard lock(times);
  ASSERT_TRUE(interaction_sent && answered);
  EXPECT_LT(*answered - *interaction_sent, 500ms);
  ASSERT_TRUE(closed_at);
  EXPECT_LT(returned - *closed_at, 500ms);
  // The waiting send ends as the client's closing, not as Discord's refusal.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("on_ready: ClientException"), std::string::npos) << errors[0];
  EXPECT_EQ(rest.requests_to("POST", "/api/v10/channels/5/messages").size(), 1u);
  expect_no_token(output);
}

TEST_F(NetworkBackendTest, AStopEndsAWaitOrARequestInFlightAtOnce) {
  struct Case {
    const char* name;
    test::FakeResponse answer;
  };
  auto slow = test::FakeResponse::json(200, {{"id", "9"}, {"channel_id", "5"}});
  slow.delay = 5s;
  for (const Case& c : {Case{"a 429 wait", test::FakeResponse::json(
                                               429, {{"retry_after", 5.0}, {"global", false}})},
                        Case{"a slow answer", slow}}) {
    SCOPED_TRACE(c.name);
    rest.clear_requests();
    rest.on("POST", "/api/v10/channels/5/messages", c.answer);
    FakeGateway gateway;
    auto backend = make_backend(gateway);
    backend->login(kToken);
    bool closed = false;
    Clock::time_point returned;
    std::thread sender([&] {
      try {
        backend->send_message(5, MessagePayload("hallo"));
      } catch (const ClientClosed&) {
        closed = true;
      } catch (...) {
      }
      returned = Clock::now();
    });
    const bool sent = rest.wait_for_requests(3, 5000ms);
    const auto stopped = Clock::now();
    backend->close();
    sender.join();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(closed);
    EXPECT_LT(returned - stopped, 500ms);
    EXPECT_EQ(rest.requests_to("POST", "/api/v10/channels/5/messages").size(), 1u);
  }
}

TEST_F(NetworkBackendTest, A401EndsTheRunAsARefusedLogInWithoutFurtherRequests) {
  FakeGateway gateway;
  serve_ready(gateway);
  rest.on("POST", "/api/v10/channels/5/messages",
          test::FakeResponse::json(401, {{"code", 0}, {"message", "401: Unauthorized"}}));
  auto bot = std::make_shared<Bot>(make_backend(gateway), "!", Intents::all(), loop);
  std::vector<std::string> refusals;
  bot->on_ready([&] {
    for (int i = 0; i < 2; ++i) {
      try {
        bot->send_message(5, MessagePayload("hallo"));
      } catch (const DiscordError& error) {
        refusals.push_back(error.kind());
      }
    }
  });
  const std::string output = run(bot, *loop);

  // The second send is refused without a request, by the client or (if the run has not ended
  // yet) by the backend.
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0], "LoginFailure");
  EXPECT_EQ(rest.requests_to("POST", "/api/v10/channels/5/messages").size(), 1u);
  const auto failure = bot->connection_failure();
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), LoginFailure);
  EXPECT_EQ(failure_text(failure), kTokenRefusedText);
  expect_no_token(output);
}

TEST_F(NetworkBackendTest, LatencyMayBeReadFromAnyThreadWhileTheGatewayCloses) {
  FakeGateway gateway;
  serve_ready(gateway);
  auto backend = make_backend(gateway);
  backend->login(kToken);
  std::atomic<bool> done{false};
  std::thread poll([&] {
    while (!done) (void)backend->latency();
  });
  for (std::size_t i = 0; i < 10; ++i) {
    backend->connect(handler, loop, Intents::all());
    const bool connected = until([&] { return gateway.connections() > i; }, "a connection");
    backend->close();
    if (!connected) {
      ADD_FAILURE() << "connection " << i << " did not come";
      break;
    }
  }
  done = true;
  poll.join();
  EXPECT_TRUE(std::isnan(backend->latency()));
}

}  // namespace
}  // namespace kd::discord::net
