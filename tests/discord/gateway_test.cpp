#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "discord/backend.hpp"
#include "discord/errors.hpp"
#include "discord/net/gateway.hpp"
#include "support/wait.hpp"

namespace kd::discord::net {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "MTIz.gateway-secret";

// A scripted gateway on 127.0.0.1: every connection gets hello at once; `on_message` answers
// what the client sends (connection index, payload).
class FakeGateway {
 public:
  explicit FakeGateway(int heartbeat_ms)
      : server_(QStringLiteral("fake-gateway"), QWebSocketServer::NonSecureMode) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this, heartbeat_ms] {
      QWebSocket* socket = server_.nextPendingConnection();
      const std::size_t index = sockets_.size();
      sockets_.push_back(socket);
      received_.emplace_back();
      QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                       [this, index](const QString& text) {
                         const auto json = kit::parse_json(text.toStdString()).value_or(nullptr);
                         received_[index].push_back(json);
                         if (on_message) on_message(index, json);
                       });
      send(index, {{"op", 10}, {"d", {{"heartbeat_interval", heartbeat_ms}}}});
    });
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(server_.serverPort()); }
  void send(std::size_t index, const kit::Json& payload) {
    sockets_[index]->sendTextMessage(QString::fromStdString(payload.dump()));
  }
  void close(std::size_t index, int code) {
    sockets_[index]->close(static_cast<QWebSocketProtocol::CloseCode>(code));
  }
  std::size_t connections() const { return sockets_.size(); }
  // The payloads with this op that connection `index` sent.
  std::vector<kit::Json> sent(std::size_t index, int op) const {
    std::vector<kit::Json> out;
    if (index >= received_.size()) return out;
    for (const auto& json : received_[index]) {
      if (json.is_object() && json.value("op", -1) == op) out.push_back(json);
    }
    return out;
  }

  std::function<void(std::size_t, const kit::Json&)> on_message;

 private:
  QWebSocketServer server_;
  std::vector<QWebSocket*> sockets_;
  std::vector<std::vector<kit::Json>> received_;
};

class GatewayTest : public ::testing::Test {
 protected:
  std::unique_ptr<Gateway> start(const FakeGateway& fake) {
    GatewayOptions options;
    options.url = fake.url();
    options.intents = Intents::all().value;
    options.jitter = [] { return 0.0; };
    options.reconnect_delay = 1ms;
    options.invalid_session_delay = [] { return 1ms; };
    options.on_event = [this](GatewayEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    };
    auto gateway = std::make_unique<Gateway>(options);
    gateway->start(kToken);
    return gateway;
  }

  std::size_t count(GatewayEvent::Kind kind) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        events_.begin(), events_.end(), [&](const GatewayEvent& e) { return e.kind == kind; }));
  }

  ::testing::AssertionResult until(const std::function<bool()>& ready, const char* what) {
    return test::eventually(
        ready, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 5000ms, what);
  }

  static kit::Json ready_payload(const std::string& resume_url) {
    return {{"op", 0},
            {"s", 1},
            {"t", "READY"},
            {"d",
             {{"session_id", "sess-1"},
              {"resume_gateway_url", resume_url},
              {"user", {{"id", "42"}, {"username", "kavo"}}},
              {"guilds", kit::Json::array()}}}};
  }

  std::mutex mutex_;
  std::vector<GatewayEvent> events_;
};

TEST_F(GatewayTest, HelloIdentifyAndReady) {
  FakeGateway fake(10000);
  fake.on_message = [&](std::size_t index, const kit::Json& json) {
    if (json.value("op", -1) == 2) fake.send(index, ready_payload(fake.url()));
    if (json.value("op", -1) == 1) fake.send(index, {{"op", 11}});
  };
  auto gateway = start(fake);
  ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::ready) == 1; }, "ready"));
  const auto identify = fake.sent(0, 2);
  ASSERT_EQ(identify.size(), 1u);
  EXPECT_EQ(identify[0]["d"]["token"], kToken);
  EXPECT_EQ(identify[0]["d"]["intents"].get<std::uint64_t>(), kDefinedIntents);
  ASSERT_TRUE(until([&] { return !std::isnan(gateway->latency()); }, "a measured heartbeat"));
}

TEST_F(GatewayTest, AWithheldAcknowledgementLeadsToAResumeWithTheLastSequence) {
  FakeGateway fake(40);
  fake.on_message = [&](std::size_t index, const kit::Json& json) {
    const int op = json.value("op", -1);
    if (op == 2) {
      fake.send(index, ready_payload(fake.url()));
      fake.send(index, {{"op", 0}, {"s", 2}, {"t", "TYPING_START"}, {"d", kit::Json::object()}});
    }
    if (op == 6) fake.send(index, {{"op", 0}, {"s", 3}, {"t", "RESUMED"}, {"d", nullptr}});
    // Heartbeats go unanswered.
  };
  auto gateway = start(fake);
  ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::resumed) == 1; }, "resumed"));
  EXPECT_GE(count(GatewayEvent::Kind::disconnect), 1u);
  const auto resume = fake.sent(1, 6);
  ASSERT_EQ(resume.size(), 1u);
  EXPECT_EQ(resume[0]["d"]["session_id"], "sess-1");
  EXPECT_EQ(resume[0]["d"]["seq"], 2);
  EXPECT_EQ(resume[0]["d"]["token"], kToken);
}

TEST_F(GatewayTest, AnInvalidSessionWithFalseLeadsToAFreshIdentify) {
  FakeGateway fake(10000);
  bool invalidated = false;
  fake.on_message = [&](std::size_t index, const kit::Json& json) {
    if (json.value("op", -1) == 1) fake.send(index, {{"op", 11}});
    if (json.value("op", -1) == 2 && !invalidated) {
      invalidated = true;
      fake.send(index, {{"op", 9}, {"d", false}});
    }
  };
  auto gateway = start(fake);
  ASSERT_TRUE(until([&] { return fake.sent(0, 2).size() == 2; }, "a second identify"));
}

TEST_F(GatewayTest, FatalCloseCodesEndTheRunWithoutRetry) {
  for (const int code : {4004, 4014}) {
    SCOPED_TRACE(code);
    events_.clear();
    FakeGateway fake(10000);
    fake.on_message = [&](std::size_t index, const kit::Json& json) {
      if (json.value("op", -1) == 2) fake.close(index, code);
    };
    auto gateway = start(fake);
    ASSERT_TRUE(until([&] { return count(GatewayEvent::Kind::failure) == 1; }, "the failure"));
    std::exception_ptr error;
    {
      std::lock_guard lock(mutex_);
      error = events_.back().error;
    }
    const std::string text = failure_text(error);
    EXPECT_EQ(text.find(kToken), std::string::npos);
    if (code == 4004) {
      EXPECT_THROW(std::rethrow_exception(error), LoginFailure);
    }
    EXPECT_NE(text.find(code == 4004 ? "Token" : "Intents"), std::string::npos) << text;
    gateway->stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.connections(), 1u);
    EXPECT_EQ(count(GatewayEvent::Kind::disconnect), 0u);
  }
}

}  // namespace
}  // namespace kd::discord::net
