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
#include "discord/errors.hpp"
#include "kit/text.hpp"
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
  // Leaving out the ids drops both guid and link, so such an item has nothing but its title and
  // text to tell it apart. CDATA lets the paragraph tags reach the reader as text instead of as
  // XML elements.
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
  // Both limits lie well below the 2 s delay that the slow answers in the tests use, so those run
  // into a time-out instead of holding up the suite.
  access.timeouts = kit::HttpTimeouts::seconds(1.0, 0.3);
  return access;
}

// Turns a failed fetch into its message, so that a test can compare texts in one line. A fetch
// that unexpectedly succeeds gives "no error", which matches none of the expected German texts and
// therefore fails the comparison visibly.
std::string error_of(const std::string& url, const FeedAccess& access) {
  try {
    fetch_feed(url, access);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

TEST(FeedReader, ReadsRssAtomAndRdf) {
  // The sample holds three edge cases: blanks round the channel title are trimmed, escaped markup
  // in the description is unescaped into plain tags, and a wholly empty item still counts as a
  // second entry, with an empty title.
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

  // The self link stands first on purpose: the reader has to choose by the rel attribute, not by
  // position. With no published element in the entry, the updated time fills that field.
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

  // In RDF the items are siblings of the channel, not its children, so a reader that looks only
  // inside the channel would find none.
  const ParsedFeed rdf = parse_feed(
      R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
         <channel><title>RDF</title></channel><item><title>R</title><link>https://e.org/r</link></item>
         </rdf:RDF>)");
  EXPECT_FALSE(rdf.bozo);
  ASSERT_EQ(rdf.entries.size(), 1u);
  EXPECT_EQ(rdf.entries[0].link, "https://e.org/r");

  // Empty text, a document cut off midway, well-formed markup that is no feed, and JSON: each sets
  // bozo and yields no entries, and parse_feed does not throw.
  for (const char* broken : {"", "<rss><channel>", "<html><body>Hallo</body></html>", "{}"}) {
    const ParsedFeed feed = parse_feed(broken);
    EXPECT_TRUE(feed.bozo) << broken;
    EXPECT_TRUE(feed.entries.empty()) << broken;
  }
}

// "Tierschütz aktuell" with a guid "tier-ü-1" and the summary "Grüße € ¤ 5", in windows-1252
// bytes (ü 0xFC, ß 0xDF, € 0x80, ¤ 0xA4; ISO-8859-15 has € at 0xA4 and a control at 0x80).
std::string latin_feed(const std::string& declaration) {
  // The literal is split after \xDF because a hex escape swallows every hex digit that follows it:
  // written together, the letter e would become part of the number. Adjacent literals are joined
  // again, so the bytes stay in sequence. The same care is needed when the text changes.
  return declaration +
         "<rss version=\"2.0\"><channel><title>Tierschutz</title><item><title>Tiersch\xFCtz "
         "aktuell</title><guid>tier-\xFC-1</guid><description>Gr\xFC\xDF"
         "e \x80 \xA4 5</description></item></channel></rss>";
}

// The Latin-1 text in UTF-16LE after its byte-order mark.
std::string utf16le(const std::string& latin1) {
  std::string out = "\xFF\xFE";
  // Works because the Latin-1 byte values equal the first 256 Unicode code points: ü, 0xFC,
  // becomes the bytes FC 00. Windows-1252 bytes from 0x80 to 0x9F, such as its € sign, have other
  // code points and would come out wrong.
  for (const char c : latin1) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(FeedReader, DecodesTheDeclaredCharacterSetElseTheHttpOneElseUtf8) {
  const std::string cp1252 = R"(<?xml version="1.0" encoding="windows-1252"?>)";
  // The name only labels a failure; document and http_charset are the two arguments of parse_feed,
  // title and summary what it must return for them.
  struct Case {
    const char* name;
    std::string document;
    std::string http_charset;
    std::string title;
    std::string summary;
  };
  // The summary shows which decoder ran, as ü and ß are the same byte in all the narrow sets used
  // here. Bytes 0x80 and 0xA4 become "€ ¤" under windows-1252, but U+0080 and "€" under
  // ISO-8859-15. The rows cover the order of precedence, byte-order marks, and wide names that are
  // passed over when the document plainly starts in 8 bits.
  const std::vector<Case> cases = {
      {"declared windows-1252", latin_feed(cp1252), "", "Tierschütz aktuell", "Grüße € ¤ 5"},
      {"the declaration wins over HTTP", latin_feed(cp1252), "utf-8", "Tierschütz aktuell",
       "Grüße € ¤ 5"},
      {"only HTTP names it", latin_feed(R"(<?xml version="1.0"?>)"), "ISO-8859-15",
       "Tierschütz aktuell", "Grüße \u0080 € 5"},
      {"ISO-8859-1 read as windows-1252",
       latin_feed("<?xml version='1.0' encoding = 'ISO-8859-1'?>"), "", "Tierschütz aktuell",
       "Grüße € ¤ 5"},
      {"an unknown name counts as none", latin_feed(R"(<?xml version="1.0" encoding="x-kaputt"?>)"),
       "windows-1252", "Tierschütz aktuell", "Grüße € ¤ 5"},
      {"undeclared bytes that are no UTF-8", latin_feed(""), "", "Tiersch\uFFFDtz aktuell",
       "Gr\uFFFD\uFFFDe \uFFFD \uFFFD 5"},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF<rss><channel><item><title>Tierschütz</title><description>ok</description>"
       "</item></channel></rss>",
       "windows-1252", "Tierschütz", "ok"},
      {"UTF-16 with its mark",
       utf16le("<rss><channel><item><title>Tiersch\xFCtz</title></item></channel></rss>"), "",
       "Tierschütz", ""},
      {"a wide name on a narrow document",
       R"(<?xml version="1.0" encoding="UTF-16"?><rss><channel><item><title>Tierschütz</title>)"
       "</item></channel></rss>",
       "", "Tierschütz", ""},
      // Any name of UTF-16 or UTF-32: a document that starts in 8 bits is in none of them.
      {"a wide name ICU knows as unicode",
       R"(<?xml version="1.0" encoding="unicode"?><rss><channel><item><title>Tierschütz</title>)"
       "</item></channel></rss>",
       "", "Tierschütz", ""},
      {"a wide HTTP name without the dash", latin_feed(R"(<?xml version="1.0"?>)"), "UTF16LE",
       "Tiersch\uFFFDtz aktuell", "Gr\uFFFD\uFFFDe \uFFFD \uFFFD 5"},
      {"wide names before a narrow one", latin_feed(R"(<?xml version="1.0" encoding="csUCS4"?>)"),
       "windows-1252", "Tierschütz aktuell", "Grüße € ¤ 5"},
      {"a wide HTTP name on a wide document without its mark",
       utf16le("<rss><channel><item><title>Tiersch\xFCtz</title></item></channel></rss>").substr(2),
       "UTF-16LE", "Tierschütz", ""},
      {"a character reference UTF-8 cannot hold",
       "<rss><channel><item><title>a&#xD800;b</title></item></channel></rss>", "",
       "a\uFFFD\uFFFD\uFFFDb", ""},
  };
  for (const Case& c : cases) {
    const ParsedFeed feed = parse_feed(c.document, c.http_charset);
    // An ASSERT, because the lines below read entries[0] and would go out of range on an empty
    // list. It ends the whole test, so later rows are not tried.
    ASSERT_EQ(feed.entries.size(), 1u) << c.name;
    // Undecodable input is replaced byte by byte: FC DF gives two U+FFFD, not one. The reference
    // to U+D800, a lone surrogate, gives three, one for each byte of its three-byte form.
    EXPECT_EQ(feed.entries[0].title, c.title) << c.name;
    EXPECT_EQ(feed.entries[0].summary, c.summary) << c.name;
    // The id goes into the cache file drellfeed.json, and JSON text has to be UTF-8. Rows without
    // a guid are checked too.
    EXPECT_TRUE(kit::is_valid_utf8(feed.entries[0].id)) << c.name;
  }
  EXPECT_EQ(parse_feed(latin_feed(cp1252)).entries[0].id, "tier-ü-1");

  // The parameter name is matched in any letter case, quotes are taken off, and other parameters
  // before it are skipped. A header without a charset gives an empty string, not an error.
  EXPECT_EQ(content_type_charset("text/xml; charset=windows-1252"), "windows-1252");
  EXPECT_EQ(content_type_charset("application/rss+xml;type=x; CHARSET=\"ISO-8859-15\""),
            "ISO-8859-15");
  EXPECT_EQ(content_type_charset("text/xml"), "");
}

TEST(FeedReader, FetchesOverHttpAndFollowsACheckedRedirect) {
  FakeServer server;
  server.on("GET", "/feed.xml", FakeResponse::text(200, rss({2, 1}), "application/rss+xml"));
  server.on("GET", "/old", FakeResponse::redirect(301, "/feed.xml"));
  // The redirect names only a path, which has to be resolved against the server's own address.
  // Finding g2 as the first id shows that the body came from the second request.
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
  // Names are answered from this script instead of real DNS. The resolver is declared before
  // access, which keeps a plain pointer to it, so it lives longer.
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
  // This name has no scripted answer, which gives the text for an unknown host. The ftp address
  // below fails with a third text, as its scheme is not accepted.
  EXPECT_EQ(error_of("https://unbekannt.example.org/rss", access),
            "Der Server der Feed-Adresse wurde nicht gefunden.");
  EXPECT_EQ(error_of("ftp://example.org/rss", access), "Die Feed-Adresse ist ungültig.");
}

TEST(FeedReader, TimeOutCapAndErrorStatusFailWithTheirTexts) {
  FakeServer server;
  FakeResponse slow = FakeResponse::text(200, rss({1}));
  slow.delay = 2s;
  server.on("GET", "/slow", slow);
  // The 3000 blanks alone exceed the cap of 2048 set below, whatever the length of the feed in
  // front of them. They follow the closing tag, so size is the only reason to refuse this body.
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

// The fetch has one deadline, redirects included: four slow hops cannot add up past it.
TEST(FeedReader, RedirectsShareTheFetchsOneDeadline) {
  FakeServer server;
  for (int hop = 1; hop <= 4; ++hop) {
    // Builds the chain /hop1 to /hop4 and then /feed.xml. Followed to the end, the four delays
    // would take 1000 ms.
    const std::string next = hop < 4 ? "/hop" + std::to_string(hop + 1) : "/feed.xml";
    FakeResponse slow = FakeResponse::redirect(302, next);
    slow.delay = 250ms;
    server.on("GET", "/hop" + std::to_string(hop), slow);
  }
  server.on("GET", "/feed.xml", FakeResponse::text(200, rss({1}), "application/rss+xml"));
  FeedAccess access = local_access();
  // Each hop alone is well within the read time-out; together they are not within the total.
  access.timeouts = kit::HttpTimeouts::seconds(1.0, 1.0);
  // The first two hops are answered after about 250 and 500 ms. The third would need until 750 ms,
  // so the total of 600 ms runs out while it is pending.
  access.timeouts.total = 600ms;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(server.url() + "/hop1", access),
            "Der Feed hat nicht rechtzeitig geantwortet.");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1300ms);
  // The elapsed time has generous slack for slow machines; that these two routes were never
  // requested shows more sharply that the chain was cut off at the third hop.
  EXPECT_TRUE(server.requests_to("GET", "/hop4").empty());
  EXPECT_TRUE(server.requests_to("GET", "/feed.xml").empty());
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
  // The feed has an entry but no title, so the tester puts in this fallback text.
  EXPECT_EQ(test_feed(server.url() + "/untitled", local_access()).title, "Unbekannter Feed");
  const FeedTestResult html = test_feed(server.url() + "/html", local_access());
  EXPECT_FALSE(html.success);
  EXPECT_EQ(html.message, "Ungültiger RSS-Feed.");
  // With a default FeedAccess the address check applies in full. Where fetch_feed throws,
  // test_feed reports the same text in message and sets success to false, so a caller needs no try
  // block for it.
  const FeedTestResult refused = test_feed("http://10.0.0.1/rss", FeedAccess{});
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, "Die Feed-Adresse führt zu keinem öffentlichen Server.");
}

TEST(FeedEmbed, CutsEntriesToDiscordsLimits) {
  SocialPost post;
  post.platform = "Tierschutz";
  post.author = "Tierschutz";
  // Title and text each exceed what their place in an embed may hold, 1024 characters for a field
  // value and 4096 for a description. Only ASCII letters are used, so size() counts characters as
  // well as bytes.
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
  // The base has to be set up first, since the two stores take their paths from data_folder(). The
  // credential store is process-wide state: the in-memory one put in here is taken out again in
  // TearDown, so that no test inherits it.
  void SetUp() override {
    BotUiTest::SetUp();
    core::set_credential_store(std::make_shared<core::MemoryCredentialStore>());
    feeds_ = std::make_unique<FeedStore>(data_folder() / "feeds.json");
    cache_ = std::make_unique<FeedCache>(data_folder() / "drellfeed.json");
  }
  void TearDown() override {
    // The cog was built on the client of the base fixture, so it has to go before the base is torn
    // down.
    cog_.reset();
    core::set_credential_store(nullptr);
    BotUiTest::TearDown();
  }

  // Builds the cog on the first call and returns the same one afterwards. The target counts only
  // on that first call, so a test cannot switch channels midway.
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
    // The callback sets the flag by reference, so the function must not return before the loop has
    // been pumped to the end of the run. Capturing starts before refresh() to catch every line.
    // The wait is an EXPECT because the capture must be ended even when it times out; gtest
    // permits only one at a time.
    bool finished = false;
    testing::internal::CaptureStdout();
    cog(target).refresh([&](std::exception_ptr) { finished = true; });
    EXPECT_TRUE(test::pump_until(*loop, [&] { return finished; }));
    return testing::internal::GetCapturedStdout();
  }

  // The "Titel" fields of the feed embeds sent to the channel, oldest first.
  std::vector<std::string> sent_titles() const {
    std::vector<std::string> titles;
    // Reads the recorded calls, so an attempt that the backend refused is listed too. What really
    // arrived is in backend->messages().
    for (const auto& call : backend->calls("send_message")) {
      titles.push_back(call.detail["embeds"][0]["fields"][0]["value"].get<std::string>());
    }
    return titles;
  }

  // The server is constructed with the fixture, before SetUp, and is destroyed after the members
  // below it.
  FakeServer server_;
  std::unique_ptr<FeedStore> feeds_;
  std::unique_ptr<FeedCache> cache_;
  std::unique_ptr<cogs::DrellFeed> cog_;
};

TEST_F(DrellFeedRuns, PostsWhatStandsAboveTheLastPostedEntry) {
  // The two lists run in opposite directions: listed is newest first, as in the feed, posted is
  // oldest first, as in the channel.
  struct Step {
    std::vector<int> listed;
    std::vector<std::string> posted;
  };
  const auto titles = [](std::vector<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.push_back("Beitrag " + std::to_string(n));
    return out;
  };
  // The steps build on one another through the cache. After the second run g8 is the last post, so
  // in 10, 9, 8, 7, 6 only 10 and 9 stand above it. In the last step seven entries stand above
  // g10, but only the top five go out; 11 and 12 are passed over, and g17 becomes the new mark.
  const std::vector<Step> steps = {
      // Sent oldest first, each recorded once sent.
      {{8, 7, 6, 5, 4, 3, 2, 1}, titles({4, 5, 6, 7, 8})},  // fresh cache: the first five
      {{8, 7, 6, 5, 4, 3, 2, 1}, {}},                       // nothing new
      {{10, 9, 8, 7, 6}, titles({9, 10})},                  // two new
      {{17, 16, 15, 14, 13, 12, 11, 10}, titles({13, 14, 15, 16, 17})},  // seven new: the top five
  };
  feeds_->add_feed("Tierschutz", server_.url() + "/feed.xml");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Queues one answer for this run alone, so each step sees its own listing.
    server_.enqueue("GET", "/feed.xml", FakeResponse::text(200, rss(steps[i].listed)));
    backend->clear_calls();
    const std::string console = run(channel);
    EXPECT_EQ(sent_titles(), steps[i].posted) << "run " << i;
    // The mark is the newest listed entry after every step, also after the one that posted
    // nothing.
    EXPECT_EQ(cache_->get_last_post("Tierschutz"), "g" + std::to_string(steps[i].listed[0]));
    EXPECT_THAT(console, ::testing::HasSubstr("[DrellFeed] Beiträge verarbeitet."));
  }
}

TEST_F(DrellFeedRuns, EntriesWithoutIdOrLinkPostOnceAndANewFeedJoinsTheNextRun) {
  feeds_->add_feed("Ohne Ids", server_.url() + "/plain.xml");
  server_.on("GET", "/plain.xml", FakeResponse::text(200, rss({3, 2, 1}, false)));
  run(channel);
  EXPECT_EQ(sent_titles().size(), 3u);
  // There is no guid or link to record as the last post, yet the entries are remembered: the
  // second run lists exactly the two posts of the new feed and none of these three again.
  EXPECT_EQ(cache_->get_last_post("Ohne Ids"), "");

  feeds_->add_feed("Neu", server_.url() + "/new.xml");
  server_.on("GET", "/new.xml", FakeResponse::text(200, rss({2, 1})));
  backend->clear_calls();
  run(channel);
  EXPECT_THAT(sent_titles(), ElementsAre("Beitrag 1", "Beitrag 2"));
}

TEST_F(DrellFeedRuns, WithoutTheChannelEntriesAreRecordedButNotSent) {
  feeds_->add_feed("Tierschutz", server_.url() + "/feed.xml");
  server_.on("GET", "/feed.xml", FakeResponse::text(200, rss({2, 1})));
  // With target 0 there is no channel to send to. The run still finishes and moves the mark to g2.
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
  // The two failing feeds stand between the working ones, so B's post proves that the run carries
  // on past them, and the exact list below proves the order.
  feeds_->add_feed("A", server_.url() + "/a.xml");
  feeds_->add_feed("Langsam", server_.url() + "/slow.xml");
  feeds_->add_feed("Privat", "http://10.0.0.1/rss");
  feeds_->add_feed("B", server_.url() + "/b.xml");
  const std::string console = run(channel);
  EXPECT_THAT(sent_titles(), ElementsAre("Beitrag 1", "Beitrag 2", "Beitrag 5"));
  EXPECT_THAT(console,
              ::testing::HasSubstr(
                  "[RSS] Fehler bei Langsam: Der Feed hat nicht rechtzeitig geantwortet."));
  EXPECT_THAT(console, ::testing::HasSubstr("[RSS] Fehler bei Privat: Die Feed-Adresse führt zu "
                                            "keinem öffentlichen Server."));
  // A failed feed leaves no trace in the cache, so a later run that reaches it starts as with a
  // new feed.
  EXPECT_FALSE(cache_->load_cache().contains("Langsam"));
}

TEST_F(DrellFeedRuns, AFeedInWindows1252IsPostedWithItsTextAndItsGuidRecorded) {
  // Declared in the document, or only in the HTTP answer.
  feeds_->add_feed("Tierschutz", server_.url() + "/declared.xml");
  feeds_->add_feed("Naturschutz", server_.url() + "/http.xml");
  server_.on("GET", "/declared.xml",
             FakeResponse::text(200, latin_feed(R"(<?xml version="1.0" encoding="windows-1252"?>)"),
                                "application/rss+xml"));
  server_.on("GET", "/http.xml",
             FakeResponse::text(200, latin_feed(""), "text/xml; charset=windows-1252"));
  // The second round fetches the same bytes again. It stays silent only if the recorded guid
  // equals the newly decoded one, that is, if both went through the same character set.
  for (int round = 0; round < 2; ++round) {
    backend->clear_calls();
    const std::string console = run(channel);
    EXPECT_THAT(console, ::testing::Not(::testing::HasSubstr("Fehler"))) << round;
    if (round == 1) {
      EXPECT_TRUE(backend->calls("send_message").empty());  // recorded: not again
      continue;
    }
    const auto sent = backend->calls("send_message");
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& call : sent) {
      EXPECT_EQ(call.detail["embeds"][0]["fields"][0]["value"], "Tierschütz aktuell");
      EXPECT_EQ(call.detail["embeds"][0]["description"], "Grüße € ¤ 5");
    }
    // Both feeds carry the same guid and both were posted: the last post is kept for each feed
    // name separately.
    EXPECT_EQ(cache_->get_last_post("Tierschutz"), "tier-ü-1");
    EXPECT_EQ(cache_->get_last_post("Naturschutz"), "tier-ü-1");
  }
}

TEST_F(DrellFeedRuns, ARefusedEntryStaysUnrecordedAndTheNextFeedStillPosts) {
  feeds_->add_feed("A", server_.url() + "/a.xml");
  feeds_->add_feed("B", server_.url() + "/b.xml");
  // A queued answer is used up before the standing one. The first run therefore sees only entry 1
  // of A and 5 of B, and the runs after it see the longer lists.
  server_.enqueue("GET", "/a.xml", FakeResponse::text(200, rss({1})));
  server_.on("GET", "/a.xml", FakeResponse::text(200, rss({3, 2, 1})));
  server_.enqueue("GET", "/b.xml", FakeResponse::text(200, rss({5})));
  server_.on("GET", "/b.xml", FakeResponse::text(200, rss({6, 5})));
  run(channel);
  EXPECT_THAT(sent_titles(), ElementsAre("Beitrag 1", "Beitrag 5"));

  // Discord refuses the first message of the next run, A's entry 2: 2 and 3 wait, B goes on.
  backend->clear_calls();
  backend->fail_next("send_message",
                     std::make_exception_ptr(discord::Forbidden(50001, "Missing Access")));
  // Calls refresh() directly because run() discards the exception that the callback receives, and
  // this test has to look at it.
  bool finished = false;
  std::exception_ptr failure;
  testing::internal::CaptureStdout();
  cog(channel).refresh([&](std::exception_ptr error) {
    failure = error;
    finished = true;
  });
  ASSERT_TRUE(test::pump_until(*loop, [&] { return finished; }));
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_THAT(console, ::testing::HasSubstr(
                           "[DrellFeed] Fehler bei A: 403 (error code: 50001): Missing Access\n"));
  EXPECT_THAT(console, ::testing::HasSubstr("[DrellFeed] Beiträge verarbeitet."));
  EXPECT_TRUE(failure);                                               // the dashboard hears of it
  EXPECT_THAT(sent_titles(), ElementsAre("Beitrag 2", "Beitrag 6"));  // as tried
  // An entry is recorded only once it has been sent, so the mark stays at g1. Entry 3 was not even
  // tried; sending it would have moved the mark past 2, which would then be lost.
  EXPECT_EQ(cache_->get_last_post("A"), "g1");
  EXPECT_EQ(cache_->get_last_post("B"), "g6");
  const auto in_channel = backend->messages(channel);
  ASSERT_FALSE(in_channel.empty());
  EXPECT_EQ(in_channel.back().embeds.at(0).fields.at(0).value, "Beitrag 6");

  backend->clear_calls();
  // The refusal applied to one send only. With the mark still at g1, A now delivers 2 and 3 in
  // order, while B has nothing above g6.
  run(channel);
  EXPECT_THAT(sent_titles(), ElementsAre("Beitrag 2", "Beitrag 3"));
  EXPECT_EQ(cache_->get_last_post("A"), "g3");
}

TEST_F(DrellFeedRuns, OverlappingRunsPostAnEntryOnce) {
  feeds_->add_feed("Tierschutz", server_.url() + "/feed.xml");
  server_.on("GET", "/feed.xml", FakeResponse::text(200, rss({2, 1})));
  int finished = 0;
  // Both runs are requested before the loop is pumped, so the second comes in while the first is
  // unfinished. Each callback must still fire, hence a counter instead of a flag.
  cog(channel).refresh([&](std::exception_ptr) { ++finished; });
  cog(channel).refresh([&](std::exception_ptr) { ++finished; });
  testing::internal::CaptureStdout();
  test::pump_until(*loop, [&] { return finished == 2; });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(finished, 2);
  // Two entries, two messages: if both runs had posted the feed independently, there would be
  // four.
  EXPECT_EQ(sent_titles().size(), 2u);
}

TEST_F(DrellFeedRuns, ABrokenFeedsFileFailsTheRunOnTheConsole) {
  // Creates the cog while the feeds file is still intact, so that the error arises in the run
  // itself. The temporary stream below closes at the end of its statement, which puts the broken
  // text on disk before run() starts.
  cog(channel);
  std::ofstream(feeds_->file()) << "{kaputt";
  // The run has to report its end even when it fails, or the wait inside run() would time out and
  // fail the test.
  const std::string console = run(channel);
  EXPECT_THAT(console, ::testing::HasSubstr("[DrellFeed] Fehler beim Abruf: Die Datei feeds.json "
                                            "ist kein gültiges JSON."));
}

}  // namespace
}  // namespace kd::bot::social
