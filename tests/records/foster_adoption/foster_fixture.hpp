/*
 * Gives the tests a store that starts without a document, with a clock that stands still and a
 * file system the test can make fail, plus the role keys, account ids and small inputs they share.
 * SetUp derives the path and builds the store, so no helper may be called before it. save_home and
 * place write through the store as the board, while file_text, document and write_document go
 * straight to the file, past the store's own rules.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/foster_adoption/foster_adoption_store.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::records::foster_adoption::testing {

inline const RoleKeys kAdmin{"admin"};
inline const RoleKeys kBoard{"board"};
inline const RoleKeys kMember{"member"};

// Mia and Tom are members with foster homes of their own; the board works as "u-leitung".
inline constexpr const char* kMia = "u-mia";
inline constexpr const char* kTom = "u-tom";
inline constexpr const char* kLeitung = "u-leitung";

inline const std::string kOwnHomeOnly =
    "Eine Pflegestelle darf nur für das eigene Konto gepflegt werden.";

inline kit::Json consent() {
  return {{"accepted", true}, {"accepted_at", "2025-03-30T10:00:00+00:00"}};
}

// An empty account leaves `account_user_id` out of the values altogether instead of sending an
// empty text.
inline kit::Json applicant_values(const std::string& account = "") {
  kit::Json values = {{"contact", {{"name", "Lea Sommer"}, {"phone", "0151 333"}}},
                      {"consent", consent()},
                      {"animal_ids", {"tier-1"}}};
  if (!account.empty()) {
    values["account_user_id"] = account;
  }
  return values;
}

// A store over a file below a not yet existing folder of the temporary control data root, on a
// file system that a test may break.
class FosterStoreTest : public kd::test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    path_ = control_data() / "casework" / "foster_adoption.json";
    store_.emplace(path_, clock_, file_system_);
  }

  FosterAdoptionStore& store() { return *store_; }

  // A home saved by the board for `owner`.
  std::string save_home(const std::string& id, const std::string& owner, int capacity) {
    return store().save_foster_home({{"id", id},
                                     {"user_id", owner},
                                     {"display_name", "Pflegestelle " + id},
                                     {"capacity", capacity}},
                                    kBoard, kLeitung, "Vorstand")["id"];
  }

  std::string place(const std::string& home_id, const std::string& animal_id,
                    const std::string& status = "active") {
    return store().create_placement(
        {{"animal_id", animal_id}, {"foster_home_id", home_id}, {"status", status}}, kBoard,
        "Vorstand")["id"];
  }

  // A missing file reads as empty text here, but document() then throws a parse error, so it needs
  // a file that has been saved.
  std::string file_text() const { return kit::read_text_file(path_).value_or(""); }
  kit::Json document() const { return kit::Json::parse(file_text()); }

  void write_document(const kit::Json& document) {
    // The folder does not exist until something is saved, so it has to be made before a test can
    // plant a file of its own.
    std::filesystem::create_directories(path_.parent_path());
    kit::atomic_write(path_, kit::dump_pretty(document, 2, true));
  }

  kit::FixedClock clock_{*kit::parse_iso_utc("2025-03-31T08:15:02.250000+00:00")};
  kd::test::FaultyFileSystem file_system_;
  std::filesystem::path path_;
  // Built in SetUp because the path is known only then. It is declared last so that it is
  // destroyed before the clock and file system it was built with.
  std::optional<FosterAdoptionStore> store_;
};

}  // namespace kd::records::foster_adoption::testing
