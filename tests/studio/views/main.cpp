#include <gtest/gtest.h>

#include <QApplication>

#include "core/credentials/credential_store.hpp"
#include "support/temp_home.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The preferences, snapshots and every other per-user path land in a temporary home.
  ::testing::AddGlobalTestEnvironment(new kd::test::TempHomeEnvironment());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv(kd::core::kCredentialBackendVariable, "memory");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
