/*
 * Gives the release center tests a store inside a temporary folder, with a fixed clock and direct
 * access to its file. Tests prepare a document with write_document, call the store, and read the
 * result through stored(), which goes to the disk each time. The program folder lies beside the
 * store's own folder and holds the releases and handbooks.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../support_store_tests.hpp"
#include "kit/clock.hpp"
#include "kit/json.hpp"
#include "records/release_center/release_center_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::release_center::testing {

using store_tests::slurp;

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline const std::string kSha(64, 'a');

class ReleaseCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values set on the machine running the tests would otherwise replace the default addresses.
    env.unset("KAVODRELL_DOWNLOADS_PUBLIC_URL");
    env.unset("KAVODRELL_MOBILE_PUBLIC_URL");
  }

  kit::Json stored() const { return kit::Json::parse(slurp(store.path())); }
  void write_document(const kit::Json& document) const {
    write_file(store.path(), document.dump());
  }
  std::filesystem::path releases() const { return source() / "releases"; }
  std::filesystem::path handbook_folder() const { return source() / "deploy" / "handbooks"; }
  std::filesystem::path source() const { return dir.path() / "program"; }

  test::ScopedEnv env;
  test::TempDir dir;
  kit::FixedClock clock{kit::parse_iso_utc("2025-04-01T12:00:00+00:00").value()};
  // Declared last because its initialiser uses dir and clock, and members are built in the order
  // of their declaration.
  ReleaseCenterStore store{dir.path() / "release-center", dir.path() / "program", clock};
};

}  // namespace kd::records::release_center::testing
