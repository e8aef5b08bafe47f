/*
 * Checks how the connection monitor schedules, reports and abandons its health checks, and how
 * audit events are sent for a server session. The monitor's timer and its changed signal depend on
 * the Qt event loop, so the tests pump that loop themselves until something happens or a time
 * limit ends. A check counts as running until its owner calls apply_result, which also sets the
 * next interval. Audit events go out in the background, and drain waits for them before a test
 * looks at the server.
 */
#include "link/connection_monitor.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/session/session_manager.hpp"
#include "link/studio_audit.hpp"
#include "remote_fixture.hpp"

namespace kd::link {
namespace {

using kit::Json;
using std::chrono::milliseconds;

// Runs the event loop until `done` holds or `limit` has passed.
template <class Done>
bool spin_until(Done done, milliseconds limit) {
  // The steady clock keeps the limit independent of changes to the system time. The condition is
  // tested before the limit, so it gets at least one chance even with a limit of zero.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Gives background threads time to run and keeps the loop from using a full core.
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// The condition is never true, so the whole span passes and the false result is of no interest.
// Used where a test must show that nothing arrives.
void spin_for(milliseconds span) {
  spin_until([] { return false; }, span);
}

// Checks come quickly; the timer keeps ticking every few milliseconds.
constexpr ConnectionMonitorTiming kFast{milliseconds(1), milliseconds(5), milliseconds(15)};

// One changed signal. The value is the health answer when online and the error text, as a JSON
// string, when offline.
struct Outcome {
  bool online;
  Json value;
};

// Provides a server that answers health checks and a list of the outcomes reported. The server is
// held by pointer so that a test can take it away and make its address unreachable.
class ConnectionMonitorTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    server_ = std::make_unique<test::FakeServer>();
    server_->on("GET", "/health", test::FakeResponse::json(200, {{"status", "ok"}}));
  }
  void TearDown() override {
    // Audit events still under way need the server, so they are finished before it goes. The
    // session is static and would otherwise carry over into the next test.
    StudioAudit::drain();
    server_.reset();
    core::SessionManager::logout();
    RemoteTest::TearDown();
  }

  // Marks the session as a server session without contacting the server. It brings no tokens;
  // those come from connect.
  static void sign_in_remote() {
    core::SessionManager::login_remote(Json{{"user", {{"id", "u-1"}, {"username", "max"}}}}, false);
  }

  // Only records and does not call apply_result. After an outcome the monitor therefore stays in
  // its running state until the test applies the result itself.
  void listen(ConnectionMonitor& monitor) {
    QObject::connect(&monitor, &ConnectionMonitor::changed, [this](bool online, const Json& value) {
      outcomes_.push_back({online, value});
    });
  }

  std::unique_ptr<test::FakeServer> server_;
  std::vector<Outcome> outcomes_;
};

TEST_F(ConnectionMonitorTest, BacksOffAfterFailuresAndReturnsOnSuccess) {
  sign_in_remote();
  // Uses the default timing, and the event loop is not run here, so the supplied check is not
  // called. The intervals change only through apply_result.
  ConnectionMonitor monitor(nullptr, ConnectionMonitorTiming{}, [] { return Json::object(); });
  EXPECT_EQ(monitor.interval(), milliseconds(45000));
  EXPECT_TRUE(monitor.timer->isActive());

  // Failures give 30, 60 and 120 seconds, and the fourth stays at 120. A success returns to the
  // normal 45 seconds and also resets the series, so the next failure starts at 30 again.
  const std::vector<std::pair<bool, long>> steps{
      {false, 30000},  {false, 60000}, {false, 120000},
      {false, 120000}, {true, 45000},  {false, 30000},
  };
  for (const auto& [online, expected] : steps) {
    monitor.apply_result(online);
    EXPECT_EQ(monitor.interval(), milliseconds(expected)) << "online=" << online;
    EXPECT_TRUE(monitor.timer->isActive());
    EXPECT_FALSE(monitor.running());
  }
  // Four failures, a success and one more failure leave a count of 1, not 5.
  EXPECT_EQ(monitor.failures(), 1);
}

TEST_F(ConnectionMonitorTest, StaysSilentWithoutAServerSession) {
  connect(server_->url(), "access-1");
  core::SessionManager::logout();  // nobody signed in counts as local
  // Two monitors are watched: one counts calls of its own check, the other uses the built-in
  // check, whose requests would show on the server.
  std::atomic<int> probes{0};
  ConnectionMonitor monitor(nullptr, kFast, [&] {
    ++probes;
    return Json::object();
  });
  ConnectionMonitor real(nullptr, kFast);
  listen(real);
  // Several times the longest fast timing of 15 milliseconds, so a check that was wrongly allowed
  // would have started by now.
  spin_for(milliseconds(80));
  EXPECT_EQ(probes.load(), 0);
  EXPECT_TRUE(outcomes_.empty());
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_FALSE(real.running());

  // The same rule holds for audit events: without a server session, recording one sends nothing,
  // even though an access token is configured.
  StudioAudit::record(StudioAudit::LOCK, "page=dashboard");
  StudioAudit::drain();
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ConnectionMonitorTest, OneCheckInFlightUntilTheOwnerAppliesItsOutcome) {
  connect(server_->url(), "access-1");
  sign_in_remote();
  ConnectionMonitor monitor(nullptr, kFast);
  listen(monitor);

  ASSERT_TRUE(spin_until([&] { return !outcomes_.empty(); }, milliseconds(3000)));
  EXPECT_TRUE(outcomes_[0].online);
  EXPECT_EQ(outcomes_[0].value, (Json{{"status", "ok"}}));
  // The outcome has been delivered, but the check still counts as running because nobody has
  // applied it.
  EXPECT_TRUE(monitor.running());

  // The timer keeps ticking, but nothing starts while the outcome is not applied.
  spin_for(milliseconds(60));
  EXPECT_EQ(server_->requests_to("GET", "/health").size(), 1u);
  EXPECT_EQ(outcomes_.size(), 1u);

  // Applying the outcome is what allows the next check; the second request and the second outcome
  // follow from it.
  monitor.apply_result(true);
  ASSERT_TRUE(spin_until([&] { return outcomes_.size() == 2; }, milliseconds(3000)));
  EXPECT_EQ(server_->requests_to("GET", "/health").size(), 2u);
  EXPECT_EQ(server_->requests_to("GET", "/health")[1].bearer(), "access-1");
}

TEST_F(ConnectionMonitorTest, AGuestRunsNoCheck) {
  // The guest has no account on the server, which would refuse every check.
  connect(server_->url(), "access-1");
  core::SessionManager::login_guest();
  ConnectionMonitor monitor(nullptr, kFast);
  listen(monitor);
  // Called directly, so the refusal comes from the check itself and does not depend on the timer.
  monitor.check();
  EXPECT_FALSE(monitor.running());
  // Must return although no check was started.
  monitor.wait_for_check();
  spin_for(milliseconds(30));
  EXPECT_TRUE(outcomes_.empty());
  EXPECT_TRUE(server_->requests_to("GET", "/health").empty());
  // A skipped check is not a failure; counting it would change the interval.
  EXPECT_EQ(monitor.failures(), 0);
}

TEST_F(ConnectionMonitorTest, AnUnreachableServerIsReportedWithTheTransportText) {
  // The address is copied before the server is destroyed, because it is needed to connect and
  // cannot be asked for later.
  const std::string url = server_->url();
  connect(url, "access-1");
  server_.reset();
  sign_in_remote();
  ConnectionMonitor monitor(nullptr, kFast);
  listen(monitor);
  ASSERT_TRUE(spin_until([&] { return !outcomes_.empty(); }, milliseconds(3000)));
  EXPECT_FALSE(outcomes_[0].online);
  // Reading the value as a string also checks its type: an offline outcome carries text, not an
  // object. Only part of the text is compared.
  EXPECT_NE(outcomes_[0].value.get<std::string>().find("nicht erreichbar"), std::string::npos);
}

TEST_F(ConnectionMonitorTest, AMonitorThatIsGoneReceivesNothing) {
  sign_in_remote();
  std::atomic<bool> started{false};
  auto monitor = std::make_unique<ConnectionMonitor>(nullptr, kFast, [&] {
    started = true;
    // Keeps the check busy long enough for the monitor to be destroyed in the middle of it.
    std::this_thread::sleep_for(milliseconds(40));
    return Json::object();
  });
  listen(*monitor);
  ASSERT_TRUE(spin_until([&] { return started.load(); }, milliseconds(3000)));
  monitor.reset();  // waits for the check, drops its outcome
  // Runs the event loop once more, so that an outcome still queued would be delivered and noticed.
  spin_for(milliseconds(30));
  EXPECT_TRUE(outcomes_.empty());
}

TEST_F(ConnectionMonitorTest, ClosingDuringAHangingCheckReturnsAtOnceAndReportsNothing) {
  auto hanging = test::FakeResponse::json(200, {{"status", "ok"}});
  // Far longer than the 500 milliseconds allowed below. Destroying the monitor must break off the
  // request instead of waiting for its answer.
  hanging.delay = std::chrono::seconds(5);
  server_->enqueue("GET", "/health", hanging);
  connect(server_->url(), "access-1");
  sign_in_remote();
  auto monitor = std::make_unique<ConnectionMonitor>(nullptr, kFast);
  listen(*monitor);
  // Waits until the request has reached the server; closing earlier would not test a check in
  // progress.
  ASSERT_TRUE(spin_until([&] { return !server_->requests().empty(); }, milliseconds(3000)));
  const auto start = std::chrono::steady_clock::now();
  monitor.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
  spin_for(milliseconds(30));
  EXPECT_TRUE(outcomes_.empty());
}

// --- audit ---------------------------------------------------------------------------------------

TEST_F(ConnectionMonitorTest, AuditEventsOfAServerSessionReachTheAuditLog) {
  server_->on("POST", "/v1/audit/event", test::FakeResponse::json(200, {{"ok", true}}));
  connect(server_->url(), "access-1");
  sign_in_remote();
  StudioAudit::record(StudioAudit::NAVIGATION_OPEN, "module=finance");
  // Recorded without a detail; the field is still sent, as an empty string.
  StudioAudit::record(StudioAudit::AVATAR_REMOVE);
  StudioAudit::drain();
  auto sent = server_->requests_to("POST", "/v1/audit/event");
  ASSERT_EQ(sent.size(), 2u);
  // The pool may send them in either order.
  if (sent[0].json()["action"] != StudioAudit::NAVIGATION_OPEN) std::swap(sent[0], sent[1]);
  EXPECT_EQ(sent[0].json(),
            (Json{{"action", "studio.navigation.open"}, {"detail", "module=finance"}}));
  EXPECT_EQ(sent[1].json(), (Json{{"action", "studio.avatar.remove"}, {"detail", ""}}));
}

// Events of one session still on their way when its member signs out and the next one signs in:
// they go with their own session's token or not at all. A held one refused with 401 does not take
// up the next account's token either.
TEST_F(ConnectionMonitorTest, AuditEventsOfASessionNeverGoWithTheNextAccountsToken) {
  const Json next = {{"user", {{"id", "u-2"}, {"username", "erika"}}},
                     {"access_token", "access-b"},
                     {"refresh_token", "refresh-b"}};
  server_->require_bearer();
  // Only the next account's token is accepted, so the held events, which carry "access-a", are
  // refused with 401 once released. That is the moment when a retry could pick up the wrong token.
  server_->accept_token("access-b");
  server_->on("POST", "/v1/audit/event", test::FakeResponse::json(200, {{"ok", true}}));
  server_->on("POST", "/v1/auth/login", test::FakeResponse::json(200, next));
  connect(server_->url(), "access-a", "refresh-a");
  sign_in_remote();
  server_->hold("POST", "/v1/audit/event");
  // The audit sends two at a time: the third waits for a free worker.
  for (const char* page : {"module=finance", "module=chat", "module=members"}) {
    StudioAudit::record(StudioAudit::NAVIGATION_OPEN, page);
  }
  // Both workers are now stuck with the first session's events, and the third event is still
  // waiting in the queue.
  ASSERT_TRUE(server_->wait_for_held(2));

  // The account changes while the events are held: the stored session is cleared, the member
  // signed out, and the login stores "access-b". Releasing the events earlier would miss the case.
  RemoteControlConfig::load().clear_session();
  core::SessionManager::logout();
  core::SessionManager::login_remote(RemoteControlClient::login("erika", "geheim"), true);
  server_->release_all();
  StudioAudit::drain();

  const auto sent = server_->requests_to("POST", "/v1/audit/event");
  // Two, not three: the queued event finds its session gone and is dropped. A retry of a refused
  // event would raise the count as well.
  EXPECT_EQ(sent.size(), 2u);
  for (const auto& request : sent) EXPECT_EQ(request.bearer(), "access-a");
  EXPECT_TRUE(server_->requests_to("POST", "/v1/auth/refresh").empty());
}

TEST_F(ConnectionMonitorTest, AnAuditEventForAnUnreachableServerLeavesNoTrace) {
  connect(server_->url(), "access-1");
  server_.reset();
  sign_in_remote();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(StudioAudit::record(StudioAudit::AVATAR_UPDATE));
  // Recording must not wait for the network, so it returns quickly even when the server cannot be
  // reached.
  EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(200));
  EXPECT_NO_THROW(StudioAudit::drain());
  EXPECT_TRUE(pauses().empty());  // a writing request is not repeated
}

// The switch is written as True or False with a capital letter, and an auto_lock of 0 is written
// out, not left out. The order of the fields and the "; " between them are fixed too.
TEST(StudioAuditDetail, PreferencesAreWrittenAsTheServerReadsThem) {
  EXPECT_EQ(StudioAudit::preferences_detail("dark", "de", true, 5),
            "theme=dark; language=de; sounds=True; auto_lock=5");
  EXPECT_EQ(StudioAudit::preferences_detail("light", "en", false, 0),
            "theme=light; language=en; sounds=False; auto_lock=0");
}

}  // namespace
}  // namespace kd::link
