/*
 * Checks the two channels through which the application reports what happens: the logger and the
 * event bus. Signal spies are connected before anything is sent, since a Qt signal is not repeated
 * for late listeners. A logged line goes both to standard output and out as a signal, and a
 * developer event also passes through the logger, so one call can be seen in both places.
 */
#include "core/events/event_bus.hpp"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include "core/application/app_info.hpp"
#include "core/logging/logger.hpp"

namespace kd::core {
namespace {

TEST(LoggerTest, EveryLevelEmitsTheWholeLine) {
  QSignalSpy spy(&Logger::signals(), &LoggerSignals::message);
  // Output has to be captured before the first line is logged, as it is later compared in full.
  testing::internal::CaptureStdout();
  Logger::info("Studio startet");
  Logger::success("ok");
  Logger::warning("w");
  Logger::error("e");
  Logger::debug("auch ohne Schwelle");
  const std::string out = testing::internal::GetCapturedStdout();

  ASSERT_EQ(spy.count(), 5);
  const QStringList levels = {"INFO", "SUCCESS", "WARNING", "ERROR", "DEBUG"};
  // The time varies between runs, so only its shape is checked. The two groups pick out the level
  // and the text.
  const QRegularExpression shape(R"(^\[\d\d:\d\d:\d\d\] \[([A-Z]+)\] (.*)$)");
  QString console;
  for (int i = 0; i < spy.count(); ++i) {
    const QString level = spy.at(i).at(0).toString();
    const QString line = spy.at(i).at(1).toString();
    EXPECT_EQ(level, levels[i]);
    const auto match = shape.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_EQ(match.captured(1), levels[i]);
    // Puts the console output together again from the signals, one line break per message. A line
    // missing, changed or out of order on either side makes the comparison below fail.
    console += line + "\n";
  }
  // The viewer shows exactly what the console shows.
  EXPECT_EQ(out, console.toStdString());
  // Debug was logged last, so it is at index 4. It must appear although no log level was set.
  EXPECT_TRUE(spy.at(4).at(1).toString().endsWith("[DEBUG] auch ohne Schwelle"));
}

TEST(EventBusTest, EmitDeveloperLogsAndCarriesTheValues) {
  QSignalSpy events(&event_bus(), &EventBus::developer_event);
  QSignalSpy lines(&Logger::signals(), &LoggerSignals::message);
  testing::internal::CaptureStdout();
  event_bus().emit_developer("navigation.changed", {{"module", "finance"}});
  event_bus().emit_developer("plain");
  // The text is thrown away; capturing merely keeps the debug lines out of the test output.
  testing::internal::GetCapturedStdout();

  ASSERT_EQ(events.count(), 2);
  EXPECT_EQ(events.at(0).at(0).toString(), "navigation.changed");
  EXPECT_EQ(events.at(0).at(1).toMap().value("module").toString(), "finance");
  // Leaving out the values still delivers a second argument, an empty map, so receivers can read
  // it without a special case.
  EXPECT_TRUE(events.at(1).at(1).toMap().isEmpty());
  ASSERT_EQ(lines.count(), 2);
  EXPECT_EQ(lines.at(1).at(0).toString(), "DEBUG");
  // The event's name ends up in the log line, at level DEBUG.
  EXPECT_TRUE(lines.at(1).at(1).toString().endsWith("[DEBUG] Event: plain"));
}

TEST(EventBusTest, SoundAndLogSignals) {
  QSignalSpy sounds(&event_bus(), &EventBus::sound_event);
  QSignalSpy logs(&event_bus(), &EventBus::logger_event);
  event_bus().play_sound("success");
  event_bus().log("INFO", "hallo");
  ASSERT_EQ(sounds.count(), 1);
  EXPECT_EQ(sounds.at(0).at(0).toString(), "success");
  ASSERT_EQ(logs.count(), 1);
  EXPECT_EQ(logs.at(0).at(1).toString(), "hallo");
}

// These values are fixed here on purpose, so raising the version or build number means changing
// this test too.
TEST(AppInfoTest, Identity) {
  EXPECT_EQ(AppInfo::NAME, "KavoDrell Studio");
  EXPECT_EQ(AppInfo::VERSION, "10.4.1");
  EXPECT_EQ(AppInfo::BUILD, 5);
  EXPECT_EQ(AppInfo::CHANNEL, "stable");
  EXPECT_TRUE(Developer::ENABLED);
}

}  // namespace
}  // namespace kd::core
