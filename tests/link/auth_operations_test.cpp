/*
 * Exercises the client's sign-in calls and account operations against a scripted HTTP server,
 * checking both the request that goes out and the session that ends up in the stored
 * configuration. A test first registers the server's answers, then makes the call, and finally
 * reads the recorded requests and a freshly loaded configuration. The sign-in calls are static and
 * work on the stored configuration, while the account operations run on a client object built with
 * its own tokens. Tests about late or refused sessions also follow the requests that end such a
 * session on the server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "remote_fixture.hpp"

namespace kd::link {
namespace {

using kit::Json;
using test::FakeResponse;
using test::FakeServer;
using test::RecordedRequest;

// Compared as a whole string, so rewording the client's message for an answer without a usable
// session means changing this text as well.
const std::string kIncomplete = "Die Anmeldung lieferte keine vollständige Sitzung.";

// Builds an answer that is complete enough to be stored. The default user is "erika" while the
// fixture's saved name is "max", so a test can tell whether the name was taken from the answer.
// Passing a user without "username" leads to the fallback instead.
Json session_answer(const std::string& access, const std::string& refresh,
                    const Json& user = {{"id", 7}, {"username", "erika"}}) {
  return {{"user", user}, {"access_token", access}, {"refresh_token", refresh}};
}

// Keeps the order in which the object yields its keys. Comparing the result with a list therefore
// checks the order of the fields as well as their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Gives each test its own server and a configuration that points to it, with the name "max" saved
// and no tokens. Tests that need an earlier session save one themselves.
class AuthTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    config_ = connect(server_.url());
  }

  // Loads the configuration again at each call, because the static sign-in calls get no
  // configuration object from the test. The pair is access token first, refresh token second; two
  // empty strings mean that no session is stored.
  std::pair<std::string, std::string> tokens() const {
    return RemoteControlConfig::load().session_tokens();
  }

  FakeServer server_;
  RemoteControlConfig config_;
};

TEST_F(AuthTest, SecondFactorStoresNothingUntilTheCodeIsAccepted) {
  // Queued answers are used up in order: the first login gets the request for a second factor, the
  // repeated login gets the session.
  server_.enqueue("POST", "/v1/auth/login",
                  FakeResponse::json(200, {{"two_factor_required", true}}));
  server_.enqueue("POST", "/v1/auth/login", FakeResponse::json(200, session_answer("a-1", "r-1")));

  const Json first = RemoteControlClient::login("max@example.org", "geheim", false);
  EXPECT_EQ(first["two_factor_required"], true);
  // An answer that only asks for the code is returned to the caller instead of raising the
  // incomplete-session error, and it changes neither the tokens nor the saved name.
  EXPECT_EQ(tokens(), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(RemoteControlConfig::load().username(), "max");

  const Json second = RemoteControlClient::login("max@example.org", "geheim", false, "123456");
  EXPECT_EQ(second["user"]["username"], "erika");
  EXPECT_EQ(tokens(), std::make_pair(std::string("a-1"), std::string("r-1")));
  EXPECT_EQ(RemoteControlConfig::load().username(), "erika");

  const auto sent = server_.requests_to("POST", "/v1/auth/login");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(keys_of(sent[0].json()), (std::vector<std::string>{"login", "password", "second_factor",
                                                               "device_id", "device_name"}));
  // The field is sent even without a code, as an empty string, so both logins have the same shape.
  EXPECT_EQ(sent[0].json()["second_factor"], "");
  EXPECT_EQ(sent[1].json()["second_factor"], "123456");
  EXPECT_EQ(sent[1].json()["device_id"], "device-1");
  EXPECT_EQ(sent[1].json()["device_name"], "Vereinslaptop");
  // A sign-in has to stand on its own credentials, so no bearer token goes with it.
  EXPECT_FALSE(sent[1].header("Authorization"));
}

TEST_F(AuthTest, IncompleteAnswersKeepThePreviousSession) {
  // An existing session makes damage visible: a sign-in that wrote before checking the whole
  // answer would replace at least part of this pair.
  config_.save_session("old-a", "old-r");
  // In turn: no refresh token, no user, a user that is a string instead of an object, and an empty
  // access token beside an empty user. A key that is present is thus not enough; its value must be
  // usable too.
  const std::vector<Json> answers = {
      {{"user", {{"username", "erika"}}}, {"access_token", "a"}},
      {{"access_token", "a"}, {"refresh_token", "r"}},
      {{"user", "erika"}, {"access_token", "a"}, {"refresh_token", "r"}},
      {{"user", Json::object()}, {"access_token", ""}, {"refresh_token", "r"}},
  };
  for (const auto& answer : answers) {
    server_.enqueue("POST", "/v1/auth/login", FakeResponse::json(200, answer));
    try {
      RemoteControlClient::login("max", "geheim");
      // Reached only if the login did not throw, so an answer accepted by mistake fails the test
      // and is printed.
      ADD_FAILURE() << "stored " << answer.dump();
    } catch (const RemoteControlError& error) {
      EXPECT_EQ(std::string(error.what()), kIncomplete) << answer.dump();
    }
    EXPECT_EQ(tokens(), std::make_pair(std::string("old-a"), std::string("old-r")));
  }
}

TEST_F(AuthTest, RefusedSignInShowsTheServersText) {
  // The "detail" of the refusal is what the user gets to read, so it must arrive unchanged as the
  // error's text.
  server_.enqueue("POST", "/v1/auth/login",
                  FakeResponse::json(401, {{"detail", "Benutzername oder Passwort falsch."}}));
  try {
    RemoteControlClient::login("max", "falsch");
    ADD_FAILURE();
  } catch (const RemoteControlError& error) {
    EXPECT_STREQ(error.what(), "Benutzername oder Passwort falsch.");
  }
  // On a sign-in, 401 means wrong credentials, not an expired access token. Trying a refresh here
  // would be pointless and could hide the server's text.
  EXPECT_TRUE(server_.requests_to("POST", "/v1/auth/refresh").empty());
}

TEST_F(AuthTest, SavedUserNameComesFromTheProfileElseTheFallback) {
  // The profile holds only an id. Registration then leaves the saved name "max" as it was and does
  // not take over the requested "neu", yet the tokens are stored.
  server_.enqueue("POST", "/v1/auth/register",
                  FakeResponse::json(200, session_answer("a-1", "r-1", {{"id", 9}})));
  RemoteControlClient::register_("neu", "Neu Mitglied", "neu@example.org", "pw");
  EXPECT_EQ(RemoteControlConfig::load().username(), "max");
  EXPECT_EQ(tokens().first, "a-1");
  EXPECT_EQ(keys_of(server_.requests().back().json()),
            (std::vector<std::string>{"username", "display_name", "email", "password", "device_id",
                                      "device_name"}));

  // The emergency exchange saves the typed name, and never sends it.
  server_.enqueue("POST", "/v1/auth/legacy/exchange",
                  FakeResponse::json(200, session_answer("a-2", "r-2", {{"id", 9}})));
  // The spaces around the name are deliberate: "  notfall  " must be saved as "notfall".
  RemoteControlClient::exchange_emergency_token("  notfall  ", "kd_legacy_key");
  EXPECT_EQ(RemoteControlConfig::load().username(), "notfall");
  EXPECT_EQ(tokens().first, "a-2");
  EXPECT_EQ(server_.requests().back().json(), Json({{"token", "kd_legacy_key"},
                                                    {"device_id", "device-1"},
                                                    {"device_name", "Vereinslaptop"}}));
}

TEST_F(AuthTest, DiscordFlowStoresOnlyACompletedSession) {
  // Registered with on, this answer stays in place for repeated requests, unlike the queued poll
  // answers below. The flow id contains a slash and a space so that the poll has to encode it.
  server_.on("POST", "/v1/auth/discord/start",
             FakeResponse::json(200, {{"flow_id", "f/1 x"},
                                      {"poll_token", "p-1"},
                                      {"authorize_url", "https://discord.example/authorize"}}));
  const Json flow = RemoteControlClient::start_discord_login();
  EXPECT_EQ(server_.requests().back().json(),
            Json({{"mode", "login"}, {"device_id", "device-1"}, {"device_name", "Vereinslaptop"}}));

  // Answers are matched against the decoded path; the encoded form is checked at the end through
  // the recorded target.
  const std::string poll_path = "/v1/auth/discord/poll/f/1 x";
  server_.enqueue("POST", poll_path, FakeResponse::json(200, {{"status", "pending"}}));
  server_.enqueue("POST", poll_path,
                  FakeResponse::json(200, {{"status", "expired"}, {"error", "Abgelaufen."}}));
  // The status says completed, but the result has no tokens. The status alone must not lead to a
  // stored session.
  server_.enqueue("POST", poll_path,
                  FakeResponse::json(200, {{"status", "completed"}, {"result", {{"user", {}}}}}));
  server_.enqueue(
      "POST", poll_path,
      FakeResponse::json(200, {{"status", "completed"}, {"result", session_answer("a-d", "r-d")}}));

  const auto poll = [&] {
    return RemoteControlClient::poll_discord_login(flow["flow_id"].get<std::string>(), "p-1");
  };
  EXPECT_EQ(poll()["status"], "pending");
  // An expired flow is an ordinary answer that the caller inspects, not an exception.
  EXPECT_EQ(poll()["error"], "Abgelaufen.");
  EXPECT_EQ(tokens().first, "");
  try {
    poll();
    ADD_FAILURE();
  } catch (const RemoteControlError& error) {
    EXPECT_EQ(std::string(error.what()), kIncomplete);
  }
  const Json done = poll();
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["result"]["access_token"], "a-d");
  EXPECT_EQ(tokens(), std::make_pair(std::string("a-d"), std::string("r-d")));

  const auto polls = server_.requests_to("POST", poll_path);
  ASSERT_EQ(polls.size(), 4u);
  // The slash becomes %2F and the space %20, so the id stays a single path segment. Unencoded,
  // "f/1 x" would be split into two.
  EXPECT_EQ(polls[0].target, "/v1/auth/discord/poll/f%2F1%20x");
  EXPECT_EQ(polls[0].json(), Json({{"poll_token", "p-1"}}));
}

// A sign-in whose caller no longer takes its session (another way in came first): nothing is
// stored, the answer comes back as sent, and the server is told to end that session.
TEST_F(AuthTest, AnUnclaimedSessionIsStoredNowhereAndEndedOnTheServer) {
  // The session already in place must survive each of the four refused sign-ins below.
  config_.save_session("old-a", "old-r");
  server_.on("POST", "/v1/auth/login", FakeResponse::json(200, session_answer("a-1", "r-1")));
  server_.on("POST", "/v1/auth/register", FakeResponse::json(200, session_answer("a-2", "r-2")));
  server_.on("POST", "/v1/auth/legacy/exchange",
             FakeResponse::json(200, session_answer("a-3", "r-3")));
  server_.on(
      "POST", "/v1/auth/discord/poll/f-1",
      FakeResponse::json(200, {{"status", "completed"}, {"result", session_answer("a-4", "r-4")}}));
  // Ending a session needs its id, which the sign-in answer does not carry. The id is found in the
  // session list, in the entry marked as current for the token that asks.
  server_.on("GET", "/v1/auth/sessions",
             FakeResponse::json(200, {{"sessions", {{{"id", "s-9"}, {"current", true}}}}}));
  server_.on("DELETE", "/v1/auth/sessions/s-9", FakeResponse::empty());
  // One way of signing in. The access token differs per case, so it identifies both the returned
  // answer and the later request that ends the session.
  struct Case {
    const char* name;
    std::function<Json(const SessionClaim&)> sign_in;
    std::string access;
  };
  const std::vector<Case> cases = {
      {"password",
       [](const SessionClaim& claim) {
         return RemoteControlClient::login("max", "geheim", true, {}, claim);
       },
       "a-1"},
      {"registration",
       [](const SessionClaim& claim) {
         return RemoteControlClient::register_("neu", "Neu", "neu@example.org", "pw", claim);
       },
       "a-2"},
      {"emergency exchange",
       [](const SessionClaim& claim) {
         return RemoteControlClient::exchange_emergency_token("notfall", "kd_key", true, claim);
       },
       "a-3"},
      {"discord poll",
       [](const SessionClaim& claim) {
         // The poll wraps the session in "result"; unwrapping it here lets the loop check the four
         // answers alike.
         return RemoteControlClient::poll_discord_login("f-1", "p-1", true, claim)["result"];
       },
       "a-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of the previous case, since the counts below start from zero. The
    // registered answers stay.
    server_.clear_requests();
    int asked = 0;
    // Returning false declines the session. The counter shows that the claim is asked exactly once
    // per sign-in.
    const Json answer = c.sign_in([&asked] {
      ++asked;
      return false;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answer["access_token"], c.access);
    EXPECT_EQ(tokens(), std::make_pair(std::string("old-a"), std::string("old-r")));
    EXPECT_EQ(RemoteControlConfig::load().username(), "max");
    // Three requests are expected: the sign-in, the session list and the DELETE. The wait is
    // needed because the last two may still be under way when the sign-in returns.
    ASSERT_TRUE(server_.wait_for_requests(3, std::chrono::seconds(5)));
    const auto revoked = server_.requests_to("DELETE", "/v1/auth/sessions/s-9");
    ASSERT_EQ(revoked.size(), 1u);
    // The request must carry the declined session's own token. With "old-a" the server would take
    // the member's existing session for the current one.
    EXPECT_EQ(revoked[0].bearer(), c.access);
  }
  // A claim that takes the session stores it as before.
  RemoteControlClient::login("max", "geheim", true, {}, [] { return true; });
  EXPECT_EQ(tokens(), std::make_pair(std::string("a-1"), std::string("r-1")));
}

// A Discord flow polled without a claim of its own (the settings page links an account) whose
// answer comes after a sign-out: the ended session gets no tokens back.
TEST_F(AuthTest, ASignInAnsweredAfterASignOutStoresNothing) {
  config_.save_session("old-a", "old-r");
  server_.on(
      "POST", "/v1/auth/discord/poll/f-1",
      FakeResponse::json(200, {{"status", "completed"}, {"result", session_answer("a-4", "r-4")}}));
  server_.on("GET", "/v1/auth/sessions",
             FakeResponse::json(200, {{"sessions", {{{"id", "s-9"}, {"current", true}}}}}));
  server_.on("DELETE", "/v1/auth/sessions/s-9", FakeResponse::empty());
  // Holding the answer fixes the order of events: the poll is sent, the sign-out happens, and only
  // then does the completed session arrive.
  server_.hold("POST", "/v1/auth/discord/poll/f-1");
  // The poll blocks until its answer is released, so it needs a thread of its own while the test
  // signs out.
  std::thread page([] { RemoteControlClient::poll_discord_login("f-1", "p-1"); });
  ASSERT_TRUE(server_.wait_for_held(1));
  // Must come after the request is held and before its release; otherwise the poll would simply
  // run before or after the sign-out.
  config_.clear_session();
  server_.release(0);
  page.join();
  EXPECT_EQ(tokens(), std::make_pair(std::string(), std::string()));
  ASSERT_TRUE(server_.wait_for_requests(3, std::chrono::seconds(5)));
  const auto revoked = server_.requests_to("DELETE", "/v1/auth/sessions/s-9");
  ASSERT_EQ(revoked.size(), 1u);
  // The configuration has no tokens by now, so the token for ending the session has to come from
  // the late answer itself.
  EXPECT_EQ(revoked[0].bearer(), "a-4");
}

// One account operation and the exact request it must produce. The path is compared in its encoded
// form, and the body as text, so key order and spacing count too.
struct OperationCase {
  std::string name;
  std::function<Json(RemoteControlClient&)> call;
  std::string method;
  std::string path;  // as sent
  std::string body;  // exact body text; empty: none
};

TEST_F(AuthTest, AccountOperationsSendTheirRequests) {
  // Two rows show edge cases: setup_two_factor is a POST without a body, and disable_two_factor
  // sends an empty password when none is given.
  const std::vector<OperationCase> cases = {
      {"start_discord_link", [](auto& c) { return c.start_discord_link(); }, "POST",
       "/v1/auth/discord/start",
       "{\"mode\": \"link\", \"device_id\": \"device-1\", \"device_name\": \"Vereinslaptop\"}"},
      {"session_info", [](auto& c) { return c.session_info(); }, "GET", "/v1/session", ""},
      {"account_sessions", [](auto& c) { return c.account_sessions(); }, "GET", "/v1/auth/sessions",
       ""},
      {"revoke_account_session", [](auto& c) { return c.revoke_account_session("s 1/2"); },
       "DELETE", "/v1/auth/sessions/s%201%2F2", ""},
      {"revoke_other_sessions", [](auto& c) { return c.revoke_other_sessions(); }, "POST",
       "/v1/auth/sessions/revoke-all", "{\"keep_current\": true}"},
      {"change_password", [](auto& c) { return c.change_password("alt", "neu"); }, "POST",
       "/v1/auth/password", "{\"current_password\": \"alt\", \"new_password\": \"neu\"}"},
      {"unlock", [](auto& c) { return c.unlock("pw"); }, "POST", "/v1/auth/unlock",
       "{\"password\": \"pw\"}"},
      {"two_factor_status", [](auto& c) { return c.two_factor_status(); }, "GET", "/v1/auth/2fa",
       ""},
      {"setup_two_factor", [](auto& c) { return c.setup_two_factor(); }, "POST",
       "/v1/auth/2fa/setup", ""},
      {"confirm_two_factor", [](auto& c) { return c.confirm_two_factor("123456"); }, "POST",
       "/v1/auth/2fa/confirm", "{\"code\": \"123456\"}"},
      {"disable_two_factor", [](auto& c) { return c.disable_two_factor("654321"); }, "POST",
       "/v1/auth/2fa/disable", "{\"code\": \"654321\", \"password\": \"\"}"},
  };
  // Answers any path without an answer of its own by echoing it. Finding "path" in the result
  // shows that the operation hands the server's answer back to its caller.
  server_.fallback([](const RecordedRequest& r) {
    return FakeResponse::json(200, {{"path", r.path}});
  });
  // The tokens are given directly, so the bearer check below expects "tok" although the fixture's
  // configuration holds no session.
  RemoteControlClient client(server_.url(), "tok", "ref", config_);
  for (const auto& c : cases) {
    server_.clear_requests();
    EXPECT_TRUE(c.call(client).contains("path")) << c.name;
    const auto seen = server_.requests();
    // Exactly one request per operation: an additional lookup or a repeat would fail here.
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].method, c.method) << c.name;
    EXPECT_EQ(seen[0].target, c.path) << c.name;
    EXPECT_EQ(seen[0].body, c.body) << c.name;
    // The header must be present exactly when there is a body, so a POST without one goes out
    // without a content type.
    EXPECT_EQ(seen[0].header("Content-Type").has_value(), !c.body.empty()) << c.name;
    EXPECT_EQ(seen[0].bearer(), "tok") << c.name;
  }
}

}  // namespace
}  // namespace kd::link
