/*
 * Exercises the snapshots that OfflineCache keeps as JSON files, one for each namespace and owner.
 * What save writes comes back from load only if the owner and namespace inside the file match
 * those asked for. The owner is passed in or else taken from the signed-in session, so the fixture
 * signs out and empties the folder before each test.
 */
#include "link/offline_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/session/session_manager.hpp"
#include "kit/clock.hpp"
#include "kit/crypto.hpp"
#include "kit/fs.hpp"

namespace kd::link {
namespace {

namespace fs = std::filesystem;
using kit::Json;

class OfflineCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::SessionManager::logout();
    fs::remove_all(OfflineCache::root());
  }
  void TearDown() override { core::SessionManager::logout(); }

  static void sign_in(const Json& id) {
    core::SessionManager::login_remote(Json{{"user", {{"id", id}, {"username", "u"}}}}, false);
  }
};

TEST_F(OfflineCacheTest, SavesAndLoadsTheEnvelope) {
  sign_in(42);
  const Json saved = OfflineCache::save("dashboard", Json{{"cards", {1, 2}}, {"ä", "ö"}},
                                        "2025-03-01T10:00:00.000000+00:00");
  // The file name carries the first 20 hex digits of the owner's SHA-256; the numeric id 42 is
  // hashed as the text "42".
  const std::string expected_file = "dashboard-" + kit::sha256_hex("42").substr(0, 20) + ".json";
  const fs::path file = OfflineCache::root() / expected_file;
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_EQ(kit::read_text_file_or_throw(file),
            "{\n  \"version\": 1,\n  \"owner\": \"42\",\n  \"namespace\": \"dashboard\",\n"
            "  \"confirmed_at\": \"2025-03-01T10:00:00.000000+00:00\",\n  \"payload\": {\n"
            "    \"cards\": [\n      1,\n      2\n    ],\n    \"ä\": \"ö\"\n  }\n}\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner alone, as
  // snapshots hold a member's data.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto loaded = OfflineCache::load("dashboard");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, saved);

  // Without a payload an empty object is stored, and without a time the moment of saving.
  const Json empty = OfflineCache::save("leer");
  EXPECT_EQ(empty["payload"], Json::object());
  EXPECT_TRUE(kit::parse_iso_utc(empty["confirmed_at"].get<std::string>()).has_value());
}

TEST_F(OfflineCacheTest, NamespacesAreFilteredForTheFileButStoredWhole) {
  // Separators, dots and spaces are dropped, letters such as "Ü" stay, 70 characters are cut to
  // 60, and a name with nothing left becomes "default".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rescue-planning", "rescue-planning"},       {"a/b c", "abc"}, {"../../etc", "etc"},
      {"Übersicht_2025", "Übersicht_2025"},         {"", "default"},  {"!!!", "default"},
      {std::string(70, 'x'), std::string(60, 'x')},
  };
  for (const auto& [name, filtered] : cases) {
    EXPECT_EQ(OfflineCache::file_name(name, "o"),
              filtered + "-" + kit::sha256_hex("o").substr(0, 20) + ".json")
        << name;
  }
  const std::string long_name(70, 'x');
  OfflineCache::save(long_name, Json{{"a", 1}}, std::nullopt, "o");
  // The envelope keeps all 70 characters, so load can tell apart long names that were cut to the
  // same file.
  EXPECT_EQ((*OfflineCache::load(long_name, "o"))["namespace"], long_name);
}

TEST_F(OfflineCacheTest, LoadReturnsNothingForWhatIsNotThisSnapshot) {
  // Two namespaces filtering to one file: the one not written last is no snapshot.
  OfflineCache::save("a/b", Json{{"x", 1}}, std::nullopt, "o");
  OfflineCache::save("ab", Json{{"x", 2}}, std::nullopt, "o");
  EXPECT_FALSE(OfflineCache::load("a/b", "o").has_value());
  EXPECT_EQ((*OfflineCache::load("ab", "o"))["payload"]["x"], 2);

  // A member's snapshot copied over another member's file is still not theirs.
  OfflineCache::save("dashboard", Json{{"secret", 1}}, std::nullopt, "7");
  const fs::path root = OfflineCache::root();
  fs::copy_file(root / OfflineCache::file_name("dashboard", "7"),
                root / OfflineCache::file_name("dashboard", "8"));
  fs::copy_file(root / OfflineCache::file_name("dashboard", "7"),
                root / OfflineCache::file_name("dashboard", "local-default"));
  EXPECT_FALSE(OfflineCache::load("dashboard", "8").has_value());
  // Signed out and with no owner given, the owner is "local-default", whose file was just filled
  // with a copy that names owner 7.
  EXPECT_FALSE(OfflineCache::load("dashboard").has_value());
  EXPECT_TRUE(OfflineCache::load("dashboard", "7").has_value());

  const std::vector<std::string> broken = {
      "{kaputt", "[]", R"({"version": 1, "owner": "9", "namespace": "n", "payload": [1]})",
      R"({"version": 1, "owner": "9", "namespace": "n"})"};
  // In turn: malformed text, no object at the top, a payload that is an array, and no payload.
  // Each gives an empty result instead of an exception.
  for (const std::string& text : broken) {
    kit::write_in_place(root / OfflineCache::file_name("n", "9"), text);
    EXPECT_FALSE(OfflineCache::load("n", "9").has_value()) << text;
  }
}

// Both namespaces of owner 1 go, while owner 2 keeps the namespace of the same name.
TEST_F(OfflineCacheTest, ClearUserRemovesOnlyThatOwner) {
  OfflineCache::save("a", Json::object(), std::nullopt, "1");
  OfflineCache::save("b", Json::object(), std::nullopt, "1");
  OfflineCache::save("a", Json::object(), std::nullopt, "2");
  OfflineCache::clear_user("1");
  EXPECT_FALSE(OfflineCache::load("a", "1").has_value());
  EXPECT_FALSE(OfflineCache::load("b", "1").has_value());
  EXPECT_TRUE(OfflineCache::load("a", "2").has_value());
}

}  // namespace
}  // namespace kd::link
