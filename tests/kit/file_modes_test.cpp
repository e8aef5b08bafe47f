/*
 * Checks that new files and folders come out owner-only, that restricting an existing file takes
 * bits away without adding any, and that JSON values become whole numbers only inside a given
 * range. The umask belongs to the whole process, so the tests that depend on it set it through a
 * guard that puts the old one back.
 */
#include "kit/file_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>

#include "kit/json_numbers.hpp"
#include "support/temp_home.hpp"

namespace kd::kit {
namespace {

namespace fs = std::filesystem;

// The mask 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits. A
// failed stat fails the test and yields 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class ScopedUmask final {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The stream asks for 0666 and create_directory for 0777, so 0600 and 0700 are what a mask of 077
// leaves. The guard also undoes the mask that the tested call sets.
TEST(FileModesTest, AProgramsStartMakesEveryNewFileOwnerOnly) {
  const ScopedUmask usual(022);
  test::TempDir dir;
  EXPECT_EQ(use_owner_only_file_modes(), 022);
  std::ofstream(dir.path() / "mitglieder.json") << "{}";
  fs::create_directory(dir.path() / "ordner");
  EXPECT_EQ(mode_of(dir.path() / "mitglieder.json"), 0600);
  EXPECT_EQ(mode_of(dir.path() / "ordner"), 0700);
}

// The mask 0277 would turn a requested 0700 into 0500, a folder its unprivileged owner could not
// create the next level in, so the mode must not depend on the umask.
TEST(FileModesTest, PrivateFoldersAreOwnerOnlyWhateverTheUmask) {
  test::TempDir dir;
  const fs::path kept = dir.path() / "vorhanden";
  fs::create_directory(kept);
  fs::permissions(kept, static_cast<fs::perms>(0755));
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    const ScopedUmask scoped(mask);
    const fs::path deep = kept / ("a" + std::to_string(mask)) / "b" / "c";
    create_private_directories(deep);
    // Walks from c up to the folder below kept, so the levels made on the way are checked too.
    for (fs::path at = deep; at != kept; at = at.parent_path()) EXPECT_EQ(mode_of(at), 0700) << at;
    // An existing folder keeps its mode; creating again is no error.
    EXPECT_EQ(mode_of(kept), 0755);
    EXPECT_NO_THROW(create_private_directories(deep));
  }
  std::ofstream(dir.path() / "datei") << "x";
  EXPECT_THROW(create_private_directories(dir.path() / "datei" / "unter"), fs::filesystem_error);
}

// 0400 stays 0400: the owner gains no write bit. A missing file is no error.
TEST(FileModesTest, RestrictingTakesGroupAndOthersBitsOnly) {
  test::TempDir dir;
  const fs::path file = dir.path() / "kavodrell.db";
  std::ofstream(file) << "x";
  for (const auto& [before, after] : {std::pair<mode_t, mode_t>{0644, 0600},
                                      {0666, 0600},
                                      {0600, 0600},
                                      {0400, 0400},
                                      {0755, 0700}}) {
    fs::permissions(file, static_cast<fs::perms>(before));
    restrict_to_owner(file);
    EXPECT_EQ(mode_of(file), after) << std::oct << before;
  }
  EXPECT_NO_THROW(restrict_to_owner(dir.path() / "fehlt-wal"));
}

// Fractions are cut towards zero. 9223372036854775808.0 is one above the largest int64, yet that
// maximum rounds to the same double, so a plain comparison in doubles would let it pass. The
// smallest int64 is exact as a double and is accepted.
TEST(JsonNumbersTest, WholeNumbersOnlyWithinTheirRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    Json value;
    std::int64_t minimum;
    std::int64_t maximum;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {Json(5), 0, 10, 5},
      {Json(-5), 0, 10, std::nullopt},
      {Json(11), 0, 10, std::nullopt},
      {Json(2.9), 0, 10, 2},
      {Json(-2.9), -10, 10, -2},
      {Json(1e29), kMin, kMax, std::nullopt},
      {Json(-1e29), kMin, kMax, std::nullopt},
      {Json(9223372036854775808.0), kMin, kMax, std::nullopt},
      {Json(-9223372036854775808.0), kMin, kMax, kMin},
      {Json(std::numeric_limits<double>::quiet_NaN()), kMin, kMax, std::nullopt},
      {Json(std::numeric_limits<double>::infinity()), kMin, kMax, std::nullopt},
      {Json(18446744073709551615ULL), kMin, kMax, std::nullopt},
      {Json(9223372036854775807ULL), kMin, kMax, kMax},
      {Json(kMax), 0, MAX_EXACT_JSON_INTEGER, std::nullopt},
      {Json("12"), 0, 100, std::nullopt},
      {Json(true), 0, 100, std::nullopt},
      {Json(), 0, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole_number(c.value, c.minimum, c.maximum), c.expected) << c.value.dump();
  }
}

}  // namespace
}  // namespace kd::kit
