// A whole bot with its feed extensions loaded as a run loads them, against a feed server and a
// scripted Graph API: a moderator adds a feed, runs it from the control center and sets up the
// Instagram feed, and the scheduler posts the newest post.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bot/bot.hpp"
#include "bot/cogs/drellfeed.hpp"
#include "bot/social/connectors/instagram.hpp"
#include "bot/social/feed_reader.hpp"
#include "bot/social/scheduler.hpp"
#include "bot_fixture.hpp"
#include "core/settings/settings_registry.hpp"
#include "discord/event_loop.hpp"
#include "support/fake_server.hpp"

namespace kd::bot::test {
namespace {

using namespace std::chrono_literals;
using kd::test::FakeResponse;
using kd::test::FakeServer;
using kit::Json;
using social::connectors::InstagramConnector;
using ::testing::HasSubstr;

// Sets up a guild with one text channel and a moderator, and points feeds and Graph API at the
// local server. The bot itself is made in the test, after these settings are in place. The helpers
// play the moderator: command() runs a slash command, click() presses a button found by its label,
// submit() fills in the modal that opened.
class FeedScenario : public BotRunTest {
 protected:
  void SetUp() override {
    BotRunTest::SetUp();
    // Sends the user data directory into a temporary folder, so it has to be set before the bot is
    // created.
    env_.set("XDG_DATA_HOME", (home_.path() / "share").string());
    discord::Channel text;
    text.name = "social-media";
    channel = backend->add_channel(guild_id, text);
    const discord::Snowflake mod_role = [&] {
      discord::Role role;
      role.name = "Moderation";
      role.position = 20;
      // Administrator implies the other permissions on Discord, so the commands and buttons below
      // aren't stopped by permission checks.
      role.permissions = {discord::Permissions::kAdministrator};
      return backend->add_role(guild_id, role);
    }();
    moderator = backend->make_member(guild_id, "mod", {mod_role});
    // feed_access() hands out shared state by reference. The copy must be taken before the next
    // line changes it, so that TearDown can restore it for later tests.
    saved_access_ = social::feed_access();
    social::feed_access().allow_loopback = true;  // the feed server of this test
    InstagramConnector::set_graph_url(server.url() + "/v25.0");
    backend->set_connect_script({});
    loop = std::make_shared<discord::EventLoop>();
  }
  void TearDown() override {
    // Client and scheduler work on the loop, so they are released before it is closed.
    created = {};
    loop->close();
    social::feed_access() = saved_access_;
    InstagramConnector::set_graph_url(InstagramConnector::DEFAULT_GRAPH_URL);
    BotRunTest::TearDown();
  }

  // Adds the expectation to the shared helper of the same name; the test:: qualifier is needed, as
  // this member hides it. A timeout is recorded as a failure but doesn't stop the test.
  void pump_until(const std::function<bool()>& done) { EXPECT_TRUE(test::pump_until(*loop, done)); }
  discord::Interaction command(const std::string& name) {
    discord::Interaction interaction =
        backend->invoke_command(guild_id, channel, moderator.user, name);
    // Needs created.client, so commands can be run only after create_bot(). The test goes on to
    // call original_response() on the result, which is why it is bound to the client here.
    interaction.bind(*created.client);
    return interaction;
  }
  // Searches the rows of components and returns the custom_id of the first match. A component
  // without a label counts as "", so it is passed over. If nothing matches, the test is marked as
  // failed and goes on with an empty id.
  static std::string id_of(const discord::Message& message, const std::string& label) {
    for (const Json& row : message.components) {
      for (const Json& item : row["components"]) {
        if (item.value("label", "") == label) return item["custom_id"];
      }
    }
    ADD_FAILURE() << "no component " << label;
    return {};
  }
  // Looks up the label in the copy of the message it is given. Once a panel has changed its
  // buttons, the message must be fetched again.
  discord::Interaction click(const discord::Message& message, const std::string& label) {
    return backend->click(channel, message.id, moderator.user, id_of(message, label));
  }
  // Takes the modal's custom_id from the opener's latest answer, so the opener must have been
  // answered, and its last answer must be a modal.
  discord::Interaction submit(const discord::Interaction& opener,
                              std::map<std::string, std::string> fields) {
    return backend->submit_modal(guild_id, channel, moderator.user,
                                 backend->answers(opener.id).back().detail["modal"]["custom_id"],
                                 std::move(fields));
  }
  // Counts the answers so far. For slow buttons the test waits for the second one, which arrives
  // once the loop has run.
  std::size_t answered(const discord::Interaction& interaction) const {
    return backend->answers(interaction.id).size();
  }

  kd::test::TempDir home_;
  FakeServer server;
  social::FeedAccess saved_access_;
  std::shared_ptr<discord::EventLoop> loop;
  CreatedBot created;
  discord::Snowflake channel = 0;
  discord::Member moderator;
};

// One bot goes through the whole path, and each step builds on the state left by the one before:
// load, connect, add and refresh a feed, configure Instagram, run the check. A single console
// capture covers it.
TEST_F(FeedScenario, AddRefreshAndInstagramOnOneBot) {
  // Two items, newest first as feeds usually list them; the older one has no description.
  server.on("GET", "/rss",
            FakeResponse::text(
                200,
                "<rss><channel><title>Tierschutz</title>"
                "<item><title>Igel gerettet</title><guid>g2</guid>"
                "<link>https://example.org/2</link><description>Ein Igel.</description></item>"
                "<item><title>Storch zurück</title><guid>g1</guid>"
                "<link>https://example.org/1</link></item></channel></rss>",
                "application/rss+xml"));
  const std::string user = "17841400000000000";
  // The profile and the media list are separate routes: the dashboard's account name comes from
  // this one, the post from the next.
  server.on("GET", "/v25.0/" + user,
            FakeResponse::json(200, {{"username", "kavodrell"},
                                     {"followers_count", 1200},
                                     {"follows_count", 80},
                                     {"media_count", 310}}));
  server.on("GET", "/v25.0/" + user + "/media",
            FakeResponse::json(200, {{"data",
                                      {{{"id", "p9"},
                                        {"caption", "Neue Pflegestelle\nDanke!"},
                                        {"media_type", "IMAGE"},
                                        {"media_url", "https://cdn.example.org/p9.jpg"},
                                        {"permalink", "https://instagram.example.org/p/p9"},
                                        {"timestamp", "2026-03-05T14:07:09+0000"},
                                        {"like_count", 41}}}}}));

  // Starts before the extensions load, since their loading lines are checked too.
  testing::internal::CaptureStdout();
  created = create_bot(loop);
  load_extensions(*created.client);
  // Gives null if the extension isn't loaded or has another type; the assertion then ends the test
  // before the pointer is used.
  auto* drellfeed =
      dynamic_cast<cogs::DrellFeed*>(created.client->get_extension(cogs::DrellFeed::NAME));
  ASSERT_NE(drellfeed, nullptr);
  // Set before login, so the target channel is known by the time the bot is running.
  drellfeed->options().channel_id = channel;
  created.client->login("test-token");
  created.client->connect();
  backend->emit_ready();

  const auto added = command("feed add");
  // The feed lives on the loopback server, which the reader accepts here because SetUp turned on
  // allow_loopback.
  const auto saved = submit(added, {{"name", "Tierschutz"}, {"url", server.url() + "/rss"}});
  const discord::Message panel = command("feed panel").original_response();
  const auto refreshed = click(panel, "Aktualisieren");
  // The click returns before the feed has been fetched and posted. Without waiting for the second
  // answer, the posts could be missing or land after the dashboard and change the order checked
  // below.
  pump_until([&] { return answered(refreshed) == 2; });

  const discord::Message social = command("social panel").original_response();
  click(social, "Instagram");
  // The Instagram button turns the panel into the dashboard within the same message. It is fetched
  // again by id, as the earlier copy still has the old buttons.
  const discord::Message dashboard = *backend->message(social.id);
  // Clicking opens the modal and submitting fills it in. App id and secret may stay empty: the
  // test and the check below work with token and user id.
  submit(click(dashboard, "⚙ Einstellungen"), {{"account_name", "KavoDrell Tierschutz"},
                                               {"access_token", "IGQ-scenario"},
                                               {"user_id", user},
                                               {"app_id", ""},
                                               {"app_secret", ""}});
  submit(click(dashboard, "📡 Feed konfigurieren"),
         {{"channel_id", std::to_string(channel)}, {"enabled", "ja"}});
  const auto tested = click(dashboard, "🧪 Verbindung testen");
  pump_until([&] { return answered(tested) == 2; });
  // The bot holds its scheduler under a more general type; social_loop() with its callback needs
  // the concrete one.
  auto* scheduler = dynamic_cast<social::SocialScheduler*>(created.scheduler.get());
  ASSERT_NE(scheduler, nullptr);
  bool checked = false;
  // Runs one check directly instead of waiting for the scheduler's own timing.
  scheduler->social_loop([&] { checked = true; });
  pump_until([&] { return checked; });
  const std::string console = testing::internal::GetCapturedStdout();

  // Matched as one connected text, so it also fixes the loading order: drellfeed, feed_manager,
  // social_manager.
  EXPECT_THAT(console, HasSubstr("✓ cogs.drellfeed geladen.\nLade cogs.feed_manager...\n"
                                 "✓ cogs.feed_manager geladen.\nLade cogs.social_manager...\n"
                                 "✓ cogs.social_manager geladen."));
  EXPECT_THAT(console, HasSubstr("✓ Social Scheduler gestartet."));
  EXPECT_THAT(console, HasSubstr("[RSS] Lade Feed: Tierschutz\n[RSS] Gefundene Beiträge: 2\n"));
  EXPECT_THAT(console,
              HasSubstr("[Instagram] Erster Start.\n[Instagram] Testbeitrag veröffentlicht."));
  EXPECT_EQ(backend->answers(saved.id)[0].detail["embeds"][0]["title"], "✅ Feed hinzugefügt");
  // The control center and the social dashboard are public messages of the channel too.
  const auto posted = backend->messages(channel);
  // The control center is 0, the two RSS posts are 1 and 2, the dashboard is 3 and the Instagram
  // post is 4. The confirmation of the added feed isn't among them.
  ASSERT_EQ(posted.size(), 5u);
  // Oldest first.
  EXPECT_EQ(posted[1].embeds[0].fields[0].value, "Storch zurück");
  // The feed lists Igel before Storch, but they are posted in reverse, so the newest ends up at
  // the bottom of the channel.
  EXPECT_EQ(posted[2].embeds[0].fields[0].value, "Igel gerettet");
  EXPECT_EQ(posted[4].embeds[0].title, "Neuer Instagram-Beitrag");
  // This is the username from the profile answer, not the account name typed into the modal, so
  // the dashboard shows what the API returned.
  EXPECT_EQ(backend->message(social.id)->embeds[0].fields[0].value, "kavodrell");
  // The capture spans the settings modal, the connection test and the check, so it would show the
  // token if one of them printed it.
  EXPECT_THAT(console, ::testing::Not(HasSubstr("IGQ-scenario")));
}

}  // namespace
}  // namespace kd::bot::test
