#pragma once

// A store over a temporary folder with a fixed clock and no import roots, so every test sees only
// what it writes itself.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/clock.hpp"
#include "kit/json.hpp"
#include "records/encyclopedia/encyclopedia_store.hpp"
#include "records/media/media_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::encyclopedia::testing_support {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline kit::Json read_json(const fs::path& path) { return kit::Json::parse(slurp(path)); }

inline void write_json(const fs::path& path, const kit::Json& value) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << value.dump(2);
}

// The message of the `Error` that `call` throws, or "no error".
template <class Error, class Call>
std::string message_of(Call call) {
  try {
    call();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

// A tiny PNG whose bytes differ by `tag`, so each image is its own media file.
inline std::string png(const std::string& tag) { return std::string("\x89PNG\r\n\x1a\n", 8) + tag; }

class EncyclopediaTest : public test::TempHomeTest {
 protected:
  void SetUp() override {
    test::TempHomeTest::SetUp();
    media_ = std::make_shared<media::MediaStore>(control_data() / "media", clock_);
    store_ = make_store();
  }

  fs::path store_root() const { return control_data() / "encyclopedia"; }

  std::unique_ptr<EncyclopediaStore> make_store(std::vector<fs::path> roots = {}) {
    return std::make_unique<EncyclopediaStore>(store_root(), media_, clock_,
                                               kit::real_file_system(), std::move(roots));
  }

  // An encyclopedia image entry as the studio sends it after an upload.
  kit::Json image(const std::string& tag, const std::string& purpose = "encyclopedia") {
    const media::StoredMedia stored = media_->save(tag + ".png", png(tag), purpose);
    return kit::Json{{"reference", stored.reference()},
                     {"author", " Kim Berger "},
                     {"license", "CC BY 4.0"},
                     {"alt_text", "Ein " + tag}};
  }

  static kit::Json animal(const std::string& german, const std::string& scientific = "Vulpes") {
    return kit::Json{{"names", {{"german", german}, {"scientific", scientific}}}};
  }

  // A new record, then saved until it stands at `revision`.
  kit::Json record_at(const std::string& id, std::int64_t revision, kit::Json payload = {}) {
    if (payload.is_null()) payload = {{"animal", animal("Rotfuchs")}};
    payload["id"] = id;
    payload["base_revision"] = 0;
    kit::Json record = store_->save_draft(payload, "redaktion");
    while (record["revision"].get<std::int64_t>() < revision) {
      payload["base_revision"] = record["revision"];
      record = store_->save_draft(payload, "redaktion");
    }
    return record;
  }

  kit::FixedClock clock_{kit::TimePoint(std::chrono::seconds(1'700'000'000))};
  std::shared_ptr<media::MediaStore> media_;
  std::unique_ptr<EncyclopediaStore> store_;
};

}  // namespace kd::records::encyclopedia::testing_support
