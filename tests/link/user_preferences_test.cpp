/*
 * Checks the preferences of the signed-in member, which are kept in one JSON file with a section
 * per member. A lookup takes the stored value first, then the built-in default and last the
 * caller's fallback. The file and the login are shared by the whole process, so set-up clears both
 * before each test. Beyond lookup, the tests cover the written format, an unusable file and
 * writers in parallel threads.
 */
#include "link/user_preferences.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QObject>
#include <QString>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/logging/logger.hpp"
#include "core/session/session_manager.hpp"
#include "kit/clock.hpp"
#include "kit/fs.hpp"

namespace kd::link {
namespace {

namespace fs = std::filesystem;
using kit::Json;

class UserPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::SessionManager::logout();
    // Removing a file that does not exist is no error, so this also works before the first write.
    fs::remove(UserPreferences::path());
  }
  void TearDown() override { core::SessionManager::logout(); }

  // Takes JSON because ids may be text or numbers; the number 7 ends up as the section "7".
  static void sign_in(const Json& id) {
    core::SessionManager::login_remote(Json{{"user", {{"id", id}, {"username", "u"}}}}, false);
  }
  // Reads the file past UserPreferences, so a check sees what was really written and not a merged
  // or remembered value.
  static Json file_json() {
    return Json::parse(kit::read_text_file_or_throw(UserPreferences::path()));
  }
};

TEST_F(UserPreferencesTest, DefaultsWithoutAFile) {
  EXPECT_EQ(UserPreferences::get("auto_lock_minutes"), 15);
  EXPECT_EQ(UserPreferences::get("theme", "dark"), "kavodrell");  // a default beats the caller's
  EXPECT_EQ(UserPreferences::get("sound_volume"), 55);
  EXPECT_EQ(UserPreferences::get("unbekannt", "fallback"), "fallback");
  EXPECT_TRUE(UserPreferences::get("unbekannt").is_null());
  // Asking for the unknown key above has not added it to the defaults.
  EXPECT_EQ(UserPreferences::all().size(), 13u);
  EXPECT_EQ(UserPreferences::all(), UserPreferences::DEFAULTS());
  EXPECT_FALSE(fs::exists(UserPreferences::path()));
}

TEST_F(UserPreferencesTest, SectionsArePerMember) {
  sign_in("A");
  UserPreferences::set("theme", "ocean");
  sign_in(7);
  EXPECT_EQ(UserPreferences::get("theme"), "kavodrell");
  UserPreferences::set("quiet_mode", true);
  core::SessionManager::logout();
  UserPreferences::set("language", "en");

  const Json users = file_json()["users"];
  // Exact comparison: a section holds just the values that were set. Defaults are not copied into
  // it, so they are merged in again at each read.
  EXPECT_EQ(users["A"], Json({{"theme", "ocean"}}));
  EXPECT_EQ(users["7"], Json({{"quiet_mode", true}}));
  // Without a login, values go to a section of their own and not to the member who was signed in
  // last.
  EXPECT_EQ(users["local-default"], Json({{"language", "en"}}));
  sign_in("A");
  EXPECT_EQ(UserPreferences::get("theme"), "ocean");
  EXPECT_EQ(UserPreferences::get("quiet_mode"), false);
}

TEST_F(UserPreferencesTest, ZeroAutoLockStaysZero) {
  // Zero is a real setting; treating it as unset would bring back the default of 15.
  UserPreferences::set("auto_lock_minutes", 0);
  EXPECT_EQ(UserPreferences::get("auto_lock_minutes"), 0);
  EXPECT_EQ(UserPreferences::all()["auto_lock_minutes"], 0);
}

TEST_F(UserPreferencesTest, UpdateWritesOnceAndKeepsOtherKeys) {
  UserPreferences::set("theme", "forest");
  UserPreferences::update(Json{{"sound_volume", 20}, {"custom", {{"a", 1}}}});
  const Json all = UserPreferences::all();
  EXPECT_EQ(all["theme"], "forest");
  EXPECT_EQ(all["sound_volume"], 20);
  EXPECT_EQ(all["custom"], Json({{"a", 1}}));
  // The 13 defaults plus "custom" make 14; theme and sound_volume replace defaults and add
  // nothing.
  EXPECT_EQ(all.size(), 14u);

  const std::string text = kit::read_text_file_or_throw(UserPreferences::path());
  EXPECT_EQ(text.back(), '\n');
  // These 20 characters fix the version as the first member and an indentation of two spaces.
  EXPECT_EQ(text.substr(0, 20), "{\n  \"version\": 1,\n  ");
  struct stat info {};
  ASSERT_EQ(::stat(UserPreferences::path().c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(UserPreferences::path().string() + ".tmp"));
}

TEST_F(UserPreferencesTest, UnusableFileGivesDefaultsAndIsKeptBesideOnTheNextWrite) {
  std::vector<std::string> warnings;
  const QMetaObject::Connection logged =
      QObject::connect(&core::Logger::signals(), &core::LoggerSignals::message,
                       [&warnings](const QString& level, const QString& line) {
                         if (level == "WARNING") warnings.push_back(line.toStdString());
                       });
  // Beside what does not parse, a number beyond a double: the parser refuses it too.
  for (const std::string broken :
       {"[1, 2]", "{kaputt",
        R"({"version": 1, "users": {"local-default": {"sound_volume": 1e999}}})"}) {
    SCOPED_TRACE(broken);
    // Clears the whole folder, because a copy kept in the previous round would spoil the count of
    // exactly one below.
    fs::remove_all(UserPreferences::path().parent_path());
    fs::create_directories(UserPreferences::path().parent_path());
    kit::write_in_place(UserPreferences::path(), broken);
    warnings.clear();
    EXPECT_EQ(UserPreferences::get("theme"), "kavodrell");
    // A second read of the same broken file, so the single warning expected next shows that the
    // first report is remembered.
    EXPECT_EQ(UserPreferences::all(), UserPreferences::DEFAULTS());
    // Told once, not at every read.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("user_preferences.json ist nicht lesbar; es gelten die "
                               "Standardwerte"),
              std::string::npos)
        << warnings[0];
    UserPreferences::set("theme", "ocean");
    // The write starts from an empty document once the broken file has been moved out of the way.
    EXPECT_EQ(file_json()["users"]["local-default"]["theme"], "ocean");
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(UserPreferences::path().parent_path())) {
      // rfind with position 0 is a prefix test; the rest of the name is a time that the test
      // cannot know.
      if (entry.path().filename().string().rfind("user_preferences.json.corrupt-", 0) == 0) {
        EXPECT_EQ(kit::read_text_file_or_throw(entry.path()), broken);
        ++kept;
      }
    }
    EXPECT_EQ(kept, 1) << broken;
  }
  // The slot writes to a local vector that ends with this test.
  QObject::disconnect(logged);
}

TEST_F(UserPreferencesTest, AnUnusableFileThatCannotBeKeptBesideFailsTheWrite) {
  fs::remove_all(UserPreferences::path().parent_path());
  fs::create_directories(UserPreferences::path().parent_path());
  kit::write_in_place(UserPreferences::path(), "{kaputt");
  // Every name the kept copy could get during this test is taken by a folder.
  std::vector<fs::path> taken;
  const kit::TimePoint now = kit::system_clock().now();
  // The name holds the time of the write in seconds. Starting one second early and going on to 119
  // seconds later covers a slow run as well.
  for (int second = -1; second < 120; ++second) {
    fs::path aside = UserPreferences::path();
    aside += ".corrupt-" + kit::compact_utc(now + std::chrono::seconds(second));
    // The inner folder makes the target a directory with content, which a rename cannot replace.
    fs::create_directories(aside / "belegt");
    taken.push_back(aside);
  }
  EXPECT_THROW(UserPreferences::set("theme", "ocean"), fs::filesystem_error);
  // When the old content cannot be preserved, the write gives up and leaves it where it is.
  EXPECT_EQ(kit::read_text_file_or_throw(UserPreferences::path()), "{kaputt");
  for (const fs::path& aside : taken) fs::remove_all(aside);
}

TEST_F(UserPreferencesTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, since the loop changes t while the threads are
    // running.
    writers.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        UserPreferences::set("key_" + std::to_string(t) + "_" + std::to_string(i), i);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // 4 threads with 10 distinct keys each give 40. If two writers read the same state and wrote in
  // turn, the later one would erase the earlier key and the count would fall short.
  EXPECT_EQ(file_json()["users"]["local-default"].size(), 40u);
}

}  // namespace
}  // namespace kd::link
