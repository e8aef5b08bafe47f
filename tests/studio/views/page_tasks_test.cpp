/*
 * Checks the rules by which background work for a page is started, ordered, delivered and broken
 * off. Work runs off the GUI thread, and its outcome comes back through the event loop, so the
 * tests pump events with settle() or eventually() before they look at results. Calls sharing a key
 * follow that key's mode: dropped while busy, overtaken by a newer one, or queued. Gates and held
 * server answers replace timing where a test depends on which call ends first.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../shell_fixture.hpp"
#include "kit/errors.hpp"
#include "page_test.hpp"
#include "studio/views/common/page_tasks.hpp"

namespace kd::studio::test {
namespace {

using namespace std::chrono_literals;
using views::common::PageTasks;
using views::common::TaskMode;
using views::common::TaskOutcome;

// Work that waits until the test lets it go.
class Gate {
 public:
  // May be called once per gate: a promise that already has its value throws on a second
  // set_value().
  void open() { promise_.set_value(); }
  void wait() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  // Built from promise_, which must therefore be declared before it. A shared future can be waited
  // on repeatedly and by several threads.
  std::shared_future<void> future_ = promise_.get_future().share();
};

class PageTasksTest : public PageTest {};

TEST_F(PageTasksTest, OutcomeArrivesOnTheGuiThreadWithTheValueOrTheErrorText) {
  PageTasks tasks;
  std::vector<QString> seen;
  const auto record = [&](const TaskOutcome<int>& outcome) {
    // The callbacks write to plain variables without a lock throughout these tests, which is sound
    // only because they run on this thread.
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    seen.push_back(outcome.ok() ? QString::number(outcome.value()) : outcome.error());
  };
  tasks.run(
      "a", [] { return 42; }, record);
  // An exception's own text becomes the error. The int thrown next has no text, so a general
  // message stands in for it.
  tasks.run(
      "b", []() -> int { throw kit::ValueError("Die Angabe fehlt."); }, record);
  tasks.run(
      "c", []() -> int { throw 7; }, record);
  ASSERT_TRUE(settle(tasks));
  // Three different keys may finish in any order. Sorted, the digit comes before "D" and "D"
  // before "U".
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<QString>{"42", "Die Angabe fehlt.", "Unbekannter Fehler."}));

  bool done = false;
  // Work without a result has an outcome that tells success or failure but holds no value.
  tasks.run(
      "void", [] {}, [&](const TaskOutcome<void>& outcome) { done = outcome.ok(); });
  ASSERT_TRUE(settle(tasks));
  EXPECT_TRUE(done);
}

TEST_F(PageTasksTest, ABusySingleFlightKeyDropsTheCall) {
  PageTasks tasks;
  Gate gate;
  int done = 0;
  // The gate keeps this call running, so the key is certainly busy when the next one is made.
  EXPECT_TRUE(tasks.run(
      "refresh", [&] { gate.wait(); }, [&](const TaskOutcome<void>&) { ++done; }));
  EXPECT_TRUE(tasks.busy("refresh"));
  // A false return means that neither the work nor its callback will ever run, so a caller must
  // not wait for it.
  EXPECT_FALSE(tasks.run(
      "refresh", [] {}, [&](const TaskOutcome<void>&) { ++done; }));
  // Another key is not held up.
  EXPECT_TRUE(tasks.run(
      "other", [] {}, [&](const TaskOutcome<void>&) { ++done; }));
  gate.open();
  ASSERT_TRUE(settle(tasks));
  // Counts the first "refresh" and "other"; the dropped call added nothing.
  EXPECT_EQ(done, 2);
  EXPECT_FALSE(tasks.busy("refresh"));
  EXPECT_TRUE(tasks.run(
      "refresh", [] {}, [&](const TaskOutcome<void>&) { ++done; }));
  ASSERT_TRUE(settle(tasks));
  EXPECT_EQ(done, 3);
}

TEST_F(PageTasksTest, AnOlderAnswerOfANewestOnlyKeyIsDropped) {
  PageTasks tasks;
  Gate older;
  std::vector<std::string> shown;
  const auto show = [&](const TaskOutcome<std::string>& outcome) {
    shown.push_back(outcome.value());
  };
  tasks.run(
      "search",
      [&] {
        older.wait();
        return std::string("alt");
      },
      show, TaskMode::NewestOnly);
  tasks.run(
      "search", [] { return std::string("neu"); }, show, TaskMode::NewestOnly);
  // Waits for the newer answer before opening the gate. The older one then arrives second and
  // would be appended if it were not dropped.
  ASSERT_TRUE(eventually([&] { return !shown.empty(); }));
  older.open();
  ASSERT_TRUE(settle(tasks));
  EXPECT_EQ(shown, std::vector<std::string>{"neu"});
}

TEST_F(PageTasksTest, QueuedCallsRunOneAtATimeInTheOrderMade) {
  PageTasks tasks;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<int> order;
  // All five calls are made before the first is delivered, so four of them have to wait their
  // turn.
  for (int call = 0; call < 5; ++call) {
    tasks.run(
        "save",
        [&, call] {
          // Keeps the highest number of calls ever running together. The increment yields the new
          // value, so a call running alone records 1 and an overlap would record 2.
          most = std::max(most.load(), ++running);
          // Stretches each call so that an overlap would have time to show.
          std::this_thread::sleep_for(2ms);
          --running;
          return call;
        },
        [&](const TaskOutcome<int>& outcome) { order.push_back(outcome.value()); },
        TaskMode::Queued);
  }
  ASSERT_TRUE(settle(tasks));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(most.load(), 1);
}

// One key, one mode: a call of another mode is refused, so the key's bookkeeping can never strand
// waiting calls behind an overtaken answer.
TEST_F(PageTasksTest, AKeyKeepsTheModeOfItsFirstCallAndNeverStaysBusy) {
  PageTasks tasks;
  Gate older;
  std::vector<std::string> shown;
  const auto show = [&](const TaskOutcome<std::string>& outcome) {
    // Puts errors into the same list, so a refused call that was delivered after all, even as a
    // failure, would be noticed.
    shown.push_back(outcome.ok() ? outcome.value() : outcome.error().toStdString());
  };
  EXPECT_TRUE(tasks.run(
      "k",
      [&] {
        older.wait();
        return std::string("alt");
      },
      show, TaskMode::NewestOnly));
  // Both other modes are refused while the key is in use, and the next NewestOnly call is still
  // accepted.
  EXPECT_FALSE(tasks.run(
      "k", [] { return std::string("eingereiht"); }, show, TaskMode::Queued));
  EXPECT_FALSE(tasks.run(
      "k", [] { return std::string("einzeln"); }, show, TaskMode::SingleFlight));
  EXPECT_TRUE(tasks.run(
      "k", [] { return std::string("neu"); }, show, TaskMode::NewestOnly));
  ASSERT_TRUE(eventually([&] { return !shown.empty(); }));
  older.open();
  ASSERT_TRUE(settle(tasks));
  // The overtaken call must be counted off as well when it ends, or the key would stay busy for
  // good.
  EXPECT_FALSE(tasks.busy("k"));
  EXPECT_EQ(shown, std::vector<std::string>{"neu"});
}

TEST_F(PageTasksTest, ADoneThatThrowsEndsOnlyItself) {
  PageTasks tasks;
  // The exception must not escape into the event loop, and the key has to be released despite it.
  tasks.run(
      "a", [] { return 1; }, [](const TaskOutcome<int>&) { throw std::runtime_error("x"); });
  ASSERT_TRUE(settle(tasks));
  EXPECT_FALSE(tasks.busy("a"));
}

// Closing a page while its request hangs neither waits out the request nor delivers anything.
TEST_F(PageTasksTest, AGoingPageBreaksItsRequestOffAndGetsNothing) {
  server_.on("GET", "/v1/dashboard/workspace", [](const kd::test::RecordedRequest&) {
    FakeResponse response =
        FakeResponse::json(200, {{"confirmed_at", "2026-01-01T00:00:00+00:00"}});
    // Ten times the limit checked below, so a destructor that waited for the answer could not
    // pass.
    response.delay = 5s;
    return response;
  });
  sign_in_server({"*"});
  bool delivered = false;
  auto tasks = std::make_unique<PageTasks>();
  tasks->remote(
      "load", [](link::RemoteControlClient& client) { return client.dashboard_workspace(); },
      [&](const TaskOutcome<kit::Json>&) { delivered = true; });
  // Only a request that has reached the server is truly under way; without this wait the page
  // might go before anything was sent.
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  EXPECT_LT(duration_of([&] { tasks.reset(); }), 500ms);
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

// The fake server's held answers arrive in the order the test releases them.
TEST_F(PageTasksTest, HeldAnswersArriveInTheOrderReleased) {
  server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, {{"n", 1}}));
  server_.on("GET", "/v1/mobile/bootstrap", FakeResponse::json(200, {{"n", 2}}));
  server_.hold("GET", "/v1/dashboard/workspace");
  server_.hold("GET", "/v1/mobile/bootstrap");
  sign_in_server({"*"});
  PageTasks tasks;
  std::vector<std::string> seen;
  const auto record = [&](const std::string& name) {
    // The name is copied into the returned callback, since the reference it came by is gone when
    // the outcome arrives.
    return [&seen, name](const TaskOutcome<kit::Json>& outcome) {
      seen.push_back(name + (outcome.ok() ? "" : " failed"));
    };
  };
  tasks.remote(
      "a", [](link::RemoteControlClient& client) { return client.dashboard_workspace(); },
      record("a"));
  // Fixes "a" as held request 0 before "b" is started; the two would otherwise reach the server in
  // an unknown order.
  ASSERT_TRUE(server_.wait_for_held(1));
  tasks.remote(
      "b", [](link::RemoteControlClient& client) { return client.mobile_workspace(); },
      record("b"));
  ASSERT_TRUE(server_.wait_for_held(2));
  EXPECT_EQ(server_.held(1).path, "/v1/mobile/bootstrap");
  // Answers "b" first. The wait after it makes sure "b" was delivered before "a" is let go, so the
  // final order is that of the releases.
  server_.release(1);
  ASSERT_TRUE(eventually([&] { return seen.size() == 1; }));
  EXPECT_TRUE(tasks.busy("a"));
  server_.release(0);
  ASSERT_TRUE(settle(tasks));
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "a"}));
}

// A key used once per call ("call-1", "call-2", ...) is let go when its call has ended, so the
// keys of a long-lived page stay as few as its calls under way.
TEST_F(PageTasksTest, FinishedKeysAreReleased) {
  PageTasks tasks;
  for (int call = 0; call < 50; ++call) {
    tasks.run(
        QStringLiteral("call-%1").arg(call), [] { return 1; }, [](const TaskOutcome<int>&) {},
        TaskMode::NewestOnly);
  }
  ASSERT_TRUE(settle(tasks));
  EXPECT_EQ(tasks.key_count(), 0u);
  // A released key starts afresh, in any mode.
  EXPECT_TRUE(tasks.run(
      "call-1", [] { return 1; }, [](const TaskOutcome<int>&) {}, TaskMode::Queued));
  ASSERT_TRUE(settle(tasks));
  EXPECT_EQ(tasks.key_count(), 0u);
}

TEST_F(PageTasksTest, NothingRunsAfterShutdown) {
  PageTasks tasks;
  tasks.shutdown();
  bool ran = false;
  // The refusal is told by the return value alone, and the tasks count as idle, so settling after
  // a shutdown does not hang.
  EXPECT_FALSE(tasks.run(
      "a", [&] { ran = true; }, [](const TaskOutcome<void>&) {}));
  EXPECT_TRUE(tasks.idle());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kd::studio::test
