// The Graph API connector, the Instagram check and its scheduler, against a scripted Graph API on
// the local fake server and a bot of the in-memory backend.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bot/social/connectors/instagram.hpp"
#include "bot/social/dispatcher.hpp"
#include "bot/social/scheduler.hpp"
#include "bot/social/service.hpp"
#include "bot_ui_fixture.hpp"
#include "core/credentials/credential_store.hpp"
#include "discord/errors.hpp"
#include "kit/clock.hpp"
#include "support/fake_server.hpp"

namespace kd::bot::social {
namespace {

using namespace std::chrono_literals;
using connectors::InstagramConnector;
using kd::test::FakeResponse;
using kd::test::FakeServer;
using kit::Json;
using ::testing::HasSubstr;

constexpr const char* kToken = "IGQVJ-geheim-123";
constexpr const char* kUser = "17841400000000000";

// Builds one record in the shape of a Graph API media item. Keys in extra are written last, so
// they replace a default or add a field: {"caption", ""} gives an empty caption, not a missing
// one. A record that lacks fields can't come from here, which is why the "bare" one below is
// written out by hand.
Json media(const std::string& id, Json extra = Json::object()) {
  Json item = {{"id", id},
               {"caption", "Rettung " + id + "\nMehr Text"},
               {"media_type", "IMAGE"},
               {"media_url", "https://cdn.example.org/" + id + ".jpg"},
               {"permalink", "https://instagram.example.org/p/" + id},
               {"timestamp", "2026-03-05T14:07:09+0000"},
               {"like_count", 7},
               {"comments_count", 2}};
  for (const auto& [key, value] : extra.items()) item[key] = value;
  return item;
}

// Runs the real service over files in the data folder, while HTTP goes to the fake server and
// Discord calls to the recording backend. A test saves an account, adds feed entries, scripts the
// media answer and then calls run_once(), or calls the service directly when no scheduler is
// needed.
class InstagramTest : public test::BotUiTest {
 protected:
  void SetUp() override {
    BotUiTest::SetUp();
    // The credential store is process-wide, so it is swapped before the service exists and taken
    // out again in TearDown.
    core::set_credential_store(secrets_);
    // The version segment belongs to the base URL, so the scripted paths have to begin with /v25.0
    // as well. The setting is static and would leak into later tests if TearDown did not put the
    // default back.
    InstagramConnector::set_graph_url(server_.url() + "/v25.0");
    service_ = std::make_unique<SocialService>(SocialStorage(data_folder() / "social_storage.json"),
                                               feeds(), accounts(), clock_);
  }
  void TearDown() override {
    // The scheduler was built on the client and the service, so it goes before the base fixture is
    // taken down.
    scheduler_.reset();
    InstagramConnector::set_graph_url(InstagramConnector::DEFAULT_GRAPH_URL);
    core::set_credential_store(nullptr);
    BotUiTest::TearDown();
  }

  // Gives a new store object over the same file with each call. The service got its own in SetUp,
  // so entries added later reach it through the file, not through shared memory.
  FeedStore feeds() const { return FeedStore(data_folder() / "feeds.json"); }
  AccountStore accounts() const { return AccountStore(data_folder() / "social_accounts.json"); }
  void save_account() const {
    service_->save_instagram_account(SocialService::DEFAULT_ACCOUNT, kToken, kUser);
  }
  // Adds an enabled entry for the default account. Extra is applied last: passing account and
  // enabled replaces both and leaves channel_id as target.
  void add_entry(discord::Snowflake target, Json extra = Json::object()) const {
    Json entry = {
        {"account", SocialService::DEFAULT_ACCOUNT}, {"channel_id", target}, {"enabled", true}};
    for (const auto& [key, value] : extra.items()) entry[key] = value;
    feeds().add_platform_feed("instagram", entry);
  }
  // Sets a standing answer that serves repeated runs; a later call takes its place. Posts are
  // listed newest first, as the check takes the first record for the newest.
  void newest_is(const std::vector<Json>& posts) {
    server_.on("GET", std::string("/v25.0/") + kUser + "/media",
               FakeResponse::json(200, {{"data", posts}}));
  }

  // One scheduler run to its end; the console lines it wrote.
  std::string run_once() {
    // Made on the first run and kept, so successive runs in a test go through the same scheduler.
    if (!scheduler_) {
      scheduler_ = std::make_unique<SocialScheduler>(*client, *service_, 1h);
    }
    bool finished = false;
    testing::internal::CaptureStdout();
    // The check finishes on the event loop, so the loop is pumped until the callback fires.
    // Capturing spans the pumping, or lines written there would be lost. The wait uses EXPECT, not
    // ASSERT, so that the capture is closed even after a timeout.
    scheduler_->social_loop([&] { finished = true; });
    EXPECT_TRUE(test::pump_until(*loop, [&] { return finished; }));
    return testing::internal::GetCapturedStdout();
  }

  // Collects the description of the first embed in each send. An embed without one adds an empty
  // string, so the size still equals the number of sends.
  std::vector<std::string> posted_titles() const {
    std::vector<std::string> titles;
    for (const auto& call : backend->calls("send_message")) {
      titles.push_back(call.detail["embeds"][0].value("description", ""));
    }
    return titles;
  }

  // Turns the thrown message into a value that can be compared. A call that throws nothing yields
  // "no error", which fails the comparison instead of passing unnoticed.
  std::string error_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no error";
  }

  FakeServer server_;
  std::shared_ptr<core::MemoryCredentialStore> secrets_ =
      std::make_shared<core::MemoryCredentialStore>();
  // Fixed so that a renewed token's end, this instant plus the lifetime, can be compared as an
  // exact string.
  kit::FixedClock clock_{kit::TimePoint(std::chrono::seconds(1'772'719'629))};  // 2026-03-05
  std::unique_ptr<SocialService> service_;
  std::unique_ptr<SocialScheduler> scheduler_;
};

// Account and post are both there; the feed entry alone is missing. The check starts from the
// entries, so without one it sends no request and prints nothing.
TEST_F(InstagramTest, WithoutAFeedEntryNothingIsAsked) {
  save_account();
  newest_is({media("p1")});
  const std::string console = run_once();
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(backend->calls("send_message").empty());
  EXPECT_EQ(console, "");
}

// Walks through the stored last post over four runs: first start posts p1, an unchanged answer
// posts nothing, a refused send leaves p1 in place, and the retry moves it on to p4.
TEST_F(InstagramTest, PostsTheNewestPostOnceAndRetriesARefusedSend) {
  save_account();
  add_entry(channel);
  add_entry(987654321);  // a channel the bot cannot see
  add_entry(channel, {{"account", "Zweitkonto"}, {"enabled", false}});

  newest_is({media("p1")});
  std::string console = run_once();
  EXPECT_THAT(console,
              HasSubstr("[Instagram] Erster Start.\n[Instagram] Testbeitrag veröffentlicht."));
  EXPECT_THAT(console, HasSubstr("[Instagram] Channel nicht gefunden."));
  // Three entries, one send: the unseen channel ends in a console line and the disabled entry is
  // passed over.
  ASSERT_EQ(posted_titles().size(), 1u);
  const auto request = server_.requests_to("GET", std::string("/v25.0/") + kUser + "/media")[0];
  EXPECT_EQ(request.param("limit"), "1");
  EXPECT_EQ(request.param("access_token"), kToken);
  // The last post is kept by platform and account. The disabled account has no value at all, so it
  // would still count as a first start.
  EXPECT_EQ(service_->storage.get_last_post("instagram", SocialService::DEFAULT_ACCOUNT), "p1");
  EXPECT_FALSE(service_->storage.get_last_post("instagram", "Zweitkonto"));

  backend->clear_calls();
  EXPECT_THAT(run_once(), HasSubstr("[Instagram] Kein neuer Beitrag."));
  EXPECT_TRUE(backend->calls("send_message").empty());

  // Three new posts since: the API's newest alone goes out. A refused send records nothing.
  newest_is({media("p4"), media("p3"), media("p2")});
  // The failure applies to one send, so the run after it can succeed without further setup. The
  // scheduler catches the exception and prints it; were it to escape, the run would not reach its
  // callback.
  backend->fail_next("send_message", std::make_exception_ptr(discord::HTTPException(
                                         403, 50013, "Missing Permissions")));
  EXPECT_THAT(run_once(), HasSubstr("[SocialScheduler] "));
  EXPECT_EQ(service_->storage.get_last_post("instagram", SocialService::DEFAULT_ACCOUNT), "p1");
  // Cleared so that the count of one below covers the retry alone.
  backend->clear_calls();
  EXPECT_THAT(run_once(),
              HasSubstr("[Instagram] Neuer Beitrag erkannt.\n[Instagram] Beitrag veröffentlicht."));
  ASSERT_EQ(backend->calls("send_message").size(), 1u);
  const Json embed = backend->calls("send_message")[0].detail["embeds"][0];
  EXPECT_EQ(embed["title"], "Neuer Instagram-Beitrag");
  // The fake server ignores the limit and returns all three records, yet the first one, p4, is
  // posted; p3 and p2 are skipped for good, since p4 becomes the last post.
  EXPECT_EQ(embed["image"]["url"], "https://cdn.example.org/p4.jpg");
  EXPECT_EQ(service_->storage.get_last_post("instagram", SocialService::DEFAULT_ACCOUNT), "p4");
}

TEST_F(InstagramTest, MediaRecordsFromTheGraphAnswer) {
  save_account();
  // Three shapes in one answer: a video that has both media_url and thumbnail_url, an image with
  // an empty caption, and a record with nothing but an id.
  newest_is(
      {media("v1", {{"media_type", "VIDEO"}, {"thumbnail_url", "https://cdn.example.org/t.jpg"}}),
       media("e1", {{"caption", ""}}), Json({{"id", "bare"}})});
  const auto posts = service_->instagram_media(3);
  ASSERT_EQ(posts.size(), 3u);
  // For a video the thumbnail wins over media_url, because an embed image can't show a video file.
  EXPECT_EQ(posts[0].image, "https://cdn.example.org/t.jpg");
  // The title is the caption's first line: "Rettung v1\nMehr Text" is cut at the line break. With
  // an empty caption the fixed title below takes over.
  EXPECT_EQ(posts[0].title, "Rettung v1");
  EXPECT_EQ(posts[1].title, "Instagram Beitrag");
  // Absent fields fall back to defaults instead of throwing: type IMAGE, zero likes and no image.
  EXPECT_EQ(posts[2].media_type, "IMAGE");
  EXPECT_EQ(posts[2].likes, 0);
  EXPECT_FALSE(posts[2].image);
  const discord::Embed empty = SocialDispatcher::build_embed("Instagram", posts[1]);
  // An empty caption leaves the description unset rather than set to an empty string.
  EXPECT_FALSE(empty.description);
  EXPECT_EQ(empty.fields[0].value, "7");
  EXPECT_EQ(empty.footer_text, "KavoDrell Social Engine");
}

// Queued answers on one path are used up in order, one per request, so the calls below must follow
// the order of the enqueue lines.
TEST_F(InstagramTest, ErrorsCarryTheApiMessageAndNeverASecret) {
  save_account();
  const std::string media_path = std::string("/v25.0/") + kUser + "/media";
  server_.enqueue(
      "GET", media_path,
      FakeResponse::json(400, {{"error", {{"message", "Invalid OAuth access token."}}}}));
  // This body has no "error" object, so there is no API message to pass on and the general text is
  // used.
  server_.enqueue("GET", media_path, FakeResponse::json(500, {{"fehler", 1}}));
  server_.enqueue(
      "GET", media_path,
      FakeResponse::json(
          400, {{"error", {{"message", std::string("Token ") + kToken + " ist abgelaufen"}}}}));
  // The status is fine but the body isn't JSON, so the parse failure needs a message of its own.
  server_.enqueue("GET", media_path, FakeResponse::text(200, "<html>"));
  EXPECT_EQ(error_of([&] { service_->instagram_media(); }), "Invalid OAuth access token.");
  EXPECT_EQ(error_of([&] { service_->instagram_media(); }), "Unbekannter Fehler");
  EXPECT_EQ(error_of([&] { service_->instagram_media(); }), "Token *** ist abgelaufen");
  EXPECT_EQ(error_of([&] { service_->instagram_media(); }),
            "Die Antwort der Graph API ist kein gültiges JSON.");

  // Here the secret is an argument of the call, not part of the saved account, and must be masked
  // just the same.
  server_.enqueue("GET", "/v25.0/oauth/access_token",
                  FakeResponse::json(400, {{"error", {{"message", "secret S3CR3T+/x falsch"}}}}));
  EXPECT_EQ(error_of([&] { service_->renew_instagram_token("app", "S3CR3T+/x"); }),
            "secret *** falsch");
  // Without a message from the API, a failed renewal has its own fallback, different from the one
  // for media requests.
  server_.enqueue("GET", "/v25.0/oauth/access_token", FakeResponse::json(400));
  EXPECT_EQ(error_of([&] { service_->renew_instagram_token("app", "S3CR3T"); }),
            "Token konnte nicht erneuert werden.");

  // The secret a+b is masked in its plain form and in its URL-encoded form a%2Bb, as an error text
  // may quote the request URL.
  EXPECT_EQ(connectors::redact("a%2Bb a+b x", {"a+b"}), "*** *** x");

  // The test of a missing account, and the check's console line, stay free of secrets too.
  EXPECT_EQ(service_->test_instagram("Niemand").error, "Instagram ist nicht eingerichtet.");
  add_entry(channel);
  server_.enqueue("GET", media_path,
                  FakeResponse::json(400, {{"error", {{"message", std::string(kToken)}}}}));
  const std::string console = run_once();
  // The API message was the token itself, so just the mask remains after the prefix. Comparing the
  // whole output also rules out a second line that might carry it.
  EXPECT_EQ(console, "[SocialScheduler] ***\n");
}

// Renewal exchanges the token of the saved account, so without an account it fails before there is
// anything to exchange.
TEST_F(InstagramTest, RenewalStoresTheNewTokenWithItsEnd) {
  EXPECT_EQ(error_of([&] { service_->renew_instagram_token("app", "secret"); }),
            "Instagram ist nicht eingerichtet.");
  save_account();
  server_.on("GET", "/v25.0/oauth/access_token",
             FakeResponse::json(200, {{"access_token", "IGQ-neu"}, {"expires_in", 5184000}}));
  const connectors::TokenRenewal renewal = service_->renew_instagram_token("app-1", "secret-1");
  // 5184000 seconds are 60 days of 86400 seconds, added to the fixed clock.
  EXPECT_EQ(renewal.expires_at, "2026-05-04T14:07:09.000000+00:00");
  const auto request = server_.requests_to("GET", "/v25.0/oauth/access_token")[0];
  EXPECT_EQ(request.param("grant_type"), "fb_exchange_token");
  EXPECT_EQ(request.param("client_id"), "app-1");
  EXPECT_EQ(request.param("fb_exchange_token"), kToken);
  // The old token travels as fb_exchange_token alone; the access_token parameter used for media
  // requests is left out.
  EXPECT_FALSE(request.param("access_token"));
  const Json account = *service_->get_account("instagram", SocialService::DEFAULT_ACCOUNT);
  EXPECT_EQ(account["access_token"], "IGQ-neu");
  EXPECT_EQ(account["expires_at"], renewal.expires_at);
  // get_account() returns the new token although the accounts file doesn't contain it: the file
  // holds the account data, the credential store the token.
  EXPECT_EQ(kit::read_text_file(data_folder() / "social_accounts.json")->find("IGQ-neu"),
            std::string::npos);

  // Saving the account again keeps expires_at.
  service_->save_instagram_account(SocialService::DEFAULT_ACCOUNT, "IGQ-3", kUser);
  // The second save passes no end, so the stored value has to be carried over.
  EXPECT_EQ((*service_->get_account("instagram", SocialService::DEFAULT_ACCOUNT))["expires_at"],
            renewal.expires_at);
}

TEST_F(InstagramTest, ARenewalWithAnImpossibleLifetimeIsRefused) {
  save_account();
  // Past any real token's life the end cannot be computed (1e29 does not fit a whole number).
  for (const Json& lifetime : {Json(1e29), Json(-5), Json(9223372036854775807LL),
                               Json(18446744073709551615ULL), Json(1.5e10)}) {
    // Names the lifetime in a failure message. The values cover different limits: negative, too
    // large for a signed 64-bit number, overflowing once the clock is added, and 1.5e10, which
    // fits a whole number but lies some 475 years ahead.
    SCOPED_TRACE(lifetime.dump());
    server_.enqueue(
        "GET", "/v25.0/oauth/access_token",
        FakeResponse::json(200, {{"access_token", "IGQ-neu"}, {"expires_in", lifetime}}));
    EXPECT_EQ(error_of([&] { service_->renew_instagram_token("app-1", "secret-1"); }),
              "Die Graph API hat keinen neuen Token geliefert.");
    // A refused renewal must leave the old token in place, since the account would otherwise be
    // stuck with a token whose end is unknown.
    EXPECT_EQ((*service_->get_account("instagram", SocialService::DEFAULT_ACCOUNT))["access_token"],
              kToken);
  }
  // A lifetime written as a decimal still counts in whole seconds.
  server_.enqueue(
      "GET", "/v25.0/oauth/access_token",
      FakeResponse::json(200, {{"access_token", "IGQ-neu"}, {"expires_in", 5184000.0}}));
  EXPECT_EQ(service_->renew_instagram_token("app-1", "secret-1").expires_at,
            "2026-05-04T14:07:09.000000+00:00");
}

// Goes through create_bot() instead of the fixture's own scheduler, to check that the factory
// supplies one and that it stays idle until the ready event.
TEST_F(InstagramTest, EveryBotGetsTheSchedulerAndStartsItAtTheFirstReady) {
  auto created = create_bot(loop);
  ASSERT_TRUE(created.scheduler);
  EXPECT_FALSE(created.scheduler->is_running());
  created.client->login("test-token");
  created.client->connect();
  testing::internal::CaptureStdout();
  // The start happens while the event is being emitted, so the capture can end right after it
  // without pumping the loop.
  backend->emit_ready();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_THAT(console, HasSubstr("✓ Social Scheduler gestartet."));
  EXPECT_TRUE(created.scheduler->is_running());
  created.scheduler->cancel();
  EXPECT_FALSE(created.scheduler->is_running());
}

}  // namespace
}  // namespace kd::bot::social
