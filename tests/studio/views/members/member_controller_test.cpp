/*
 * Checks MemberController in its two modes: a server session, where accounts and membership
 * records are joined into one list of rows, and a local session, where the rows come from the
 * database. A server test usually starts with loaded(), which signs in, loads once and clears the
 * request log, so that later checks see only their own requests. Rows read from members() are
 * passed back to update(), remove() and the other calls, and the kind of row decides which route
 * is used. sent() reduces the log to methods and paths to compare the order, while bodies are
 * compared separately. Local tests use the database helpers and expect no server traffic.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../local_database_page_test.hpp"
#include "core/identity/password_hasher.hpp"
#include "core/members/member_service.hpp"
#include "core/roles/member_role_service.hpp"
#include "member_fixtures.hpp"
#include "studio/views/members/member_controller.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::members::MemberController;
using views::members::MemberRow;

// Method and path of every request since the last clear, in order.
std::vector<std::string> sent(const kd::test::FakeServer& server) {
  std::vector<std::string> lines;
  for (const auto& request : server.requests())
    lines.push_back(request.method + " " + request.path);
  return lines;
}

class MemberControllerTest : public LocalDatabasePageTest {
 protected:
  // The directory gets a fixed answer, and the fallback answers other requests with 200. A test
  // therefore registers a route only where the answer's content or an error matters.
  void SetUp() override {
    LocalDatabasePageTest::SetUp();
    server_.on("GET", "/v1/members", FakeResponse::json(200, directory_answer()));
    server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  }

  // A server session's controller after one load; the requests start afresh.
  MemberController loaded(const std::vector<std::string>& capabilities = {"members.read"}) {
    sign_in_server(capabilities, {"board"});
    MemberController controller;
    // load() has finished when it returns, so the rows can be read at once, without the settling
    // that page tests need.
    controller.load();
    server_.clear_requests();
    return controller;
  }
};

TEST_F(MemberControllerTest, TheJoinAsOneTable) {
  MemberController controller = loaded();
  // The id is compared as dumped JSON: "\"a1\"" is a string and "2" a number. This catches a join
  // that turns numeric ids into text.
  struct Row {
    const char* id;
    const char* type;
    const char* username;
    const char* display_name;
    const char* membership_id;
    const char* number;
    bool active;
  };
  const std::vector<Row> expected = {
      {"\"a1\"", "account", "anna", "Anna Albers", "m3", "KD-2026-0042", true},
      {"2", "account", "ben", "ben", "", "", false},
      // A's earlier record is listed on its own instead of vanishing.
      {"\"m1\"", "membership", "Kein Studio-Konto verknüpft", "Vereinsmitglied", "m1",
       "KD-2019-0007", false},
      {"\"m2\"", "membership", "Kein Studio-Konto verknüpft", "Clara Vereinslos", "m2",
       "KD-2024-0113", true},
      {"\"m4\"", "membership", "Kein Studio-Konto verknüpft", "Vereinsmitglied", "m4", "", false},
  };
  const std::vector<MemberRow>& rows = controller.members();
  // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const MemberRow& row = rows[index];
    const Row& want = expected[index];
    SCOPED_TRACE(want.display_name);
    EXPECT_EQ(row["id"].dump(), want.id);
    EXPECT_EQ(row["_record_type"], want.type);
    EXPECT_EQ(row["username"], want.username);
    EXPECT_EQ(row["display_name"], want.display_name);
    EXPECT_EQ(row["_membership_id"], want.membership_id);
    // The nested defaults let one check serve all rows: ben has no membership and m4 has no
    // number, and both read as an empty string.
    EXPECT_EQ(row.value("membership", Json::object()).value("number", ""), want.number);
    EXPECT_EQ(row["is_active"], want.active);
    EXPECT_EQ(row["_remote"], true);
  }

  // The joined account carries its record's parts and keeps its own keys.
  const MemberRow& anna = rows[0];
  // The account id is kept as text beside the original id. For ben, whose id is the number 2, it
  // is the string "2".
  EXPECT_EQ(anna["_account_id"], "a1");
  EXPECT_EQ(anna["club_roles"], Json::array({"board"}));
  EXPECT_EQ(anna["contact"], Json({{"phone", "0170 1234567"}}));
  EXPECT_EQ(anna["consents"], Json::object());
  EXPECT_EQ(anna["preferred_areas"], Json::array());
  EXPECT_EQ(anna["avatar_reference"], "kept");
  EXPECT_EQ(anna["requested_roles"], Json::array({"board", "member"}));
  // An account without roles is a guest and asks for nothing else.
  EXPECT_EQ(rows[1]["roles"], Json::array({"guest"}));
  EXPECT_EQ(rows[1]["requested_roles"], Json::array({"guest"}));
  EXPECT_EQ(rows[1]["approval"], Json({{"status", "approved"}}));
  EXPECT_EQ(rows[1]["_account_id"], "2");
  EXPECT_FALSE(rows[1].contains("membership"));
  // Membership rows: club roles (else member), no account.
  EXPECT_EQ(rows[3]["roles"], Json::array({"press"}));
  EXPECT_EQ(rows[4]["roles"], Json::array({"member"}));
  EXPECT_EQ(rows[4]["_account_id"], "");
  // The total comes from the server's summary and is not counted: the table has five rows, yet the
  // total is 12.
  EXPECT_EQ(controller.summary()["total"], 12);
}

TEST_F(MemberControllerTest, AnAccountWithoutEnabledIsActiveAndTheOldListNamesMembers) {
  // With "enabled" missing the account counts as active, and the user name serves as display name.
  // Only when both names are missing, as in the empty object below, does "Unbekannt" appear.
  const Json account = MemberController::_normalize_remote(Json{{"id", 3}, {"username", "cem"}});
  EXPECT_EQ(account["is_active"], true);
  EXPECT_EQ(account["display_name"], "cem");
  EXPECT_EQ(account["email"], "");
  EXPECT_EQ(MemberController::_normalize_remote(Json::object())["display_name"], "Unbekannt");

  // Without "accounts" the list under "members" counts.
  const auto directory =
      MemberController::join(Json{{"members", Json::array({{{"id", 3}, {"username", "cem"}}})}});
  ASSERT_EQ(directory.rows.size(), 1u);
  EXPECT_EQ(directory.rows[0]["username"], "cem");
  // An answer without a summary gives an empty object, so callers can look up keys without first
  // testing for null.
  EXPECT_EQ(directory.summary, Json::object());
}

TEST_F(MemberControllerTest, NothingIsRequestedWithoutMembersRead) {
  MemberController controller = loaded();
  // Makes sure there are rows to lose; otherwise the empty list checked below would prove nothing.
  ASSERT_FALSE(controller.members().empty());
  // Changes the session under a controller that is already filled. The next load must drop the
  // earlier session's rows and total, and must do so without asking the server.
  core::SessionManager::login_remote(
      Json{{"user", {{"id", 7}, {"username", "max"}}}, {"capabilities", {"chat.read"}}});
  controller.load();
  EXPECT_TRUE(controller.members().empty());
  EXPECT_EQ(controller.total_members(), 0);
  EXPECT_TRUE(server_.requests().empty());

  // "*" holds every capability.
  sign_in_server({"*"}, {"admin"});
  controller.load();
  EXPECT_EQ(controller.members().size(), 5u);
}

TEST_F(MemberControllerTest, AFailedLoadKeepsTheRows) {
  MemberController controller = loaded();
  server_.on("GET", "/v1/members", FakeResponse::json(500, {{"detail", "Registry gesperrt"}}));
  // A failed request throws and leaves the earlier rows and counts in place. A missing capability,
  // by contrast, empties them without an error.
  EXPECT_THROW(controller.load(), std::exception);
  EXPECT_EQ(controller.members().size(), 5u);
  EXPECT_EQ(controller.total_members(), 12);
}

TEST_F(MemberControllerTest, UpdateRequestsInOrder) {
  MemberController controller = loaded();
  // These are copies, so they keep the loaded state for every case, whatever update() does to the
  // controller's own list.
  const MemberRow anna = controller.members()[0];
  MemberRow disabled = controller.members()[1];
  const MemberRow clara = controller.members()[3];
  struct Case {
    const char* name;
    MemberRow row;
    std::string number;
    Json roles;
    std::vector<std::string> requests;
    bool enabled;
  };
  // A number request is sent only if the typed number is not blank and differs from the row's own.
  // For anna, KD-2026-0042 to KD-2026-0043 gives three requests, while the same number or a blank
  // one gives two, so a blank field never erases a number. The account comes first, then the
  // number, then the record. A row with only one of the two parts skips the other's requests.
  const std::vector<Case> cases = {
      {"changed number",
       anna,
       "KD-2026-0043",
       Json::array({"board"}),
       {"PATCH /v1/members/a1", "PATCH /v1/membership-records/m3/number",
        "PATCH /v1/membership-records/m3"},
       true},
      {"unchanged number",
       anna,
       "KD-2026-0042",
       Json::array({"board"}),
       {"PATCH /v1/members/a1", "PATCH /v1/membership-records/m3"},
       true},
      {"blank number",
       anna,
       "",
       Json::array({"board"}),
       {"PATCH /v1/members/a1", "PATCH /v1/membership-records/m3"},
       true},
      // Saving never enables a disabled account again; the editor's roles go as they are.
      {"disabled account", disabled, "", Json::array(), {"PATCH /v1/members/2"}, false},
      {"membership row",
       clara,
       "KD-2024-0114",
       Json::array({"admin"}),
       {"PATCH /v1/membership-records/m2/number", "PATCH /v1/membership-records/m2"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    // Every case sends the same editor data, including a password. None of the bodies expected
    // below contains it, so a password leaking into a request would fail the comparison.
    const Json data = {{"username", "anna.neu"},        {"display_name", "Anna Neu"},
                       {"email", "neu@example"},        {"password", "ignored"},
                       {"membership_number", c.number}, {"roles", c.roles}};
    EXPECT_TRUE(controller.update(c.row, data));
    EXPECT_EQ(sent(server_), c.requests);
    for (const auto& request : server_.requests()) {
      // Tests for a prefix. The closing slash matters: without it "/v1/membership-records/" would
      // match as well and be compared with the account body.
      if (request.path.rfind("/v1/members/", 0) == 0) {
        EXPECT_EQ(request.json(), Json({{"username", "anna.neu"},
                                        {"display_name", "Anna Neu"},
                                        {"email", "neu@example"},
                                        {"roles", c.roles},
                                        {"enabled", c.enabled}}));
      } else if (request.path.ends_with("/number")) {
        // A number change goes out with a confirmation flag and a fixed reason, which the
        // controller adds itself; the editor's data contains neither.
        EXPECT_EQ(request.json(),
                  Json({{"membership_number", c.number},
                        {"confirmed", true},
                        {"reason", "Manueller Abgleich mit der offiziellen Mitgliederliste"}}));
      } else {
        // The editor's roles never reach the record; its own club roles stay.
        EXPECT_EQ(request.json(), Json({{"display_name", "Anna Neu"},
                                        {"email", "neu@example"},
                                        {"club_roles", c.row["club_roles"]}}));
      }
    }
  }
}

TEST_F(MemberControllerTest, AFailedRequestRisesAndWhatWentBeforeStays) {
  MemberController controller = loaded();
  // Only the second of the three requests fails; the account request before it still gets the
  // fallback's 200.
  server_.on("PATCH", "/v1/membership-records/m3/number",
             FakeResponse::json(409, {{"detail", "Nummer bereits vergeben"}}));
  try {
    // Only the number is given, and it differs from the stored one, so the number route is
    // reached.
    controller.update(controller.members()[0], {{"membership_number", "KD-1"}});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    // The server's own detail text must be part of the exception, so that the user can be told why
    // the change failed.
    EXPECT_NE(std::string(error.what()).find("Nummer bereits vergeben"), std::string::npos);
  }
  // The record request that would come third is missing: the first error ends the sequence, and no
  // request is sent to undo the account change.
  EXPECT_EQ(sent(server_), (std::vector<std::string>{"PATCH /v1/members/a1",
                                                     "PATCH /v1/membership-records/m3/number"}));
}

TEST_F(MemberControllerTest, DeleteAndStatusRoutes) {
  MemberController controller = loaded();
  // The lambdas below capture this list by reference and run only in the loop, so it has to live
  // as long as the cases do.
  const std::vector<MemberRow> rows = controller.members();
  struct Case {
    const char* name;
    std::function<bool()> call;
    std::string request;
    // Null means that the body is not compared; it does not mean that the request must have none.
    Json body;
  };
  // The row's kind picks the route. Removing an account deletes it, but removing a membership row
  // only sets its status to "resigned". A status change goes to the record if the account has one
  // (m3 for anna) and otherwise to the account itself (2 for ben).
  const std::vector<Case> cases = {
      {"account row", [&] { return controller.remove(rows[0]); }, "DELETE /v1/members/a1", nullptr},
      {"membership row",
       [&] { return controller.remove(rows[3]); },
       "POST /v1/membership-records/m2/status",
       {{"status", "resigned"}, {"note", "Mitgliedschaft im Studio beendet."}}},
      {"status of a joined account",
       [&] { return controller.update_membership(rows[0], "inactive", "Ruht"); },
       "POST /v1/membership-records/m3/status",
       {{"status", "inactive"}, {"note", "Ruht"}}},
      {"status of an account without record",
       [&] { return controller.update_membership(rows[1], "active", ""); },
       "PATCH /v1/members/2/membership",
       {{"status", "active"}, {"note", ""}}},
      {"approve", [&] { return controller.approve(rows[1]); }, "POST /v1/members/2/approve",
       nullptr},
      {"reject", [&] { return controller.reject(rows[1]); }, "POST /v1/members/2/reject", nullptr},
      {"create",
       [&] {
         // On a server this creates a membership record and no account, so user name, password and
         // roles are left out of the body and two empty lists are added.
         return controller.create({{"username", "neu"},
                                   {"display_name", "Neu"},
                                   {"email", "neu@example"},
                                   {"password", "x"},
                                   {"roles", {3}}});
       },
       "POST /v1/membership-records",
       {{"display_name", "Neu"},
        {"email", "neu@example"},
        {"skills", Json::array()},
        {"preferred_areas", Json::array()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    EXPECT_TRUE(c.call());
    // Comparing with a list of one also proves that nothing else was sent, and it guards the
    // access to the first request below.
    ASSERT_EQ(sent(server_), std::vector<std::string>{c.request});
    if (!c.body.is_null()) {
      EXPECT_EQ(server_.requests()[0].json(), c.body);
    }
  }
}

TEST_F(MemberControllerTest, HistoryOnlyForRowsWithARecord) {
  MemberController controller = loaded();
  server_.on("GET", "/v1/membership-records/m3/history",
             FakeResponse::json(200, {{"history", Json::array({{{"action", "Aufgenommen"}}})}}));
  EXPECT_EQ(controller.history(controller.members()[0]),
            std::vector<Json>{Json({{"action", "Aufgenommen"}})});
  server_.clear_requests();
  // Ben's account has no membership record, so the history is empty without a request.
  EXPECT_TRUE(controller.history(controller.members()[1]).empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MemberControllerTest, CountsInBothModes) {
  MemberController remote = loaded();
  EXPECT_EQ((std::vector<std::int64_t>{remote.total_members(), remote.active_members(),
                                       remote.pending_members(), remote.board_members()}),
            (std::vector<std::int64_t>{12, 9, 2, 3}));
  // This answer has no summary. The total then falls back to the number of rows, 1, while the
  // other counts become 0 and are not worked out from the rows.
  server_.on("GET", "/v1/members", FakeResponse::json(200, {{"accounts", {{{"id", 1}}}}}));
  remote.load();
  EXPECT_EQ((std::vector<std::int64_t>{remote.total_members(), remote.active_members(),
                                       remote.pending_members(), remote.board_members()}),
            (std::vector<std::int64_t>{1, 0, 0, 0}));

  sign_in_local();
  const std::int64_t anna = add_member("anna", "Anna");
  const std::int64_t ben = add_member("ben", "Ben");
  add_member("cem", "Cem");
  // Ben is disabled but also gets the board role below. That separates the two counts: 2 of 3
  // members are active, and the board still counts 2 because ben is included.
  db().execute("UPDATE members SET is_active = 0 WHERE id = ?", {ben});
  core::roles::MemberRoleService::replace_roles(anna, {role_id("Vorstand")});
  core::roles::MemberRoleService::replace_roles(ben, {role_id("Vorstand"), role_id("Presse")});
  MemberController local;
  local.load();
  EXPECT_FALSE(local.remote());
  EXPECT_EQ((std::vector<std::int64_t>{local.total_members(), local.active_members(),
                                       local.pending_members(), local.board_members()}),
            (std::vector<std::int64_t>{3, 2, 0, 2}));
  // The stored hash stays in the database.
  EXPECT_FALSE(local.members()[0].contains("password_hash"));
}

TEST_F(MemberControllerTest, LocalCreateUpdateAndDelete) {
  sign_in_local();
  MemberController controller;
  controller.load();
  ASSERT_TRUE(controller.members().empty());
  const std::int64_t board = role_id("Vorstand");
  const std::int64_t press = role_id("Presse");
  ASSERT_TRUE(controller.create({{"username", "lena"},
                                 {"display_name", "Lena Lokal"},
                                 {"email", "lena@example"},
                                 {"password", "Sommer2026!"},
                                 {"roles", {board, press}}}));
  controller.load();
  ASSERT_EQ(controller.members().size(), 1u);
  // A copy, so that its id can still be used after later loads and even after the member has been
  // removed.
  const MemberRow lena = controller.members()[0];
  EXPECT_EQ(lena["username"], "lena");
  EXPECT_EQ(core::roles::MemberRoleService::get_roles(lena["id"].get<std::int64_t>()),
            (core::database::IdSet{board, press}));
  // Read straight from the table, because the rows do not carry the hash. It is checked against
  // the password now and compared again after the update.
  const auto hash = db().scalar("SELECT password_hash FROM members WHERE username = 'lena'");
  EXPECT_TRUE(core::identity::PasswordHasher::verify("Sommer2026!", hash.get<std::string>()));

  // The role list replaces the old one as a whole, so board disappears and press stays. The
  // password given here is ignored, which the unchanged hash below confirms.
  ASSERT_TRUE(controller.update(lena, {{"username", "lena.l"},
                                       {"display_name", "Lena L."},
                                       {"email", "l@example"},
                                       {"password", "nicht benutzt"},
                                       {"roles", {press}}}));
  controller.load();
  EXPECT_EQ(controller.members()[0]["display_name"], "Lena L.");
  EXPECT_EQ(controller.members()[0]["username"], "lena.l");
  EXPECT_EQ(core::roles::MemberRoleService::get_roles(lena["id"].get<std::int64_t>()),
            (core::database::IdSet{press}));
  EXPECT_EQ(db().scalar("SELECT password_hash FROM members WHERE id = ?", {lena["id"]}), hash);

  // Nothing goes to a server in a local session.
  EXPECT_FALSE(controller.approve(lena));
  EXPECT_FALSE(controller.reject(lena));
  EXPECT_FALSE(controller.update_membership(lena, "active", ""));
  EXPECT_TRUE(controller.history(lena).empty());
  EXPECT_TRUE(server_.requests().empty());

  EXPECT_TRUE(controller.remove(lena));
  // The second call finds no member with this id and reports that with false instead of throwing.
  EXPECT_FALSE(controller.remove(lena));
  controller.load();
  EXPECT_TRUE(controller.members().empty());
}

TEST_F(MemberControllerTest, AFailedLocalCreateLeavesNoMemberBehind) {
  sign_in_local();
  add_member("lena", "Lena");
  MemberController controller;
  // A user name that is taken, and a role that is gone: neither leaves a member.
  EXPECT_THROW(controller.create({{"username", "lena"}, {"password", "x"}}), std::exception);
  // The name is free and only the role is wrong, so this case fails over the role. A member stored
  // before that point must not remain.
  EXPECT_THROW(controller.create({{"username", "mara"}, {"password", "x"}, {"roles", {9999}}}),
               std::exception);
  // The one remaining member is the lena added at the start. No role row may be left either, since
  // she was given none.
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM members"), 1);
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM member_roles"), 0);
}

}  // namespace
}  // namespace kd::studio::test
