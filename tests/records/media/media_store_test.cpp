/*
 * Drives a media store in a temporary home and holds it to what ends up on disk. An upload goes in
 * through save(), which returns a record; the tests compare that record with index.json, read
 * afresh, and with the bytes below files/. Later lookups by id or reference must agree with both,
 * even after the index or a file was changed behind the store's back. The last tests leave the
 * single store: two processes write into one folder, and the default location is worked out from
 * environment variables, which must be set before the lookup.
 */
#include "records/media/media_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "records/media/control_data.hpp"
#include "support/faulty_file_system.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"

namespace kd::records::media {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kPng = "\x89PNG\r\n\x1a\n"s + "png-body";
const std::string kJpeg = "\xff\xd8\xff\xe0"s + "jpeg-body";
const std::string kGif = "GIF89a-body"s;
// The s suffix keeps the zero bytes. As a plain C string this would end five bytes in, before the
// WEBP mark at offset 8.
const std::string kWebp = "RIFF\x10\0\0\0WEBPVP8 "s;
const std::string kWav = "RIFF\x10\0\0\0WAVEfmt "s;
// Written in two pieces because a hex escape takes every hex digit that follows: \x18 directly
// before ftyp would swallow the f. The mark ftyp starts at offset 4.
const std::string kMp4 = "\0\0\0\x18"s + "ftypisom-body";

// A path that cannot be opened gives an empty string, so a lost file shows up as unequal content
// and not as an exception.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts entries without descending, subfolders included. A missing folder counts as 0.
std::size_t files_in(const fs::path& dir) {
  if (!fs::exists(dir)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

kit::Json index_of(const fs::path& root) { return kit::Json::parse(slurp(root / "index.json")); }

// clock_ has to be declared before store_: members are built in that order and the store is handed
// the clock. Advancing clock_ later moves the times of new records.
class MediaStoreTest : public test::TempHomeTest {
 protected:
  fs::path root() const { return home() / "media"; }

  // 1'700'000'000 seconds after the Unix epoch is 2023-11-14T22:13:20 UTC, the created_at that
  // RecordsTheUploadAsGiven expects.
  kit::FixedClock clock_{kit::TimePoint(std::chrono::seconds(1'700'000'000))};
  MediaStore store_{home() / "media", clock_};
};

struct DetectionCase {
  const char* name;
  std::string content;
  std::string purpose;
  const char* content_type;  // nullptr: refused
  const char* suffix;
};

class MediaDetectionTest : public MediaStoreTest,
                           public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(MediaDetectionTest, DetectsTypeByLeadingBytesOnly) {
  const DetectionCase& c = GetParam();
  // The upload's name never counts, so every case claims to be a PNG.
  if (c.content_type == nullptr) {
    // FAIL() leaves the test by returning, not by throwing, so the handler cannot swallow it. The
    // text is compared as well because size and purpose errors use the same exception type.
    try {
      store_.save("bild.png", c.content, c.purpose);
      FAIL() << "accepted";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(),
                   "Nicht unterstuetztes Medienformat. Erlaubt sind PNG, JPG, GIF und WebP; fuer "
                   "Social Media zusaetzlich MP4.");
    }
    EXPECT_FALSE(fs::exists(root() / "index.json"));
    // Has to stop here: refused cases carry a null suffix, from which the checks below would build
    // a string.
    return;
  }
  const StoredMedia media = store_.save("bild.png", c.content, c.purpose);
  EXPECT_EQ(media.content_type, c.content_type);
  EXPECT_EQ(media.stored_name, media.id + c.suffix);
  EXPECT_EQ(slurp(root() / "files" / media.stored_name), c.content);
}

// The near misses matter most. WAV shares the first eight bytes with WebP and differs from offset
// 8 on; riff_too_short is 11 bytes long, one short of a full WEBP mark; the 0xff case shows that
// the fourth byte of an MP4 is free. The same MP4 passes for social and is refused for
// encyclopedia.
INSTANTIATE_TEST_SUITE_P(
    Signatures, MediaDetectionTest,
    ::testing::Values(DetectionCase{"png", kPng, "panel", "image/png", ".png"},
                      DetectionCase{"jpeg", kJpeg, "panel", "image/jpeg", ".jpg"},
                      DetectionCase{"gif", kGif, "ticket", "image/gif", ".gif"},
                      DetectionCase{"webp", kWebp, "encyclopedia", "image/webp", ".webp"},
                      DetectionCase{"wav_is_riff_but_no_webp", kWav, "panel", nullptr, nullptr},
                      DetectionCase{"riff_too_short", "RIFF\x10\0\0\0WEB"s, "panel", nullptr,
                                    nullptr},
                      DetectionCase{"mp4_social", kMp4, "social", "video/mp4", ".mp4"},
                      DetectionCase{"mp4_any_fourth_byte", "\0\0\0\xff"s + "ftypmp42", "social",
                                    "video/mp4", ".mp4"},
                      DetectionCase{"mp4_encyclopedia", kMp4, "encyclopedia", nullptr, nullptr},
                      DetectionCase{"text", "hello", "panel", nullptr, nullptr}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(MediaStoreTest, SameContentIsStoredOncePerPurpose) {
  const StoredMedia first = store_.save("a.png", kPng, "panel");
  const StoredMedia again = store_.save("b.png", kPng, "panel");
  EXPECT_EQ(again, first);  // the first upload's name stays
  EXPECT_EQ(files_in(root() / "files"), 1u);

  // The purpose is part of what makes an upload the same: equal bytes for another purpose get
  // their own id, record and file.
  const StoredMedia ticket = store_.save("c.png", kPng, "ticket");
  EXPECT_NE(ticket.id, first.id);
  EXPECT_EQ(files_in(root() / "files"), 2u);
  EXPECT_EQ(index_of(root())["items"].size(), 2u);
}

TEST_F(MediaStoreTest, RecordsTheUploadAsGiven) {
  // The purpose is trimmed and lower-cased, "  Panel " becoming "panel". Of the name only the part
  // after the last separator stays, and both slash and backslash count as one.
  const StoredMedia media = store_.save("C:\\Bilder\\panels/rollen.png", kPng, "  Panel ");
  EXPECT_EQ(media.purpose, "panel");
  EXPECT_EQ(media.filename, "rollen.png");
  EXPECT_EQ(media.size, static_cast<std::int64_t>(kPng.size()));
  EXPECT_EQ(media.sha256.size(), 64u);
  EXPECT_EQ(media.id.size(), 32u);
  EXPECT_EQ(media.created_at, "2023-11-14T22:13:20.000000+00:00");
  EXPECT_EQ(media.reference(), "media:" + media.id);
  EXPECT_EQ(store_.get(media.id), media);

  // An empty name falls back to the stored name, and an omitted purpose means panel.
  const StoredMedia unnamed = store_.save("", kJpeg);
  EXPECT_EQ(unnamed.filename, unnamed.stored_name);
  EXPECT_EQ(unnamed.purpose, "panel");
}

// An edited index cannot make the bot send a file from outside the media folder.
TEST_F(MediaStoreTest, AStoredNameLeadingOutOfTheFolderIsRefused) {
  const StoredMedia media = store_.save("a.png", kPng, "panel");
  kit::Json index = index_of(root());
  // "../index.json" would reach a file that does exist, and joining an absolute path drops the
  // folder in front of it. "a\\b" is a legal single name on POSIX and is refused all the same.
  for (const char* name : {"../index.json", "/etc/hostname", "..", "a\\b"}) {
    SCOPED_TRACE(name);
    index["items"][media.id]["stored_name"] = name;
    kit::atomic_write(root() / "index.json", index.dump());
    // A bad stored name is an error, unlike an unknown reference or a lost file, for which
    // resolve() answers nullopt.
    EXPECT_THROW(store_.resolve("media:" + media.id), kit::ValueError);
  }
}

struct RefusalCase {
  const char* name;
  std::size_t size;
  std::string purpose;
  const char* message;  // nullptr: accepted
};

class MediaRefusalTest : public MediaStoreTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MediaRefusalTest, AppliesPurposeAndSizeRules) {
  const RefusalCase& c = GetParam();
  std::string content = kPng;
  // Cuts or zero-fills the 16 bytes of kPng to the wanted size: 0 leaves nothing, 32 adds 16 zero
  // bytes. From 16 bytes up the PNG signature survives, so the large cases fail on their size and
  // not on their type.
  content.resize(c.size, '\0');
  if (c.message == nullptr) {
    EXPECT_NO_THROW(store_.save("x.png", content, c.purpose));
    return;
  }
  try {
    store_.save("x.png", content, c.purpose);
    FAIL() << "accepted";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), c.message);
  }
  // The refusal has to come before any folder is made, so not even the root may exist.
  EXPECT_FALSE(fs::exists(root()));
}

// The limits are inclusive and count 1024-based megabytes: 10 * 1024 * 1024 = 10485760 passes for
// panel, one byte more does not. That same 10485761 passes for social, whose limit is 250 *
// 1048576 = 262144000.
INSTANTIATE_TEST_SUITE_P(
    Rules, MediaRefusalTest,
    ::testing::Values(RefusalCase{"unknown_purpose", 32, "flyer", "Unbekannter Medienzweck."},
                      RefusalCase{"empty", 0, "panel", "Die Mediendatei ist leer."},
                      RefusalCase{"image_at_limit", 10485760, "panel", nullptr},
                      RefusalCase{"image_over_limit", 10485761, "panel",
                                  "Die Mediendatei ist groesser als 10 MB."},
                      RefusalCase{"social_over_image_limit", 10485761, "social", nullptr},
                      RefusalCase{"social_over_limit", 262144001, "social",
                                  "Die Mediendatei ist groesser als 250 MB."}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(MediaStoreTest, ResolvesOnlyStoredReferencesWithFiles) {
  const StoredMedia media = store_.save("a.png", kPng);
  const StoredMedia gone = store_.save("b.gif", kGif);
  // Leaves a record whose file is gone; its reference is the last of the unresolvable ones below.
  fs::remove(root() / "files" / gone.stored_name);

  EXPECT_EQ(store_.resolve(media.reference()), root() / "files" / media.stored_name);
  EXPECT_EQ(store_.resolve("  " + media.reference() + "\n"), root() / "files" / media.stored_name);
  // In order: a well-formed id that was never stored, a web address and a local path that both end
  // in a real stored name, no reference at all, and a record without its file.
  const std::vector<std::optional<std::string>> unresolvable = {
      "media:0123456789abcdef0123456789abcdef", "https://example.org/" + media.stored_name,
      (root() / "files" / media.stored_name).string(), std::nullopt, gone.reference()};
  for (const std::optional<std::string>& reference : unresolvable) {
    const std::optional<std::string_view> view =
        reference ? std::optional<std::string_view>(*reference) : std::nullopt;
    EXPECT_EQ(store_.resolve(view), std::nullopt) << reference.value_or("null");
  }

  // The batch form answers the same, place by place.
  std::vector<std::optional<std::string>> all = unresolvable;
  // Puts the one good reference between the misses, at place 2 of six. Were misses dropped from
  // the answer instead of kept as nullopt, it would move to the front.
  all.insert(all.begin() + 2, " " + media.reference());
  std::vector<std::optional<fs::path>> expected(all.size());
  expected[2] = root() / "files" / media.stored_name;
  EXPECT_EQ(store_.resolve_each(all), expected);
  EXPECT_TRUE(store_.resolve_each({}).empty());
}

TEST_F(MediaStoreTest, ListsNewestFirstAndByPurpose) {
  const StoredMedia older = store_.save("a.png", kPng, "panel");
  // The records need different creation times, since the order under test comes from them.
  clock_.advance(std::chrono::seconds(1));
  const StoredMedia social = store_.save("b.gif", kGif, "social");
  clock_.advance(std::chrono::seconds(1));
  const StoredMedia newest = store_.save("c.jpg", kJpeg, "panel");

  EXPECT_EQ(store_.list(), (std::vector<StoredMedia>{newest, social, older}));
  EXPECT_EQ(store_.list("panel"), (std::vector<StoredMedia>{newest, older}));
}

TEST_F(MediaStoreTest, PublicFormAddsAddressOnlyForSocial) {
  const StoredMedia social = store_.save("clip.mp4", kMp4, "social");
  // The base ends in a slash here, and the address must still have just one before "public". Its
  // last part is media plus the stored suffix, not the uploaded name clip.mp4.
  const kit::Json with_base = social.public_json("https://kavodrell.example/");
  EXPECT_EQ(with_base["reference"], social.reference());
  EXPECT_EQ(with_base["public_url"],
            "https://kavodrell.example/public/social-media/" + social.id + "/media.mp4");
  EXPECT_FALSE(social.public_json().contains("public_url"));

  const StoredMedia panel = store_.save("a.png", kPng, "panel");
  EXPECT_FALSE(panel.public_json("https://kavodrell.example").contains("public_url"));
}

TEST_F(MediaStoreTest, RemoveTakesRecordAndFile) {
  const StoredMedia media = store_.save("a.png", kPng);
  const fs::path file = root() / "files" / media.stored_name;
  // Kept to show that removing an unknown id does not rewrite the index.
  const auto written = fs::last_write_time(root() / "index.json");

  EXPECT_FALSE(store_.remove("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(fs::last_write_time(root() / "index.json"), written);

  EXPECT_TRUE(store_.remove(media.id));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(store_.get(media.id), std::nullopt);
  EXPECT_EQ(store_.resolve(media.reference()), std::nullopt);
  EXPECT_TRUE(index_of(root())["items"].empty());
}

TEST_F(MediaStoreTest, WritesSortedPrivateIndexAndKeepsUnknownKeys) {
  // Four images go in under the default purpose. The MP4 saved further down needs "social" to be
  // accepted and makes the fifth id.
  for (const std::string& content : {kPng, kJpeg, kGif, kWebp}) store_.save("x", content);
  kit::Json index = index_of(root());
  index["note"] = "von Hand ergänzt";
  // The stream is a temporary, closed at the end of this statement, so the edit is on disk before
  // the next save reads it.
  std::ofstream(root() / "index.json") << index.dump(2);
  store_.save("y", kMp4, "social");

  index = index_of(root());
  EXPECT_EQ(index["version"], 1);
  EXPECT_EQ(index["note"], "von Hand ergänzt");
  std::vector<std::string> ids;
  for (const auto& [id, item] : index["items"].items()) ids.push_back(id);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(fs::status(root() / "index.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(root() / "index.tmp"));
}

TEST_F(MediaStoreTest, ReadsTheOlderIndexForm) {
  const StoredMedia media = store_.save("a.png", kPng);
  const kit::Json items = index_of(root())["items"];
  // In the older form the records are the top level itself, with no "version" or "items" around
  // them. Reading accepts that, and the next save writes the wrapped form with the old record
  // carried over.
  std::ofstream(root() / "index.json") << items.dump(2);

  EXPECT_EQ(store_.get(media.id), media);
  store_.save("b.gif", kGif);
  EXPECT_EQ(index_of(root())["items"].size(), 2u);
}

TEST_F(MediaStoreTest, IndexRecordsMustHaveExactlyTheirFields) {
  const StoredMedia media = store_.save("a.png", kPng);
  for (const char* change : {"extra", "missing"}) {
    kit::Json index = index_of(root());
    kit::Json& item = index["items"][media.id];
    if (std::string(change) == "extra") {
      item["owner"] = "someone";
    } else {
      item.erase("sha256");
    }
    std::ofstream(root() / "index.json") << index.dump(2);
    EXPECT_THROW(store_.get(media.id), kit::ValueError) << change;
    // Saving an unrelated image has to fail too, so that a record the store cannot read is not
    // lost by rewriting the index.
    EXPECT_THROW(store_.save("b.gif", kGif), kit::ValueError) << change;
    // Puts a valid index back for the next pass; otherwise the "missing" round would still carry
    // the extra owner field.
    std::ofstream(root() / "index.json")
        << kit::Json{{"version", 1}, {"items", {{media.id, media.to_json()}}}}.dump();
  }
}

// lstat looks at the entry itself, not at the target of a link. The mask drops the file type and
// keeps the permission, setuid, setgid and sticky bits; after a failed call the zeroed struct
// gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Nothing configured: the root lies in the system's temporary folder (here one of the test's own).
// The encyclopedia migration uploads beside the server, each through its own store: no upload of
// either fails or is lost from the index, and no file is left without its record (nor any
// temporary).
TEST_F(MediaStoreTest, TwoProcessesUploadingAtOnceLoseNothingAndLeaveNoOrphan) {
  constexpr int kUploads = 300;
  ASSERT_EQ(test::run_in_two_processes([&] {
              test::UnflushedFileSystem files;
              MediaStore own(root(), clock_, files);
              // The process id makes the contents of the two processes differ. Equal uploads would
              // be stored once, and the count of 2 * 300 = 600 could not be reached.
              const std::string mark = "-" + std::to_string(::getpid()) + "-";
              int failures = 0;
              for (int i = 0; i < kUploads; ++i) {
                try {
                  own.save("bild.png", kPng + mark + std::to_string(i), "encyclopedia");
                } catch (const std::exception&) {
                  ++failures;
                }
              }
              // Thrown after the loop, so one failed upload does not hide how many others failed.
              if (failures > 0) {
                throw std::runtime_error(std::to_string(failures) + " Uploads gescheitert");
              }
            }),
            0);
  const kit::Json items = index_of(root())["items"];
  EXPECT_EQ(items.size(), 2u * kUploads);
  std::size_t files = 0;
  for (const fs::path& dir : {root(), root() / "files"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".tmp")) << name;
      // The root is scanned for temporaries only, as it also holds index.json and the files folder
      // itself.
      if (dir == root()) continue;
      ++files;
      // A stored name is the id plus a suffix, so the stem is the key of the record. With 600
      // records and 600 files, each file having a record, neither side has one left over.
      EXPECT_TRUE(items.contains(entry.path().stem().string())) << "ohne Eintrag: " << name;
    }
  }
  EXPECT_EQ(files, 2u * kUploads);
}

class ControlRootInTempTest : public test::TempHomeTest {
 protected:
  // The base goes first because it prepares the home used below. With both variables unset the
  // lookup falls through to TMPDIR, which points into that home.
  void SetUp() override {
    test::TempHomeTest::SetUp();
    env_.unset("KAVODRELL_CONTROL_DATA");
    env_.unset("XDG_DATA_HOME");
    env_.set("TMPDIR", (home() / "tmp").string());
    fs::create_directories(home() / "tmp");
  }
};

struct RootCase {
  const char* name;
  const char* control_data;  // nullptr: unset
  const char* xdg_data_home;
  std::string expected;  // relative to the temporary home, or "<tmp>" for the system's folder
};

class ControlDataRootTest : public test::TempHomeTest,
                            public ::testing::WithParamInterface<RootCase> {};

TEST_P(ControlDataRootTest, FollowsTheEnvironment) {
  const RootCase& c = GetParam();
  // Keeps three states apart: nullptr unsets the variable, "" sets it empty, and other values
  // become a path below the home.
  auto apply = [&](const char* name, const char* value) {
    if (value == nullptr) {
      env_.unset(name);
    } else {
      env_.set(name, value[0] == '\0' ? "" : (home() / value).string());
    }
  };
  apply("KAVODRELL_CONTROL_DATA", c.control_data);
  apply("XDG_DATA_HOME", c.xdg_data_home);
  env_.set("TMPDIR", (home() / "tmp").string());
  fs::create_directories(home() / "tmp");

  EXPECT_EQ(control_data_root(), home() / c.expected);
  EXPECT_EQ(default_media_store()->root(), home() / c.expected / "media");
}

TEST_F(ControlRootInTempTest, IsOwnerOnlyAndRefusedWhenAnotherUserMadeIt) {
  const fs::path root = home() / "tmp" / "kavodrell-core-control";
  EXPECT_EQ(control_data_root(), root);
  EXPECT_EQ(mode_of(root), 0700u);

  // One that an older version left with the default mode is made owner-only.
  fs::permissions(root, static_cast<fs::perms>(0755));
  EXPECT_EQ(control_data_root(), root);
  EXPECT_EQ(mode_of(root), 0700u);

  // Placed after the mode checks so that these run for ordinary users as well.
  if (::geteuid() != 0) GTEST_SKIP() << "nur als root lässt sich ein fremder Ordner anlegen";
  // The mode stays 0700, so the foreign owner alone must cause the refusal, even though root could
  // use the folder.
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  EXPECT_THROW(control_data_root(), kit::PermissionError);
  EXPECT_THROW(default_media_store(), kit::PermissionError);
}

// An explicit folder is taken as it is, while the XDG and temporary locations get a subfolder of
// their own. An empty variable counts as unset and passes the choice on to the next location.
INSTANTIATE_TEST_SUITE_P(
    Locations, ControlDataRootTest,
    ::testing::Values(RootCase{"explicit", "control", "xdg", "control"},
                      RootCase{"empty_explicit_uses_xdg", "", "xdg", "xdg/kavodrell-core-control"},
                      RootCase{"unset_uses_xdg", nullptr, "xdg", "xdg/kavodrell-core-control"},
                      RootCase{"no_xdg_uses_temp", nullptr, "", "tmp/kavodrell-core-control"},
                      RootCase{"nothing_set", nullptr, nullptr, "tmp/kavodrell-core-control"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kd::records::media
