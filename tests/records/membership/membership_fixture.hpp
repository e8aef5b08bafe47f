#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/membership/membership_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::membership::testing {

using kit::Json;

// A store over a file below a not yet existing folder of the temporary control data root, on a
// fixed clock in 2025.
class MembershipTest : public kd::test::TempHomeTest {
 protected:
  // An application by the board; answers the new record's id.
  std::string apply_as(const std::string& name, const std::string& account_id = "",
                       const Json& skills = nullptr) {
    MembershipApplication application;
    application.account_id = account_id;
    application.display_name = name;
    application.skills = skills;
    return store_.apply(application, "vorstand")["id"].get<std::string>();
  }

  std::string file_text() const { return kit::read_text_file(path_).value_or(""); }
  Json document() const { return Json::parse(file_text()); }
  Json stored(const std::string& id) const { return document()["members"][id]; }

  void write_document(const Json& document) {
    std::filesystem::create_directories(path_.parent_path());
    kit::atomic_write(path_, kit::dump_pretty(document, 2, true));
  }

  // Changes the stored document in place, as a hand edit would.
  template <typename Edit>
  void edit_document(Edit&& edit) {
    Json current = document();
    edit(current);
    write_document(current);
  }

  kit::FixedClock clock_{*kit::parse_iso_utc("2025-03-31T08:15:02.250000+00:00")};
  std::filesystem::path path_ = control_data() / "members" / "memberships.json";
  MembershipStore store_{path_, clock_};
};

}  // namespace kd::records::membership::testing
