#include <gtest/gtest.h>

#include <QApplication>

#include "core/credentials/credential_store.hpp"
#include "support/temp_home.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Paths fixed on first use (session.json) must land in the temporary home as well.
  ::testing::AddGlobalTestEnvironment(new kd::test::TempHomeEnvironment());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Secrets stay in memory unless a test asks for the real Secret Service.
  if (qgetenv("KD_TEST_SECRET_SERVICE") != "1")
    qputenv(kd::core::kCredentialBackendVariable, "memory");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
