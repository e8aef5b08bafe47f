#include <gtest/gtest.h>

#include <QGuiApplication>

#include "support/temp_home.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Paths fixed on first use (session.json) must land in the temporary home as well.
  ::testing::AddGlobalTestEnvironment(new kd::test::TempHomeEnvironment());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
