/*
 * Drives the session through its sign-in, update and sign-out calls and checks the member record,
 * role records and permissions derived from the server's profile. SessionManager is called through
 * static functions and its session outlives a single test, so the fixture signs out before and
 * after. Local and remote sign-ins share this one state but differ in the remember file, which
 * only a local sign-in writes. The last test reads snapshots from several threads while another
 * call replaces the session.
 */
#include "core/session/session_manager.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace kd::core {
namespace {

namespace fs = std::filesystem;
using kit::Json;

class SessionManagerTest : public ::testing::Test {
 protected:
  // A session left by an earlier test would otherwise leak in. Signing out also deletes the
  // remember file, so each test starts without one.
  void SetUp() override { SessionManager::logout(); }
  void TearDown() override { SessionManager::logout(); }

  // Gives an empty object when nobody is signed in, so the optional is never read without a value.
  static SessionMember member() {
    return SessionManager::current_member().value_or(Json::object());
  }
};

TEST_F(SessionManagerTest, ProfileShapes) {
  // A user object that is empty falls back to the flat form.
  SessionManager::login_remote(Json{{"user", Json::object()}, {"username", "flat"}, {"id", 7}});
  EXPECT_EQ(member()["id"], 7);
  EXPECT_EQ(member()["username"], "flat");

  // The profile is only what stands under "user"; capabilities beside it feed the permissions and
  // don't show up in remote_profile().
  SessionManager::login_remote(
      Json{{"user", {{"id", "u1"}, {"username", "anna"}}}, {"capabilities", {"x.read"}}});
  EXPECT_EQ(member()["id"], "u1");
  EXPECT_EQ(SessionManager::remote_profile(), Json({{"id", "u1"}, {"username", "anna"}}));
  EXPECT_EQ(SessionManager::source(), "remote");
}

TEST_F(SessionManagerTest, CapabilityForms) {
  struct Case {
    Json capabilities;
    PermissionSet expected;
  };
  // A filled "all" list wins and the flags beside it are ignored, so "b" is missing from the first
  // result. With an empty "all" the flags that are true count, which leaves "b" and drops "c". A
  // plain list is taken as it is, and an empty object or null grants nothing.
  const std::vector<Case> cases = {
      {Json{{"all", {"a"}}, {"b", true}}, {"a"}},
      {Json{{"all", Json::array()}, {"b", true}, {"c", false}}, {"b"}},
      {Json::array({"a", "a"}), {"a"}},
      {Json::object(), {}},
      {Json(), {}},
  };
  for (const auto& c : cases) {
    SessionManager::login_remote(Json{{"user", {{"id", 1}}}, {"capabilities", c.capabilities}});
    EXPECT_EQ(SessionManager::permissions(), c.expected) << c.capabilities.dump();
  }
}

TEST_F(SessionManagerTest, MemberDefaults) {
  struct Case {
    Json profile;
    Json id;
    Json username;
    Json display_name;
    std::vector<std::string> roles;
    bool is_active;
  };
  // Without an id one is built from the username: "max" gives "remote:max", no name gives
  // "remote:guest". The display name falls back to the username, then to "Gast". A filled roles
  // list beats the single role, and if both are empty guest applies. A missing "enabled" means
  // active, but a null one means inactive.
  const std::vector<Case> cases = {
      {Json{{"username", "max"}}, "remote:max", "max", "max", {"guest"}, true},
      {Json{{"email", "a@b.de"}}, "remote:guest", "guest", "Gast", {"guest"}, true},
      {Json{{"id", 3}, {"role", "board"}, {"enabled", false}},
       3,
       "guest",
       "Gast",
       {"board"},
       false},
      {Json{{"id", 4}, {"roles", {"member", "press"}}, {"role", "board"}, {"enabled", nullptr}},
       4,
       "guest",
       "Gast",
       {"member", "press"},
       false},
      {Json{{"id", 5}, {"roles", Json::array()}, {"role", ""}, {"display_name", "Eva"}},
       5,
       "guest",
       "Eva",
       {"guest"},
       true},
  };
  for (const auto& c : cases) {
    SessionManager::login_remote(Json{{"user", c.profile}});
    const Json m = member();
    EXPECT_EQ(m["id"], c.id) << c.profile.dump();
    EXPECT_EQ(m["username"], c.username) << c.profile.dump();
    EXPECT_EQ(m["display_name"], c.display_name) << c.profile.dump();
    EXPECT_EQ(m["roles"].get<std::vector<std::string>>(), c.roles) << c.profile.dump();
    EXPECT_EQ(m["is_active"], c.is_active) << c.profile.dump();
    EXPECT_EQ(SessionManager::current_roles().size(), c.roles.size());
  }
  // The session of the last case is still open, so these defaults belong to a profile that sets
  // none of the fields checked here.
  const Json m = member();
  EXPECT_EQ(m["approval"], Json({{"status", "approved"}}));
  EXPECT_EQ(m["discord"], Json::object());
  EXPECT_EQ(m["requested_roles"], Json::array());
  EXPECT_TRUE(m["avatar_reference"].is_null());
  EXPECT_EQ(m["email"], "");
  // Every key is present, in the record's order.
  std::vector<std::string> keys;
  for (const auto& item : m.items()) keys.push_back(item.key());
  // The comparison is by position, so the record has to keep insertion order; sorted keys would
  // fail.
  const std::vector<std::string> expected = {
      "id",         "username",        "display_name",    "email",           "last_login",
      "created_at", "updated_at",      "roles_synced_at", "is_active",       "discord",
      "roles",      "requested_roles", "approval",        "avatar_reference"};
  EXPECT_EQ(keys, expected);
}

TEST_F(SessionManagerTest, BoardRoleGivesTheBoardRecord) {
  SessionManager::login_remote(Json{{"user", {{"id", 1}, {"role", "board"}}}});
  const auto roles = SessionManager::current_roles();
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0]["name"], "Vorstand");
  // has_role() takes the display name from the role record, not the key "board".
  EXPECT_TRUE(SessionManager::has_role("Vorstand"));
  EXPECT_FALSE(SessionManager::is_admin());
  // The second sign-in replaces the first without a sign-out between them, and nothing of the
  // board role may remain.
  SessionManager::login_remote(Json{{"user", {{"id", 1}, {"roles", {"admin"}}}}});
  EXPECT_TRUE(SessionManager::is_admin());
}

TEST_F(SessionManagerTest, LastLoginPrefersTheNewKey) {
  SessionManager::login_remote(
      Json{{"user", {{"id", 1}, {"last_login", "alt"}, {"last_login_at", "neu"}}}});
  // When both keys are sent the value under last_login_at wins; the older key is used only if the
  // newer one is absent.
  EXPECT_EQ(member()["last_login"], "neu");
  SessionManager::login_remote(Json{{"user", {{"id", 1}, {"last_login", "alt"}}}});
  EXPECT_EQ(member()["last_login"], "alt");
}

TEST_F(SessionManagerTest, ServerSessionNeverWritesTheRememberFile) {
  // A remembered local sign-in creates the file first, so its absence below shows that the server
  // sign-in deletes it, not merely that it writes none.
  SessionManager::login(Json{{"id", 12}, {"username", "lokal"}}, {}, {"members.view"}, true);
  ASSERT_TRUE(fs::exists(SessionStorage::FILE()));
  EXPECT_EQ(SessionManager::remembered_member_id(), Json(12));
  EXPECT_TRUE(SessionManager::has_saved_session());

  SessionManager::login_remote(Json{{"user", {{"id", "r"}}}}, true);
  EXPECT_FALSE(fs::exists(SessionStorage::FILE()));
  // The flag holds the user's choice even though no id is on disk, so remember_me() doesn't tell
  // whether a saved session exists.
  EXPECT_TRUE(SessionManager::remember_me());
  EXPECT_FALSE(SessionManager::remembered_member_id().has_value());
}

TEST_F(SessionManagerTest, RememberedLocalLoginWritesFourSpaceJson) {
  SessionManager::login(Json{{"id", 12}}, {}, {}, true);
  std::ifstream in(SessionStorage::FILE());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole text is compared: the id stays an unquoted number, and no newline follows the
  // closing brace.
  EXPECT_EQ(text, "{\n    \"member_id\": 12\n}");
  EXPECT_EQ(SessionManager::source(), "local");

  SessionManager::logout();
  EXPECT_FALSE(fs::exists(SessionStorage::FILE()));
  EXPECT_FALSE(SessionManager::remembered_member_id().has_value());
  EXPECT_FALSE(SessionManager::is_logged_in());
}

TEST_F(SessionManagerTest, RememberFileReading) {
  // Three kinds of content are told apart: valid JSON without member_id gives no value, broken
  // JSON throws, and a missing file gives no value again. Callers of load() therefore have to
  // expect the exception.
  std::ofstream(SessionStorage::FILE()) << R"({"other": 1})";
  EXPECT_FALSE(SessionStorage::load().has_value());
  std::ofstream(SessionStorage::FILE()) << "{kaputt";
  EXPECT_THROW(SessionStorage::load(), Json::parse_error);
  SessionStorage::clear();
  EXPECT_FALSE(SessionStorage::load().has_value());
  SessionStorage::clear();  // a missing file is no error
}

TEST_F(SessionManagerTest, GuestSession) {
  SessionManager::login_guest();
  // A guest counts as a remote session. The two keys come from login_guest() itself, whereas a
  // remote sign-in without capabilities ends up with none.
  EXPECT_EQ(SessionManager::source(), "remote");
  EXPECT_FALSE(SessionManager::remember_me());
  EXPECT_EQ(member()["id"], "guest");
  EXPECT_EQ(SessionManager::permissions(), (PermissionSet{"studio.guest", "encyclopedia.read"}));
  const auto roles = SessionManager::current_roles();
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0]["key"], "guest");
  EXPECT_EQ(roles[0]["name"], "Gast");
  EXPECT_TRUE(SessionManager::is_guest());
  // Any other sign-in ends the guest session.
  SessionManager::login_remote(Json{{"user", {{"id", "u1"}}}}, true);
  EXPECT_FALSE(SessionManager::is_guest());
  SessionManager::login_guest();
  SessionManager::logout();
  EXPECT_FALSE(SessionManager::is_guest());
}

TEST_F(SessionManagerTest, UpdateRemoteUser) {
  SessionManager::login(Json{{"id", 1}, {"is_active", true}}, {}, {});
  SessionManager::update_remote_user(Json{{"enabled", false}});
  EXPECT_EQ(member()["is_active"], true);  // local sessions are left alone
  SessionManager::logout();
  // With nobody signed in the update has to be dropped; it must not create a session out of a
  // partial profile.
  SessionManager::update_remote_user(Json{{"enabled", false}});
  EXPECT_FALSE(SessionManager::is_logged_in());

  // "x" stands for a field the update doesn't mention, to show that the profile is merged and not
  // replaced.
  SessionManager::login_remote(Json{{"user", {{"id", 1}, {"roles", {"member"}}, {"x", 1}}}});
  SessionManager::update_remote_user(
      Json{{"enabled", false}, {"roles", {"admin"}}, {"two_factor_enabled", true}});
  const Json m = member();
  EXPECT_EQ(m["is_active"], false);
  EXPECT_EQ(m["roles"], Json({"admin"}));
  // Role records and keys stay as they were until a fresh sign-in.
  ASSERT_EQ(SessionManager::current_roles().size(), 1u);
  EXPECT_EQ(SessionManager::current_roles()[0]["key"], "member");
  // The member now lists admin, but is_admin() still says no: rights hang on the role records,
  // which this update leaves alone.
  EXPECT_FALSE(SessionManager::is_admin());
  const Json profile = SessionManager::remote_profile();
  EXPECT_EQ(profile["two_factor_enabled"], true);
  EXPECT_EQ(profile["x"], 1);
  EXPECT_EQ(profile["enabled"], false);
}

TEST_F(SessionManagerTest, StarIsNotAPermissionButAllowsEverything) {
  SessionManager::login_remote(Json{{"user", {{"id", 1}}}, {"capabilities", {"*"}}});
  // has_permission() looks for the exact key, so "*" matches only itself. allows() also honours
  // the wildcard and is the one that answers whether an action is permitted.
  EXPECT_FALSE(SessionManager::has_permission("members.read"));
  EXPECT_TRUE(SessionManager::allows("members.read"));
  EXPECT_TRUE(SessionManager::has_permission("*"));
}

TEST_F(SessionManagerTest, ReadersSeeWholeSessions) {
  // One writer flips between two sessions while readers check that member and keys agree.
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // Member and permissions are read from one snapshot. Two separate calls to SessionManager
        // could fall on either side of a sign-in and report a mismatch that no single session had.
        const auto state = SessionManager::snapshot();
        // Readers may start before the first sign-in, when the state has no member yet.
        if (!state->member) continue;
        const bool a = (*state->member)["id"] == "a";
        // Session "a" must come with "a.read" and session "b" without it, so a mixture in either
        // direction counts as a mismatch.
        if (a != (state->permissions.count("a.read") == 1)) ++mismatches;
      }
    });
  }
  // Even rounds sign in "b" and odd ones "a", so each of the 300 sign-ins changes both the id and
  // the key.
  for (int i = 0; i < 300; ++i) {
    const std::string id = i % 2 ? "a" : "b";
    SessionManager::login_remote(Json{{"user", {{"id", id}}}, {"capabilities", {id + ".read"}}},
                                 false);
  }
  stop = true;
  // The flag has to be set before joining, or the readers would loop forever. Joining is required
  // as well: destroying a running std::thread ends the program, and the counter is final only once
  // the readers are done.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace kd::core
