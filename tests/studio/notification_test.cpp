/*
 * Drives NotificationService against a real QMainWindow and reads the result back from the two
 * places it reaches, the window's status bar and the effects cached by SoundService. The fixture
 * registers window_ before each test body and unregisters it afterwards. The registration is
 * reached through static calls and outlives a single notification, so a test can swap in another
 * window, or none, and the next message follows that choice.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <memory>

#include "shell_fixture.hpp"
#include "studio/services/notification_service.hpp"

namespace kd::studio::test {
namespace {

using services::NotificationService;
using services::SoundService;

class NotificationTest : public ProgramFilesTest {
 protected:
  void SetUp() override {
    ProgramFilesTest::SetUp();
    write_all_sounds();
    NotificationService::initialize(&window_);
  }

  void TearDown() override {
    // Unregister while window_ still exists: the member is destroyed only after TearDown has
    // returned.
    NotificationService::initialize(nullptr);
    ProgramFilesTest::TearDown();
  }

  // The status bar's own time-out timer, when it runs.
  int running_timeout(QMainWindow& window) {
    // QStatusBar has no getter for its time-out, so its child timers are searched. An active one
    // gives the milliseconds of the current message, such as 5000; 0 means that nothing is
    // counting down and the message stays.
    for (QTimer* timer : window.statusBar()->findChildren<QTimer*>()) {
      if (timer->isActive()) return timer->interval();
    }
    return 0;
  }

  QMainWindow window_;
};

struct KindCase {
  const char* kind;
  std::function<void(const QString&, int)> notify;
  const char* marked;
};

TEST_F(NotificationTest, EachKindPlaysItsSoundAndShowsItsMarkerForFiveSeconds) {
  const KindCase cases[] = {
      {"success", [](const QString& m, int t) { NotificationService::success(m, t); },
       "🟢 Gespeichert"},
      {"warning", [](const QString& m, int t) { NotificationService::warning(m, t); },
       "🟡 Gespeichert"},
      {"error", [](const QString& m, int t) { NotificationService::error(m, t); }, "🔴 Gespeichert"},
  };
  for (const KindCase& c : cases) {
    SoundService::instance().invalidate();
    c.notify("Gespeichert", 5000);
    EXPECT_EQ(window_.statusBar()->currentMessage(), QString::fromUtf8(c.marked)) << c.kind;
    EXPECT_EQ(running_timeout(window_), 5000) << c.kind;
    // The effect is looked up under the kind's own name, so playing the sound of another kind
    // would not satisfy this check.
    EXPECT_NE(SoundService::instance().cached_effect(c.kind), nullptr) << c.kind;
  }
}

TEST_F(NotificationTest, DefaultTimeoutIsFiveSecondsAndZeroKeepsTheMessage) {
  NotificationService::success("Fertig");
  EXPECT_EQ(running_timeout(window_), 5000);
  // The first message has left a 5000 ms timer running. A time-out of 0 must also stop that one,
  // or the old countdown would remove the new message.
  NotificationService::warning("Bleibt", 0);
  EXPECT_EQ(window_.statusBar()->currentMessage(), QStringLiteral("🟡 Bleibt"));
  EXPECT_EQ(running_timeout(window_), 0);
}

TEST_F(NotificationTest, WithoutWindowOnlyTheSoundPlays) {
  NotificationService::initialize(nullptr);
  NotificationService::error("Kein Fenster");
  EXPECT_TRUE(window_.statusBar()->currentMessage().isEmpty());
  EXPECT_NE(SoundService::instance().cached_effect("error"), nullptr);
}

TEST_F(NotificationTest, MessageShowsEvenWhenSoundsAreOff) {
  preferences({{"sound_enabled", false}});
  NotificationService::success("Leise");
  EXPECT_EQ(window_.statusBar()->currentMessage(), QStringLiteral("🟢 Leise"));
  // A null effect shows that the preference was honoured before the sound was loaded, while the
  // text took its usual way.
  EXPECT_EQ(SoundService::instance().cached_effect("success"), nullptr);
}

TEST_F(NotificationTest, LaterWindowReplacesTheEarlierOne) {
  QMainWindow later;
  NotificationService::initialize(&later);
  NotificationService::success("Neu");
  EXPECT_EQ(later.statusBar()->currentMessage(), QStringLiteral("🟢 Neu"));
  EXPECT_TRUE(window_.statusBar()->currentMessage().isEmpty());
}

TEST_F(NotificationTest, WindowThatIsGoneIsForgotten) {
  auto transient = std::make_unique<QMainWindow>();
  NotificationService::initialize(transient.get());
  // The window is destroyed while still registered, with no call that tells the service about it.
  transient.reset();
  NotificationService::warning("Ins Leere");  // must not touch the deleted window
  EXPECT_NE(SoundService::instance().cached_effect("warning"), nullptr);
}

}  // namespace
}  // namespace kd::studio::test
