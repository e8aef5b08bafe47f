/*
 * Runs the store of per-user dashboard layouts on a real file in a temporary directory, with a
 * clock that the tests advance by hand. Cleaning is checked on its own through the static
 * normalize, then again through the calls that read and write the file. Many tests compare three
 * views of one state: what a call returned, what a later get returns and the raw JSON on disk.
 * Refused or failed calls are judged by the file's bytes, which must be the same as before.
 */
#include "records/dashboard_preferences/dashboard_preferences_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "../support_store_tests.hpp"
#include "kit/errors.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::records::dashboard_preferences {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using store_tests::slurp;
using ::testing::ElementsAre;

// value() throws for a text that does not parse, so a mistyped time ends the test instead of
// giving it a wrong start.
kit::TimePoint at(const char* iso) { return kit::parse_iso_utc(iso).value(); }

// Built from WIDGETS itself, so the expected order follows that list when a widget is added or
// moved.
Json all_widgets() {
  Json widgets = Json::array();
  for (const auto widget : WIDGETS) {
    widgets.push_back(widget);
  }
  return widgets;
}

// Builds a view that normalize leaves unchanged if name and module are valid. The filters are the
// object {"a": 1}, because a value that is no object would be replaced by an empty one.
Json view(const std::string& name, const std::string& module, const std::string& id = "v") {
  return {{"id", id}, {"name", name}, {"module", module}, {"query", ""}, {"filters", {{"a", 1}}}};
}

class DashboardPreferencesTest : public ::testing::Test {
 protected:
  // Parses the file directly and so bypasses the cleaning that get applies. Use it to see what was
  // really saved.
  Json stored() const { return Json::parse(slurp(store.path())); }
  // The parent folder has to be made first: the fixture names a "studio" folder that does not
  // exist until something is written.
  void write_file(const std::string& bytes) const {
    fs::create_directories(store.path().parent_path());
    kit::atomic_write(store.path(), bytes);
  }

  test::TempDir dir;
  // Declared before the store, which is constructed with it. Advancing this clock changes the
  // times the store writes; the second 08:15:02 also shows up in the names of files set aside.
  kit::FixedClock clock{at("2025-03-31T08:15:02.250000+00:00")};
  DashboardPreferencesStore store{dir.path() / "studio" / "dashboard_preferences.json", clock};
};

TEST_F(DashboardPreferencesTest, AUserWhoNeverSavedGetsNoneOfTheDefaultShortcuts) {
  const Json preferences = store.get("42");
  EXPECT_EQ(preferences, (Json{{"widget_order", all_widgets()},
                               {"hidden_widgets", Json::array()},
                               {"favorites", Json::array()},
                               {"quick_actions", Json::array()},
                               {"saved_views", Json::array()},
                               {"recent_modules", Json::array()},
                               {"updated_at", nullptr}}));
  // Called without an argument, normalize gives the same result as reading an unknown user. The
  // shortcuts of default_preferences below are a separate set that such a user does not get.
  EXPECT_EQ(DashboardPreferencesStore::normalize(), preferences);
  EXPECT_EQ(default_preferences()["favorites"],
            Json::array({"members", "encyclopedia", "workflows"}));
  EXPECT_EQ(default_preferences()["quick_actions"], Json::array({"members", "workflows", "chat"}));
  EXPECT_EQ(default_preferences()["widget_order"], all_widgets());
  EXPECT_FALSE(fs::exists(store.path())) << "reading writes nothing";
}

TEST_F(DashboardPreferencesTest, NormalizeCleansEveryList) {
  // The order is completed while the hidden list is only filtered. " members " is trimmed and
  // kept, the second "chat" and the unknown "x" go, and the missing widgets follow in the order of
  // WIDGETS. "Media" is dropped because case counts, and 3 because it is no string.
  const Json order =
      DashboardPreferencesStore::normalize({{"widget_order", {"chat", " members ", "chat", "x"}},
                                            {"hidden_widgets", {"media", "Media", "media", 3}}});
  Json expected_order = Json::array({"chat", "members"});
  for (const auto widget : WIDGETS) {
    if (widget != "chat" && widget != "members") {
      expected_order.push_back(widget);
    }
  }
  EXPECT_EQ(order["widget_order"], expected_order);
  EXPECT_EQ(order["hidden_widgets"], Json::array({"media"}));

  // One list key with its input and the entries that must survive; the key is passed to normalize
  // alone.
  struct Case {
    const char* key;
    Json given;
    Json kept;
  };
  // Ten valid areas exceed both shortcut caps, so the same input shows that favorites keep the
  // first eight and quick_actions the first six.
  const Json ten = {"dashboard", "notifications", "members", "workflows", "encyclopedia",
                    "discord",   "finance",       "chat",    "documents", "media"};
  const std::vector<Case> cases = {
      {"favorites",
       ten,
       {"dashboard", "notifications", "members", "workflows", "encyclopedia", "discord", "finance",
        "chat"}},
      {"favorites", {"chat", "Chat", "chat", "fax", nullptr, " media "}, {"chat", "media"}},
      {"quick_actions",
       ten,
       {"dashboard", "notifications", "members", "workflows", "encyclopedia", "discord"}},
      // Repeats do not take a place: the cap counts kept keys.
      {"quick_actions",
       {"chat", "chat", "chat", "chat", "chat", "chat", "media"},
       {"chat", "media"}},
      {"recent_modules",
       {"profile", "settings", "dashboard", "notifications", "members", "workflows", "encyclopedia",
        "discord", "finance", "chat", "documents"},
       {"profile", "settings", "dashboard", "notifications", "members", "workflows", "encyclopedia",
        "discord", "finance", "chat"}},
      {"favorites", "members", Json::array()},
  };
  // The last case gives a plain string where a list belongs, which counts as an empty list and not
  // as a list of one.
  for (const auto& c : cases) {
    EXPECT_EQ(DashboardPreferencesStore::normalize({{c.key, c.given}})[c.key], c.kept)
        << c.key << " " << c.given;
  }
}

TEST_F(DashboardPreferencesTest, NormalizeKeepsOnlyValidSavedViews) {
  // Of these five entries two survive: the first and the last. "Finance" fails on its capital
  // letter, the blank name is empty once trimmed, and the string is no object. The last one is
  // repaired instead of dropped, since its name and module are usable after trimming.
  Json views = Json::array({
      view("Offene Spenden", "finance", "v1"),
      view("Großbuchstabe", "Finance"),
      view("   ", "chat"),
      "kein Objekt",
      {{"name", std::string(100, 'n') + "  "},
       {"module", " chat "},
       {"query", "  " + std::string(250, 'q')},
       {"filters", {1, 2}}},
  });
  // Two views are already kept, so w0 to w27 fill the remaining 28 of 30 places, and w28 and w29
  // fall out.
  for (int i = 0; i < 30; ++i) {
    views.push_back(view("Ansicht " + std::to_string(i), "members", "w" + std::to_string(i)));
  }
  const Json normalized = DashboardPreferencesStore::normalize({{"saved_views", views}});
  const Json& kept = normalized["saved_views"];
  ASSERT_EQ(kept.size(), 30u);
  EXPECT_EQ(kept[0], view("Offene Spenden", "finance", "v1"));
  EXPECT_EQ(kept[1]["name"], std::string(80, 'n'));
  EXPECT_EQ(kept[1]["module"], "chat");
  // Trimming comes before the cut: cutting first would count the two leading spaces and leave 198
  // letters.
  EXPECT_EQ(kept[1]["query"], std::string(200, 'q'));
  // The given filters were the array [1, 2].
  EXPECT_EQ(kept[1]["filters"], Json::object());
  EXPECT_EQ(kept[1]["id"].get<std::string>().size(), 32u) << "a view without id gets a new one";
  EXPECT_EQ(kept[29]["id"], "w27") << "views after the 30th are ignored";
  EXPECT_EQ(normalized["updated_at"], nullptr);
  // The time is passed through as text and not parsed, so even a word survives.
  EXPECT_EQ(DashboardPreferencesStore::normalize({{"updated_at", "gestern"}})["updated_at"],
            "gestern");
}

TEST_F(DashboardPreferencesTest, UpdateTakesOnlyTheFiveLayoutKeys) {
  // Gives the user a recent area first, so that the update below has something it must not
  // overwrite.
  store.record_recent("7", "chat");
  clock.advance(std::chrono::minutes(1));
  // The last three keys are not for callers to set: recent areas change through record_recent, the
  // time comes from the clock, and "theme" is unknown.
  const Json updated =
      store.update("7", {{"favorites", {"members", "members", "finance"}},
                         {"widget_order", {"chat"}},
                         {"saved_views", {{{"name", "Neu"}, {"module", "members"}}}},
                         {"recent_modules", {"settings"}},
                         {"updated_at", "1999-01-01"},
                         {"theme", "dunkel"}});
  EXPECT_EQ(updated["favorites"], Json::array({"members", "finance"}));
  EXPECT_EQ(updated["widget_order"][0], "chat");
  // One widget was given and the other twelve were appended.
  EXPECT_EQ(updated["widget_order"].size(), 13u);
  EXPECT_EQ(updated["recent_modules"], Json::array({"chat"}));
  // One minute after the fixture's start, which shows that neither the caller's date nor the time
  // of record_recent was kept.
  EXPECT_EQ(updated["updated_at"], "2025-03-31T08:16:02.250000+00:00");
  EXPECT_FALSE(updated.contains("theme"));
  EXPECT_EQ(stored()["users"]["7"], updated);
  // The new view's id is stored, so reads keep it.
  EXPECT_EQ(store.get("7")["saved_views"][0]["id"], updated["saved_views"][0]["id"]);

  const Json unchanged = store.update("7", {{"quick_actions", {"chat"}}});
  EXPECT_EQ(unchanged["favorites"], updated["favorites"]) << "keys not given stay";
  // Changes that are no object are accepted and treated as no changes, so user 8 gets the empty
  // layout.
  EXPECT_EQ(store.update("8", Json::array({"favorites"}))["favorites"], Json::array());
}

// A saved view keeps its filters as given: filters as deep as the server's reader takes would put
// the file beyond it, and the other users' preferences with it.
TEST_F(DashboardPreferencesTest, FiltersTooDeepForTheFileAreRefused) {
  store.update("7", {{"favorites", {"members"}}});
  // Name and module are valid, so the depth of the filters is the one thing left to refuse.
  Json deep = view("Tief", "members");
  deep["filters"] = store_tests::deeply_nested();
  // The first function is the save that must be refused; the second reads another user's entry to
  // show that it can still be read.
  store_tests::expect_too_deep_refused(
      store.path(),
      [&] {
        store.update("8", {{"saved_views", Json::array({deep})}});
      },
      [&] { EXPECT_EQ(store.get("7")["favorites"], Json::array({"members"})); });
}

TEST_F(DashboardPreferencesTest, RecordRecentMovesTheAreaToTheFront) {
  // Fills the list to its cap of ten, with "dashboard" as the oldest entry at the end.
  for (const char* module : {"dashboard", "notifications", "members", "workflows", "encyclopedia",
                             "discord", "finance", "chat", "documents", "media"}) {
    store.record_recent("7", module);
  }
  EXPECT_EQ(store.get("7")["recent_modules"][0], "media");
  // The name is trimmed before it is compared, so the existing entry moves to the front. Without
  // that the list would hold the area twice and lose its oldest entry.
  const Json again = store.record_recent("7", " members ");
  EXPECT_EQ(again["recent_modules"],
            Json::array({"members", "media", "documents", "chat", "finance", "discord",
                         "encyclopedia", "workflows", "notifications", "dashboard"}));
  // An eleventh area pushes out "dashboard", which leaves "notifications" in the last place.
  const Json eleventh = store.record_recent("7", "profile");
  EXPECT_EQ(eleventh["recent_modules"].size(), 10u);
  EXPECT_EQ(eleventh["recent_modules"][0], "profile");
  EXPECT_EQ(eleventh["recent_modules"][9], "notifications") << "the oldest went";
  EXPECT_EQ(eleventh["updated_at"], "2025-03-31T08:15:02.250000+00:00");

  const std::string file = slurp(store.path());
  // A wrong capital, an unknown name and an empty one get the same message, and the file's bytes
  // afterwards show that nothing was saved.
  for (const char* module : {"Chat", "fax", ""}) {
    try {
      store.record_recent("7", module);
      ADD_FAILURE() << module;
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), "Unbekannter Studio-Bereich.");
    }
  }
  EXPECT_EQ(slurp(store.path()), file);
}

TEST_F(DashboardPreferencesTest, AnUnparsableFileReadsAsEmptyAndIsKeptBesideBeforeASave) {
  // A text cut off in the middle, a list at the top, and a list where the users object belongs.
  // The last two are valid JSON, so the shape counts as well as the syntax.
  for (const std::string& broken : {std::string("{\"users\": {\"1\": "), std::string("[1, 2]"),
                                    std::string("{\"users\": [\"1\"]}")}) {
    SCOPED_TRACE(broken);
    // Also replaces the good file that the previous round's update left behind.
    write_file(broken);
    EXPECT_EQ(store.get("1"), DashboardPreferencesStore::normalize());
    EXPECT_EQ(store.get("2"), DashboardPreferencesStore::normalize());
    EXPECT_EQ(slurp(store.path()), broken) << "reading changes nothing";

    // The save first keeps the broken bytes under a name with the clock's time to the second, then
    // starts a new document that holds just this user.
    const Json saved = store.update("1", {{"favorites", {"chat"}}});
    const fs::path aside =
        dir.path() / "studio" / "dashboard_preferences.json.corrupt-20250331T081502Z";
    EXPECT_EQ(slurp(aside), broken) << "every other user's entries are still in there";
    EXPECT_EQ(stored(), (Json{{"version", 1}, {"users", {{"1", saved}}}}));
    // The clock stands still, so the next round would use the same name; the count after the loop
    // also expects no such file.
    fs::remove(aside);
  }
  // A file that is well formed is never set aside.
  store.record_recent("1", "chat");
  EXPECT_EQ(
      std::distance(fs::directory_iterator(store.path().parent_path()), fs::directory_iterator()),
      1);
}

TEST_F(DashboardPreferencesTest, AFileThatIsNoUtf8TextFailsTheCall) {
  // The byte 0xff occurs nowhere in UTF-8. Unlike broken JSON, such a file does not read as empty:
  // reads and saves both throw.
  write_file("{\"users\": {\"1\": {\"favorites\": [\"\xff\"]}}}");
  EXPECT_THROW(store.get("1"), kit::ValueError);
  EXPECT_THROW(store.update("1", Json::object()), kit::ValueError);
  EXPECT_THROW(store.record_recent("1", "chat"), kit::ValueError);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(store.path().parent_path()), fs::directory_iterator()),
      1)
      << "nothing written, nothing set aside";
}

TEST_F(DashboardPreferencesTest, BackupAndRestore) {
  // There is no file yet, so the backup is a compact empty document. Restoring it writes the same
  // content indented by two spaces.
  const std::string empty = store.backup();
  EXPECT_EQ(empty, "{\"version\":1,\"users\":{}}\n");
  store.restore(empty);
  EXPECT_EQ(stored(), (Json{{"version", 1}, {"users", Json::object()}}));
  EXPECT_EQ(slurp(store.path()), "{\n  \"version\": 1,\n  \"users\": {}\n}\n");

  store.record_recent("1", "chat");
  const std::string bytes = slurp(store.path());
  // Once a file exists, the backup is its bytes as they are, with no cleaning or new layout.
  EXPECT_EQ(store.backup(), bytes);

  // A restore needs a users object and little else: the version may be missing and is not added,
  // and the unknown key and the invalid favorite "x" are stored as given.
  store.restore(R"({"users": {"9": {"favorites": ["x", "chat"]}}, "extra": true})");
  EXPECT_EQ(stored(), (Json{{"users", {{"9", {{"favorites", {"x", "chat"}}}}}}, {"extra", true}}))
      << "the backup replaces every user; reads normalise";
  EXPECT_EQ(store.get("9")["favorites"], Json::array({"chat"}));
  EXPECT_EQ(store.get("1")["recent_modules"], Json::array());

  const std::string file = slurp(store.path());
  // The first three parse but have no users object. In the last one 0xc3 opens a two-byte
  // character that the quote does not complete; that text is no valid JSON either, so the encoding
  // is reported first.
  const std::vector<store_tests::Refusal> cases = {
      {"Ungültige Dashboard-Sicherung.", [&] { store.restore("[]"); }},
      {"Ungültige Dashboard-Sicherung.", [&] { store.restore(R"({"version": 1})"); }},
      {"Ungültige Dashboard-Sicherung.", [&] { store.restore(R"({"users": []})"); }},
      {"Die Dashboard-Sicherung ist kein gültiges JSON.", [&] { store.restore("{\"users\": "); }},
      {"Die Dashboard-Sicherung ist kein gültiger UTF-8-Text.",
       [&] { store.restore("{\"users\": {\"\xc3\"}}"); }},
  };
  store_tests::expect_refusals(cases, {});
  EXPECT_EQ(slurp(store.path()), file);
}

TEST_F(DashboardPreferencesTest, SavesOwnerOnlyThroughATmpSiblingAndKeepsUnknownKeys) {
  // The document has no version and carries a foreign key at the top and one inside user 1. A save
  // for user 2 must keep both.
  write_file(R"({"users": {"1": {"eigenes": 1}}, "notiz": "bleibt"})");
  test::FaultyFileSystem file_system;
  DashboardPreferencesStore watched(store.path(), clock, file_system);
  bool temp_seen = false;
  // The temporary file exists between its writing and the rename, so this hook is the moment to
  // look for it.
  file_system.before(test::FsOp::Rename, [&] {
    temp_seen =
        kd::test::has_temp_sibling(store.path().parent_path(), store.path().filename().string());
  });
  watched.record_recent("2", "media");
  EXPECT_TRUE(temp_seen);

  const Json document = stored();
  EXPECT_EQ(document["notiz"], "bleibt");
  // The save added the version that the file lacked.
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["users"]["1"], (Json{{"eigenes", 1}})) << "other users are not rewritten";
  struct stat info {};
  ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A failed save leaves the file as it was.
  const std::string before = slurp(store.path());
  // Armed after the successful save, so the fault hits the next one.
  file_system.arm({.at = test::FsOp::Write});
  EXPECT_THROW(watched.record_recent("2", "chat"), fs::filesystem_error);
  EXPECT_EQ(slurp(store.path()), before);
}

}  // namespace
}  // namespace kd::records::dashboard_preferences
