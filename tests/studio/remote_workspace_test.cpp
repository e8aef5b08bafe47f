/*
 * Checks how a RemoteWorkspace page runs calls against the fake server and hands over their
 * outcome: to a callback, as a message box, or not at all once the page is gone. The fixture puts
 * a recording handler in place of the real boxes, so boxes_ tells what would have been shown and
 * events_ in which order boxes and callbacks came. A test scripts the server's answer, creates a
 * page, starts a call with run_remote or load_remote and then processes Qt's events, since
 * outcomes are delivered through them. The later tests destroy the page while a call is under way
 * and check that nothing arrives afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote_shell_fixture.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

using dialogs::MessageBoxes;
using kd::test::FakeResponse;
using views::RemoteWorkspace;

// What one box would have shown; the parent widget is not kept.
struct Box {
  MessageBoxes::Kind kind;
  QString title;
  QString text;
};

class RemoteWorkspaceTest : public RemoteShellTest {
 protected:
  void SetUp() override {
    RemoteShellTest::SetUp();
    // The handler captures this fixture, so TearDown has to take it out again before the fixture
    // goes. Neither vector has a lock: the handler counts on being called on the GUI thread, where
    // the tests read them.
    MessageBoxes::set_handler(
        [this](MessageBoxes::Kind kind, QWidget*, const QString& title, const QString& text) {
          boxes_.push_back({kind, title, text});
          events_.push_back("box");
        });
  }
  void TearDown() override {
    MessageBoxes::set_handler(nullptr);
    RemoteShellTest::TearDown();
  }

  // Lets the outcomes of every started call arrive.
  static void settle(RemoteWorkspace& page) {
    // Processes events in slices of at most 5 ms until the page has no call left, and fails after
    // 5 seconds. An ASSERT inside a helper leaves only the helper, so after a timeout the test
    // itself goes on to its own checks.
    ASSERT_TRUE(
        kd::test::eventually([&] { return page.tasks().idle(); },
                             [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); },
                             std::chrono::seconds(5), "the page's calls"));
  }

  std::vector<Box> boxes_;
  // Order only: "box" comes from the handler, "callback" from a test's own callback.
  std::vector<std::string> events_;
};

// The text is checked only for not being empty, so the wording of a 500 may change without
// breaking this test; kind, title and the single box are fixed.
TEST_F(RemoteWorkspaceTest, FailureShowsOneWarningAndSkipsTheCallback) {
  connect();
  server_.enqueue("GET", "/v1/session", FakeResponse::json(500, {{"detail", "kaputt"}}));
  auto page = RemoteWorkspace::create<RemoteWorkspace>();
  bool called = false;
  page->run_remote([](link::RemoteControlClient& client) { return client.session_info(); },
                   [&](const kit::Json&) { called = true; });
  settle(*page);
  EXPECT_FALSE(called);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, MessageBoxes::Kind::Warning);
  EXPECT_EQ(boxes_[0].title, "KavoDrell VPS");
  EXPECT_FALSE(boxes_[0].text.isEmpty());
}

// connect() is left out, so the fresh credential store holds no tokens. The second call on the
// same page also brings a success text: it must not appear, and the warning must come again rather
// than once per page.
TEST_F(RemoteWorkspaceTest, WithoutSavedSessionEveryCallEndsInTheMissingSessionWarning) {
  auto page = RemoteWorkspace::create<RemoteWorkspace>();
  page->run_remote([](link::RemoteControlClient& client) { return client.session_info(); });
  settle(*page);
  page->run_remote([](link::RemoteControlClient& client) { return client.session_info(); }, nullptr,
                   "Gespeichert.");
  settle(*page);
  ASSERT_EQ(boxes_.size(), 2u);
  for (const Box& box : boxes_) {
    EXPECT_EQ(box.kind, MessageBoxes::Kind::Warning);
    EXPECT_EQ(box.text.toStdString(),
              "Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden.");
  }
}

TEST_F(RemoteWorkspaceTest, SuccessCallsBackOnTheGuiThreadThenShowsTheText) {
  connect();
  // A standing answer instead of a queued one, because each of the three cases sends its own
  // request.
  server_.on("GET", "/v1/session", [](const kd::test::RecordedRequest&) {
    return FakeResponse::json(200, {{"user", {{"username", "max"}}}});
  });
  struct Case {
    bool with_callback;
    QString success;
    std::vector<std::string> expected;
  };
  // An empty success text means no box at all. With both a callback and a text, the callback has
  // to run first: {"callback", "box"}.
  const std::vector<Case> cases = {
      {true, {}, {"callback"}},
      {true, "Gespeichert.", {"callback", "box"}},
      {false, "Gespeichert.", {"box"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.success.toStdString());
    events_.clear();
    boxes_.clear();
    auto page = RemoteWorkspace::create<RemoteWorkspace>();
    // Starts as null, so a callback that never ran also fails the thread check below.
    QThread* callback_thread = nullptr;
    kit::Json seen;
    auto op = [](link::RemoteControlClient& client) { return client.session_info(); };
    if (c.with_callback) {
      page->run_remote(
          op,
          [&](const kit::Json& result) {
            callback_thread = QThread::currentThread();
            seen = result;
            events_.push_back("callback");
          },
          c.success);
    } else {
      page->run_remote(op, nullptr, c.success);
    }
    settle(*page);
    EXPECT_EQ(events_, c.expected);
    if (c.with_callback) {
      EXPECT_EQ(callback_thread, QCoreApplication::instance()->thread());
      EXPECT_EQ(seen["user"]["username"], "max");
    }
    // boxes_ was cleared at the start of the round, so the one box belongs to this case. For the
    // case without a text, the comparison of events_ has already shown that no box came.
    if (!c.success.isEmpty()) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].kind, MessageBoxes::Kind::Information);
      EXPECT_EQ(boxes_[0].title, "KavoDrell");
      EXPECT_EQ(boxes_[0].text, "Gespeichert.");
    }
  }
}

// A callback that opens a modal, inside which the page goes: no success box follows.
TEST_F(RemoteWorkspaceTest, APageClosedInsideItsCallbackShowsNoSuccessText) {
  connect();
  server_.on("GET", "/v1/session", FakeResponse::json(200, {{"user", {{"username", "max"}}}}));
  auto page = RemoteWorkspace::create<RemoteWorkspace>();
  // The callback destroys the very page that is calling it, so the page must not be touched after
  // the callback returns, not even to show "Gespeichert.". settle() is no use here: it reads the
  // page's tasks, and the page is gone.
  page->run_remote([](link::RemoteControlClient& client) { return client.session_info(); },
                   [&](const kit::Json&) { page.reset(); }, "Gespeichert.");
  ASSERT_TRUE(
      kd::test::eventually([&] { return page == nullptr; },
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); },
                           std::chrono::seconds(5), "the answer"));
  // One more pass, so a box queued behind the callback would still turn up before the check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RemoteWorkspaceTest, OfOverlappingLoadsOnlyTheNewestOutcomeArrives) {
  connect();
  // The first load's answer (a refusal) is held back until the second load has been shown.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  server_.on("GET", "/v1/session", [&](const kd::test::RecordedRequest&) {
    // fetch_add gives the count before the increase: 0 for the first request, which waits and is
    // then refused with 409, and 1 for the second, which is answered at once with "neu".
    if (calls.fetch_add(1) == 0) {
      // The limit keeps this handler from waiting without end if the test stops before set_value.
      released.wait_for(std::chrono::seconds(5));
      return FakeResponse::json(409, {{"detail", "alter Stand"}});
    }
    return FakeResponse::json(200, {{"user", {{"username", "neu"}}}});
  });
  auto page = RemoteWorkspace::create<RemoteWorkspace>();
  std::vector<std::string> seen;
  const auto load = [&] {
    page->load_remote([](link::RemoteControlClient& client) { return client.session_info(); },
                      [&](const kit::Json& answer) {
                        seen.push_back(answer["user"]["username"].get<std::string>());
                      });
  };
  load();
  // The held request is in its handler before the second one is sent, so the first call of
  // the handler is the older load.
  ASSERT_TRUE(kd::test::eventually([&] { return calls.load() == 1; },
                                   [] { std::this_thread::yield(); }, std::chrono::seconds(3),
                                   "the first request"));
  load();
  ASSERT_TRUE(
      kd::test::eventually([&] { return !seen.empty(); },
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); },
                           std::chrono::seconds(5), "the newer answer"));
  // Only now does the older load get its 409. settle() then waits for that call too, so the checks
  // below do not pass merely because the refusal was still on its way.
  release.set_value();
  settle(*page);
  // Two requests for two loads: both reached the server and neither was repeated.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(seen, std::vector<std::string>{"neu"});
  EXPECT_TRUE(boxes_.empty());
}

// Needs no connection, as the operation never uses its client.
TEST_F(RemoteWorkspaceTest, PageThatIsGoneReceivesNothing) {
  bool called = false;
  {
    auto page = RemoteWorkspace::create<RemoteWorkspace>();
    page->run_remote(
        [](link::RemoteControlClient&) {
          // Gives the page time to leave its scope while the operation is still running.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return 1;
        },
        [&](int) { called = true; });
  }
  // Two passes, in case handling one event posts another.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RemoteWorkspaceTest, ClosingDuringAHangingCallReturnsAtOnceAndCallsNothing) {
  connect();
  server_.enqueue("GET", "/v1/session", hanging(FakeResponse::json(200, {{"user", {}}})));
  auto page = RemoteWorkspace::create<RemoteWorkspace>();
  bool called = false;
  page->run_remote([](link::RemoteControlClient& client) { return client.session_info(); },
                   [&](const kit::Json&) { called = true; });
  // The request has to be at the server first; closing before the call had started would prove
  // nothing about a hanging one.
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(3)));
  // The answer is held back for 5 seconds, so staying under 500 ms shows that closing did not wait
  // for it.
  EXPECT_LT(duration_of([&] { page.reset(); }), std::chrono::milliseconds(500));
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  EXPECT_TRUE(boxes_.empty());
}

// A page whose operation uses what the page set up: it must have ended before the page goes.
class RecordingPage : public RemoteWorkspace {
 public:
  // create() supplies the key and passes on the other arguments. The page keeps references to log
  // and lock, so both must outlive it; the test declares them before the page.
  RecordingPage(Key key, std::vector<std::string>& log, std::mutex& lock)
      : RemoteWorkspace(key), log_(log), lock_(lock) {}
  // Runs before the base class destructor. Were the pool drained only there, "operation ended"
  // would come after this entry.
  ~RecordingPage() override { note("page destroyed"); }

  // Called from the operation as well as from the destructor, hence the lock.
  void note(const std::string& event) {
    const std::lock_guard guard(lock_);
    log_.push_back(event);
  }

 private:
  std::vector<std::string>& log_;
  std::mutex& lock_;
};

TEST_F(RemoteWorkspaceTest, ThePoolIsDrainedBeforeTheSubclassGoes) {
  connect();
  server_.enqueue("GET", "/v1/session", hanging(FakeResponse::json(200, {{"user", {}}})));
  std::vector<std::string> log;
  std::mutex lock;
  auto page = RemoteWorkspace::create<RecordingPage>(log, lock);
  RecordingPage* raw = page.get();
  page->run_remote([raw](link::RemoteControlClient& client) {
    // A destructor makes the entry however session_info() ends, by returning or by throwing.
    struct Ended {
      RecordingPage* page;
      ~Ended() { page->note("operation ended"); }
    } ended{raw};
    return client.session_info();
  });
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(3)));
  page.reset();
  // The order is the point: an operation that ended later would call note() on a page whose own
  // part was already destroyed.
  EXPECT_EQ(log, (std::vector<std::string>{"operation ended", "page destroyed"}));
}

}  // namespace
}  // namespace kd::studio::test
