/*
 * Provokes client failures against a local fake server and checks which kind the thrown
 * RemoteControlError carries. For each KindCase the test scripts the server, or destroys it when
 * there is no script, and then makes one client call that has to throw. The table covers a missing
 * answer, a late one, a refusal and a malformed one. A separate fixture test covers the error for
 * a missing stored session.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "link/remote_client.hpp"
#include "remote_fixture.hpp"

namespace kd::link {
namespace {

using kit::Json;

// Where the client raises it knows whether the server answered at all.
struct KindCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and use only
  // characters gtest accepts there.
  const char* name;
  std::function<void(test::FakeServer&)> script;  // nullptr: nothing listens
  std::function<void(RemoteControlClient&)> call;
  RemoteErrorKind kind;
};

class RemoteErrorKindTest : public RemoteTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RemoteErrorKindTest, IsSetWhereTheClientRaises) {
  const KindCase& given = GetParam();
  auto server = std::make_unique<test::FakeServer>();
  // Read while the server still exists; after the reset below the client is left with an address
  // that no longer has a listener.
  const std::string url = server->url();
  if (given.script) {
    given.script(*server);
  } else {
    server.reset();
  }
  RemoteControlClient client(url, "tok");
  try {
    given.call(client);
    // FAIL() returns from the test, so the catch below is reached only by an error of the client.
    FAIL() << "no error";
  } catch (const RemoteControlError& error) {
    EXPECT_EQ(error.kind(), given.kind) << error.what();
  }
}

const auto kPing = [](RemoteControlClient& client) { client.ping(); };
const auto kSync = [](RemoteControlClient& client) {
  client.synchronize_rescue_planning({Json::object()});
};

INSTANTIATE_TEST_SUITE_P(
    Kinds, RemoteErrorKindTest,
    ::testing::Values(
        KindCase{"reading_without_answer", nullptr, kPing, RemoteErrorKind::Transport},
        KindCase{"writing_without_answer", nullptr, kSync, RemoteErrorKind::Transport},
        KindCase{"slow_answer",
                 [](test::FakeServer& server) {
                   test::FakeResponse slow = test::FakeResponse::json(200);
                   // Far longer than both limits passed to RequestTimeout below, so the client
                   // gives up before the answer arrives.
                   slow.delay = std::chrono::milliseconds(3000);
                   server.on("POST", "/v1/rescue-planning/sync", slow);
                 },
                 [](RemoteControlClient& client) {
                   RequestOptions options;
                   options.timeout = RequestTimeout(1.0, 0.2);
                   client._request("POST", "/v1/rescue-planning/sync", options);
                 },
                 RemoteErrorKind::Transport},
        KindCase{"refusal_with_detail",
                 [](test::FakeServer& server) {
                   server.on("POST", "/v1/rescue-planning/sync",
                             test::FakeResponse::json(403, {{"detail", "Verbindung verweigert"}}));
                 },
                 kSync, RemoteErrorKind::Refusal},
        KindCase{"status_without_detail",
                 [](test::FakeServer& server) {
                   // A plain text body has no detail to read, yet the server did answer, and that
                   // alone makes the error a Refusal.
                   server.on("GET", "/health", test::FakeResponse::text(502, "bad gateway"));
                 },
                 kPing, RemoteErrorKind::Refusal},
        KindCase{"malformed_answer",
                 [](test::FakeServer& server) {
                   // Status 200 and valid JSON, but an array: the server neither stayed silent nor
                   // refused, so Other is left.
                   server.on("GET", "/health", test::FakeResponse::text(200, "[1, 2]"));
                 },
                 kPing, RemoteErrorKind::Other}),
    [](const ::testing::TestParamInfo<KindCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(RemoteTest, NoStoredSessionIsNoTransportFailure) {
  try {
    RemoteControlClient::from_saved_config();
    FAIL() << "no error";
  } catch (const RemoteControlError& error) {
    // Other keeps a missing login from passing as being offline, which is_connection_failure would
    // report for Transport.
    EXPECT_EQ(error.kind(), RemoteErrorKind::Other);
  }
}

}  // namespace
}  // namespace kd::link
