/*
 * Runs rescue planning against a fake server with a scripted workspace and checks what is queued
 * offline, what is sent later and what reaches the disk. The usual path is to stop the server, let
 * mutate() queue a change, start a new server and let load() send the queue and return the
 * workspace with any conflicts. The queue and the snapshot live in OfflineCache, not in a service
 * object, so a new service picks up what an earlier one left. The last suite checks on its own
 * which exceptions count as a connection failure.
 */
#include "link/rescue_sync.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <system_error>

#include "core/session/session_manager.hpp"
#include "kit/fs.hpp"
#include "link/offline_cache.hpp"
#include "remote_fixture.hpp"
#include "support/scripted_rescue_workspace.hpp"

namespace kd::link {
namespace {

namespace fs = std::filesystem;
using kit::Json;

// Both locations consist of characters that JSON leaves unescaped, so a leaked value would stand
// in a cache file exactly as written here and a plain text search finds it.
const char* const kLocationA = "52.5163,13.3777 Hinterhof";
const char* const kLocationB = "Waldweg 7, Scheune";

// The starting revisions matter to the tests: a change to m-1 must expect revision 3 to be
// accepted, and one accepted change raises it to 4.
Json missions() {
  return Json::array({
      {{"id", "m-1"},
       {"title", "Katzen am Bahndamm"},
       {"status", "draft"},
       {"revision", 3},
       {"sensitive_location", kLocationA},
       {"timeline", Json::array()},
       {"checklist", Json::array({{{"id", "c-1"}, {"label", "Falle"}, {"done", false}}})}},
      {{"id", "m-2"},
       {"title", "Hund im Wald"},
       {"status", "en_route"},
       {"revision", 1},
       {"sensitive_location", kLocationB},
       {"timeline", Json::array()},
       {"checklist", Json::array()}},
  });
}

class RescueSyncTest : public RemoteTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it provides the temporary home and the credential store
    // that the login and the cache work in.
    RemoteTest::SetUp();
    core::SessionManager::login_remote(Json{{"user", {{"id", "u-7"}, {"username", "max"}}}}, false);
    // Queue and snapshot outlive service objects, so leftovers would change the pending counts. A
    // root that does not exist yet is no error for remove_all.
    fs::remove_all(OfflineCache::root());
    start_server();
  }

  void TearDown() override {
    server_.reset();
    core::SessionManager::logout();
    RemoteTest::TearDown();
  }

  // Each start creates a new server with its own request log, so request counts start again from
  // zero. The URL is read anew because the new server need not get the old port.
  void start_server() {
    server_ = std::make_unique<test::FakeServer>();
    workspace_.serve(*server_);
    url_ = server_->url();
  }

  // Nothing listens on the old port any more: every request fails without an answer.
  void stop_server() { server_.reset(); }

  // Built from the current url_ on each call. A service kept across a restart still holds the old
  // address, which is why tests ask for a new one after start_server().
  RescueSyncService service() const { return RescueSyncService(RemoteControlClient(url_, "tok")); }

  // Keeps the order of the queue; tests compare positions, not just membership.
  static std::vector<std::string> queued_ids() {
    std::vector<std::string> ids;
    for (const auto& mutation : RescueSyncService::queued_mutations()) {
      ids.push_back(mutation["mutation_id"].get<std::string>());
    }
    return ids;
  }

  // No cache file may ever hold a location, neither as a member nor as a value.
  static void expect_no_location_on_disk() {
    // Counted so that an empty cache folder cannot pass as a folder without locations.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(OfflineCache::root())) {
      ++files;
      const std::string text = kit::read_text_file(entry.path()).value_or("");
      // The closing quote is part of the search: the permitted member sensitive_location_redacted
      // goes on with an underscore at that place and does not match.
      EXPECT_EQ(text.find("\"sensitive_location\""), std::string::npos) << entry.path();
      EXPECT_EQ(text.find(kLocationA), std::string::npos) << entry.path();
      EXPECT_EQ(text.find(kLocationB), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0);
  }

  // Declared before server_, so it is destroyed after the server it was installed on. It is also
  // handed to each restarted server, which lets revisions and applied ids survive a restart.
  test::ScriptedRescueWorkspace workspace_{missions()};
  std::unique_ptr<test::FakeServer> server_;
  std::string url_;
};

TEST_F(RescueSyncTest, OfflineEditsWaitInTheQueueAndAreSentOnceAfterRestart) {
  stop_server();
  RescueSyncService offline = service();

  const Json first = offline.mutate("timeline", "m-1", {{"detail", "Zwei Katzen gesichtet"}}, 3);
  EXPECT_EQ(first["offline"], true);
  EXPECT_EQ(first["queued"], true);
  EXPECT_EQ(first["pending_mutations"], 1);
  EXPECT_NE(first["connection_error"].get<std::string>().find("nicht erreichbar"),
            std::string::npos);
  EXPECT_EQ(first["missions"], Json::array());  // nothing confirmed yet

  // No answer has confirmed a newer revision, so the second edit also expects 3. Once the first
  // one is applied and the mission stands at 4, this one is a conflict.
  const Json second = offline.mutate("update", "m-1", {{"status", "en_route"}}, 3);
  EXPECT_EQ(second["queued"], true);
  EXPECT_EQ(second["pending_mutations"], 2);

  const std::vector<std::string> ids = queued_ids();
  ASSERT_EQ(ids.size(), 2u);
  // The id is created when the change is queued and must stay the same until it is sent, since the
  // server recognises a repeated change by it.
  const std::regex hex32("[0-9a-f]{32}");
  for (const auto& id : ids) EXPECT_TRUE(std::regex_match(id, hex32)) << id;
  EXPECT_NE(ids[0], ids[1]);

  // Loading without a server reports the failure in connection_error instead of throwing, and
  // leaves the queue as it was.
  const Json still_offline = offline.load();
  EXPECT_EQ(still_offline["offline"], true);
  EXPECT_EQ(still_offline["pending_mutations"], 2);
  EXPECT_EQ(still_offline["summary"]["offline_capable"], true);
  EXPECT_TRUE(still_offline.contains("connection_error"));

  start_server();
  RescueSyncService online = service();
  const Json loaded = online.load();

  const auto syncs = server_->requests_to("POST", "/v1/rescue-planning/sync");
  // Both edits travel in one request and in the order they were made; swapped, the status change
  // would have won and the timeline entry would be the stale one.
  ASSERT_EQ(syncs.size(), 1u);
  const Json sent = syncs[0].json()["mutations"];
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["mutation_id"], ids[0]);
  EXPECT_EQ(sent[0]["kind"], "timeline");
  EXPECT_EQ(sent[0]["expected_revision"], 3);
  EXPECT_EQ(sent[1]["mutation_id"], ids[1]);

  // Both edits saw revision 3: the first is applied, the second is stale.
  EXPECT_EQ(workspace_.times_applied(ids[0]), 1);
  EXPECT_EQ(workspace_.times_applied(ids[1]), 0);
  // 3 + 1 = 4 shows a single applied change, and the unchanged status shows that the stale one
  // left no trace.
  EXPECT_EQ(workspace_.mission("m-1")["revision"], 4);
  EXPECT_EQ(workspace_.mission("m-1")["status"], "draft");
  ASSERT_EQ(loaded["sync_conflicts"].size(), 1u);
  EXPECT_EQ(loaded["sync_conflicts"][0]["mutation_id"], ids[1]);
  EXPECT_EQ(loaded["sync_conflicts"][0]["detail"],
            "Der Rettungseinsatz wurde zwischenzeitlich geändert.");
  EXPECT_EQ(loaded["sync_conflicts"][0]["current"]["revision"], 4);
  EXPECT_EQ(loaded["offline"], false);
  // A conflict settles a change just as success does: it is reported once and leaves the queue,
  // otherwise it would be sent again at each load.
  EXPECT_EQ(loaded["pending_mutations"], 0);
  EXPECT_TRUE(queued_ids().empty());
  EXPECT_EQ(loaded["missions"][0]["sensitive_location"], kLocationA);

  // The queue is gone: the next load only reads the workspace.
  online.load();
  EXPECT_EQ(server_->requests_to("POST", "/v1/rescue-planning/sync").size(), 1u);
  // This one GET belongs to the second load. The first load took the workspace from the answer to
  // its sync request and needed no read of its own.
  EXPECT_EQ(server_->requests_to("GET", "/v1/rescue-planning").size(), 1u);
  expect_no_location_on_disk();
}

TEST_F(RescueSyncTest, AReplayedIdIsReportedAppliedButNotAppliedTwice) {
  stop_server();
  service().mutate("checklist", "m-1", {{"checklist_id", "c-1"}, {"done", true}}, 3);
  const std::vector<Json> queue = RescueSyncService::queued_mutations();
  ASSERT_EQ(queue.size(), 1u);

  // The server applied the change but its answer was lost on the way.
  start_server();
  // Sent through the client directly, past the service, so the server has applied the change while
  // the local queue still lists it as pending.
  RemoteControlClient(url_, "tok").synchronize_rescue_planning(queue);
  ASSERT_EQ(workspace_.mission("m-1")["revision"], 4);

  const Json loaded = service().load();
  const std::string id = queue[0]["mutation_id"].get<std::string>();
  // The second sending still expects revision 3 while the mission is at 4. It is no conflict only
  // because the known id is recognised before revisions are compared.
  EXPECT_EQ(workspace_.times_applied(id), 1);
  EXPECT_EQ(workspace_.mission("m-1")["revision"], 4);
  EXPECT_EQ(loaded["sync_conflicts"], Json::array());
  EXPECT_EQ(loaded["pending_mutations"], 0);
  EXPECT_TRUE(queued_ids().empty());
}

TEST_F(RescueSyncTest, IdsTheAnswerDoesNotMentionStayQueued) {
  stop_server();
  RescueSyncService offline = service();
  offline.mutate("timeline", "m-1", {{"detail", "a"}});
  offline.mutate("timeline", "m-2", {{"detail", "b"}});
  const std::vector<std::string> ids = queued_ids();

  start_server();
  // This prepared answer is used once, ahead of the workspace's own handler. It confirms only the
  // first id, so the second must neither be dropped nor be reported as a conflict.
  server_->enqueue(
      "POST", "/v1/rescue-planning/sync",
      test::FakeResponse::json(
          200, {{"applied",
                 Json::array({{{"mutation_id", ids[0]}, {"mission_id", "m-1"}, {"revision", 4}}})},
                {"workspace", workspace_.workspace()}}));
  const Json loaded = service().load();
  EXPECT_EQ(loaded["pending_mutations"], 1);
  EXPECT_EQ(loaded["sync_conflicts"], Json::array());
  EXPECT_EQ(queued_ids(), std::vector<std::string>{ids[1]});

  // The next load sends the rest, same id.
  service().load();
  const auto syncs = server_->requests_to("POST", "/v1/rescue-planning/sync");
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[1].json()["mutations"][0]["mutation_id"], ids[1]);
  // The prepared answer is used up, so this time the workspace itself handled the change and
  // confirmed it.
  EXPECT_TRUE(queued_ids().empty());
}

TEST_F(RescueSyncTest, TheSnapshotOnDiskHoldsNoLocationButThePageGetsThem) {
  const Json loaded = service().load();
  EXPECT_EQ(loaded["offline"], false);
  EXPECT_EQ(loaded["missions"][1]["sensitive_location"], kLocationB);
  expect_no_location_on_disk();

  // Looks at the stored envelope directly, since the result of load() above still carries the
  // locations.
  const auto envelope = OfflineCache::load(RescueSyncService::SNAPSHOT);
  ASSERT_TRUE(envelope);
  for (const auto& mission : (*envelope)["payload"]["missions"]) {
    EXPECT_FALSE(mission.contains("sensitive_location"));
    // The flag stays behind in place of the removed value, so a reader can tell a withheld
    // location from a mission that never had one.
    EXPECT_EQ(mission["sensitive_location_redacted"], true);
  }

  stop_server();
  const Json offline = service().load();
  EXPECT_EQ(offline["offline"], true);
  // Offline data keeps the time at which the server confirmed it; the time of the offline load
  // would make old data look fresh.
  EXPECT_EQ(offline["confirmed_at"], (*envelope)["confirmed_at"]);
  EXPECT_EQ(offline["missions"].size(), 2u);
  EXPECT_FALSE(offline["missions"][0].contains("sensitive_location"));
  EXPECT_EQ(offline["pending_mutations"], 0);
}

TEST_F(RescueSyncTest, AnOfflineChangeCarryingALocationIsNotKept) {
  stop_server();
  // The queue is written to disk, where no location may go. The change is refused as a whole, not
  // queued with the location cut out, so the caller learns that it was not kept.
  EXPECT_THROW(service().mutate("update", "m-1", {{"sensitive_location", kLocationA}}),
               RemoteControlError);
  EXPECT_TRUE(queued_ids().empty());
  const auto envelope = OfflineCache::load(RescueSyncService::QUEUE);
  // Stricter than an empty queue: no queue envelope was stored at all.
  EXPECT_FALSE(envelope.has_value());
}

TEST_F(RescueSyncTest, AStaleChangeFailsWithTheServersTextAndIsNotQueued) {
  try {
    // Expects revision 2 while the mission is at 3. The server answered, so the conflict goes to
    // the caller at once and there is nothing to send later.
    service().mutate("update", "m-1", {{"status", "en_route"}}, 2);
    FAIL() << "no conflict";
  } catch (const RemoteControlError& error) {
    EXPECT_STREQ(error.what(), "Der Rettungseinsatz wurde zwischenzeitlich geändert.");
  }
  EXPECT_TRUE(queued_ids().empty());

  const Json changed = service().mutate("update", "m-1", {{"status", "en_route"}}, 3);
  EXPECT_EQ(changed["offline"], false);
  // The answer to an online change has no pending count, unlike an offline change or a load.
  EXPECT_FALSE(changed.contains("pending_mutations"));
  EXPECT_EQ(changed["missions"][0]["status"], "en_route");
  EXPECT_EQ(changed["missions"][0]["revision"], 4);
}

// A refusal the server sent is never queued, whatever its text says.
struct RefusalCase {
  int status;
  // The texts of the 502, 503 and 422 cases contain words that also describe a lost connection, so
  // a decision by text would wrongly queue the change.
  const char* detail;
};

class RescueRefusalTest : public RescueSyncTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RescueRefusalTest, ReachesTheCallerAndLeavesTheQueueAlone) {
  const RefusalCase refusal = GetParam();
  stop_server();
  // One change already waits, so the test can tell an untouched queue from one that was emptied or
  // extended.
  service().mutate("timeline", "m-2", {{"detail", "wartet"}});
  const std::vector<std::string> before = queued_ids();
  start_server();

  // A prepared answer serves one request only, hence the call before each of the two attempts.
  const auto refuse = [&] {
    server_->enqueue("POST", "/v1/rescue-planning/sync",
                     test::FakeResponse::json(refusal.status, {{"detail", refusal.detail}}));
  };
  refuse();
  try {
    service().mutate("update", "m-1", {{"status", "en_route"}});
    FAIL() << "no error";
  } catch (const RemoteControlError& error) {
    EXPECT_STREQ(error.what(), refusal.detail);
    EXPECT_EQ(error.kind(), RemoteErrorKind::Refusal);
  }
  EXPECT_EQ(queued_ids(), before);

  refuse();
  // load() sends the waiting change first and meets the refusal there. It throws instead of
  // falling back to the offline snapshot.
  EXPECT_THROW(service().load(), RemoteControlError);
  EXPECT_EQ(queued_ids(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RescueRefusalTest,
    ::testing::Values(RefusalCase{403, "Keine Berechtigung für die Rettungsplanung."},
                      RefusalCase{502, "Upstream connection timed out"},
                      RefusalCase{503, "Netzwerk der Leitstelle nicht erreichbar."},
                      RefusalCase{422, "Timeout-Wert ungültig."}));

struct FailureCase {
  const char* name;
  // Throws the concrete type itself; the test catches it as std::exception, so
  // is_connection_failure has to find the real type behind that reference.
  std::function<void()> raise;
  bool offline;
};

class ConnectionFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConnectionFailureTest, DecidesByKindFirstAndByTextOnlyWithoutOne) {
  try {
    GetParam().raise();
  } catch (const std::exception& error) {
    EXPECT_EQ(is_connection_failure(error), GetParam().offline);
    return;
  }
  // Reached only when raise() returned normally, as the catch block leaves the test.
  FAIL() << "nothing raised";
}

// A kind that was set decides alone: a Refusal saying "nicht erreichbar" is not offline, while a
// Transport error saying "kaputt" is. Without a kind the text decides, ignoring case, so
// "Operation Timed Out" counts as offline.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConnectionFailureTest,
    ::testing::Values(
        FailureCase{"transport",
                    [] { throw RemoteControlError("kaputt", RemoteErrorKind::Transport); }, true},
        FailureCase{"refusal_with_marker",
                    [] {
                      throw RemoteControlError("VPS-Steuerung nicht erreichbar",
                                               RemoteErrorKind::Refusal);
                    },
                    false},
        FailureCase{"other_with_marker",
                    [] { throw RemoteControlError("connection", RemoteErrorKind::Other); }, false},
        FailureCase{"unspecified_unreachable",
                    [] { throw RemoteControlError("Chat NICHT ERREICHBAR: x"); }, true},
        FailureCase{"unspecified_timed_out",
                    [] { throw RemoteControlError("Operation Timed Out"); }, true},
        FailureCase{"unspecified_netzwerk", [] { throw std::runtime_error("Netzwerkfehler"); },
                    true},
        FailureCase{"unspecified_plain", [] { throw RemoteControlError("Keine Berechtigung."); },
                    false},
        FailureCase{"http_timeout",
                    [] { throw kit::HttpError(kit::HttpErrorKind::Timeout, "slow"); }, true},
        FailureCase{"http_status",
                    [] { throw kit::HttpError(kit::HttpErrorKind::Status, "connection", 500); },
                    false},
        FailureCase{"file_error",
                    [] {
                      // A file error stays a local problem even though its text speaks of a
                      // connection; text is not consulted for this type.
                      throw fs::filesystem_error("connection reset",
                                                 std::make_error_code(std::errc::io_error));
                    },
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace kd::link
