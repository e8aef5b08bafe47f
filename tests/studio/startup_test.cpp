/*
 * Runs the startup pipeline and the loading overlay together on the real clock. The overlay starts
 * the pipeline, shows each text and percentage it reports through progress_changed, and emits
 * finished at the end. The bar follows a report step by step from the event loop, so the tests
 * wait for its value and allow some slack in their times.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "shell_fixture.hpp"
#include "studio/startup/loading_overlay.hpp"
#include "studio/startup/startup_pipeline.hpp"

namespace kd::studio::test {
namespace {

using startup::LoadingOverlay;
using startup::StartupPipeline;

class StartupTest : public ShellTest {};

TEST_F(StartupTest, FourStepsThenFinishedOnceAt2800Ms) {
  StartupPipeline pipeline;
  LoadingOverlay overlay;
  EXPECT_EQ(overlay.objectName(), "LoadingOverlay");
  std::vector<std::pair<std::string, qint64>> steps;
  QElapsedTimer clock;
  QObject::connect(
      &pipeline, &StartupPipeline::progress_changed, [&](const QString& text, int value) {
        steps.emplace_back(text.toStdString() + " " + std::to_string(value), clock.elapsed());
      });
  QSignalSpy finished(&overlay, &LoadingOverlay::finished);
  clock.start();
  overlay.start(pipeline);
  ASSERT_TRUE(finished.wait(4000));
  const qint64 finished_at = clock.elapsed();
  // Leaves time for a second finished signal, which the count below would reveal.
  QTest::qWait(150);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_GE(finished_at, 2750);
  EXPECT_LE(finished_at, 3300);
  const std::vector<std::string> expected = {
      "KavoDrell Studio wird vorbereitet... 15", "Benutzersitzung wird gestartet... 40",
      "Dashboard wird initialisiert... 70", "KavoDrell ist bereit... 100"};
  ASSERT_EQ(steps.size(), expected.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].first, expected[i]);
    // The steps are due at 0, 700, 1400 and 2100 ms, each within 150 ms; finished follows at 2800.
    EXPECT_NEAR(static_cast<double>(steps[i].second), 700.0 * static_cast<double>(i), 150.0);
  }
  EXPECT_EQ(overlay.status()->text(), "KavoDrell ist bereit...");
  EXPECT_EQ(overlay.progress()->value(), 100);
}

TEST_F(StartupTest, RestartBeginsAgainWithoutASecondSequence) {
  StartupPipeline pipeline;
  LoadingOverlay overlay;
  std::vector<int> values;
  QObject::connect(&pipeline, &StartupPipeline::progress_changed,
                   [&](const QString&, int value) { values.push_back(value); });
  QSignalSpy finished(&overlay, &LoadingOverlay::finished);
  overlay.start(pipeline);
  // Long enough for the steps at 0 and 700 ms, too short for the one at 1400.
  QTest::qWait(800);
  overlay.start(pipeline);
  // start() has reported the first step before it returns, so the index already points to the
  // second.
  EXPECT_EQ(pipeline.index(), 1u);
  ASSERT_TRUE(finished.wait(4000));
  QTest::qWait(150);
  EXPECT_EQ(values, (std::vector<int>{15, 40, 15, 40, 70, 100}));
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(StartupTest, BarRisesOneAtATimeAndNeverMovesBack) {
  LoadingOverlay overlay;
  overlay.on_progress("a", 40);
  // The report alone does not move the bar; the rise needs the event loop.
  EXPECT_EQ(overlay.progress()->value(), 0);
  ASSERT_TRUE(eventually([&] { return overlay.progress()->value() == 40; },
                         std::chrono::milliseconds(2000), "the bar at 40"));
  // A lower value changes the text but leaves the bar at 40.
  overlay.on_progress("b", 10);
  QTest::qWait(50);
  EXPECT_EQ(overlay.progress()->value(), 40);
  EXPECT_EQ(overlay.status()->text(), "b");
}

}  // namespace
}  // namespace kd::studio::test
