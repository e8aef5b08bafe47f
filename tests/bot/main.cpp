/*
 * Runs the bot tests in a shared environment, with the memory credential backend chosen before any
 * test starts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/credentials/credential_store.hpp"
#include "support/temp_home.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kd::test::TempHomeEnvironment());
  qputenv(kd::core::kCredentialBackendVariable, "memory");
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
