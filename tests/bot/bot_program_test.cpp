/*
 * Starts the real bot program as a child process with a placeholder token and checks that it exits
 * with an error and a German message.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "support/temp_home.hpp"

namespace kd::bot {
namespace {

TEST(BotProgram, RefusesAPlaceholderTokenInGermanAndFails) {
  kd::test::TempDir home;
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Points the child at a temporary home, so it neither reads nor changes the user's own data.
  environment.insert("HOME", QString::fromStdString(home.path().string()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString((home.path() / "share").string()));
  environment.insert("DISCORD_TOKEN", "your-token");
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(KD_BOT_PROGRAM), {});
  ASSERT_TRUE(program.waitForFinished(20000));
  // A crash also ends the process, and the exit code only means something after a normal exit.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(program.exitCode(), 0);
  const QString errors = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(errors.contains(
      QStringLiteral("DISCORD_TOKEN fehlt. Bitte den Bot-Token in der .env konfigurieren.")))
      << errors.toStdString();
  EXPECT_FALSE(QString::fromUtf8(program.readAllStandardOutput()).contains("your-token"));
}

}  // namespace
}  // namespace kd::bot
