/*
 * Exercises the services between a connected bot and the rest of the program: handing work to the
 * bot's event loop, editing and listing channels, mirroring guilds and roles into the database,
 * and following the selected guild. The bot talks to an in-memory backend that records its calls,
 * and its loop moves only when a test calls process_pending. The runtime record, the guild context
 * and the object selection are shared by the whole process, so the tests reset the guild context
 * before or after they use it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "bot/discord/discord_runtime.hpp"
#include "bot/discord/discord_selection.hpp"
#include "bot_fixture.hpp"
#include "core/database/database_manager.hpp"
#include "core/system/paths.hpp"

namespace kd::bot::test {
namespace {

// A bot published in the runtime record as a run would publish it, on the test's own thread.
class PublishedBotTest : public BotRunTest {
 protected:
  // Leaves a bot that is connected and published but not ready, since the connect script is empty
  // and no ready event is sent. The client has to exist before it is published, and the guild is
  // selected because the channel and role lists depend on it.
  void SetUp() override {
    BotRunTest::SetUp();
    backend->set_connect_script({});
    loop = std::make_shared<discord::EventLoop>();
    client = std::make_shared<discord::Bot>(backend, "!", discord::Intents::all(), loop);
    client->login("test-token");
    client->connect();
    bot_runtime().publish(client, loop);
    DiscordContext::instance().set_guild(guild_id);
    discord::Channel text;
    text.name = "allgemein";
    text.topic = "Plaudern";
    text_id = backend->add_channel(guild_id, text);
    discord::Channel voice;
    voice.name = "Sprache";
    voice.type = discord::ChannelType::voice;
    voice_id = backend->add_channel(guild_id, voice);
    // Forgets the calls made while building the scene, so a test counts only its own.
    backend->clear_calls();
  }

  void TearDown() override {
    // The context outlives the fixture, so a guild left selected here would still be selected in
    // the next test.
    DiscordContext::instance().clear();
    loop->close();
    BotRunTest::TearDown();
  }

  // The id must belong to a channel the client knows, because the result is dereferenced without a
  // check.
  discord::Channel channel(discord::Snowflake id) { return *client->get_channel(id); }

  std::shared_ptr<discord::EventLoop> loop;
  std::shared_ptr<discord::Bot> client;
  discord::Snowflake text_id = 0;
  discord::Snowflake voice_id = 0;
};

TEST_F(PublishedBotTest, SubmitNeverRunsWorkWithoutAReadyBot) {
  bool ran = false;
  EXPECT_FALSE(DiscordRuntime::submit([&] { ran = true; }));  // published, not ready
  bot_runtime().clear();
  EXPECT_FALSE(DiscordRuntime::submit([&] { ran = true; }));
  // Work that had been queued in spite of the refusal would run now and set the flag.
  loop->process_pending();
  EXPECT_FALSE(ran);

  bot_runtime().publish(client, loop);
  backend->emit_ready();
  auto future = DiscordRuntime::submit([] { return 7; });
  ASSERT_TRUE(future);
  // The loop shares this thread, so the work has to be run before get(), which would otherwise
  // wait forever.
  loop->process_pending();
  EXPECT_EQ(future->get(), 7);
}

TEST_F(PublishedBotTest, UpdateEditsOnlyWhatChanged) {
  struct Case {
    const char* name;
    discord::Snowflake channel;
    std::optional<std::string> new_name;
    std::optional<std::string> topic;
    bool compare;
    std::size_t edits;
  };
  // ChannelService::update compares with the present values and sends nothing when they agree;
  // ChannelUpdateService::update_channel sends even identical ones, hence one edit in the second
  // case. A topic for a voice channel is dropped on both ways, and as nothing else is left to
  // change, no edit goes out.
  const std::vector<Case> cases = {
      {"same name, no topic", text_id, "allgemein", std::nullopt, true, 0},
      {"same values, no comparison", text_id, "allgemein", "Plaudern", false, 1},
      {"voice topic dropped", voice_id, std::nullopt, "Thema", true, 0},
      {"voice topic dropped, no comparison", voice_id, std::nullopt, "Thema", false, 0},
      {"new topic", text_id, std::nullopt, "Neu", true, 1},
  };
  for (const auto& c : cases) {
    backend->clear_calls();
    if (c.compare) {
      ChannelService::update(channel(c.channel), c.new_name, c.topic);
    } else {
      ChannelUpdateService::update_channel(channel(c.channel), c.new_name, c.topic);
    }
    const auto edits = backend->calls("edit_channel");
    ASSERT_EQ(edits.size(), c.edits) << c.name;
    if (!edits.empty()) {
      EXPECT_EQ(edits[0].detail["reason"], "KavoDrell Studio") << c.name;
    }
  }
  EXPECT_FALSE(ChannelService::update(std::nullopt, "x"));
}

TEST_F(PublishedBotTest, ChannelListsFollowTheSelectedGuild) {
  EXPECT_EQ(ChannelService::voice().size(), 1u);
  EXPECT_EQ(ChannelService::text().front().name, "allgemein");
  EXPECT_EQ(RoleService::current().back().name, "@everyone");
  // The bot stays connected; losing the selected guild is enough to empty the lists.
  DiscordContext::instance().clear();
  EXPECT_TRUE(ChannelService::all().empty());
  EXPECT_TRUE(RoleService::current().empty());
}

TEST_F(PublishedBotTest, MirrorWritesGuildsAndRolesAndEmptiesWithoutABot) {
  kd::test::TempDir dir;
  core::database::DatabaseManager::initialize(dir.path() / "test.db", core::KDPaths::migrations());
  auto count = [](const char* table) {
    return core::database::DatabaseManager::connection()
        .scalar(std::string("SELECT COUNT(*) FROM ") + table)
        .get<std::int64_t>();
  };
  DiscordSyncService::synchronize();
  EXPECT_EQ(count("discord_servers"), 1);
  EXPECT_EQ(count("discord_roles"), 2);  // @everyone and the bot's role
  // The second synchronization must delete the rows of the first, not merely add none.
  bot_runtime().clear();                 // as in the studio, where no bot runs
  DiscordSyncService::synchronize();
  EXPECT_EQ(count("discord_servers"), 0);
  EXPECT_EQ(count("discord_roles"), 0);
  // Detaches the connection from the test database before its temporary directory goes out of
  // scope. The count lambda uses that connection, so this has to come last.
  core::database::ConnectionManager::use_file(std::nullopt);
}

TEST(DiscordSelectionTest, ContextEmitsOnlyOnChangeSelectionAlways) {
  auto& context = DiscordContext::instance();
  context.clear();
  QSignalSpy guild_changes(&context, &DiscordContext::guildChanged);
  // Of these five calls only two change the guild: from none to 5, and from 5 back to none.
  // Clearing an empty context and setting 5 again stay silent.
  context.clear();
  context.set_guild(5);
  context.set_guild(5);
  context.set_guild(std::nullopt);
  context.clear();
  ASSERT_EQ(guild_changes.count(), 2);
  EXPECT_EQ(guild_changes[0][0].toULongLong(), 5u);
  // "No guild" travels through the signal as an invalid QVariant, not as the number 0.
  EXPECT_FALSE(guild_changes[1][0].isValid());

  auto& selection = DiscordSelection::instance();
  QSignalSpy objects(&selection, &DiscordSelection::objectChanged);
  selection.set(QStringLiteral("kanal"));
  selection.set(QStringLiteral("kanal"));
  selection.set(QVariant());
  EXPECT_EQ(objects.count(), 3);
}

// Stands in for the server list of the interface: it keeps the last list it was given and reports
// 9 as the selected guild.
class FakePanel final : public ServerPanel {
 public:
  void set_servers(const QVariantList& servers) override { shown = servers; }
  QVariant current_guild_id() const override { return QVariant::fromValue(qulonglong(9)); }
  QVariantList shown;
};

// Counts its calls, which shows how often the controller really fetches the guilds.
class FakeSource final : public GuildSource {
 public:
  QVariantList guilds() override {
    ++calls;
    return {QStringLiteral("KavoDrell")};
  }
  int calls = 0;
};

TEST(DiscordControllerTest, FillsOnceWhenOnlineAndClearsWhenOffline) {
  FakePanel panel;
  FakeSource source;
  DiscordController controller(source, panel);
  DiscordContext::instance().clear();
  controller.on_status_changed(QStringLiteral("🟢 Online"));
  // The added latency makes a different text but the same state, so the guilds are not fetched
  // again.
  controller.on_status_changed(QStringLiteral("🟢 Online (42 ms)"));
  EXPECT_EQ(source.calls, 1);
  EXPECT_EQ(panel.shown.size(), 1);
  EXPECT_EQ(DiscordContext::instance().guild_id(), 9u);
  Q_EMIT panel.serverChanged(QVariant::fromValue(qulonglong(11)));
  EXPECT_EQ(DiscordContext::instance().guild_id(), 11u);
  controller.on_status_changed(QStringLiteral("🔴 Offline"));
  EXPECT_TRUE(panel.shown.isEmpty());
  EXPECT_FALSE(DiscordContext::instance().guild_id());
  // Going offline ended the filled state, so coming back online fetches a second time.
  controller.on_status_changed(QStringLiteral("🟢 Online"));
  EXPECT_EQ(source.calls, 2);
  DiscordContext::instance().clear();
}

}  // namespace
}  // namespace kd::bot::test
