#pragma once

// Page tests that work on the local database (PageTest opens a fresh one per test, with the
// program's own migrations and seeding): its rows and a way to break it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/database/database_manager.hpp"
#include "core/database/member_repository.hpp"
#include "core/identity/password_hasher.hpp"
#include "core/system/paths.hpp"
#include "page_test.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {

class LocalDatabasePageTest : public PageTest {
 protected:
  static core::database::Connection& db() { return core::database::DatabaseManager::connection(); }

  // A local member with a cheap hash (cost 4), so fixtures stay fast.
  static std::int64_t add_member(const std::string& username, const std::string& display_name,
                                 const std::string& email = {}) {
    static const std::string hash = core::identity::PasswordHasher::hash("geheim", 4);
    return core::database::MemberRepository().create(username, display_name, email, hash);
  }

  static std::int64_t role_id(const std::string& name) {
    return db().scalar("SELECT id FROM roles WHERE name = ?", {name}).get<std::int64_t>();
  }

  // Makes every later query fail, as a damaged database would.
  static void break_table(const std::string& table) {
    // Table names are the tests' own constants, never outside input.
    db().execute("ALTER TABLE " + table + " RENAME TO " + table + "_gone");
  }
};

}  // namespace kd::studio::test
