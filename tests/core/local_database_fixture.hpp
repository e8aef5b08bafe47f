/*
 * Gives tests a real database to work on: SetUp opens a file in a temporary folder and runs the
 * migrations, and the helpers fill and query it through the shared connection. Connection and
 * session are static, so tests in one process have to run one after the other.
 */
#pragma once

// A fresh local database per test, on a temporary file with the program's own migration scripts.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/database/database_manager.hpp"
#include "core/database/member_repository.hpp"
#include "core/identity/password_hasher.hpp"
#include "core/session/session_manager.hpp"
#include "core/system/paths.hpp"
#include "support/temp_home.hpp"

namespace kd::core::test {

class LocalDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionManager::logout();
    database::DatabaseManager::initialize(database_file(), KDPaths::migrations());
  }

  void TearDown() override {
    SessionManager::logout();
    // Runs while the folder still exists, because dir_ is destroyed only after TearDown has
    // returned.
    database::ConnectionManager::use_file(std::nullopt);
  }

  std::filesystem::path database_file() const { return dir_.path() / "database" / "test.db"; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  static database::Connection& db() { return database::DatabaseManager::connection(); }

  // Table names are the tests' own constants, never outside input.
  static std::int64_t count(const std::string& table) {
    return db().scalar("SELECT COUNT(*) FROM " + table).get<std::int64_t>();
  }

  // Cost 4 keeps the many fixture accounts fast; a stored hash of any cost verifies.
  static const std::string& fast_hash(const std::string& password) {
    // Lives as long as the process, so accounts with the same password share one salt and hash. A
    // std::map keeps its elements in place as it grows, so references returned earlier stay valid.
    static std::map<std::string, std::string> cache;
    auto it = cache.find(password);
    if (it == cache.end()) {
      it = cache.emplace(password, identity::PasswordHasher::hash(password, 4)).first;
    }
    return it->second;
  }

  static std::int64_t add_account(const std::string& username, const std::string& email,
                                  const std::string& password,
                                  const std::string& display_name = "") {
    return database::MemberRepository().create(
        username, display_name.empty() ? username : display_name, email, fast_hash(password));
  }

  static std::int64_t role_id(const std::string& name) {
    // A name without a row yields null, which holds no integer, so a misspelt role fails here
    // instead of passing on an id of 0.
    return db().scalar("SELECT id FROM roles WHERE name = ?", {name}).get<std::int64_t>();
  }

  static std::int64_t permission_id(const std::string& key) {
    return db()
        .scalar("SELECT id FROM permissions WHERE permission_key = ?", {key})
        .get<std::int64_t>();
  }

 private:
  kd::test::TempDir dir_;
};

}  // namespace kd::core::test
