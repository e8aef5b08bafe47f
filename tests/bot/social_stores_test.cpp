// The feed, account, feed-cache and last-post files: which reads create which file, the case
// rules, the tokens kept out of the file, and saves that never tear a file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bot/social/account_store.hpp"
#include "bot/social/cache.hpp"
#include "bot/social/feed_store.hpp"
#include "bot/social/storage.hpp"
#include "core/credentials/credential_store.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "support/faulty_file_system.hpp"
#include "support/nested_json.hpp"
#include "support/temp_home.hpp"

namespace kd::bot::social {
namespace {

namespace fs = std::filesystem;
using kit::Json;

// GoogleTest builds this fixture anew for each test, so a test starts with its own directory and
// its own in-memory credential store. Stores made here share only the file on disk and secrets_,
// so a second store, or a look at the raw file, shows what the first one left.
class SocialStores : public ::testing::Test {
 protected:
  fs::path file(const char* name) const { return dir_.path() / name; }
  Json read(const char* name) const {
    return kit::parse_json_or_throw(*kit::read_text_file(file(name)));
  }
  void write(const char* name, const std::string& text) const { std::ofstream(file(name)) << text; }
  // Each call makes a new store but hands it the address of the same secrets_, so a token saved
  // through one is found by the next. A store must not outlive the fixture.
  AccountStore accounts() {
    return AccountStore(file(AccountStore::FILE_NAME), kit::real_file_system(), &secrets_);
  }

  test::TempDir dir_;
  core::MemoryCredentialStore secrets_;
};

// Unlike the account list further down, listing feeds leaves a file behind even when there is
// nothing to list.
TEST_F(SocialStores, FeedsFileIsWrittenWithItsDefaultsAtTheFirstRead) {
  FeedStore feeds(file(FeedStore::FILE_NAME));
  EXPECT_TRUE(feeds.list_feeds().empty());
  const std::string text = *kit::read_text_file(feeds.file());
  // Compared as text and not as parsed JSON, so the order of the platforms, the four-space indent
  // and the missing final newline count too.
  EXPECT_EQ(text,
            "{\n    \"rss\": [],\n    \"instagram\": [],\n    \"facebook\": [],\n    \"youtube\": "
            "[],\n    \"threads\": [],\n    \"bluesky\": [],\n    \"mastodon\": [],\n    "
            "\"tiktok\": []\n}");
}

// The umlaut matters: Ö and ö are two-byte sequences in UTF-8, so lowering only the ASCII letters
// would take these two names for different feeds.
TEST_F(SocialStores, FeedNamesCompareWithoutCase) {
  FeedStore feeds(file(FeedStore::FILE_NAME));
  EXPECT_TRUE(feeds.add_feed("Tierschutz Ö", "https://example.org/rss"));
  const std::string before = *kit::read_text_file(feeds.file());
  EXPECT_FALSE(feeds.add_feed("TIERSCHUTZ ö", "https://example.org/other"));
  EXPECT_EQ(*kit::read_text_file(feeds.file()), before);
  EXPECT_EQ(
      feeds.list_feeds()[0],
      Json({{"name", "Tierschutz Ö"}, {"url", "https://example.org/rss"}, {"enabled", true}}));
  EXPECT_TRUE(feeds.remove_feed("tierschutz ö"));
  EXPECT_TRUE(feeds.list_feeds().empty());

  // Two hand-made entries of one name go together; an absent platform writes nothing.
  write(FeedStore::FILE_NAME, R"({"rss": [{"name": "A", "url": "u"}, {"name": "a", "url": "v"},
                                          {"name": "B", "url": "w"}]})");
  EXPECT_TRUE(feeds.remove_feed("A"));
  EXPECT_EQ(feeds.list_feeds().size(), 1u);
  const std::string kept = *kit::read_text_file(feeds.file());
  EXPECT_FALSE(feeds.remove_platform_feed("myspace", "B"));
  EXPECT_FALSE(feeds.update_platform_feed("rss", "C", {{"url", "x"}}));
  EXPECT_EQ(*kit::read_text_file(feeds.file()), kept);
}

// An entry is looked up by its name, by its account if the name is missing or empty, and by the
// empty text if it has neither. Case does not count here.
TEST_F(SocialStores, PlatformEntriesAreFoundByNameOrAccount) {
  FeedStore feeds(file(FeedStore::FILE_NAME));
  feeds.add_platform_feed("instagram", {{"account", "KavoDrell Tierschutz"}, {"channel_id", 5}});
  feeds.add_platform_feed("mastodon", {{"channel_id", 6}});  // created, key text ""
  // An empty name is no name: the account names the entry.
  feeds.add_platform_feed("instagram",
                          {{"name", ""}, {"account", "KavoDrell Jugend"}, {"channel_id", 8}});
  ASSERT_TRUE(feeds.get_platform_feed("instagram", "kavodrell tierschutz"));
  // The empty text finds the mastodon entry, which has neither name nor account. The same search
  // in instagram finds nothing, because the entry with the empty name goes by its account.
  EXPECT_TRUE(feeds.get_platform_feed("mastodon", ""));
  EXPECT_EQ((*feeds.get_platform_feed("instagram", "kavodrell jugend"))["channel_id"], 8);
  EXPECT_FALSE(feeds.get_platform_feed("instagram", ""));
  // An update merges: channel_id 5 becomes 7, enabled is added, and account keeps its stored
  // spelling although the search was in capitals.
  EXPECT_TRUE(feeds.update_platform_feed("instagram", "KAVODRELL TIERSCHUTZ",
                                         {{"channel_id", 7}, {"enabled", false}}));
  EXPECT_EQ(feeds.list_platform("instagram")[0],
            Json({{"account", "KavoDrell Tierschutz"}, {"channel_id", 7}, {"enabled", false}}));
  EXPECT_TRUE(feeds.remove_platform_feed("instagram", "KavoDrell Jugend"));
  EXPECT_EQ(feeds.list_platform("instagram").size(), 1u);
  EXPECT_TRUE(feeds.list_platform("nowhere").empty());
}

// Follows one token through add, merge and removal. The record in the file keeps an empty
// access_token, the credential store keeps the real one, and get_account puts the two together
// again.
TEST_F(SocialStores, AccountsReadWithoutWritingAndTokensStayOutOfTheFile) {
  AccountStore store = accounts();
  EXPECT_EQ(store.list_accounts(), AccountStore::default_document());
  EXPECT_FALSE(fs::exists(store.file()));

  EXPECT_TRUE(store.add_account("instagram", {{"name", "KavoDrell Tierschutz"},
                                              {"access_token", "IGQ-secret-1"},
                                              {"ig_user_id", "178"},
                                              {"enabled", true}}));
  // Two case rules meet here: add_account refuses a name that differs only in case, while
  // get_account on the next line finds an account only by its exact spelling.
  EXPECT_FALSE(store.add_account("instagram", {{"name", "kavodrell tierschutz"}}));
  EXPECT_FALSE(store.get_account("instagram", "kavodrell tierschutz"));
  // The mask leaves just the nine permission bits, so this demands mode 0600: read and write for
  // the owner, nothing for others.
  EXPECT_EQ((fs::status(store.file()).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(kit::read_text_file(store.file())->find("IGQ-secret-1"), std::string::npos);
  EXPECT_EQ(read(AccountStore::FILE_NAME)["instagram"][0]["access_token"], "");
  EXPECT_EQ((*store.get_account("instagram", "KavoDrell Tierschutz"))["access_token"],
            "IGQ-secret-1");

  // A merge keeps the token unless it brings a new one.
  EXPECT_TRUE(store.update_account("instagram", "KavoDrell Tierschutz", {{"expires_at", "x"}}));
  EXPECT_EQ((*store.get_account("instagram", "KavoDrell Tierschutz"))["access_token"],
            "IGQ-secret-1");
  EXPECT_TRUE(
      store.update_account("instagram", "KavoDrell Tierschutz", {{"access_token", "IGQ-2"}}));
  EXPECT_EQ((*store.get_account("instagram", "KavoDrell Tierschutz"))["access_token"], "IGQ-2");
  EXPECT_EQ(kit::read_text_file(store.file())->find("IGQ-2"), std::string::npos);

  // Removal wants the exact spelling as well. The matching one also deletes the credential, kept
  // under platform, slash and account name.
  EXPECT_FALSE(store.remove_account("instagram", "kavodrell tierschutz"));
  EXPECT_TRUE(store.remove_account("instagram", "KavoDrell Tierschutz"));
  EXPECT_FALSE(secrets_.read(AccountStore::CREDENTIAL_SERVICE, "instagram/KavoDrell Tierschutz"));
}

// Accounts and feeds come from the studio's forms: a value nested past what the reader takes is
// refused before anything is written (a token included), and every later read still works.
TEST_F(SocialStores, ValuesNestedTooDeeplyAreRefusedAndTheFilesStayReadable) {
  AccountStore store = accounts();
  FeedStore feeds(file(FeedStore::FILE_NAME));
  store.add_account("instagram", {{"name", "Alt"}});
  feeds.add_platform_feed("rss", {{"name", "Alt"}, {"url", "https://example.org/feed"}});
  const Json deep = test::nested_json(600);
  struct Case {
    const char* name;
    const char* file;
    std::function<void()> deep_call;
    std::function<std::size_t()> count;
  };
  const std::vector<Case> cases = {
      {"account", AccountStore::FILE_NAME,
       [&] {
         // The token goes along with the deep value on purpose: if it were stored before the
         // nesting was checked, the last line of the test would find it.
         store.add_account("instagram", {{"name", "Tief"}, {"access_token", "t"}, {"x", deep}});
       },
       [&] { return store.list_accounts()["instagram"].size(); }},
      {"feed", FeedStore::FILE_NAME,
       [&] {
         feeds.add_platform_feed("rss", {{"name", "Tief"}, {"extra", deep}});
       },
       [&] { return feeds.list_platform("rss").size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = *kit::read_text_file(file(c.file));
    try {
      c.deep_call();
      ADD_FAILURE() << "a value too deep for the file was taken";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), test::kTooDeepText);
    }
    EXPECT_EQ(*kit::read_text_file(file(c.file)), before);
    EXPECT_EQ(c.count(), 1u);
  }
  EXPECT_FALSE(secrets_.read(AccountStore::CREDENTIAL_SERVICE, "instagram/Tief"));
}

// Both accounts sit in one document, so a save from one thread could put an old copy of the
// other's record back unless reading, changing and writing happen as one step.
TEST_F(SocialStores, TwoThreadsSavingAccountsNeverFailAndLoseNoChange) {
  // A token renewal on a worker beside the settings form on the bot's loop, each with its own
  // store over the one file.
  accounts().add_account("instagram", {{"name", "A"}, {"access_token", "a0"}});
  accounts().add_account("instagram", {{"name", "B"}, {"access_token", "b0"}});
  std::atomic<int> failures{0};
  const auto renew = [&](const std::string& name) {
    AccountStore store = accounts();
    for (int i = 1; i <= 1000; ++i) {
      // An exception leaving a thread's function would end the whole program, so it is counted
      // instead. An update that finds no account counts as a failure too.
      try {
        if (!store.update_account("instagram", name, {{"expires_at", std::to_string(i)}})) {
          ++failures;
        }
      } catch (const std::exception&) {
        ++failures;
      }
    }
  };
  std::thread worker(renew, "A");
  std::thread loop(renew, "B");
  worker.join();
  loop.join();
  EXPECT_EQ(failures.load(), 0);
  const Json stored = read(AccountStore::FILE_NAME)["instagram"];
  ASSERT_EQ(stored.size(), 2u);
  // Each thread's last save wrote 1000. A smaller number would mean that the other thread saved an
  // older copy over it.
  EXPECT_EQ(stored[0]["expires_at"], "1000");
  EXPECT_EQ(stored[1]["expires_at"], "1000");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST_F(SocialStores, AClearTokenOfAnOlderFileMovesIntoTheStoreWhenRead) {
  write(AccountStore::FILE_NAME,
        R"({"instagram": [{"name": "Alt", "access_token": "IGQ-old", "ig_user_id": "1"}]})");
  AccountStore store = accounts();
  EXPECT_EQ((*store.get_account("instagram", "Alt"))["access_token"], "IGQ-old");
  // Moved by that first read already.
  EXPECT_EQ(kit::read_text_file(store.file())->find("IGQ-old"), std::string::npos);
  EXPECT_EQ(secrets_.read(AccountStore::CREDENTIAL_SERVICE, "instagram/Alt"), "IGQ-old");
  EXPECT_EQ(read(AccountStore::FILE_NAME)["instagram"][0]["ig_user_id"], "1");
  // The records as listed, handed back with the token blanked, still keep it.
  Json listed = store.list_accounts();
  listed["instagram"][0]["access_token"] = "";
  // A blank token in a saved document means keep the stored one, not delete it. Callers can
  // therefore list, edit and save without holding the secret.
  store.save_accounts(listed);
  EXPECT_EQ(kit::read_text_file(store.file())->find("IGQ-old"), std::string::npos);
  EXPECT_EQ((*store.get_account("instagram", "Alt"))["access_token"], "IGQ-old");
}

TEST_F(SocialStores, AnUnavailableCredentialStoreLeavesTheFileAsItWas) {
  AccountStore store = accounts();
  store.add_account("instagram", {{"name", "A"}, {"access_token", "t1"}});
  const std::string before = *kit::read_text_file(store.file());
  secrets_.set_unavailable(true);
  // The account is refused whole: had the record been written first, the file would name an
  // account whose token is nowhere.
  EXPECT_THROW(store.add_account("instagram", {{"name", "B"}, {"access_token", "t2"}}),
               core::CredentialError);
  EXPECT_EQ(*kit::read_text_file(store.file()), before);

  // An older file's clear token stays where it is while the store is away, and still works.
  write(AccountStore::FILE_NAME, R"({"instagram": [{"name": "Alt", "access_token": "IGQ-old"}]})");
  const std::string old = *kit::read_text_file(store.file());
  // With nowhere to move it, the token is served from the file, and the file keeps it so that
  // nothing is lost.
  EXPECT_EQ((*store.get_account("instagram", "Alt"))["access_token"], "IGQ-old");
  EXPECT_EQ(*kit::read_text_file(store.file()), old);
}

// Loading gives the defaults without writing. The first look-up is what creates the file, and it
// also records the name it asked for.
TEST_F(SocialStores, FeedCacheComesIntoBeingAtTheFirstLookUp) {
  FeedCache cache(file(FeedCache::FILE_NAME));
  EXPECT_EQ(cache.load_cache(), FeedCache::default_document());
  EXPECT_FALSE(fs::exists(cache.file()));
  EXPECT_FALSE(cache.get_last_post("Tagesschau"));
  EXPECT_EQ(read(FeedCache::FILE_NAME), Json({{"instagram", nullptr},
                                              {"facebook", nullptr},
                                              {"tiktok", nullptr},
                                              {"Tagesschau", nullptr}}));
  cache.set_last_post("Tagesschau", "guid-1");
  EXPECT_EQ(cache.get_last_post("Tagesschau"), "guid-1");
  EXPECT_FALSE(cache.get_last_post("tagesschau"));  // names exactly as stored
}

// The last post is kept under platform and account together, so A on two platforms has two values.
// An unknown platform reads as nothing and is created by the first save.
TEST_F(SocialStores, SocialStorageKeepsTheLastPostPerAccount) {
  SocialStorage storage(file(SocialStorage::FILE_NAME));
  EXPECT_EQ(storage.load(), SocialStorage::default_document());
  EXPECT_FALSE(storage.get_last_post("instagram", "A"));
  EXPECT_FALSE(storage.get_last_post("myspace", "A"));
  storage.set_last_post("myspace", "A", "p1");
  storage.set_last_post("instagram", "A", "p2");
  EXPECT_EQ(storage.get_last_post("myspace", "A"), "p1");
  EXPECT_EQ(storage.get_last_post("instagram", "A"), "p2");
  // A vanished file is not brought back with its defaults: load() throws.
  fs::remove(storage.file());
  EXPECT_THROW(storage.load(), kit::ValueError);
}

// Construction is part of each checked statement, so the test leaves open whether the constructor
// or the read throws.
TEST_F(SocialStores, BrokenFilesFailEveryRead) {
  for (const char* name : {FeedStore::FILE_NAME, AccountStore::FILE_NAME, FeedCache::FILE_NAME}) {
    write(name, "{not json");
  }
  EXPECT_THROW(FeedStore(file(FeedStore::FILE_NAME)).list_feeds(), kit::ValueError);
  EXPECT_THROW(accounts().list_accounts(), kit::ValueError);
  EXPECT_THROW(FeedCache(file(FeedCache::FILE_NAME)).get_last_post("x"), kit::ValueError);
  EXPECT_EQ(*kit::read_text_file(file(FeedStore::FILE_NAME)), "{not json");
}

TEST_F(SocialStores, ASaveFailingAtTheRenameKeepsTheOldFile) {
  test::FaultyFileSystem faulty;
  FeedStore feeds(file(FeedStore::FILE_NAME), faulty);
  feeds.add_feed("A", "https://example.org/a");
  const std::string before = *kit::read_text_file(feeds.file());
  // Armed only after the first save, which must succeed to give an old file. The rename is the
  // step that puts the new text in place, so failing there leaves the old file standing.
  faulty.arm({.at = test::FsOp::Rename, .error = EIO});
  EXPECT_THROW(feeds.add_feed("B", "https://example.org/b"), fs::filesystem_error);
  EXPECT_EQ(*kit::read_text_file(feeds.file()), before);
  // One entry left means the temporary file was removed after the failed rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kd::bot::social
