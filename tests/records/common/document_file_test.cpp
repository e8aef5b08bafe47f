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
  Json defaults_ = {{"version", 1}, {"records", Json::object()}, {"note", ""}};
};

TEST_F(DamagedDocumentTest, MissingFileIsTheDefaultsAndMissingKeysAreFilledInBehind) {
  EXPECT_EQ(load(), defaults_);
  write(R"({"archiv": true, "version": 4})");
  EXPECT_EQ(load().dump(), R"({"archiv":true,"version":4,"records":{},"note":""})");
}

TEST_F(DamagedDocumentTest, NoObjectOrACollectionThatIsNoObjectIsDamaged) {
  for (const char* text : {"[]", "\"x\"", R"({"records": []})", R"({"records": null})"}) {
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

}  // namespace
}  // namespace kd::records::common
