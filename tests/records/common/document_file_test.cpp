#include "records/common/document_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/temp_home.hpp"

namespace kd::records::common {
namespace {

using kit::Json;

class DamagedDocumentTest : public ::testing::Test {
 protected:
  Json load() {
    return load_checked_document(kit::real_file_system(), file_, defaults_,
                                 "Die Akte ist beschädigt.");
  }
  void write(const std::string& text) { kit::atomic_write(file_, text); }

  kd::test::TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "akte.json";
  Json defaults_ = {
      {"version", 1}, {"records", Json::object()}, {"log", Json::array()}, {"note", ""}};
};

TEST_F(DamagedDocumentTest, MissingFileIsTheDefaultsAndMissingKeysAreFilledInBehind) {
  EXPECT_EQ(load(), defaults_);
  write(R"({"archiv": true, "version": 4})");
  EXPECT_EQ(load().dump(), R"({"archiv":true,"version":4,"records":{},"log":[],"note":""})");
}

TEST_F(DamagedDocumentTest, NoObjectOrACollectionOfAnotherTypeIsDamaged) {
  for (const char* text : {"[]", "\"x\"", R"({"records": []})", R"({"records": null})",
                           R"({"log": {}})", R"({"log": "x"})", R"({"log": null})"}) {
    write(text);
    try {
      load();
      ADD_FAILURE() << text;
    } catch (const kit::ValueError& e) {
      EXPECT_STREQ(e.what(), "Die Akte ist beschädigt.") << text;
    }
  }
  // Only collections are tested: other members keep whatever the file holds.
  write(R"({"note": 5, "version": "zwei"})");
  EXPECT_EQ(load()["note"], 5);
}

// What saves cut off by a crash left of this file long ago goes; the temporaries of other files
// stay, and so does a young one of this file, which may be another process's running save.
TEST_F(DamagedDocumentTest, ASaveRemovesOldLeftoverTemporariesOfItsFile) {
  const std::filesystem::path other = dir_.path() / "andere.json";
  const std::filesystem::path leftover =
      kd::test::plant_old_temp(file_, kit::TempName::AppendTmp, std::string(1 << 20, 'x'));
  const std::filesystem::path others =
      kd::test::plant_old_temp(other, kit::TempName::AppendTmp, "halb");
  const std::filesystem::path running = kit::unique_temp_sibling(file_, kit::TempName::AppendTmp);
  kit::atomic_write(running, "läuft");
  save_document(kit::real_file_system(), file_, defaults_, kit::TempName::AppendTmp);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(others));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_EQ(load(), defaults_);
}

// A document nested too deeply to be read again is refused before anything is written, and a
// file nested so by other hands reads as damage in the store's own words.
TEST_F(DamagedDocumentTest, NestingStaysWithinWhatTheReaderTakes) {
  Json deep = 1;
  for (std::size_t i = 1; i < kit::kMaxJsonDepth; ++i) deep = Json::array({std::move(deep)});
  Json document = defaults_;
  document["records"]["r"] = deep;  // 1 + 1 + 511 levels
  try {
    save_document(kit::real_file_system(), file_, document, kit::TempName::AppendTmp);
    ADD_FAILURE() << "saved";
  } catch (const kit::ValueError& e) {
    EXPECT_STREQ(e.what(), "Die Angaben sind zu tief verschachtelt und werden nicht gespeichert.");
  }
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_THROW(check_nesting(deep, 2), kit::ValueError);
  EXPECT_NO_THROW(check_nesting(deep, 1));

  document["records"]["r"] = deep[0];
  save_document(kit::real_file_system(), file_, document, kit::TempName::AppendTmp);
  EXPECT_EQ(load()["records"]["r"], deep[0]);

  write("{\"records\": " + std::string(600, '[') + std::string(600, ']') + "}");
  for (const auto& [text, expected] :
       {std::pair<std::string, std::string>{"Die Akte ist beschädigt.", "Die Akte ist beschädigt."},
        {"", "akte.json ist zu tief verschachtelt und kann nicht gelesen werden."}}) {
    try {
      load_document(kit::real_file_system(), file_, defaults_, text);
      ADD_FAILURE() << "read";
    } catch (const kit::ValueError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
  // Other faults still name their place.
  write("{\"records\": [1,]}");
  EXPECT_THROW(load(), Json::parse_error);
}

}  // namespace
}  // namespace kd::records::common
