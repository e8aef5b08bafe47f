#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "discord/errors.hpp"
#include "discord/net/rest_api.hpp"
#include "discord/net/rest_client.hpp"
#include "support/fake_server.hpp"

namespace kd::discord::net {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;

constexpr const char* kToken = "MTIz.bot-secret-token";

// Discord's REST API on a FakeServer, with a fake clock that waiting advances, so rate-limit
// tests never sleep.
class RestTest : public ::testing::Test {
 protected:
  RestTest() : client(options()), api(client) { client.set_token(kToken); }

  RestOptions options() {
    RestOptions out;
    out.base_url = server.url() + "/api/v10";
    out.now = [this] { return clock; };
    out.wait = [this](std::chrono::milliseconds ms) {
      waits.push_back(ms);
      if (on_wait) {
        auto once = std::move(on_wait);
        on_wait = nullptr;
        once();
      }
      clock += ms;
    };
    return out;
  }

  void log_in() {
    server.enqueue("GET", "/api/v10/users/@me",
                   FakeResponse::json(200, {{"id", "42"}, {"username", "kavo"}, {"bot", true}}));
    server.enqueue("GET", "/api/v10/applications/@me", FakeResponse::json(200, {{"id", "77"}}));
    EXPECT_EQ(api.login().id, 42u);
  }

  static kit::Json message(const std::string& id, const std::string& channel) {
    return {{"id", id}, {"channel_id", channel}, {"content", "hallo"}};
  }

  test::FakeServer server;
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::chrono::milliseconds> waits;
  std::function<void()> on_wait;
  RestClient client;
  RestApi api;
};

TEST_F(RestTest, SendsTheBotTokenAndReadsTheMessage) {
  server.enqueue("POST", "/api/v10/channels/5/messages",
                 FakeResponse::json(200, message("9", "5")));
  const Message sent = api.send_message(5, MessagePayload("hallo"));
  EXPECT_EQ(sent.id, 9u);
  EXPECT_EQ(sent.channel_id, 5u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bot ") + kToken);
  EXPECT_EQ(requests[0].json()["content"], "hallo");
}

TEST_F(RestTest, A429IsWaitedOutAndSentAgain) {
  server.enqueue("POST", "/api/v10/channels/5/messages",
                 FakeResponse::json(429, {{"message", "You are being rate limited."},
                                          {"retry_after", 0.25},
                                          {"global", false}}));
  server.enqueue("POST", "/api/v10/channels/5/messages",
                 FakeResponse::json(200, message("9", "5")));
  EXPECT_EQ(api.send_message(5, MessagePayload("hallo")).id, 9u);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{250ms});
  EXPECT_EQ(server.requests_to("POST", "/api/v10/channels/5/messages").size(), 2u);
}

TEST_F(RestTest, RoutesOfOneBucketWaitForItsReset) {
  auto limited = [](const std::string& remaining) {
    auto response = FakeResponse::json(200, message("9", "5"));
    response.headers = {{"X-RateLimit-Bucket", "abc"},
                        {"X-RateLimit-Remaining", remaining},
                        {"X-RateLimit-Reset-After", "2.5"}};
    return response;
  };
  server.on("GET", "/api/v10/channels/5/messages/9", limited("1"));
  server.on("PATCH", "/api/v10/channels/5/messages/9", limited("0"));
  server.on("GET", "/api/v10/channels/6/messages/9", limited("1"));
  api.fetch_message(5, 9);
  MessageEdit edit;
  edit.content = "neu";
  api.edit_message(5, 9, edit);  // the bucket is spent
  EXPECT_TRUE(waits.empty());
  api.fetch_message(6, 9);  // another channel counts on its own
  EXPECT_TRUE(waits.empty());
  api.fetch_message(5, 9);  // the other route of the spent bucket waits for its reset
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{2500ms});
}

TEST_F(RestTest, AGlobal429PausesEveryRoute) {
  auto global = FakeResponse::json(429, {{"retry_after", 1.5}, {"global", true}});
  global.headers = {{"X-RateLimit-Global", "true"}};
  server.enqueue("GET", "/api/v10/channels/5", global);
  server.on("GET", "/api/v10/channels/5", FakeResponse::json(200, {{"id", "5"}}));
  server.on("GET", "/api/v10/guilds/3/members/8",
            FakeResponse::json(200, {{"user", {{"id", "8"}}}}));
  // While the first route waits, another one is asked for: it waits for the same pause.
  on_wait = [&] { EXPECT_EQ(api.fetch_member(3, 8).id(), 8u); };
  EXPECT_EQ(api.fetch_channel(5).id, 5u);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1500ms, 1500ms}));
}

TEST_F(RestTest, ErrorAnswersRaiseTheirTypesWithDiscordsCode) {
  struct Case {
    int status;
    int code;
    const char* kind;
  };
  for (const Case& c : {Case{403, codes::kMissingPermissions, "Forbidden"},
                        Case{404, codes::kUnknownMessage, "NotFound"},
                        Case{400, codes::kInvalidFormBody, "HTTPException"}}) {
    SCOPED_TRACE(c.kind);
    server.enqueue("GET", "/api/v10/channels/5/messages/9",
                   FakeResponse::json(c.status, {{"code", c.code}, {"message", "Nein"}}));
    try {
      api.fetch_message(5, 9);
      ADD_FAILURE() << "no exception";
    } catch (const HTTPException& error) {
      EXPECT_STREQ(error.kind(), c.kind);
      EXPECT_EQ(error.status(), c.status);
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(std::string(error.what()).find(kToken), std::string::npos);
    }
  }
}

TEST_F(RestTest, TheAuditReasonArrivesEncoded) {
  server.on("DELETE", "/api/v10/channels/5/messages/9", FakeResponse::empty(204));
  // The fake server decodes the header once: what it records is the reason only if it was sent
  // encoded ("%41" sent as is would arrive as "A").
  const std::string reason = "Aufräumen: 50%41 & neu";
  api.delete_message(5, 9, reason);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Audit-Log-Reason"), reason);
}

TEST_F(RestTest, FilesGoAsMultipartWithPayloadJson) {
  server.enqueue("POST", "/api/v10/channels/5/messages",
                 FakeResponse::json(200, message("9", "5")));
  MessagePayload payload("Bericht");
  payload.files.push_back({"bericht.csv", "a;b\n", std::nullopt, false});
  api.send_message(5, payload);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto part = [&](const std::string& name) -> test::RecordedPart {
    for (const auto& p : requests[0].parts) {
      if (p.name == name) return p;
    }
    ADD_FAILURE() << "no part " << name;
    return {};
  };
  ASSERT_EQ(requests[0].parts.size(), 2u);
  const auto json = kit::parse_json(part("payload_json").content);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["content"], "Bericht");
  EXPECT_EQ((*json)["attachments"][0]["filename"], "bericht.csv");
  EXPECT_EQ(part("files[0]").filename, "bericht.csv");
  EXPECT_EQ(part("files[0]").content, "a;b\n");
}

TEST_F(RestTest, InteractionAnswersFollowUpsAndEditsUseTheInteractionRoutes) {
  log_in();
  Interaction interaction;
  interaction.id = 500;
  interaction.application_id = 77;
  interaction.token = "itoken-abc";
  server.enqueue("POST", "/api/v10/interactions/500/itoken-abc/callback",
                 FakeResponse::json(200, {{"resource", {{"message", message("11", "5")}}}}));
  server.enqueue("POST", "/api/v10/webhooks/77/itoken-abc",
                 FakeResponse::json(200, message("12", "5")));
  server.enqueue("PATCH", "/api/v10/webhooks/77/itoken-abc/messages/@original",
                 FakeResponse::json(200, message("11", "5")));
  const MessagePayload answer("Danke!");
  InteractionCallback callback;
  callback.message = &answer;
  callback.ephemeral = true;
  const auto original = api.create_interaction_response(interaction, callback);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->id, 11u);
  EXPECT_EQ(api.create_followup(interaction, MessagePayload("Noch etwas")).id, 12u);
  MessageEdit edit;
  edit.content = "Geändert";
  EXPECT_EQ(api.edit_original_response(interaction, edit).id, 11u);

  const auto callbacks =
      server.requests_to("POST", "/api/v10/interactions/500/itoken-abc/callback");
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0].json()["type"], 4);
  EXPECT_EQ(callbacks[0].json()["data"]["flags"], 64);
  const auto followups = server.requests_to("POST", "/api/v10/webhooks/77/itoken-abc");
  ASSERT_EQ(followups.size(), 1u);
  EXPECT_EQ(followups[0].param("wait"), "true");
}

TEST_F(RestTest, BulkOverwriteGoesToTheGlobalOrTheGuildList) {
  log_in();
  const kit::Json commands = kit::Json::array({{{"name", "hilfe"}, {"description", "Hilfe"}}});
  server.on("PUT", "/api/v10/applications/77/commands", FakeResponse::json(200, commands));
  server.on("PUT", "/api/v10/applications/77/guilds/3/commands", FakeResponse::json(200, commands));
  EXPECT_EQ(api.bulk_overwrite_commands(std::nullopt, commands), commands);
  EXPECT_EQ(api.bulk_overwrite_commands(3, commands), commands);
  EXPECT_EQ(server.requests_to("PUT", "/api/v10/applications/77/guilds/3/commands").size(), 1u);
}

TEST_F(RestTest, ARefusedTokenIsALoginFailure) {
  server.enqueue("GET", "/api/v10/users/@me",
                 FakeResponse::json(401, {{"code", 0}, {"message", "401: Unauthorized"}}));
  EXPECT_THROW(api.login(), LoginFailure);
}

TEST_F(RestTest, A401RefusesEveryFurtherRequest) {
  int refusals = 0;
  RestOptions with_hook = options();
  with_hook.on_unauthorized = [&] { ++refusals; };
  RestClient refused(with_hook);
  refused.set_token(kToken);
  RestApi calls(refused);
  server.on("POST", "/api/v10/channels/5/messages",
            FakeResponse::json(401, {{"code", 0}, {"message", "401: Unauthorized"}}));
  server.on("GET", "/api/v10/channels/6", FakeResponse::json(200, {{"id", "6"}}));
  for (int i = 0; i < 2; ++i) {
    try {
      calls.send_message(5, MessagePayload("hallo"));
      ADD_FAILURE() << "no exception";
    } catch (const LoginFailure& error) {
      EXPECT_STREQ(error.what(), kTokenRefusedText);
    }
  }
  EXPECT_THROW(calls.fetch_channel(6), LoginFailure);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(refusals, 1);
  // A new token may be tried.
  refused.set_token("MTIz.another-token");
  EXPECT_EQ(calls.fetch_channel(6).id, 6u);
}

TEST_F(RestTest, RoutesStayUnderTheGlobalLimitExceptInteractionAnswers) {
  server.on("GET", "/api/v10/channels/5", FakeResponse::json(200, {{"id", "5"}}));
  server.on("POST", "/api/v10/interactions/1/t/callback", FakeResponse::empty(204));
  Interaction interaction;
  interaction.id = 1;
  interaction.token = "t";
  InteractionCallback defer;
  defer.kind = ResponseKind::deferred_update;
  std::vector<std::chrono::steady_clock::time_point> sent;
  for (int i = 0; i < 120; ++i) {
    api.fetch_channel(5);
    sent.push_back(clock);
  }
  // Within any second at most 50 requests.
  for (std::size_t i = 50; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 50], 1s) << i;
  EXPECT_EQ(sent.back() - sent.front(), 2s);
  const auto before = waits.size();
  for (int i = 0; i < 60; ++i) api.create_interaction_response(interaction, defer);
  EXPECT_EQ(waits.size(), before);
}

TEST_F(RestTest, BucketsUnusedForAWhileAreForgotten) {
  auto limited = [] {
    auto response = FakeResponse::empty(204);
    response.headers = {{"X-RateLimit-Bucket", "cb"},
                        {"X-RateLimit-Remaining", "0"},
                        {"X-RateLimit-Reset-After", "1"}};
    return response;
  };
  // One bucket state per interaction (its id is the major parameter).
  InteractionCallback defer;
  defer.kind = ResponseKind::deferred_update;
  for (int id = 1; id <= 100; ++id) {
    server.on("POST", "/api/v10/interactions/" + std::to_string(id) + "/t/callback", limited());
    Interaction interaction;
    interaction.id = static_cast<Snowflake>(id);
    interaction.token = "t";
    api.create_interaction_response(interaction, defer);
  }
  EXPECT_EQ(client.tracked_buckets(), 100u);
  clock += 11min;
  Interaction later;
  later.id = 1;
  later.token = "t";
  api.create_interaction_response(later, defer);
  EXPECT_EQ(client.tracked_buckets(), 1u);
}

TEST(RestTransportTest, AnUnreachableApiNamesNoTokenNorAddress) {
  RestOptions options;
  options.base_url = test::closed_loopback_url();
  RestClient client(options);
  client.set_token(kToken);
  RestApi api(client);
  Interaction interaction;
  interaction.id = 1;
  interaction.application_id = 2;
  interaction.token = "itoken-secret";
  try {
    api.original_response(interaction);
    ADD_FAILURE() << "no exception";
  } catch (const DiscordError& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.find("itoken-secret"), std::string::npos) << text;
    EXPECT_EQ(text.find(kToken), std::string::npos) << text;
    EXPECT_NE(text.find("Discord"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kd::discord::net
