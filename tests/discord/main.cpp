#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

#include "support/temp_home.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kd::test::TempHomeEnvironment());
  ::setenv("KAVODRELL_CREDENTIAL_BACKEND", "memory", 1);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
