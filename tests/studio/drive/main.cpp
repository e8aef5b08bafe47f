#include <gtest/gtest.h>

#include <QApplication>

#include "core/credentials/credential_store.hpp"
#include "support/temp_home.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The program also holds the pages' picture tests (for their answers); run directly, it runs
  // only the driver.
  if (GTEST_FLAG_GET(filter) == "*") GTEST_FLAG_SET(filter, "StudioDrive*");
  ::testing::AddGlobalTestEnvironment(new kd::test::TempHomeEnvironment());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv(kd::core::kCredentialBackendVariable, "memory");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
