#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/clock.hpp"
#include "kit/json.hpp"
#include "records/documents/document_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::documents::testing {

namespace fs = std::filesystem;
using kit::Json;

// Read with the standard library, so checks do not rely on the code under test.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline kit::TimePoint at(const char* iso) { return *kit::parse_iso_utc(iso); }

// A store on a fresh temporary root that does not exist yet, with a clock that moves only when
// told to.
class StoreTest : public test::TempHomeTest {
 protected:
  StoreTest() : clock_(at("2026-12-15T05:08:35.123456+00:00")) {}

  void SetUp() override {
    test::TempHomeTest::SetUp();
    root_ = home() / "control" / "documents";
    store_ = std::make_unique<DocumentStore>(root_, clock_);
  }

  DocumentStore& store() { return *store_; }
  const fs::path& root() const { return root_; }
  Json index_file() const { return Json::parse(read_file(root_ / "index.json")); }

  // Replaces the index with the given records, as an older program or a hand edit left it.
  void write_index(const Json& documents) const {
    Json top = Json::object();
    top["version"] = 1;
    top["documents"] = documents;
    write_file(root_ / "index.json", top.dump(2));
  }

  Json create_text(const std::string& name = "notiz.md", const std::string& content = "Inhalt",
                   const CreateOptions& options = {}) {
    return store().create(name, content, "Erika", options);
  }

  static std::vector<std::string> roles(std::initializer_list<const char*> names) {
    return std::vector<std::string>(names.begin(), names.end());
  }

  kit::FixedClock clock_;
  fs::path root_;
  std::unique_ptr<DocumentStore> store_;
};

}  // namespace kd::records::documents::testing
