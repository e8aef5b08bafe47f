// /feed and /social as members use them: the moderator gates, the control center with its form,
// test, removal and run, and the Instagram dashboard with its status, forms and renewal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "bot/cogs/drellfeed.hpp"
#include "bot/cogs/feed_manager.hpp"
#include "bot/cogs/social_manager.hpp"
#include "bot/permissions/manager.hpp"
#include "bot_ui_fixture.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/settings/settings_registry.hpp"
#include "kit/clock.hpp"
#include "support/fake_server.hpp"

namespace kd::bot::cogs {
namespace {

using namespace std::chrono_literals;
using kd::test::FakeResponse;
using kd::test::FakeServer;
using kit::Json;
using social::connectors::InstagramConnector;
using ::testing::HasSubstr;

constexpr const char* kUser = "17841400000000000";

// Numbers run downwards, so rss(2) lists g2 before g1, the newest first as feeds usually do. Each
// item has a guid of its own, and rss(0) would give an empty channel.
std::string rss(int items) {
  std::string body = "<rss><channel><title>T</title>";
  for (int n = items; n >= 1; --n) {
    body += "<item><title>Beitrag " + std::to_string(n) + "</title><guid>g" + std::to_string(n) +
            "</guid></item>";
  }
  return body + "</channel></rss>";
}

// Runs the real cogs on the fixture's client and backend, with a local HTTP server in place of the
// web. A test walks the path a member takes: command() or click() makes an interaction, shown()
// gives the message it left, submit() sends the form a click opened, and answers() turns the
// replies into text. Network work runs on the cogs' workers, so settle() has to come before its
// result is read. feeds() and accounts() open new stores over the cogs' files and so see what was
// really saved.
class FeedViews : public test::BotUiTest {
 protected:
  // The base set-up comes first because it provides the client and backend used here. The
  // credential store and the Graph address are shared by the whole process, so they are set before
  // the cogs are built and put back in TearDown.
  void SetUp() override {
    BotUiTest::SetUp();
    core::set_credential_store(secrets_);
    InstagramConnector::set_graph_url(server_.url() + "/v25.0");
    const discord::Snowflake mod_role =
        add_role("Moderation", 20, {discord::Permissions::kAdministrator});
    moderator = backend->make_member(guild_id, "mod", {mod_role});
    // Feeds on non-public addresses are refused, as the feed on a private address further down
    // shows. The local test server needs this exemption.
    access_.allow_loopback = true;
    access_.timeouts = kit::HttpTimeouts::seconds(1.0, 1.0);

    settings_ = std::make_unique<core::SettingsRegistry>(data_folder() / "settings.json");
    social::SocialService service(social::SocialStorage(data_folder() / "social_storage.json"),
                                  feeds(), accounts(), clock_);
    auto drellfeed = std::make_unique<DrellFeed>(
        *client,
        social::DrellFeedManager(social::ProviderRegistry(feeds(), accounts(), access_),
                                 social::FeedCache(data_folder() / "drellfeed.json")),
        DrellFeedOptions{1h, channel});
    auto feed_manager = std::make_unique<FeedManager>(*client, feeds(), access_);
    auto social_manager =
        std::make_unique<SocialManager>(*client, service, settings_.get(), clock_);
    client->tree().add_command(feed_manager->command());
    client->tree().add_command(social_manager->command());
    // Taken before the moves below, which leave the unique pointers empty. The client owns the
    // extensions from then on, so these pointers hold only until TearDown resets it.
    feed_manager_ = feed_manager.get();
    social_manager_ = social_manager.get();
    drellfeed_ = drellfeed.get();
    client->add_extension(std::move(drellfeed));
    client->add_extension(std::move(feed_manager));
    client->add_extension(std::move(social_manager));
  }
  void TearDown() override {
    InstagramConnector::set_graph_url(InstagramConnector::DEFAULT_GRAPH_URL);
    client.reset();  // the extensions and their workers go first
    core::set_credential_store(nullptr);
    BotUiTest::TearDown();
  }

  social::FeedStore feeds() const { return social::FeedStore(data_folder() / "feeds.json"); }
  // No credential store is passed, so this one uses whichever is installed at the time; a test
  // that swaps the store gets its tokens from the new one.
  social::AccountStore accounts() const {
    return social::AccountStore(data_folder() / "social_accounts.json");
  }

  discord::Interaction command(const discord::Member& who, const std::string& name) {
    discord::Interaction interaction = backend->invoke_command(guild_id, channel, who.user, name);
    interaction.bind(*client);
    return interaction;
  }
  // The message a command or click answered with (the last one it sent).
  discord::Message shown(const discord::Interaction& interaction) {
    // Interactions from click() have not been bound by this fixture, and the argument is const, so
    // a copy is bound before it is asked for its message.
    discord::Interaction bound = interaction;
    bound.bind(*client);
    return bound.original_response();
  }
  // Searches the rows for a button's label, or with an empty label for the select menu, and gives
  // the custom_id to send back. Without a match the test is marked failed but runs on with an
  // empty id.
  static std::string id_of(const discord::Message& message, const std::string& label) {
    for (const Json& row : message.components) {
      for (const Json& item : row["components"]) {
        if (item.value("label", "") == label || (label.empty() && item["type"] == 3)) {
          return item["custom_id"];
        }
      }
    }
    ADD_FAILURE() << "no component " << label;
    return {};
  }
  // An empty label clicks the select menu, and values are then the options chosen; any other label
  // presses a button.
  discord::Interaction click(const discord::Member& who, const discord::Message& message,
                             const std::string& label, std::vector<std::string> values = {}) {
    const bool select = label.empty();
    return backend->click(
        channel, message.id, who.user, id_of(message, label),
        select ? discord::ComponentType::string_select : discord::ComponentType::button,
        std::move(values));
  }
  discord::Interaction submit(const discord::Member& who, const discord::Interaction& opener,
                              std::map<std::string, std::string> fields) {
    // The form's custom_id is taken from the last answer to the click that opened it, so opener
    // must have opened a form. A test may keep opener and submit later, after rights or stores
    // have changed.
    const auto steps = backend->answers(opener.id);
    return backend->submit_modal(guild_id, channel, who.user,
                                 steps.back().detail["modal"]["custom_id"], std::move(fields));
  }
  // The texts of every answer to an interaction: "title|description" or the content.
  std::vector<std::string> answers(const discord::Interaction& interaction) const {
    std::vector<std::string> texts;
    for (const auto& call : backend->answers(interaction.id)) {
      // Kinds 5 and 6 only acknowledge the interaction and carry no text, so they get a marker;
      // that keeps their place in the order visible.
      if (call.detail.value("kind", 0) == 5 || call.detail.value("kind", 0) == 6) {
        texts.push_back("(deferred)");
      } else {
        texts.push_back(text_of(call));
      }
    }
    return texts;
  }
  // Runs the loop until the workers have handed back their results.
  void settle() {
    // Waits for all three workers, since a click can start work on whichever cog it belongs to.
    // The extra round afterwards handles what the last results put on the loop.
    test::pump_until(*loop, [&] {
      return feed_manager_->worker().pending() == 0 && social_manager_->worker().pending() == 0 &&
             drellfeed_->worker().pending() == 0;
    });
    loop->process_pending();
  }

  FakeServer server_;
  std::shared_ptr<core::MemoryCredentialStore> secrets_ =
      std::make_shared<core::MemoryCredentialStore>();
  // Stands still at 14:07:09 UTC, so remaining times and expiry texts come out the same on each
  // run.
  kit::FixedClock clock_{kit::TimePoint(std::chrono::seconds(1'772'719'629))};
  social::FeedAccess access_;
  std::unique_ptr<core::SettingsRegistry> settings_;
  discord::Member moderator;
  FeedManager* feed_manager_ = nullptr;
  SocialManager* social_manager_ = nullptr;
  DrellFeed* drellfeed_ = nullptr;
};

TEST_F(FeedViews, FeedListAnswersEphemerallyWithoutFeedsAndPubliclyWithThem) {
  const auto empty = command(member, "feed list");
  EXPECT_THAT(answers(empty), ::testing::ElementsAre(
                                  "⚠️ Keine Feeds|Es sind keine DrellFeed-Quellen vorhanden."));
  EXPECT_TRUE(backend->answers(empty.id)[0].detail["ephemeral"]);

  feeds().add_feed("Tierschutz", "https://example.org/a");
  feeds().add_feed("Natur", "https://example.org/b");
  const auto listed = command(member, "feed list");
  const auto answer = backend->answers(listed.id)[0].detail;
  EXPECT_FALSE(answer["ephemeral"]);
  EXPECT_EQ(answer["embeds"][0]["title"], "🌍 DrellFeed");
  EXPECT_EQ(answer["embeds"][0]["footer"]["text"], "2 aktive Quelle(n)");
  EXPECT_EQ(answer["embeds"][0]["fields"][1],
            Json({{"name", "Natur"}, {"value", "https://example.org/b"}, {"inline", false}}));
}

TEST_F(FeedViews, TheThreeModeratorGates) {
  // The commands.
  for (const char* name : {"feed panel", "feed add"}) {
    EXPECT_THAT(
        answers(command(member, name)),
        ::testing::ElementsAre("⛔ Du besitzt keine Berechtigung, diesen Befehl zu verwenden."))
        << name;
  }
  // The control center's buttons.
  feeds().add_feed("Tierschutz", server_.url() + "/rss");
  // A moderator opens the panel and a plain member clicks on it: the check has to look at who
  // clicks, not at who opened the message.
  const discord::Message panel = shown(command(moderator, "feed panel"));
  EXPECT_EQ(panel.embeds[0].description, "• **Tierschutz**\n");
  const auto refused = click(member, panel, "Feed entfernen");
  EXPECT_THAT(answers(refused),
              ::testing::ElementsAre("⛔ Dafür fehlen dir die erforderlichen Berechtigungen."));
  EXPECT_EQ(feeds().list_feeds().size(), 1u);
  // The Instagram dashboard's buttons.
  const discord::Message social = shown(command(moderator, "social panel"));
  click(moderator, social, "Instagram");
  // The click edits the panel in place, so the dashboard has the same message id but must be
  // fetched again; social still holds the old content.
  const discord::Message dashboard = *backend->message(social.id);
  EXPECT_EQ(dashboard.embeds[0].title, "📸 Instagram");
  const auto denied = click(member, dashboard, "⚙ Einstellungen");
  EXPECT_THAT(answers(denied),
              ::testing::ElementsAre("❌ Du hast keine Berechtigung, das Instagram-Dashboard zu "
                                     "verwalten."));
}

TEST_F(FeedViews, AddingRemovingAndTestingFeeds) {
  const discord::Message panel = shown(command(moderator, "feed panel"));
  EXPECT_EQ(panel.embeds[0].description, "Keine Quellen vorhanden.");

  // The form stores both texts as entered; a name in another case is a duplicate.
  const auto opened = click(moderator, panel, "Feed hinzufügen");
  EXPECT_THAT(
      answers(submit(moderator, opened, {{"name", "Tierschutz"}, {"url", server_.url() + "/ok"}})),
      ::testing::ElementsAre("✅ Feed hinzugefügt|**Tierschutz** wurde erfolgreich gespeichert."));
  const auto again = click(moderator, panel, "Feed hinzufügen");
  EXPECT_THAT(answers(submit(moderator, again, {{"name", "TIERSCHUTZ"}, {"url", "x"}})),
              ::testing::ElementsAre(
                  "⚠️ Feed existiert bereits|**TIERSCHUTZ** ist bereits vorhanden."));
  EXPECT_EQ(feeds().list_feeds().size(), 1u);

  // The test: deferred first, one field per feed.
  feeds().add_feed("Privat", "http://10.0.0.1/rss");
  // Three items, so the test must report three posts. Only /ok is served; Privat fails on its
  // address alone and must not spoil the other feed's result.
  server_.on("GET", "/ok", FakeResponse::text(200, rss(3)));
  const auto tested = click(moderator, panel, "Feed testen");
  settle();
  const auto steps = backend->answers(tested.id);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].detail["kind"], 5);
  const Json fields = steps[1].detail["embeds"][0]["fields"];
  EXPECT_EQ(fields[0]["value"], "🟢 **Erreichbar**\nBeiträge: **3**");
  EXPECT_EQ(fields[1]["value"],
            "🔴 **Fehler**\nDie Feed-Adresse führt zu keinem öffentlichen Server.");

  // The removal: options cut to what Discord carries.
  feeds().add_feed("Lang", "https://example.org/" + std::string(130, 'a'));
  const auto remove = click(moderator, panel, "Feed entfernen");
  const discord::Message select = shown(remove);
  const Json options = select.components[0]["components"][0]["options"];
  ASSERT_EQ(options.size(), 3u);
  // The address is 20 + 130 = 150 characters long and is cut to the 100 Discord allows in an
  // option's description.
  EXPECT_EQ(options[2]["description"].get<std::string>().size(), 100u);
  EXPECT_THAT(answers(click(moderator, select, "", {"Privat"})),
              ::testing::ElementsAre("✅ Feed entfernt|**Privat** wurde entfernt."));
  // The menu was built before the first removal and still offers Privat. Choosing it again finds
  // no such feed and must answer with an error.
  EXPECT_THAT(answers(click(moderator, select, "", {"Privat"})),
              ::testing::ElementsAre("❌ Fehler|Der Feed konnte nicht entfernt werden."));
}

TEST_F(FeedViews, TheRemoveSelectWithoutFeedsAndWithMoreThanDiscordShows) {
  const discord::Message panel = shown(command(moderator, "feed panel"));
  const discord::Message empty = shown(click(moderator, panel, "Feed entfernen"));
  // Discord accepts no select menu without options, so a placeholder fills it; its value none is
  // answered with a notice instead of a removal.
  EXPECT_EQ(empty.components[0]["components"][0]["options"][0]["label"], "Keine Feeds vorhanden");
  EXPECT_THAT(answers(click(moderator, empty, "", {"none"})),
              ::testing::ElementsAre("⚠️ Keine Feeds|Es sind keine Feeds vorhanden."));

  for (int i = 0; i < 30; ++i)
    feeds().add_feed("Feed " + std::to_string(i), "https://e.org/" + std::to_string(i));
  const discord::Message full = shown(click(moderator, panel, "Feed entfernen"));
  // Of 30 feeds the menu shows 25, Discord's limit for options; the list command meets the same
  // limit for embed fields.
  EXPECT_EQ(full.components[0]["components"][0]["options"].size(), 25u);
  EXPECT_EQ(shown(command(moderator, "feed list")).embeds[0].fields.size(), 25u);
}

TEST_F(FeedViews, FeedListStaysWithinTheEmbedTotal) {
  for (int i = 0; i < 8; ++i) {
    feeds().add_feed("Feed " + std::to_string(i), "https://e.org/" + std::string(1000, 'a' + i));
  }
  const discord::Embed listed = shown(command(member, "feed list")).embeds[0];
  // An address of 14 + 1000 characters and a name of 6 make 1020 per field. Five come to 5100; a
  // sixth would bring 6120 and break Discord's limit of 6000 for one embed. The footer still
  // counts all eight feeds.
  EXPECT_EQ(listed.fields.size(), 5u);
  EXPECT_EQ(listed.footer_text, "8 aktive Quelle(n)");
}

TEST_F(FeedViews, RefreshPostsTheNewEntriesAndReportsTheSources) {
  feeds().add_feed("Tierschutz", server_.url() + "/rss");
  server_.on("GET", "/rss", FakeResponse::text(200, rss(2)));
  const discord::Message panel = shown(command(moderator, "feed panel"));
  // Keeps what the refresh prints out of the test log. The capture has to be ended below even
  // though its text is not used.
  testing::internal::CaptureStdout();
  const auto refreshed = click(moderator, panel, "Aktualisieren");
  settle();
  testing::internal::GetCapturedStdout();
  // Nothing has been seen yet, so both entries of rss(2) count as new and are posted.
  EXPECT_EQ(backend->calls("send_message").size(), 2u);
  EXPECT_THAT(answers(refreshed),
              ::testing::ElementsAre("(deferred)",
                                     "✅ DrellFeed aktualisiert|**1** Quellen wurden "
                                     "geprüft.\n\nNeue Beiträge wurden verarbeitet."));
}

TEST_F(FeedViews, SocialPanelCountsAccountsPerPlatform) {
  const discord::Message panel = shown(command(member, "social panel"));
  EXPECT_EQ(panel.embeds[0].title, "🌍 Social Dashboard");
  EXPECT_EQ(panel.embeds[0].description,
            "Instagram: **0** Account(s)\nFacebook: **0** Account(s)\nTiktok: **0** Account(s)\n"
            "Youtube: **0** Account(s)\nBluesky: **0** Account(s)\nMastodon: **0** Account(s)\n");
  EXPECT_EQ(panel.embeds[0].footer_text, "KavoDrell Core");
  EXPECT_THAT(answers(click(member, panel, "TikTok")),
              ::testing::ElementsAre("🚧 TikTok wird in v2.9 implementiert."));
}

TEST_F(FeedViews, InstagramLeadsModeratorsToTheDashboardAndOthersToTheFeed) {
  social_manager_->service().save_instagram_account("KavoDrell Tierschutz", "IGQ-t", kUser);
  server_.on("GET", std::string("/v25.0/") + kUser + "/media",
             FakeResponse::json(200, {{"data", {{{"id", "p1"}, {"caption", "Hallo"}}}}}));
  const discord::Message panel = shown(command(member, "social panel"));
  const auto opened = click(member, panel, "Instagram");
  settle();
  // A member who is no moderator gets the posts in place of the dashboard, in the same message.
  // The answers are printed on failure because an error would be found there.
  EXPECT_EQ(backend->message(panel.id)->embeds[0].title, "📸 Instagram Feed")
      << ::testing::PrintToString(answers(opened));
  EXPECT_EQ(server_.requests_to("GET", std::string("/v25.0/") + kUser + "/media")[0].param("limit"),
            "25");

  // A moderator outside the guild (a direct message) counts as no moderator.
  const discord::Message again = shown(command(moderator, "social panel"));
  // Built by hand to leave the guild out. The user is the same moderator as before, but without a
  // guild there is no role to check, so the feed must open.
  discord::Interaction direct;
  direct.type = discord::InteractionType::component;
  direct.channel_id = channel;
  direct.user = moderator.user;
  direct.data.custom_id = id_of(again, "Instagram");
  direct.message = again;
  backend->deliver(direct);
  settle();
  EXPECT_EQ(backend->message(again.id)->embeds[0].title, "📸 Instagram Feed");
}

TEST_F(FeedViews, StatusEmbedAndRemainingTime) {
  // Without the default account: the one line.
  EXPECT_EQ(instagram_status_embed(gather_instagram_status(social_manager_->service()), clock_)
                .description,
            "🔴 Instagram ist noch nicht eingerichtet.");

  social_manager_->service().save_instagram_account("KavoDrell Tierschutz", "IGQ-t", kUser);
  accounts().update_account("instagram", "KavoDrell Tierschutz",
                            {{"expires_at", "2026-03-07T19:37:09+00:00"}});
  server_.on("GET", std::string("/v25.0/") + kUser,
             FakeResponse::json(200, {{"username", "kavodrell"}, {"followers_count", 1200}}));
  const discord::Message panel = shown(command(moderator, "social panel"));
  click(moderator, panel, "Instagram");
  const discord::Message dashboard = *backend->message(panel.id);
  const auto tested = click(moderator, dashboard, "🧪 Verbindung testen");
  settle();
  const discord::Embed status = backend->message(panel.id)->embeds[0];
  ASSERT_EQ(status.fields.size(), 9u);
  EXPECT_EQ(status.fields[0].value, "kavodrell");
  EXPECT_EQ(status.fields[1].value, "1200");
  EXPECT_EQ(status.fields[2].value, "-");
  EXPECT_EQ(status.fields[7].value, "2 Tage, 5 Stunden");
  EXPECT_EQ(status.fields[8].value, "KavoDrell Tierschutz");
  EXPECT_THAT(*status.footer_text, HasSubstr("Aktualisiert: "));
  EXPECT_EQ(backend->message(panel.id)->components, dashboard.components);  // the view stays
  // Kind 6 acknowledges a click whose own message will be edited; the feed test above answers with
  // kind 5 because its result is a new message.
  EXPECT_EQ(backend->answers(tested.id)[0].detail["kind"], 6);

  // From 14:07:09 to 19:37:09 two days later is 2 days 5 hours 30 minutes, and the half hour is
  // dropped. The second row is the same moment written with a one-hour offset. A time already past
  // gives zeros, not negative numbers, and text that is no time gives a dash.
  const std::vector<std::pair<std::string, std::string>> times = {
      {"2026-03-07T19:37:09+00:00", "2 Tage, 5 Stunden"},
      {"2026-03-07T20:37:09+01:00", "2 Tage, 5 Stunden"},
      {"2026-03-01T00:00:00+00:00", "0 Tage, 0 Stunden"},
      {"bald", "-"},
  };
  for (const auto& [text, expected] : times) {
    EXPECT_EQ(remaining_time_text(text, clock_), expected) << text;
  }
  // A time without offset is read in local time.
  env_.set("TZ", "Europe/Berlin");
  // Makes the C library take up the changed TZ. Berlin is one hour ahead of UTC at that time of
  // year, so 20:37:09 there is again 19:37:09 UTC. The zone is taken back at the end so that it
  // does not leak into later tests in this process.
  tzset();
  EXPECT_EQ(remaining_time_text("2026-03-07T20:37:09", clock_), "2 Tage, 5 Stunden");
  env_.unset("TZ");
  tzset();
}

TEST_F(FeedViews, RenewalNeedsTheAppAndStoresTheNewToken) {
  social_manager_->service().save_instagram_account("KavoDrell Tierschutz", "IGQ-t", kUser);
  const discord::Message panel = shown(command(moderator, "social panel"));
  click(moderator, panel, "Instagram");
  const discord::Message dashboard = *backend->message(panel.id);
  EXPECT_THAT(answers(click(moderator, dashboard, "♻ Verbindung erneuern")),
              ::testing::ElementsAre("❌ Bitte zuerst App ID und App Secret in den "
                                     "Instagram-Einstellungen hinterlegen."));
  // Without the app data the click must stop before any request goes out.
  EXPECT_TRUE(server_.requests().empty());

  // SocialManager was given a pointer to this very registry, so the next click on the old
  // dashboard sees the new values.
  settings_->get("instagram_app_id")->value = "app-1";
  settings_->get("instagram_app_secret")->value = "geheim";
  settings_->save();
  // 86400 seconds are one day, which on the fixed clock ends at 14:07:09 the next day and shows as
  // 1 day, 0 hours.
  server_.on("GET", "/v25.0/oauth/access_token",
             FakeResponse::json(200, {{"access_token", "IGQ-neu"}, {"expires_in", 86400}}));
  server_.on("GET", std::string("/v25.0/") + kUser, FakeResponse::json(200, {{"username", "k"}}));
  const auto renewed = click(moderator, dashboard, "♻ Verbindung erneuern");
  settle();
  EXPECT_THAT(answers(renewed),
              ::testing::ElementsAre("(deferred)", "📸 Instagram Dashboard|",
                                     "✅ Verbindung erfolgreich erneuert.\n\nGültig "
                                     "bis:\n2026-03-06T14:07:09.000000+00:00"));
  EXPECT_EQ(backend->message(panel.id)->embeds[0].fields[7].value, "1 Tage, 0 Stunden");
  EXPECT_EQ(server_.requests_to("GET", "/v25.0/oauth/access_token")[0].param("client_secret"),
            "geheim");
}

TEST_F(FeedViews, FeedConfigurationFormReadsTheSwitch) {
  const discord::Message panel = shown(command(moderator, "social panel"));
  click(moderator, panel, "Instagram");
  const discord::Message dashboard = *backend->message(panel.id);
  // The form opens without an account; the lack of one is reported only when it is submitted.
  const auto without = click(moderator, dashboard, "📡 Feed konfigurieren");
  EXPECT_THAT(answers(submit(moderator, without, {{"channel_id", "5"}, {"enabled", "ja"}})),
              ::testing::ElementsAre("⚠️ Kein Konto|Bitte zuerst Instagram konfigurieren."));

  social_manager_->service().save_instagram_account("KavoDrell Tierschutz", "IGQ-t", kUser);
  // Spaces and case are ignored, so " JA " switches the feed on. A word the form does not know,
  // such as y, switches it off and is not an error.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Nein", false}, {" JA ", true}, {"y", false}, {"1", true}};
  for (const auto& [text, enabled] : cases) {
    const auto opened = click(moderator, dashboard, "📡 Feed konfigurieren");
    EXPECT_THAT(
        answers(
            submit(moderator, opened, {{"channel_id", " 123456789012345678 "}, {"enabled", text}})),
        ::testing::ElementsAre("✅ Feed gespeichert|Die Feed-Konfiguration wurde gespeichert."));
    const Json entries = feeds().list_platform("instagram");
    // Each round saves again, and the one entry is replaced, not joined by a second.
    ASSERT_EQ(entries.size(), 1u) << text;
    EXPECT_EQ(entries[0]["enabled"], enabled) << text;
    // This id is larger than 2^53, past which a double cannot hold each whole number, so it must
    // be stored as an integer.
    EXPECT_EQ(entries[0]["channel_id"], 123456789012345678u);
  }
  const auto bad = click(moderator, dashboard, "📡 Feed konfigurieren");
  EXPECT_THAT(
      answers(submit(moderator, bad, {{"channel_id", "kanal"}, {"enabled", "ja"}})),
      ::testing::ElementsAre("❌ Ungültige Channel-ID|Die Channel-ID muss eine ganze Zahl sein."));
}

// Keeps the social accounts' tokens but fails for every other entry (the settings' secrets).
class SocialOnlyCredentials final : public core::CredentialStore {
 public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    return inner_.read(service, account);
  }
  // A service other than the social accounts' one fails, which lets the first half of a form's
  // save succeed and the second fail. Reading works for both, so code that looks up a secret gets
  // no error.
  void write(std::string_view service, std::string_view account, std::string_view secret) override {
    if (service != social::AccountStore::CREDENTIAL_SERVICE) {
      throw core::CredentialError("Schlüsselbund gesperrt");
    }
    inner_.write(service, account, secret);
  }
  bool remove(std::string_view service, std::string_view account) override {
    if (service != social::AccountStore::CREDENTIAL_SERVICE) {
      throw core::CredentialError("Schlüsselbund gesperrt");
    }
    return inner_.remove(service, account);
  }

 private:
  core::MemoryCredentialStore inner_;
};

TEST_F(FeedViews, TheSettingsFormAnswersAFailureAfterTheAccountWasSaved) {
  const discord::Message panel = shown(command(moderator, "social panel"));
  click(moderator, panel, "Instagram");
  const discord::Message dashboard = *backend->message(panel.id);
  const auto opened = click(moderator, dashboard, "⚙ Einstellungen");
  core::set_credential_store(std::make_shared<SocialOnlyCredentials>());

  const auto submitted = submit(moderator, opened,
                                {{"account_name", "KavoDrell Tierschutz"},
                                 {"access_token", "IGQ-neu"},
                                 {"user_id", kUser},
                                 {"app_id", "app"},
                                 {"app_secret", "neu-geheim"}});
  // The account is saved before the app data and is not taken back when those fail, so the answer
  // has to name both halves and pass on the reason.
  EXPECT_THAT(answers(submitted),
              ::testing::ElementsAre(
                  "❌ Speichern fehlgeschlagen|Das Instagram-Konto **KavoDrell Tierschutz** wurde "
                  "gespeichert, die Meta-App-Daten aber nicht: Schlüsselbund gesperrt"));
  ASSERT_FALSE(backend->answers(submitted.id).empty());
  EXPECT_EQ(backend->answers(submitted.id)[0].detail["ephemeral"], true);
  EXPECT_EQ((*accounts().get_account("instagram", "KavoDrell Tierschutz"))["access_token"],
            "IGQ-neu");
}

TEST_F(FeedViews, TheFormsAskForTheModeratorLevelAgainOnSubmission) {
  const discord::Snowflake listed = add_role("Helfer", 10);
  const discord::Member helper = backend->make_member(guild_id, "helfer", {listed});
  // The helper's role is created without any Discord permission; being on this list is what makes
  // its holder a moderator, and that can be taken away in mid-test.
  permissions::PermissionManager().add_role(permissions::MODERATOR_ROLES, listed);
  social_manager_->service().save_instagram_account("KavoDrell Tierschutz", "IGQ-t", kUser);
  const std::string accounts_before = *kit::read_text_file(data_folder() / "social_accounts.json");

  const discord::Message feed_panel = shown(command(helper, "feed panel"));
  const auto feed_form = click(helper, feed_panel, "Feed hinzufügen");
  const discord::Message social = shown(command(helper, "social panel"));
  click(helper, social, "Instagram");
  const discord::Message dashboard = *backend->message(social.id);
  const auto settings_form = click(helper, dashboard, "⚙ Einstellungen");
  const auto config_form = click(helper, dashboard, "📡 Feed konfigurieren");

  // All three forms are open by now. Their buttons passed the check, so only a second check at
  // submission can refuse them.
  permissions::PermissionManager().remove_role(permissions::MODERATOR_ROLES, listed);
  EXPECT_THAT(answers(submit(helper, feed_form, {{"name", "Tierschutz"}, {"url", "https://x"}})),
              ::testing::ElementsAre("⛔ Dafür fehlen dir die erforderlichen Berechtigungen."));
  const std::string refusal = "❌ Du hast keine Berechtigung, das Instagram-Dashboard zu verwalten.";
  EXPECT_THAT(answers(submit(helper, settings_form,
                             {{"account_name", "KavoDrell Tierschutz"},
                              {"access_token", "IGQ-fremd"},
                              {"user_id", "1"},
                              {"app_id", "x"},
                              {"app_secret", "y"}})),
              ::testing::ElementsAre(refusal));
  EXPECT_THAT(answers(submit(helper, config_form, {{"channel_id", "5"}, {"enabled", "ja"}})),
              ::testing::ElementsAre(refusal));
  EXPECT_TRUE(feeds().list_feeds().empty());
  EXPECT_EQ(*kit::read_text_file(data_folder() / "social_accounts.json"), accounts_before);
  // The file holds no token, so comparing it would not show a changed one. The token has to be
  // checked through the credential store.
  EXPECT_EQ((*accounts().get_account("instagram", "KavoDrell Tierschutz"))["access_token"],
            "IGQ-t");
}

TEST_F(FeedViews, SettingsFormKeepsAStoredSecretForAnEmptyField) {
  settings_->get("instagram_app_id")->value = "alt";
  settings_->get("instagram_app_secret")->value = "geheim";
  settings_->save();
  const discord::Message panel = shown(command(moderator, "social panel"));
  click(moderator, panel, "Instagram");
  const discord::Message dashboard = *backend->message(panel.id);
  const auto opened = click(moderator, dashboard, "⚙ Einstellungen");
  const Json form = backend->answers(opened.id)[0].detail["modal"];
  const std::string form_text = form.dump();
  EXPECT_THAT(form_text, HasSubstr("\"value\":\"alt\""));
  // The app id is filled in, but the secret is not sent to Discord. An empty field on submission
  // must therefore mean unchanged.
  EXPECT_THAT(form_text, ::testing::Not(HasSubstr("geheim")));

  // The secret field holds only spaces and counts as empty; the other texts are stored trimmed.
  EXPECT_THAT(answers(submit(moderator, opened,
                             {{"account_name", " KavoDrell Tierschutz "},
                              {"access_token", " IGQ-neu "},
                              {"user_id", kUser},
                              {"app_id", " neu "},
                              {"app_secret", "  "}})),
              ::testing::ElementsAre("✅ Instagram gespeichert|Instagram-Konfiguration inklusive "
                                     "Meta App wurde gespeichert."));
  // A second registry reads what was really saved, not the values still in memory in settings_.
  core::SettingsRegistry reread(data_folder() / "settings.json");
  EXPECT_EQ(reread.get("instagram_app_id")->value, "neu");
  EXPECT_EQ(reread.get("instagram_app_secret")->value, "geheim");
  EXPECT_EQ((*accounts().get_account("instagram", "KavoDrell Tierschutz"))["access_token"],
            "IGQ-neu");
  for (const char* file : {"settings.json", "social_accounts.json"}) {
    const std::string text = *kit::read_text_file(data_folder() / file);
    // Both secrets could be read back above, so they are kept outside these two files and must not
    // appear in either.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("geheim"))) << file;
    EXPECT_THAT(text, ::testing::Not(HasSubstr("IGQ-neu"))) << file;
  }
}

}  // namespace
}  // namespace kd::bot::cogs
