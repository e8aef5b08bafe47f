/*
 * Dispatches events and compares three views of each delivery: the list dispatch returns, the
 * requests that reached the server, and the log in the file. Live webhooks post over TLS to
 * server_, while sandbox webhooks are merely recorded together with their body. A test sets up its
 * routes, saves its webhooks and then dispatches; the host name must have its answer before that,
 * since saving a live webhook already resolves it. Failures of a receiver come back as a status in
 * the list and not as an exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "integrations_fixture.hpp"
#include "kit/crypto.hpp"
#include "support/fake_server.hpp"

namespace kd::records::integrations::testing {
namespace {

using test::FakeResponse;
using test::FakeServer;
using test::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kEvent = "member.created";

// Live webhooks to a local HTTPS server under the name hooks.example, which only the scripted
// resolver knows: whatever reaches the server went to the address the check approved.
class DispatchTest : public IntegrationTest {
 protected:
  DispatchTest() {
    env_.set("KAVODRELL_WEBHOOK_SIGNING_SECRET", "geheimer-schluessel");
    resolver_.answer("hooks.example", {"127.0.0.1"});
    IntegrationStoreTestSeam::trust_local_server(store_, server_.certificate_file());
    server_.on("POST", "/hook", FakeResponse::json(200, {{"ok", true}}));
  }

  // The certificate has to carry the name used in url(), because the client checks one against the
  // other. The function is static since it runs while the fixture is still being constructed.
  static test::FakeServerOptions tls() {
    test::FakeServerOptions options;
    options.tls_names = {"hooks.example"};
    return options;
  }
  // Port 0 stands for the server's own port, which is known only at run time. Another port leads
  // past the server.
  std::string url(const std::string& path, int port = 0) const {
    return "https://hooks.example:" + std::to_string(port != 0 ? port : server_.port()) + path;
  }
  // The sandbox flag must be given as false, because a webhook saved without it is a sandbox.
  std::string live_hook(const std::string& path, const std::string& id, int port = 0) {
    return store_.save_webhook({{"url", url(path, port)}, {"sandbox", false}, {"events", {kEvent}}},
                               "v", id)["id"];
  }
  // Without an address and a flag the webhook is a sandbox, so dispatch records the event and
  // sends nothing.
  std::string sandbox_hook(const std::string& id) {
    return store_.save_webhook({{"events", {kEvent, "other.event"}}}, "v", id)["id"];
  }
  std::vector<std::string> dispatch_logs() const {
    std::vector<std::string> results;
    const Json stored = document();
    for (const Json& entry : stored["logs"]) {
      // Saving a webhook is logged in the same list, so the action has to be filtered. The results
      // keep the order of the file.
      if (entry["action"] == "webhook.dispatch") results.push_back(entry["result"]);
    }
    return results;
  }

  // The initialiser runs after the base fixture and before the constructor body, which needs the
  // certificate file.
  FakeServer server_{tls()};
};

TEST_F(DispatchTest, PostsTheCanonicalBodySignedWithTheKey) {
  live_hook("/hook", "live");
  const Json body = {{"member", {{"name", "Jörg"}, {"id", 7}}}, {"amount", 12.5}};
  const Json deliveries = store_.dispatch(kEvent, body, "vorstand");

  ASSERT_EQ(deliveries.size(), 1u);
  const Json& delivery = deliveries[0];
  EXPECT_EQ(delivery["webhook_id"], "live");
  EXPECT_EQ(delivery["event"], kEvent);
  EXPECT_EQ(delivery["status"], "delivered");
  EXPECT_EQ(delivery["http_status"], 200);
  EXPECT_FALSE(delivery.contains("body"));

  const auto seen = server_.requests_to("POST", "/hook");
  ASSERT_EQ(seen.size(), 1u);
  const RecordedRequest& request = seen[0];
  // The signed form sorts the keys on every level, puts a blank after each comma and colon and
  // leaves UTF-8 unescaped. The body above was given with member before amount and name before id.
  // A receiver checks the signature over these very bytes, so even another spacing would break it.
  EXPECT_EQ(request.body, "{\"amount\": 12.5, \"member\": {\"id\": 7, \"name\": \"Jörg\"}}");
  EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(request.header("User-Agent"), "KavoDrell-Core/10.0.0");
  EXPECT_EQ(request.header("X-KavoDrell-Event"), kEvent);
  EXPECT_EQ(request.header("X-KavoDrell-Delivery"), delivery["id"]);
  EXPECT_EQ(request.header("X-KavoDrell-Signature"),
            kit::hmac_sha256_hex("geheimer-schluessel", request.body));
  EXPECT_EQ(delivery["signature"], request.header("X-KavoDrell-Signature"));
  EXPECT_EQ(delivery["payload_fingerprint"], kit::sha256_hex(request.body));
  EXPECT_EQ(request.header("Host"), "hooks.example:" + std::to_string(server_.port()));

  EXPECT_EQ(dispatch_logs(), std::vector<std::string>{"delivered"});
  EXPECT_EQ(document()["logs"].back()["actor"], "vorstand");
  // Neither the key nor the body reach the file of a live delivery.
  EXPECT_THAT(file_text(), Not(HasSubstr("geheimer-schluessel")));
  EXPECT_THAT(file_text(), Not(HasSubstr("Jörg")));
}

TEST_F(DispatchTest, KeyOrderChangesNeitherFingerprintNorSignatureAndNoKeyMeansUnconfigured) {
  sandbox_hook("sandbox");
  const Json first = store_.dispatch(kEvent, {{"a", 1}, {"b", {{"x", true}, {"y", nullptr}}}});
  // The keys are swapped both at the top and inside b, so sorting one level alone would not be
  // enough.
  const Json second = store_.dispatch(kEvent, {{"b", {{"y", nullptr}, {"x", true}}}, {"a", 1}});
  EXPECT_EQ(first[0]["payload_fingerprint"], second[0]["payload_fingerprint"]);
  EXPECT_EQ(first[0]["signature"], second[0]["signature"]);
  EXPECT_EQ(
      first[0]["signature"],
      kit::hmac_sha256_hex("geheimer-schluessel", R"({"a": 1, "b": {"x": true, "y": null}})"));

  // The same store_ has just signed with the key, so the variable is read again at dispatch and
  // not kept from construction. Unset and empty are treated alike, and the delivery still takes
  // place.
  for (const bool set_empty : {false, true}) {
    if (set_empty) {
      env_.set("KAVODRELL_WEBHOOK_SIGNING_SECRET", "");
    } else {
      env_.unset("KAVODRELL_WEBHOOK_SIGNING_SECRET");
    }
    EXPECT_EQ(store_.dispatch(kEvent, {{"a", 1}})[0]["signature"], "unconfigured");
  }
}

TEST_F(DispatchTest, RecordsEachOutcomeInTheOrderOfTheWebhooks) {
  server_.on("POST", "/broken", FakeResponse::json(500, {{"detail", "kaputt"}}));
  const std::string closed = test::closed_loopback_url();
  // The port is what follows the last colon, so a URL ending in ":40123" gives 40123.
  const int closed_port = std::stoi(closed.substr(closed.rfind(':') + 1));
  live_hook("/broken", "a-broken");
  live_hook("/hook", "b-closed", closed_port);
  sandbox_hook("c-sandbox");
  store_.save_webhook({{"events", {kEvent}}, {"active", false}}, "v", "d-inactive");
  store_.save_webhook({{"events", {"other.event"}}}, "v", "e-other");

  const Json body = {{"name", "Jörg"}, {"id", 7}};
  const Json deliveries = store_.dispatch(kEvent, body);
  // Five webhooks are saved, but one is inactive and one lists another event. A failed delivery
  // does not stop those after it.
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[0]["webhook_id"], "a-broken");
  EXPECT_EQ(deliveries[0]["status"], "failed");
  EXPECT_EQ(deliveries[0]["http_status"], 500);
  EXPECT_EQ(deliveries[1]["webhook_id"], "b-closed");
  EXPECT_EQ(deliveries[1]["status"], "failed");
  // Both live deliveries failed, and http_status tells them apart: 500 is an answer from the
  // receiver, null means that none arrived.
  EXPECT_TRUE(deliveries[1]["http_status"].is_null());
  EXPECT_EQ(deliveries[2]["webhook_id"], "c-sandbox");
  EXPECT_EQ(deliveries[2]["status"], "sandbox_recorded");
  EXPECT_TRUE(deliveries[2]["http_status"].is_null());
  EXPECT_FALSE(deliveries[2].contains("body"));
  EXPECT_EQ(dispatch_logs(), (std::vector<std::string>{"failed", "failed", "sandbox_recorded"}));

  // Only the sandbox delivery is kept, with the body as it was given.
  const Json events = document()["sandbox_events"];
  ASSERT_EQ(events.size(), 1u);
  // The stored record is the returned delivery plus the body, which the caller does not get back.
  Json expected = deliveries[2];
  expected["body"] = body;
  EXPECT_EQ(events[deliveries[2]["id"].get<std::string>()], expected);
  // Comparing the text pins the order of the keys as well: name before id as given, not sorted as
  // in the signed form.
  EXPECT_EQ(events.begin()->at("body").dump(), body.dump());

  // An event no active webhook lists writes nothing.
  const std::string before = file_text();
  EXPECT_EQ(store_.dispatch("nobody.listens", body), Json::array());
  EXPECT_EQ(file_text(), before);
}

TEST_F(DispatchTest, ADeliveryIsBoundedInTimeAndInTheAnswerItReads) {
  using namespace std::chrono_literals;
  FakeResponse trickle = FakeResponse::text(200, "", "application/octet-stream");
  // A thousand pieces at 100 ms each would take about 100 s. Something arrives all the time, so a
  // limit on silence alone would never end this delivery; the deadline has to cover it as a whole.
  trickle.stream = FakeResponse::Stream{"x", 1000, 100ms, nullptr};
  server_.on("POST", "/trickle", trickle);
  // The server counts here what it has sent while the test reads the value, hence an atomic with
  // shared ownership.
  const auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  FakeResponse huge = FakeResponse::text(200, "", "application/octet-stream");
  huge.stream = FakeResponse::Stream{std::string(64 * 1024, 'x'), 6400, 0ms, sent};  // 400 MiB
  server_.on("POST", "/huge", huge);
  live_hook("/trickle", "a-trickle");
  live_hook("/huge", "b-huge");
  IntegrationStoreTestSeam::set_delivery_deadline(store_, 600ms);

  const auto start = std::chrono::steady_clock::now();
  const Json deliveries = store_.dispatch(kEvent, {{"id", 1}});
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0]["status"], "failed");
  // The server did answer 200, but a delivery cut off by the deadline is recorded without a
  // status.
  EXPECT_TRUE(deliveries[0]["http_status"].is_null());
  // The answer's status is what counts; its body was read no further than a little.
  EXPECT_EQ(deliveries[1]["status"], "delivered");
  EXPECT_EQ(deliveries[1]["http_status"], 200);
  // The bound is 32 MiB of the 400. It is generous because the server also counts what merely sits
  // in socket buffers and was never read.
  EXPECT_LT(sent->load(), std::size_t{32} << 20);
  // Four seconds leave room for a slow machine and are still far below the 100 s of the slow
  // answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(DispatchTest, EachDeliveryResolvesOnceAndGoesOnlyToTheCheckedAddress) {
  // The save and the first delivery see the loopback server; every later answer points into the
  // private network, as a name under someone else's control may do after the check.
  resolver_.answer_in_turn("hooks.example", {{"127.0.0.1"}, {"127.0.0.1"}, {"10.0.0.1"}});
  live_hook("/hook", "live");
  ASSERT_EQ(resolver_.lookups_of("hooks.example"), 1u);

  EXPECT_EQ(store_.dispatch(kEvent, {{"n", 1}})[0]["status"], "delivered");
  // One lookup belongs to the save and one to this delivery. Resolving again for the connection,
  // after the check, would make it three.
  EXPECT_EQ(resolver_.lookups_of("hooks.example"), 2u);
  EXPECT_EQ(server_.requests_to("POST", "/hook").size(), 1u);

  const Json refused = store_.dispatch(kEvent, {{"n", 2}});
  // A target that turns private after the save gives a failed delivery and no exception. The
  // request count below stays at 1, so nothing was sent.
  EXPECT_EQ(refused[0]["status"], "failed");
  EXPECT_TRUE(refused[0]["http_status"].is_null());
  EXPECT_EQ(resolver_.lookups_of("hooks.example"), 3u);
  EXPECT_EQ(server_.requests_to("POST", "/hook").size(), 1u);
}

TEST_F(DispatchTest, ARedirectIsRecordedAndNotFollowed) {
  server_.on("POST", "/moved", FakeResponse::redirect(302, url("/elsewhere")));
  server_.on("POST", "/elsewhere", FakeResponse::json(200, {}));
  // Clients commonly turn a POST into a GET when they follow a 302, so both methods are watched.
  server_.on("GET", "/elsewhere", FakeResponse::json(200, {}));
  live_hook("/moved", "live");

  const Json deliveries = store_.dispatch(kEvent, {{"n", 1}});
  // A redirect counts as delivered, unlike the 500 above.
  EXPECT_EQ(deliveries[0]["status"], "delivered");
  EXPECT_EQ(deliveries[0]["http_status"], 302);
  EXPECT_EQ(server_.requests_to("POST", "/moved").size(), 1u);
  EXPECT_TRUE(server_.requests_to("POST", "/elsewhere").empty());
  EXPECT_TRUE(server_.requests_to("GET", "/elsewhere").empty());
}

TEST_F(DispatchTest, AWebhookDeactivatedDuringItsDeliveryIsLeftOut) {
  const std::string id = live_hook("/hook", "live");
  sandbox_hook("sandbox");
  // The receiver's answer comes only after someone has switched the webhook off: the store's
  // lock is free while the request is under way.
  server_.on("POST", "/hook", [&](const RecordedRequest&) {
    // This runs while dispatch waits for the answer; if dispatch held the lock, the two would
    // block each other. Address and flag are repeated because a save replaces the whole record and
    // would otherwise turn it into a sandbox.
    store_.save_webhook(
        {{"url", url("/hook")}, {"sandbox", false}, {"events", {kEvent}}, {"active", false}},
        "anna", id);
    return FakeResponse::json(200, {});
  });

  const Json deliveries = store_.dispatch(kEvent, {{"n", 1}});
  // The request did go out, but the webhook is looked at again before recording, so neither the
  // list nor the log mentions it.
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0]["webhook_id"], "sandbox");
  EXPECT_EQ(server_.requests_to("POST", "/hook").size(), 1u);
  EXPECT_EQ(dispatch_logs(), std::vector<std::string>{"sandbox_recorded"});
  EXPECT_EQ(document()["webhooks"][id]["active"], false);
}

}  // namespace
}  // namespace kd::records::integrations::testing
