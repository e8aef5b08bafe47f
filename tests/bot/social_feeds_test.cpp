// The RSS and Atom reader, its guarded download, and the DrellFeed runs against feeds that the
// local fake server serves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bot/cogs/drellfeed.hpp"
#include "bot/social/feed_reader.hpp"
#include "bot/social/feed_tester.hpp"
#include "bot/social/sender.hpp"
#include "bot_ui_fixture.hpp"
#include "core/credentials/credential_store.hpp"
#include "support/fake_server.hpp"
#include "support/scripted_resolver.hpp"

namespace kd::bot::social {
namespace {

using namespace std::chrono_literals;
using kd::test::FakeResponse;
using kd::test::FakeServer;
using ::testing::ElementsAre;

// An RSS 2.0 document with items of these numbers, in this order (newest first, as feeds list).
std::string rss(const std::vector<int>& numbers, bool with_ids = true) {
  std::string items;
  for (const int n : numbers) {
    const std::string id = std::to_string(n);
    items += "<item><title>Beitrag " + id + "</title>";
    if (with_ids) items += "<guid>g" + id + "</guid><link>https://example.org/" + id + "</link>";
    items += "<description><![CDATA[<p>Text " + id + "</p>]]></description></item>";
  }
  return R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>Tierschutz</title>)" +
         items + "</channel></rss>";
}

// Feeds on 127.0.0.1, reached through the loopback seam with short time-outs.
FeedAccess local_access() {
  FeedAccess access;
  access.allow_loopback = true;
  access.timeouts = kit::HttpTimeouts::seconds(1.0, 0.3);
  return access;
}

std::string error_of(const std::string& url, const FeedAccess& access) {
  try {
    fetch_feed(url, access);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

TEST(FeedReader, ReadsRssAtomAndRdf) {
  const ParsedFeed rss2 = parse_feed(
      R"(<rss><channel><title> Nachrichten </title><item><title>A</title><guid>id-a</guid>
         <link>https://e.org/a</link><description>&lt;b&gt;fett&lt;/b&gt;</description>
         <pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate></item><item/></channel></rss>)");
  EXPECT_FALSE(rss2.bozo);
  EXPECT_EQ(rss2.title, "Nachrichten");
  ASSERT_EQ(rss2.entries.size(), 2u);
  EXPECT_EQ(rss2.entries[0].id, "id-a");
  EXPECT_EQ(rss2.entries[0].link, "https://e.org/a");
  EXPECT_EQ(rss2.entries[0].summary, "<b>fett</b>");
  EXPECT_EQ(rss2.entries[0].published, "Mon, 01 Jan 2024 10:00:00 GMT");
  EXPECT_EQ(rss2.entries[1].title, "");

  const ParsedFeed atom = parse_feed(
      R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>Atom</title><entry><id>urn:1</id>
         <title>Eins</title><link rel="self" href="https://e.org/self"/>
         <link href="https://e.org/1"/><summary>Kurz</summary><updated>2024-01-01T00:00:00Z</updated>
         </entry></feed>)");
  EXPECT_FALSE(atom.bozo);
  ASSERT_EQ(atom.entries.size(), 1u);
  EXPECT_EQ(atom.entries[0].id, "urn:1");
  EXPECT_EQ(atom.entries[0].link, "https://e.org/1");
  EXPECT_EQ(atom.entries[0].summary, "Kurz");
  EXPECT_EQ(atom.entries[0].published, "2024-01-01T00:00:00Z");

  const ParsedFeed rdf = parse_feed(
      R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
         <channel><title>RDF</title></channel><item><title>R</title><link>https://e.org/r</link></item>
         </rdf:RDF>)");
  EXPECT_FALSE(rdf.bozo);
  ASSERT_EQ(rdf.entries.size(), 1u);
  EXPECT_EQ(rdf.entries[0].link, "https://e.org/r");

  for (const char* broken : {"", "<rss><channel>", "<html><body>Hallo</body></html>", "{}"}) {
    const ParsedFeed feed = parse_feed(broken);
    EXPECT_TRUE(feed.bozo) << broken;
    EXPECT_TRUE(feed.entries.empty()) << broken;
  }
}

TEST(FeedReader, FetchesOverHttpAndFollowsACheckedRedirect) {
  FakeServer server;
  server.on("GET", "/feed.xml", FakeResponse::text(200, rss({2, 1}), "application/rss+xml"));
  server.on("GET", "/old", FakeResponse::redirect(301, "/feed.xml"));
  const ParsedFeed feed = fetch_feed(server.url() + "/old", local_access());
  ASSERT_EQ(feed.entries.size(), 2u);
  EXPECT_EQ(feed.entries[0].id, "g2");
  EXPECT_FALSE(server.requests_to("GET", "/feed.xml")[0].header("Authorization"));

  // A hop to a private address is refused like the address itself.
  server.on("GET", "/away", FakeResponse::redirect(302, "http://10.0.0.1/feed.xml"));
  EXPECT_EQ(error_of(server.url() + "/away", local_access()),
            "Die Feed-Adresse führt zu keinem öffentlichen Server.");
}

TEST(FeedReader, RefusesAddressesOutsideThePublicInternet) {
  kd::test::ScriptedResolver resolver;
  resolver.answer("intern.example.org", {"192.168.1.5"});
  FeedAccess access;  // without the loopback seam
  access.resolver = &resolver;
  access.timeouts = kit::HttpTimeouts::seconds(0.3, 0.3);
  for (const char* url :
       {"http://10.0.0.1/rss", "http://127.0.0.1:9/rss", "http://169.254.169.254/latest/meta-data",
        "https://localhost/rss", "https://intern.example.org/rss", "http://[::1]/rss"}) {
    EXPECT_EQ(error_of(url, access), "Die Feed-Adresse führt zu keinem öffentlichen Server.")
        << url;
  }
  EXPECT_EQ(error_of("https://unbekannt.example.org/rss", access),
            "Der Server der Feed-Adresse wurde nicht gefunden.");
  EXPECT_EQ(error_of("ftp://example.org/rss", access), "Die Feed-Adresse ist ungültig.");
}

TEST(FeedReader, TimeOutCapAndErrorStatusFailWithTheirTexts) {
  FakeServer server;
  FakeResponse slow = FakeResponse::text(200, rss({1}));
  slow.delay = 2s;
  server.on("GET", "/slow", slow);
  server.on("GET", "/big", FakeResponse::text(200, rss({1}) + std::string(3000, ' ')));
  server.on("GET", "/gone", FakeResponse::text(404, "weg"));
  FeedAccess access = local_access();
  access.max_bytes = 2048;
  EXPECT_EQ(error_of(server.url() + "/slow", access),
            "Der Feed hat nicht rechtzeitig geantwortet.");
  EXPECT_EQ(error_of(server.url() + "/big", access), "Der Feed ist größer als 2048 Bytes.");
  EXPECT_EQ(error_of(server.url() + "/gone", access), "Der Feed antwortete mit HTTP 404.");
  EXPECT_EQ(error_of(kd::test::closed_loopback_url() + "/x", access),
            "Der Feed konnte nicht geladen werden.");
}

TEST(FeedTester, ReportsEntriesOrTheFailure) {
  FakeServer server;
  server.on("GET", "/ok", FakeResponse::text(200, rss({3, 2, 1})));
  server.on("GET", "/untitled", FakeResponse::text(200, "<feed><entry/></feed>"));
  server.on("GET", "/html", FakeResponse::text(200, "<html><p>kein Feed</p></html>"));
  const FeedTestResult ok = test_feed(server.url() + "/ok", local_access());
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.title, "Tierschutz");
  EXPECT_EQ(ok.entries, 3u);
  EXPECT_EQ(test_feed(server.url() + "/untitled", local_access()).title, "Unbekannter Feed");
  const FeedTestResult html = test_feed(server.url() + "/html", local_access());
  EXPECT_FALSE(html.success);
  EXPECT_EQ(html.message, "Ungültiger RSS-Feed.");
  const FeedTestResult refused = test_feed("http://10.0.0.1/rss", FeedAccess{});
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, "Die Feed-Adresse führt zu keinem öffentlichen Server.");
}

TEST(FeedEmbed, CutsEntriesToDiscordsLimits) {
  SocialPost post;
  post.platform = "Tierschutz";
  post.author = "Tierschutz";
  post.title = std::string(2000, 'T');
  post.text = std::string(9000, 'x');
  const discord::Embed embed = build_embed(post);
  EXPECT_NO_THROW(embed.validate());
  EXPECT_LE(embed.total_length(), discord::limits::kEmbedTotal);
  EXPECT_EQ(embed.title, "🌍 Tierschutz");
  EXPECT_EQ(embed.fields[0].value.size(), 1024u);
  EXPECT_EQ(embed.fields[2].value, "-");  // no link
  EXPECT_EQ(embed.footer_text, "KavoDrell DrellFeed");
  EXPECT_EQ(embed.color, 0x3498DBu);
}

// DrellFeed runs on a bot of the in-memory backend; the feeds come from the fake server.
class DrellFeedRuns : public test::BotUiTest {
 protected:
  void SetUp() override {
    BotUiTest::SetUp();
    core::set_credential_store(std::make_shared<core::MemoryCredentialStore>());
    feeds_ = std::make_unique<FeedStore>(data_folder() / "feeds.json");
    cache_ = std::make_unique<FeedCache>(data_folder() / "drellfeed.json");
  }
  void TearDown() override {
    cog_.reset();
    core::set_credential_store(nullptr);
    BotUiTest::TearDown();
  }

  cogs::DrellFeed& cog(discord::Snowflake target) {
    if (!cog_) {
      DrellFeedManager manager(
          ProviderRegistry(*feeds_, AccountStore(data_folder() / "social_accounts.json"),
                           local_access()),
          *cache_);
      cog_ = std::make_unique<cogs::DrellFeed>(*client, std::move(manager),
                                               cogs::DrellFeedOptions{1h, target});
    }
    return *cog_;
  }

  // One run to its end; the console lines it wrote.
  std::string run(discord::Snowflake target) {
    bool finished = false;
    testing::internal::CaptureStdout();
    cog(target).refresh([&](std::exception_ptr) { finished = true; });
    EXPECT_TRUE(test::pump_until(*loop, [&] { return finished; }));
    return testing::internal::GetCapturedStdout();
  }

  // The "Titel" fields of the feed embeds sent to the channel, oldest first.
  std::vector<std::string> sent_titles() const {
    std::vector<std::string> titles;
    for (const auto& call : backend->calls("send_message")) {
      titles.push_back(call.detail["embeds"][0]["fields"][0]["value"].get<std::string>());
    }
    return titles;
  }

  FakeServer server_;
  std::unique_ptr<FeedStore> feeds_;
  std::unique_ptr<FeedCache> cache_;
  std::unique_ptr<cogs::DrellFeed> cog_;
};

TEST_F(DrellFeedRuns, PostsWhatStandsAboveTheLastPostedEntry) {
  struct Step {
    std::vector<int> listed;
    std::vector<std::string> posted;
  };
  const auto titles = [](std::vector<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.push_back("Beitrag " + std::to_string(n));
    return out;
  };
  const std::vector<Step> steps = {
      {{8, 7, 6, 5, 4, 3, 2, 1}, titles({8, 7, 6, 5, 4})},  // fresh cache: the first five
      {{8, 7, 6, 5, 4, 3, 2, 1}, {}},                       // nothing new
      {{10, 9, 8, 7, 6}, titles({10, 9})},                  // two new, the upper first
      {{17, 16, 15, 14, 13, 12, 11, 10}, titles({17, 16, 15, 14, 13})},  // seven new: five
  };
  feeds_->add_feed("Tierschutz", server_.url() + "/feed.xml");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    server_.enqueue("GET", "/feed.xml", FakeResponse::text(200, rss(steps[i].listed)));
    backend->clear_calls();
    const std::string console = run(channel);
    EXPECT_EQ(sent_titles(), steps[i].posted) << "run " << i;
    EXPECT_EQ(cache_->get_last_post("Tierschutz"), "g" + std::to_string(steps[i].listed[0]));
    EXPECT_THAT(console, ::testing::HasSubstr("[DrellFeed] Beiträge verarbeitet."));
  }
}

TEST_F(DrellFeedRuns, EntriesWithoutIdOrLinkPostOnceAndANewFeedJoinsTheNextRun) {
  feeds_->add_feed("Ohne Ids", server_.url() + "/plain.xml");
  server_.on("GET", "/plain.xml", FakeResponse::text(200, rss({3, 2, 1}, false)));
  run(channel);
  EXPECT_EQ(sent_titles().size(), 3u);
  EXPECT_EQ(cache_->get_last_post("Ohne Ids"), "");

  feeds_->add_feed("Neu", server_.url() + "/new.xml");
  server_.on("GET", "/new.xml", FakeResponse::text(200, rss({2, 1})));
  backend->clear_calls();
  run(channel);
  EXPECT_THAT(sent_titles(), ElementsAre("Beitrag 2", "Beitrag 1"));
}

TEST_F(DrellFeedRuns, WithoutTheChannelEntriesAreRecordedButNotSent) {
  feeds_->add_feed("Tierschutz", server_.url() + "/feed.xml");
  server_.on("GET", "/feed.xml", FakeResponse::text(200, rss({2, 1})));
  run(0);
  EXPECT_TRUE(backend->calls("send_message").empty());
  EXPECT_EQ(cache_->get_last_post("Tierschutz"), "g2");
}

TEST_F(DrellFeedRuns, AFeedThatFailsLeavesTheOthersAndFeedsGoInFileOrder) {
  FakeResponse slow = FakeResponse::text(200, rss({9}));
  slow.delay = 2s;
  server_.on("GET", "/slow.xml", slow);
  server_.on("GET", "/a.xml", FakeResponse::text(200, rss({2, 1})));
  server_.on("GET", "/b.xml", FakeResponse::text(200, rss({5})));
  feeds_->add_feed("A", server_.url() + "/a.xml");
  feeds_->add_feed("Langsam", server_.url() + "/slow.xml");
  feeds_->add_feed("Privat", "http://10.0.0.1/rss");
  feeds_->add_feed("B", server_.url() + "/b.xml");
  const std::string console = run(channel);
  EXPECT_THAT(sent_titles(), ElementsAre("Beitrag 2", "Beitrag 1", "Beitrag 5"));
  EXPECT_THAT(console,
              ::testing::HasSubstr(
                  "[RSS] Fehler bei Langsam: Der Feed hat nicht rechtzeitig geantwortet."));
  EXPECT_THAT(console, ::testing::HasSubstr("[RSS] Fehler bei Privat: Die Feed-Adresse führt zu "
                                            "keinem öffentlichen Server."));
  EXPECT_FALSE(cache_->load_cache().contains("Langsam"));
}

TEST_F(DrellFeedRuns, OverlappingRunsPostAnEntryOnce) {
  feeds_->add_feed("Tierschutz", server_.url() + "/feed.xml");
  server_.on("GET", "/feed.xml", FakeResponse::text(200, rss({2, 1})));
  int finished = 0;
  cog(channel).refresh([&](std::exception_ptr) { ++finished; });
  cog(channel).refresh([&](std::exception_ptr) { ++finished; });
  testing::internal::CaptureStdout();
  test::pump_until(*loop, [&] { return finished == 2; });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(sent_titles().size(), 2u);
}

TEST_F(DrellFeedRuns, ABrokenFeedsFileFailsTheRunOnTheConsole) {
  cog(channel);
  std::ofstream(feeds_->file()) << "{kaputt";
  const std::string console = run(channel);
  EXPECT_THAT(console, ::testing::HasSubstr("[DrellFeed] Fehler beim Abruf: Die Datei feeds.json "
                                            "ist kein gültiges JSON."));
}

}  // namespace
}  // namespace kd::bot::social
