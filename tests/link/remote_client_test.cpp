/*
 * Drives RemoteControlClient against a fake HTTP server and against a loopback address where
 * nothing listens. A request goes out with the client's token, is tried again after a transport
 * failure if its method only reads, and ends as a JSON object, raw bytes or an error text. The
 * outcome goes into a connection record shared by all clients. A 401 may lead to one refresh
 * through the stored session and one repetition. Many of the refresh tests hinge on the order in
 * which sign-in, sign-out and the refresh answer touch that stored session.
 */
#include "link/remote_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "core/session/session_manager.hpp"
#include "kit/cancel.hpp"
#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "link/worker_pool.hpp"
#include "remote_fixture.hpp"

namespace kd::link {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kit::Json;
using test::FakeResponse;
using test::FakeServer;
using test::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Prefix for a request whose attempts are used up; the one below marks a failure that is not worth
// another attempt. Tests compare prefixes because the transport's own reason follows.
const std::string kExhausted = "VPS-Steuerung ist nach mehreren Versuchen nicht erreichbar: ";
const std::string kUnreachable = "VPS-Steuerung nicht erreichbar: ";

// The shape a refresh answer needs. Both tokens belong to it: an answer with an access token alone
// counts as a failed refresh.
Json session_answer(const std::string& access, const std::string& refresh,
                    const std::string& username = "max") {
  return {{"user", {{"id", 7}, {"username", username}}},
          {"access_token", access},
          {"refresh_token", refresh}};
}

// --- retry policy -------------------------------------------------------------------------------

TEST(RetryPolicy, OnlyReadingMethodsAreRepeated) {
  // Four attempts are the first try and three repetitions. The method is compared without regard
  // to case, so "post" must not slip through as an unknown, repeatable method.
  const RetryPolicy policy;
  for (const std::string method : {"GET", "get", "HEAD", "Options"}) {
    EXPECT_EQ(policy.attempts_for(method), 4) << method;
  }
  for (const std::string method : {"POST", "PUT", "PATCH", "DELETE", "post"}) {
    EXPECT_EQ(policy.attempts_for(method), 1) << method;
  }
}

TEST(RetryPolicy, DelaysDoubleUpToTheCap) {
  const RetryPolicy policy;
  // The delay is 0.35 * 2^attempt plus jitter, capped at 3 seconds: attempt 3 gives 2.80, attempt
  // 4 would give 5.60 and is cut to 3.00. A negative attempt counts as 0 and a negative jitter as
  // none, so no pause falls below 0.35.
  const std::vector<std::tuple<int, double, double>> cases = {
      {0, 0.0, 0.35}, {1, 0.0, 0.70},  {2, 0.0, 1.40}, {3, 0.0, 2.80},
      {4, 0.0, 3.00}, {-2, 0.0, 0.35}, {1, 0.1, 0.80}, {1, -5.0, 0.70},
  };
  for (const auto& [attempt, jitter, expected] : cases) {
    EXPECT_DOUBLE_EQ(policy.delay(attempt, jitter), expected) << attempt << " " << jitter;
  }
}

// --- construction -------------------------------------------------------------------------------

class RemoteClientTest : public RemoteTest {};

TEST_F(RemoteClientTest, ConstructorNormalisesAndRefusesAnEmptyToken) {
  // Blanks around all three values and the slash at the end of the address are removed; paths
  // start with a slash, so a kept one would be doubled.
  const RemoteControlClient client(" https://vps.example.org/ ", "  tok  ", " ref ");
  EXPECT_EQ(client.url(), "https://vps.example.org");
  EXPECT_EQ(client.token(), "tok");
  EXPECT_EQ(client.refresh_token(), "ref");
  EXPECT_DOUBLE_EQ(client.timeout(), 18.0);
  // Checked after trimming: a token of blanks is an empty token.
  EXPECT_EQ(error_text([] { RemoteControlClient("https://vps.example.org", "   "); }),
            "Kein persönlicher Zugriffsschlüssel gespeichert.");
  // Plain http to a remote host is refused at construction, before a token could travel
  // unencrypted.
  EXPECT_THROW(RemoteControlClient("http://vps.example.org", "tok"), kit::ValueError);
}

TEST_F(RemoteClientTest, FromSavedConfigPrefersTheSessionThenTheLegacyKey) {
  EXPECT_EQ(error_text([] { RemoteControlClient::from_saved_config(); }),
            "Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden.");

  // Stores the address without a session, so the legacy key saved next is the sole credential.
  const RemoteControlConfig config = connect("https://vps.example.org");
  config.save_token("legacy");
  RemoteControlClient legacy = RemoteControlClient::from_saved_config();
  EXPECT_EQ(legacy.token(), "legacy");
  EXPECT_EQ(legacy.refresh_token(), "");
  ASSERT_TRUE(legacy.config());
  EXPECT_EQ(legacy.config()->device_id(), "device-1");

  // The legacy key is still stored, yet the session wins from here on.
  config.save_session("access-1", "refresh-1");
  const RemoteControlClient session = RemoteControlClient::from_saved_config();
  EXPECT_EQ(session.token(), "access-1");
  EXPECT_EQ(session.refresh_token(), "refresh-1");

  // Neither the guest nor a local sign-in borrows the account's stored tokens.
  core::SessionManager::login_guest();
  EXPECT_EQ(error_text([] { RemoteControlClient::from_saved_config(); }),
            "Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden.");
  core::SessionManager::login(Json{{"id", 1}, {"username", "lena"}}, {}, {"*"});
  EXPECT_EQ(error_text([] { RemoteControlClient::from_saved_config(); }),
            "Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden.");
  // A remote sign-in belongs to the account whose tokens are stored, so they are used again. The
  // same holds below with nobody signed in, which is the state in which a saved session is
  // resumed.
  core::SessionManager::login_remote(Json{{"user", {{"id", "u1"}, {"username", "max"}}}});
  EXPECT_EQ(RemoteControlClient::from_saved_config().token(), "access-1");
  core::SessionManager::logout();
  EXPECT_EQ(RemoteControlClient::from_saved_config().token(), "access-1");

  store_->set_unavailable(true);
  // An unreadable store must not look like a missing session: the user would be told to sign in
  // again although the tokens may still be there.
  EXPECT_THROW(RemoteControlClient::from_saved_config(), CredentialError);
}

// --- decoding -----------------------------------------------------------------------------------

struct DecodeCase {
  std::string name;
  FakeResponse response;
  std::optional<Json> result;  // else the error text
  std::string error;
};

TEST_F(RemoteClientTest, DecodesAnswersAndRefusals) {
  const std::string invalid = "Die VPS-Steuerung lieferte eine ungültige Antwort.";
  // A success has to be a JSON object, or empty with 204, which becomes {}. For a refusal the
  // detail is the text; an empty detail or a body without one falls back to "HTTP" and the status,
  // and a detail that is a list is shown as JSON text.
  const std::vector<DecodeCase> cases = {
      {"object", FakeResponse::json(200, {{"ok", true}}), Json{{"ok", true}}, ""},
      {"204 without body", FakeResponse::empty(204), Json::object(), ""},
      {"array", FakeResponse::json(200, Json::array({1})), std::nullopt, invalid},
      {"JSON text", FakeResponse::json(200, "ok"), std::nullopt, invalid},
      {"JSON null", FakeResponse::text(200, "null", "application/json"), std::nullopt, invalid},
      {"HTML 500", FakeResponse::text(500, "<html>Fehler</html>", "text/html"), std::nullopt,
       "HTTP 500"},
      {"detail text", FakeResponse::json(403, {{"detail", "Keine Berechtigung für Finanzen."}}),
       std::nullopt, "Keine Berechtigung für Finanzen."},
      {"empty detail", FakeResponse::json(422, {{"detail", ""}}), std::nullopt, "HTTP 422"},
      {"detail list", FakeResponse::json(422, {{"detail", Json::array({"a"})}}), std::nullopt,
       "[\"a\"]"},
      {"empty 502", FakeResponse::empty(502), std::nullopt, "HTTP 502"},
      // Without a saved connection there is nothing to refresh with.
      {"401 without detail", FakeResponse::json(401, {}), std::nullopt, "HTTP 401"},
      {"404 with detail", FakeResponse::json(404, {{"detail", "Nicht gefunden."}}), std::nullopt,
       "Nicht gefunden."},
  };
  FakeServer server;
  RemoteControlClient client(server.url(), "tok");
  for (const auto& c : cases) {
    // One answer is queued for each request. DELETE is never repeated, so cases cannot use up each
    // other's answers.
    server.enqueue("DELETE", "/v1/thing", c.response);
    try {
      const Json result = client._request("DELETE", "/v1/thing");
      ASSERT_TRUE(c.result) << c.name << ": got " << result.dump();
      EXPECT_EQ(result, *c.result) << c.name;
    } catch (const RemoteControlError& error) {
      // An error is right just for the cases without an expected result; the text is compared in
      // either case, so an unexpected refusal prints both.
      EXPECT_FALSE(c.result) << c.name << ": " << error.what();
      EXPECT_EQ(std::string(error.what()), c.error) << c.name;
    }
    // Every answer, refusals included, means the server is there.
    EXPECT_EQ(RemoteControlClient::connection_state().online, true) << c.name;
  }
}

// --- attempts and the connection record ---------------------------------------------------------

TEST_F(RemoteClientTest, ReadingRequestIsTriedFourTimesWithGrowingPauses) {
  // Connections are refused at once, so four attempts cost hardly any time; the pauses between
  // them are recorded by the fixture.
  RemoteControlClient client(test::closed_loopback_url(), "tok");
  const std::string text = error_text([&] { client._request("GET", "/v1/dashboard"); });
  EXPECT_THAT(text, StartsWith(kExhausted));
  EXPECT_GT(text.size(), kExhausted.size());

  const std::vector<double> waited = pauses();
  // Four attempts have three gaps; there is no pause after the last one.
  ASSERT_EQ(waited.size(), 3u);
  const double base[] = {0.35, 0.70, 1.40};
  for (std::size_t i = 0; i < 3; ++i) {
    // Up to 0.12 seconds of jitter is added and never taken away, so the second pause lies between
    // 0.70 and 0.82.
    EXPECT_GE(waited[i], base[i]) << i;
    EXPECT_LE(waited[i], base[i] + 0.12) << i;
  }
  const ConnectionState state = RemoteControlClient::connection_state();
  EXPECT_EQ(state.online, false);
  EXPECT_EQ(state.failures, 1);  // one failed request, however many attempts
  // The record holds the bare reason, without the prefix shown to the user.
  EXPECT_EQ(state.last_error, text.substr(kExhausted.size()));
}

TEST_F(RemoteClientTest, WritingRequestIsNeverRepeated) {
  RemoteControlClient refused(test::closed_loopback_url(), "tok");
  EXPECT_THAT(error_text([&] { refused._request("POST", "/v1/finance/bookings"); }),
              StartsWith(kExhausted));
  // A single attempt has nothing to wait for.
  EXPECT_TRUE(pauses().empty());

  // A POST whose answer is late may have been applied: it must not arrive twice.
  FakeServer server;
  FakeResponse late = FakeResponse::json(200, {});
  // The answer comes after 1500 ms and the client below waits 0.3 seconds, so the server has the
  // request while the client sees a time-out. That is the case in which a second POST could book
  // twice.
  late.delay = 1500ms;
  server.on("POST", "/v1/finance/bookings", late);
  server.on("GET", "/v1/finance/bookings", late);
  RemoteControlClient client(server.url(), "tok", {}, std::nullopt, 0.3);
  EXPECT_THAT(error_text([&] { client._request("POST", "/v1/finance/bookings"); }),
              StartsWith(kExhausted));
  EXPECT_EQ(server.requests_to("POST", "/v1/finance/bookings").size(), 1u);

  EXPECT_THAT(error_text([&] { client._request("GET", "/v1/finance/bookings"); }),
              StartsWith(kExhausted));
  // The counterpart: the same delay on a GET brings all four attempts to the server.
  EXPECT_EQ(server.requests_to("GET", "/v1/finance/bookings").size(), 4u);
  // The refused POST, the late POST and the late GET count once each, whatever their number of
  // attempts.
  EXPECT_EQ(RemoteControlClient::connection_state().failures, 3);
}

TEST_F(RemoteClientTest, ACancelledRequestIsNeverRepeatedNorCountedAsAFailure) {
  // Hanging on the server, and between attempts after a refused connection.
  FakeServer server;
  FakeResponse hanging = FakeResponse::json(200, {});
  hanging.delay = 10s;
  server.on("GET", "/v1/dashboard", hanging);
  RemoteControlClient::set_retry_pause(nullptr);  // real, long pauses
  // The first address makes the request hang in the read, the second makes it wait between
  // attempts. Cancelling has to interrupt both.
  for (const std::string& url : {server.url(), test::closed_loopback_url()}) {
    SCOPED_TRACE(url);
    server.clear_requests();
    RemoteControlClient client(url, "tok");
    std::stop_source stop;
    std::thread stopper([&] {
      std::this_thread::sleep_for(150ms);
      stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    {
      // Binds the stop token to the requests made on this thread. The inner block ends the binding
      // before the checks that follow.
      const kit::CancelScope scope(stop.get_token());
      EXPECT_THROW(client._request("GET", "/v1/dashboard"), kit::Cancelled);
    }
    // The stop comes after 150 ms. Without it the first case would take seconds, as the answer is
    // held for 10, and the second at least 0.35 + 0.70 + 1.40 = 2.45 seconds of pauses.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    stopper.join();
    // One request at the hanging server, none for the closed address; a second would mean that the
    // cancelled request was tried again.
    EXPECT_LE(server.requests().size(), 1u);
    EXPECT_EQ(RemoteControlClient::connection_state().failures, 0);
  }
}

TEST_F(RemoteClientTest, AnsweredRequestClearsTheRecord) {
  // Two failed requests first, so that the zero below is a reset and not the starting value.
  RemoteControlClient dead(test::closed_loopback_url(), "tok");
  EXPECT_THROW(dead._request("POST", "/v1/x"), RemoteControlError);
  EXPECT_THROW(dead._request("POST", "/v1/x"), RemoteControlError);
  EXPECT_EQ(RemoteControlClient::connection_state().failures, 2);

  FakeServer server;
  server.on("GET", "/v1/dashboard", FakeResponse::json(200, {}));
  RemoteControlClient client(server.url(), "tok");
  client._request("GET", "/v1/dashboard");
  // A single answer resets the count and the error text together and notes the time of success in
  // UTC.
  const ConnectionState state = RemoteControlClient::connection_state();
  EXPECT_EQ(state.online, true);
  EXPECT_EQ(state.failures, 0);
  EXPECT_EQ(state.last_error, "");
  ASSERT_TRUE(state.last_success_at);
  EXPECT_TRUE(kit::parse_iso_utc(*state.last_success_at));
  EXPECT_THAT(*state.last_success_at, HasSubstr("+00:00"));
}

TEST_F(RemoteClientTest, OtherClientFailuresAreNotRepeated) {
  FakeServer server;
  // The redirect is not followed. It is neither a usable answer nor a broken connection, so even a
  // GET gets one attempt and the other prefix.
  server.on("GET", "/v1/moved", FakeResponse::redirect(302, "http://vps.example.org/v1/x"));
  RemoteControlClient client(server.url(), "tok");
  EXPECT_THAT(error_text([&] { client._request("GET", "/v1/moved"); }), StartsWith(kUnreachable));
  EXPECT_EQ(server.requests_to("GET", "/v1/moved").size(), 1u);
  EXPECT_EQ(RemoteControlClient::connection_state().online, false);

  // The byte request lets them through as they are and leaves the record alone.
  RemoteControlClient::reset_connection_state();
  EXPECT_THROW(client._request_bytes("GET", "/v1/moved"), kit::HttpError);
  EXPECT_EQ(RemoteControlClient::connection_state().failures, 0);
}

// An answer past its cap is not held, and the text says it is too large: the server answered, so
// neither the text nor the connection record blames the connection.
TEST_F(RemoteClientTest, AnAnswerPastItsCapFailsAsTooLargeWithoutBeingHeld) {
  FakeServer server;
  // Counts the bytes the server has streamed. It is shared because the response, and with it the
  // stream, lives on in the server while the test reads the counter.
  const auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  FakeResponse huge = FakeResponse::text(200, "", "application/octet-stream");
  // 256 MiB of "[" that never ends: far more than any answer of the server.
  huge.stream =
      FakeResponse::Stream{std::string(1 << 20, '['), 256, std::chrono::milliseconds(0), sent};
  server.on("POST", "/v1/huge", huge);
  RemoteControlClient client(server.url(), "tok");
  RequestOptions capped;
  // A limit for this one request; without it the default applies, which the first case's text
  // gives as 8 MB.
  capped.max_answer_bytes = 1000;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"json", [&] { client._request("POST", "/v1/huge"); },
       "Die Antwort der VPS-Steuerung ist zu groß (mehr als 8 MB)."},
      {"json, own cap", [&] { client._request("POST", "/v1/huge", capped); },
       "Die Antwort der VPS-Steuerung ist zu groß (mehr als 1000 Bytes)."},
      {"bytes, own cap", [&] { client._request_bytes("POST", "/v1/huge", capped); },
       "Die Antwort der VPS-Steuerung ist zu groß (mehr als 1000 Bytes)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteControlClient::reset_connection_state();
    // The counter adds up over a whole stream, so it starts at zero for each case, as the record
    // does.
    sent->store(0);
    EXPECT_EQ(error_text(c.call), c.text);
    // The server may push more than the cap before it notices the hang-up, because socket buffers
    // fill ahead of the reader. 64 MiB leaves room for that and is still a quarter of the full 256
    // MiB.
    EXPECT_LT(sent->load(), std::size_t{64} << 20);
    // The record was reset before the call, so this value stems from the oversized answer itself.
    EXPECT_EQ(RemoteControlClient::connection_state().online, true);
  }
  EXPECT_EQ(server.requests_to("POST", "/v1/huge").size(), cases.size());
}

// --- what goes on the wire ----------------------------------------------------------------------

TEST_F(RemoteClientTest, RequestCarriesTokenAndSessionHeaders) {
  FakeServer server;
  server.on("PATCH", "/v1/members/u-1", FakeResponse::json(200, {}));
  RemoteControlClient client(server.url(), "tok");
  RequestOptions options;
  options.params = {{"reason", "Umzug nach München"}};
  options.json = Json{{"city", "München"}};
  // The caller's authorization and accept entries lose against the client's own, in whatever case
  // they are written; unrelated headers such as X-Extra pass through.
  options.headers = {{"authorization", "Bearer other"}, {"accept", "text/html"}, {"X-Extra", "1"}};
  // The lower-case method reaches the server as PATCH.
  client._request("patch", "/v1/members/u-1", options);

  const RecordedRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "PATCH");
  EXPECT_EQ(seen.bearer(), "tok");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("User-Agent"), "KavoDrell-Studio/10.4.1");
  EXPECT_EQ(seen.header("Connection"), "keep-alive");
  EXPECT_EQ(seen.header("X-Extra"), "1");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.body, "{\"city\": \"M\\u00fcnchen\"}");
  EXPECT_EQ(seen.param("reason"), "Umzug nach München");
}

TEST_F(RemoteClientTest, ByteRequestReturnsTheRawBody) {
  // Eight characters of header, a line feed, a NUL and the byte 0xFF make 11. The explicit length
  // keeps what follows the NUL, and 0xFF is not valid UTF-8, so treating the body as text would
  // show.
  const std::string pdf = std::string("%PDF-1.4\n\0\xff", 11);
  FakeServer server;
  server.on("GET", "/v1/letters/1/pdf", FakeResponse::text(200, pdf, "application/pdf"));
  server.on("GET", "/v1/letters/2/pdf", FakeResponse::json(404, {{"detail", "Brief fehlt."}}));
  server.on("GET", "/v1/letters/3/pdf", FakeResponse::text(410, "gone"));
  RemoteControlClient client(server.url(), "tok");
  EXPECT_EQ(client._request_bytes("GET", "/v1/letters/1/pdf"), pdf);
  EXPECT_EQ(server.requests().at(0).header("Accept"), "*/*");
  // Refusals are decoded as for JSON requests: the detail if there is one, else the status.
  EXPECT_EQ(error_text([&] { client._request_bytes("GET", "/v1/letters/2/pdf"); }), "Brief fehlt.");
  EXPECT_EQ(error_text([&] { client._request_bytes("GET", "/v1/letters/3/pdf"); }), "HTTP 410");
}

TEST_F(RemoteClientTest, ByteRequestUsesItsReadTimeOutOnEveryAttempt) {
  FakeServer server;
  FakeResponse late = FakeResponse::text(200, "x");
  // Longer than the request's 0.25 seconds and far shorter than the client's 30, so an attempt
  // that used the client's wait would succeed and break the expected error.
  late.delay = 1000ms;
  server.on("GET", "/v1/export.csv", late);
  RemoteControlClient client(server.url(), "tok", {}, std::nullopt, 30.0);
  RequestOptions options;
  options.timeout = 0.25;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(error_text([&] { client._request_bytes("GET", "/v1/export.csv", options); }),
              StartsWith(kExhausted));
  EXPECT_EQ(server.requests().size(), 4u);
  // Four attempts of 0.25 seconds make about one second. The bound leaves room for a slow machine,
  // and the recorded pauses are not slept.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

TEST_F(RemoteClientTest, PublicRequestCarriesNoTokenAndHasItsOwnTexts) {
  FakeServer server;
  server.on("GET", "/v1/public/studio/update", FakeResponse::json(200, {{"available", false}}));
  RequestOptions options;
  // A token slipped in through the options has to be dropped, since this call is made without a
  // sign-in.
  options.headers = {{"Authorization", "Bearer leaked"}};
  // The base address is passed with a slash at its end to show that it is trimmed here too,
  // without a client object.
  EXPECT_EQ(RemoteControlClient::_public_request(server.url() + "/", "GET",
                                                 "/v1/public/studio/update", options)["available"],
            false);
  EXPECT_FALSE(server.requests().at(0).header("Authorization"));
  EXPECT_EQ(server.requests().at(0).header("Accept"), "application/json");

  EXPECT_THAT(error_text([] {
                RemoteControlClient::_public_request(test::closed_loopback_url(), "POST",
                                                     "/v1/auth/login");
              }),
              StartsWith("KavoDrell-Anmeldung ist nach mehreren Versuchen nicht erreichbar: "));
  // The POST above was sent once and so left no pause; the GET that follows adds the three counted
  // below. The order of the two calls makes the numbers tell them apart.
  EXPECT_TRUE(pauses().empty());
  EXPECT_THAT(error_text([] {
                RemoteControlClient::_public_request(test::closed_loopback_url(), "GET",
                                                     "/v1/public/x");
              }),
              StartsWith("KavoDrell-Anmeldung ist nach mehreren Versuchen nicht erreichbar: "));
  EXPECT_EQ(pauses().size(), 3u);
  EXPECT_THROW(RemoteControlClient::_public_request("http://vps.example.org", "POST", "/v1/x"),
               kit::ValueError);
}

// --- token refresh ------------------------------------------------------------------------------

class RefreshTest : public RemoteTest {
 protected:
  // The server refuses any bearer token it has not been told to accept, and "old-access" is not
  // announced. A client built from the stored session therefore meets a 401 on its first request.
  void SetUp() override {
    RemoteTest::SetUp();
    server_.require_bearer();
    config_ = connect(server_.url(), "old-access", "refresh-1");
  }

  // The refresh endpoint hands out "new-access" (accepted from then on) and "refresh-2".
  void serve_refresh(std::chrono::milliseconds delay = 0ms) {
    // Runs in the server while the client waits. The new token is accepted before the answer
    // leaves, as otherwise the repeated request could arrive too early and be refused again.
    server_.on("POST", "/v1/auth/refresh", [this, delay](const RecordedRequest&) {
      std::this_thread::sleep_for(delay);
      server_.accept_token("new-access");
      return FakeResponse::json(200, session_answer("new-access", "refresh-2", "erika"));
    });
  }

  FakeServer server_;
  RemoteControlConfig config_;
};

TEST_F(RefreshTest, A401IsRefreshedOnceAndRepeatedWithTheNewToken) {
  serve_refresh();
  server_.on("GET", "/v1/session", FakeResponse::json(200, {{"user", {{"username", "erika"}}}}));
  RemoteControlClient client = RemoteControlClient::from_saved_config();

  // One call from outside, three requests on the wire: the refused one, the refresh and the
  // repetition.
  EXPECT_EQ(client.session_info()["user"]["username"], "erika");
  const auto refreshes = server_.requests_to("POST", "/v1/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].json(), Json({{"refresh_token", "refresh-1"}}));
  // The refresh token in the body is the credential; the expired access token must not be sent
  // along.
  EXPECT_FALSE(refreshes[0].header("Authorization"));
  const auto sessions = server_.requests_to("GET", "/v1/session");
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].bearer(), "old-access");
  EXPECT_EQ(sessions[1].bearer(), "new-access");

  // The new pair has to arrive everywhere: in this client, in its configuration, in the store read
  // through config_, and in a configuration loaded afresh.
  EXPECT_EQ(client.token(), "new-access");
  EXPECT_EQ(client.refresh_token(), "refresh-2");
  EXPECT_EQ(client.config()->username(), "erika");
  EXPECT_EQ(config_.session_tokens(),
            std::make_pair(std::string("new-access"), std::string("refresh-2")));
  EXPECT_EQ(RemoteControlConfig::load().username(), "erika");
}

TEST_F(RefreshTest, A401AfterTheRefreshIsTheError) {
  // The refresh succeeds but hands out a token the server does not accept. The second 401 must end
  // the matter, since another refresh would go round in circles.
  server_.on("POST", "/v1/auth/refresh",
             FakeResponse::json(200, session_answer("still-refused", "refresh-2")));
  RemoteControlClient client = RemoteControlClient::from_saved_config();
  EXPECT_EQ(error_text([&] { client._request("GET", "/v1/dashboard"); }),
            "Token ungültig oder abgelaufen.");
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/refresh").size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/dashboard").size(), 2u);
}

TEST_F(RefreshTest, AFailedRefreshLeavesTheStoredTokens) {
  // A refusal, an answer without a refresh token and a gateway error. None of them may overwrite
  // the stored pair, and half a pair is as useless as none.
  const std::vector<FakeResponse> refusals = {
      FakeResponse::json(401, {{"detail", "Refresh-Token abgelaufen."}}),
      FakeResponse::json(200, {{"access_token", "a-only"}}),
      FakeResponse::text(502, "bad gateway"),
  };
  for (const auto& refusal : refusals) {
    server_.enqueue("POST", "/v1/auth/refresh", refusal);
    RemoteControlClient client = RemoteControlClient::from_saved_config();
    // The caller sees the text of its own 401, not that of the failed refresh.
    EXPECT_EQ(error_text([&] { client._request("GET", "/v1/dashboard"); }),
              "Token ungültig oder abgelaufen.");
    EXPECT_EQ(config_.session_tokens(),
              std::make_pair(std::string("old-access"), std::string("refresh-1")));
  }
  // One request for each refusal: without a new token there is no repetition.
  EXPECT_EQ(server_.requests_to("GET", "/v1/dashboard").size(), refusals.size());
}

TEST_F(RefreshTest, ClientsWithoutConfigOrRefreshTokenDoNotRefresh) {
  serve_refresh();
  // Built without a configuration, this client has no place to find or keep a refresh token.
  RemoteControlClient bare(server_.url(), "old-access");
  EXPECT_EQ(error_text([&] { bare._request("GET", "/v1/a"); }), "Token ungültig oder abgelaufen.");
  EXPECT_EQ(server_.requests_to("GET", "/v1/a").size(), 1u);

  // A legacy key refreshes only when this device holds a refresh token.
  config_.clear_session();
  RemoteControlClient legacy(server_.url(), "legacy-key", {}, config_);
  EXPECT_THROW(legacy._request("GET", "/v1/b"), RemoteControlError);
  EXPECT_TRUE(server_.requests_to("POST", "/v1/auth/refresh").empty());

  // The token is put straight into the store after the client was built. The same object then
  // refreshes, which shows that the store is consulted when the 401 arrives and not just at
  // construction.
  store_->write(KEYRING_SERVICE, config_._session_account("refresh"), "refresh-1");
  server_.on("GET", "/v1/b", FakeResponse::json(200, {{"ok", true}}));
  EXPECT_EQ(legacy._request("GET", "/v1/b")["ok"], true);
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/refresh").size(), 1u);
}

TEST_F(RefreshTest, StoreFailureWhileSavingReachesTheCaller) {
  serve_refresh();
  RemoteControlClient client = RemoteControlClient::from_saved_config();
  // Switched off after the client has read its tokens, so the request itself still goes out. The
  // refresh then succeeds at the server but cannot be stored, and this text replaces that of the
  // 401.
  store_->set_unavailable(true);
  EXPECT_EQ(error_text([&] { client._request("GET", "/v1/dashboard"); }),
            "Die KavoDrell-Sitzung konnte nicht sicher gespeichert werden.");
}

TEST_F(RefreshTest, ThreadsThatMeetOneExpiredTokenRefreshOnce) {
  // The refresh answers only once both threads have been refused, so the second one has to
  // find the first one's token.
  server_.on("POST", "/v1/auth/refresh", [this](const RecordedRequest&) {
    // The deadline keeps the server's handler from waiting for ever if the second request does not
    // come.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (server_.requests_to("GET", "/v1/dashboard").size() < 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    server_.accept_token("new-access");
    return FakeResponse::json(200, session_answer("new-access", "refresh-2"));
  });
  server_.on("GET", "/v1/dashboard", FakeResponse::json(200, {{"cards", Json::array()}}));

  // Both clients are built with the old token before either sends. Without the barrier the second
  // thread might start after the refresh and read the new token from the store, and nothing would
  // be contested.
  std::barrier ready(2);
  std::atomic<int> succeeded{0};
  const auto worker = [&] {
    RemoteControlClient client = RemoteControlClient::from_saved_config();
    ready.arrive_and_wait();
    try {
      if (client._request("GET", "/v1/dashboard").contains("cards")) ++succeeded;
    } catch (const std::exception& error) {
      // An exception leaving a thread function would end the whole program, so it is turned into a
      // failure here.
      ADD_FAILURE() << error.what();
    }
  };
  std::thread first(worker);
  std::thread second(worker);
  first.join();
  second.join();

  EXPECT_EQ(succeeded.load(), 2);
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/refresh").size(), 1u);
  const auto requests = server_.requests_to("GET", "/v1/dashboard");
  // Two refused requests and two repeated ones. The count by token below makes sure that both
  // repetitions used the new one, including that of the thread that did not refresh.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return r.bearer() == "new-access"; }),
            2);
}

TEST_F(RemoteClientTest, OneClientSharedByThreadsUsesEachThreadsConnection) {
  test::FakeServerOptions options;
  // Without keep-alive each request would open its own connection and the ports would say nothing
  // about reuse.
  options.keep_alive = true;
  FakeServer server(options);
  server.on("GET", "/v1/finance/summary", FakeResponse::json(200, {}));
  RemoteControlClient client(server.url(), "tok");
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 3; ++j) EXPECT_NO_THROW(client._request("GET", "/v1/finance/summary"));
    });
  }
  for (auto& thread : threads) thread.join();

  const auto seen = server.requests_to("GET", "/v1/finance/summary");
  ASSERT_EQ(seen.size(), 9u);
  std::set<int> connections;
  // The client's port identifies the connection: nine requests collapse to as many ports as there
  // were connections.
  for (const auto& request : seen) connections.insert(request.remote_port);
  EXPECT_EQ(connections.size(), 3u);  // one kept-alive connection per calling thread
}

TEST_F(RefreshTest, RepeatSendsTheSameBodyAgain) {
  serve_refresh();
  server_.on("POST", "/v1/finance/vouchers", FakeResponse::json(200, {}));
  server_.on("POST", "/v1/portal/profile", FakeResponse::json(200, {}));
  const fs::path file = home() / "beleg.bin";
  // A sizeable file, which the repetition has to send in full; a stream already read to its end
  // would yield an empty part.
  std::ofstream(file, std::ios::binary) << std::string(70000, 'b');

  RemoteControlClient client = RemoteControlClient::from_saved_config();
  RequestOptions upload;
  upload.files = {{"upload", "beleg.bin", "", file}};
  upload.params = {{"purpose", "voucher"}};
  client._request("POST", "/v1/finance/vouchers", upload);

  RequestOptions portal;
  portal.data = "{\"name\": \"Jürgen\"}";
  portal.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  // Sets up a second expiry: the stored token becomes one the server does not know, and the token
  // from the first refresh is withdrawn until serve_refresh's handler accepts it again.
  client.config()->save_session("expired-again", "refresh-3");
  server_.revoke_token("new-access");
  RemoteControlClient second = RemoteControlClient::from_saved_config();
  serve_refresh();
  second._request("POST", "/v1/portal/profile", portal);

  const auto uploads = server_.requests_to("POST", "/v1/finance/vouchers");
  // The refused upload and its repetition; both must carry the whole file and the query parameter.
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& seen : uploads) {
    ASSERT_EQ(seen.parts.size(), 1u);
    EXPECT_EQ(seen.parts[0].content.size(), 70000u);
    EXPECT_EQ(seen.param("purpose"), "voucher");
  }
  const auto portals = server_.requests_to("POST", "/v1/portal/profile");
  ASSERT_EQ(portals.size(), 2u);
  for (const auto& seen : portals) {
    // Raw data has its content type from the caller's headers, so the repetition must keep those
    // as well as the bytes.
    EXPECT_EQ(seen.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(seen.body, "{\"name\": \"Jürgen\"}");
  }
}

// A sign-out while a refresh is on its way: whatever the refresh brings back, nothing of the
// ended session is stored again, and the request that met the 401 ends with it.
TEST_F(RefreshTest, ARefreshAnswerAfterASignOutStoresNothing) {
  serve_refresh();
  // Holds back the refresh answer until release, which gives the test control over what happens in
  // between.
  server_.hold("POST", "/v1/auth/refresh");
  std::string failure;
  std::thread page([&failure] {
    RemoteControlClient client = RemoteControlClient::from_saved_config();
    failure = error_text([&] { client._request("GET", "/v1/dashboard"); });
  });
  // From here on the refresh request is at the server, so the sign-out below falls between
  // question and answer.
  ASSERT_TRUE(server_.wait_for_held(1));
  config_.clear_session();
  server_.release(0);
  // The join comes before `failure` is read, as the string is written by the other thread without
  // a lock.
  page.join();
  EXPECT_EQ(failure, "Token ungültig oder abgelaufen.");
  EXPECT_EQ(config_.session_tokens(), std::make_pair(std::string(), std::string()));
  // There is no repetition: the new token would have been accepted, so a second request would have
  // shown data of a session that has ended.
  EXPECT_EQ(server_.requests_to("GET", "/v1/dashboard").size(), 1u);
}

// A request of one session answered 401 after the next account signed in: the new account's
// stored token is never taken up, and nothing is refreshed for the old one.
TEST_F(RefreshTest, A401AfterTheNextSignInNeverTakesTheNextAccountsToken) {
  serve_refresh();
  // The next account's token is valid at the server on purpose: if the old client took it up, the
  // request would succeed and the expected error would be missing.
  server_.accept_token("access-b");
  server_.on("GET", "/v1/dashboard", FakeResponse::json(200, {{"cards", Json::array()}}));
  // Takes the old pair into memory before the store changes hands.
  RemoteControlClient first = RemoteControlClient::from_saved_config();
  config_.clear_session();
  config_.save_session("access-b", "refresh-b", "erika");

  EXPECT_EQ(error_text([&] { first._request("GET", "/v1/dashboard"); }),
            "Token ungültig oder abgelaufen.");
  for (const auto& request : server_.requests_to("GET", "/v1/dashboard")) {
    EXPECT_EQ(request.bearer(), "old-access");
  }
  EXPECT_TRUE(server_.requests_to("POST", "/v1/auth/refresh").empty());
  EXPECT_EQ(config_.session_tokens(),
            std::make_pair(std::string("access-b"), std::string("refresh-b")));
  // The new session's own clients go on as before.
  EXPECT_NO_THROW(RemoteControlClient::from_saved_config()._request("GET", "/v1/dashboard"));
}

// The page that met the 401 closes while the refresh is on its way: it returns at once, and the
// tokens of the answer are kept all the same (the server has retired the refresh token sent).
TEST_F(RefreshTest, ARefreshWhosePageClosesKeepsItsTokens) {
  serve_refresh();
  server_.hold("POST", "/v1/auth/refresh");
  // Held by pointer so that the test can destroy the pool, and with it the page's work, at a
  // chosen moment.
  auto pool = std::make_unique<WorkerPool>();
  std::atomic<bool> cancelled{false};
  pool->start([&cancelled] {
    try {
      RemoteControlClient::from_saved_config()._request("GET", "/v1/dashboard");
    } catch (const kit::Cancelled&) {
      cancelled = true;
    }
  });
  ASSERT_TRUE(server_.wait_for_held(1));
  const auto start = std::chrono::steady_clock::now();
  // Destroying the pool cancels the request and waits for the worker, which is why `cancelled` can
  // be read right after. The held refresh answer must not prolong that wait.
  pool.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(cancelled);
  // Released only when the page is gone, so whoever stores the tokens has to outlive the page's
  // worker.
  server_.release(0);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The tokens are stored in the background with nothing to join, hence the polling with a limit
  // of five seconds.
  while (config_.session_tokens().first != "new-access" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(config_.session_tokens(),
            std::make_pair(std::string("new-access"), std::string("refresh-2")));
  EXPECT_EQ(RemoteControlConfig::load().username(), "erika");
  // The next page's request adopts them without a refresh of its own.
  server_.on("GET", "/v1/dashboard", FakeResponse::json(200, {{"cards", Json::array()}}));
  // Built with the outdated pair by hand. Its request is refused, the client then finds a newer
  // token in the store and uses it, so the number of refreshes stays at one.
  RemoteControlClient next(server_.url(), "old-access", "refresh-1", config_);
  EXPECT_NO_THROW(next._request("GET", "/v1/dashboard"));
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/refresh").size(), 1u);
}

TEST(RemoteGuild, ReadsAStatusEntry) {
  // The id comes as text because it exceeds 2^53, beyond which a double no longer holds every
  // integer. A numeric id is read as well, as the last check shows, and a count that is absent
  // becomes 0.
  const RemoteGuild guild = RemoteGuild::from_json(
      {{"id", "1234567890123456789"}, {"name", "KavoDrell"}, {"member_count", 512}});
  EXPECT_EQ(guild.id, 1234567890123456789u);
  EXPECT_EQ(guild.name, "KavoDrell");
  EXPECT_EQ(guild.member_count, 512);
  EXPECT_EQ(guild.channel_count, 0);
  EXPECT_EQ(RemoteGuild::from_json({{"id", 42u}}).id, 42u);
}

}  // namespace
}  // namespace kd::link
