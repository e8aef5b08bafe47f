/*
 * Supplies the role sets, a sample mission and the fixture on which the store tests are built.
 * Tests act through store() and then read the file itself through document() and stored(), so they
 * see what was written and not the view cut down for a role. The store and the test share one
 * fixed clock, so timestamps change only when a test moves it.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/rescue_planning/rescue_planning_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::rescue_planning::testing {

inline const RoleKeys kAdmin{"admin"};
inline const RoleKeys kBoard{"board"};
inline const RoleKeys kModerator{"moderator"};
inline const RoleKeys kSecretary{"secretary"};
inline const RoleKeys kPress{"press"};
inline const RoleKeys kMember{"member"};
inline const RoleKeys kTreasurer{"treasurer"};

// Anna and Ben are on the sample mission's team; Zoe is not.
inline constexpr const char* kAnna = "u-anna";
inline constexpr const char* kBen = "u-ben";
inline constexpr const char* kZoe = "u-zoe";

// Contains the parts that some roles may not see: phones, location, e-mail address and internal
// note. Costs are absent, so a test that needs one calls add_cost.
inline kit::Json sample_values(const std::string& title = "Schwanenrettung am Kanal") {
  return {
      {"title", title},
      {"status", "alerted"},
      {"team",
       {{{"user_id", kAnna}, {"display_name", "Anna"}, {"phone", "0151 111"}},
        {{"user_id", kBen}, {"display_name", "Ben"}, {"phone", "0151 222"}}}},
      {"checklist", {"Kescher", "Transportbox"}},
      {"meeting_point", {{"label", "Parkplatz Nord"}}},
      {"sensitive_location", {{"lat", 52.5}, {"lon", 13.4}, {"note", "Hinter der Schleuse"}}},
      {"emergency_contacts",
       {{{"name", "Tierärztin Dr. Öz"}, {"phone", "030 1"}, {"email", "oez@example.org"}}}},
      {"internal_note", "Anwohner sind informiert"},
  };
}

// A store over a file below a not yet existing folder of the temporary control data root.
class RescueStoreTest : public kd::test::TempHomeTest {
 protected:
  // The base class must run first because the path is built from its temporary root; store_ is
  // optional so that it can be constructed after that.
  void SetUp() override {
    TempHomeTest::SetUp();
    path_ = control_data() / "rescue" / "rescue_planning.json";
    store_.emplace(path_, clock_);
  }

  RescuePlanningStore& store() { return *store_; }

  // A mission created by the board, as stored.
  std::string create_sample(const std::string& title = "Schwanenrettung am Kanal") {
    return store().create(sample_values(title), kBoard, "Vorstand")["id"].get<std::string>();
  }

  // Text that cannot be read becomes empty, and document() then throws, since an empty text is not
  // JSON.
  std::string file_text() const { return kit::read_text_file(path_).value_or(""); }
  kit::Json document() const { return kit::Json::parse(file_text()); }
  // Returns a copy that does not follow later writes; an unknown id gives null.
  kit::Json stored(const std::string& id) const { return document()["missions"][id]; }

  // Bypasses the store, so it has to create the folder itself.
  void write_document(const kit::Json& document) {
    std::filesystem::create_directories(path_.parent_path());
    kit::atomic_write(path_, kit::dump_pretty(document, 2, true));
  }

  kit::FixedClock clock_{*kit::parse_iso_utc("2025-03-31T08:15:02.250000+00:00")};
  std::filesystem::path path_;
  std::optional<RescuePlanningStore> store_;
};

}  // namespace kd::records::rescue_planning::testing
