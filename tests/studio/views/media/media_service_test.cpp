/*
 * Checks the media library's service on a real temporary folder: importing, saving, loading,
 * repairing and merging with other writers. Source files are written to a drop folder, the service
 * copies them below its root and records them in media.json, and the tests read that file back
 * from disk instead of relying on the service's memory. A wrapped file system counts operations
 * and injects failures, and a fixed clock makes time stamps predictable. Since an index save ends
 * in one rename, the rename count stands for the number of saves throughout.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/system/paths.hpp"
#include "kit/cancel.hpp"
#include "kit/clock.hpp"
#include "kit/crypto.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "studio/views/media/media_service.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::views::media {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using test::Fault;
using test::FsOp;

// Goes straight to the disk and past the counting file system, so preparing files never shows up
// in the operation counts. The stream is a temporary and is closed when the statement ends.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The file must exist, since the result is dereferenced without a check.
std::string read_file(const fs::path& path) { return *kit::read_text_file(path); }

// Every file below `folder`, relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(folder).string());
  }
  // Directory iteration has no defined order; sorting lets two listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the library and the drop folder side by side in the temporary home, so a listing of the
// library never contains the sources. Services made here share one file system and one clock,
// which must outlive them.
class MediaServiceTest : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // The library folder is only named here; creating it is left to the service, and a test relies
    // on that.
    root_ = home() / "library";
    drop_ = home() / "drop";
    fs::create_directories(drop_);
  }

  // Each call builds a new service that loads the same folder. Calling it twice gives two
  // independent writers, and calling it again after a save stands for a restart.
  std::unique_ptr<MediaService> service() {
    return std::make_unique<MediaService>(
        MediaServiceOptions{.root = root_, .file_system = &file_system_, .clock = &clock_});
  }

  fs::path source(const std::string& name, const std::string& content) {
    write_file(drop_ / name, content);
    return drop_ / name;
  }

  // Parsed anew from disk at each call, so it shows what was last saved and not what a service
  // holds in memory.
  Json index() const { return kit::parse_json_or_throw(read_file(root_ / "media.json")); }

  // An index with one record per path, as an older library wrote it.
  void write_index(const std::vector<std::string>& paths, const std::string& checksum = "c") {
    Json array = Json::array();
    int number = 0;
    for (const std::string& path : paths) {
      MediaAsset asset;
      // Numbered from 1: two paths give id-1 with checksum c1 and id-2 with checksum c2, so no two
      // records share an id or a checksum.
      asset.id = "id-" + std::to_string(++number);
      asset.path = path;
      asset.checksum = checksum + std::to_string(number);
      array.push_back(asset.to_dict());
    }
    write_file(root_ / "media.json", kit::dump_pretty(array, 4, false));
  }

  fs::path root_;
  fs::path drop_;
  test::FaultyFileSystem file_system_;
  // Midnight UTC on 1 January 2026; the names of damaged indexes set aside are expected to carry
  // this moment. Time stands still unless a test advances it.
  kit::FixedClock clock_{kit::TimePoint(std::chrono::seconds(1767225600))};
};

TEST_F(MediaServiceTest, ConstructionBuildsTheFolders) {
  const auto media = service();
  for (const char* folder : {"images", "videos", "audio", "documents"}) {
    EXPECT_TRUE(fs::is_directory(root_ / "media" / folder)) << folder;
  }
  // Opening an empty library writes no index; the first save does.
  EXPECT_FALSE(fs::exists(root_ / "media.json"));
  EXPECT_EQ(media->library().count(), 0u);
}

// No service is made here: the folder has to be there after asking for the default root alone.
TEST_F(MediaServiceTest, DefaultRootIsStudioDataInThePerUserFolder) {
  EXPECT_EQ(MediaService::default_root(), core::KDPaths::appdata() / "studio_data");
  EXPECT_TRUE(fs::is_directory(core::KDPaths::appdata() / "studio_data"));
}

// Seven inputs with three outcomes: four are imported, the twin is a duplicate, and the folder and
// the missing path are skipped. A bad entry does not stop the ones after it.
TEST_F(MediaServiceTest, ImportTable) {
  const auto media = service();
  const fs::path first = source("Möwe.png", "same bytes");
  const fs::path twin = source("twin.png", "same bytes");
  const fs::path orca = source("Orca.JPG", "orca");
  const fs::path notes = source("notes.tar.gz", "notes");
  const fs::path bare = source("README", "readme");
  const fs::path folder = drop_ / "folder";
  write_file(folder / "inside.png", "inside");
  const fs::path missing = drop_ / "missing.png";

  const auto imported = media->import_files({first, twin, orca, notes, bare, folder, missing});
  const MediaImportReport& report = media->last_import_report();
  ASSERT_EQ(imported.size(), 4u);
  EXPECT_EQ(report.imported, imported);
  // The second of two identical files is a duplicate of the record made just before it.
  ASSERT_EQ(report.duplicates.size(), 1u);
  EXPECT_EQ(report.duplicates[0].first, twin);
  EXPECT_EQ(report.duplicates[0].second, imported[0]);
  EXPECT_EQ(report.skipped, (std::vector<fs::path>{folder, missing}));

  struct Expected {
    const char* filename;
    const char* display_name;
    MediaType type;
    const char* stored_pattern;
  };
  const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
  // Only the text after the last dot is the extension, and it is stored in lower case:
  // notes.tar.gz shows as notes.tar and is stored with .gz, Orca.JPG becomes .jpg, and README gets
  // none. Unknown or absent extensions count as documents.
  const Expected expected[] = {
      {"Möwe.png", "Möwe", MediaType::IMAGE, "images/UUID\\.png"},
      {"Orca.JPG", "Orca", MediaType::IMAGE, "images/UUID\\.jpg"},
      {"notes.tar.gz", "notes.tar", MediaType::DOCUMENT, "documents/UUID\\.gz"},
      {"README", "README", MediaType::DOCUMENT, "documents/UUID"},
  };
  for (std::size_t i = 0; i < imported.size(); ++i) {
    SCOPED_TRACE(expected[i].filename);
    const MediaAsset& asset = *imported[i];
    EXPECT_EQ(asset.filename, expected[i].filename);
    EXPECT_EQ(asset.display_name, expected[i].display_name);
    EXPECT_EQ(asset.type, expected[i].type);
    // Stored paths are canonical, so the root is made canonical as well; with a symbolic link in
    // the temporary path the relative form would otherwise begin with "..".
    const std::string relative =
        fs::path(asset.path).lexically_relative(fs::canonical(root_ / "media")).string();
    // regex_match has to cover the whole string, so anything before the folder name or after the
    // extension fails the check.
    EXPECT_TRUE(std::regex_match(
        relative,
        std::regex(std::regex_replace(expected[i].stored_pattern, std::regex("UUID"), uuid))))
        << relative;
    EXPECT_EQ(asset.size, static_cast<std::int64_t>(fs::file_size(asset.path)));
    // Hashed from the stored copy, so this also shows that the recorded checksum describes the
    // file in the library.
    EXPECT_EQ(asset.checksum, kit::sha256_file_hex(asset.path));
    EXPECT_EQ(asset.created, asset.modified);
    EXPECT_FALSE(asset.id.empty());
  }
  EXPECT_TRUE(fs::exists(first)) << "the source stays where it is";
  EXPECT_EQ(media->library().count(), 4u);
  EXPECT_EQ(index().size(), 4u);
  EXPECT_EQ(file_system_.calls(FsOp::Rename), 1u) << "one save for the whole call";

  // Known content under another name: a duplicate, nothing copied, nothing written.
  const auto before = files_below(root_);
  // Cleared so that the counts below cover the second import alone. The file has the bytes of
  // Orca.JPG, which is imported[1], under a new name and extension.
  file_system_.clear_operations();
  const fs::path renamed = source("renamed.jpg", "orca");
  EXPECT_TRUE(media->import_files({renamed}).empty());
  ASSERT_EQ(media->last_import_report().duplicates.size(), 1u);
  EXPECT_EQ(media->last_import_report().duplicates[0].second, imported[1]);
  EXPECT_EQ(files_below(root_), before);
  EXPECT_EQ(file_system_.calls(FsOp::Rename), 0u);
  EXPECT_EQ(file_system_.calls(FsOp::Write), 0u);
}

// A text after the last dot that no file name can carry behind an id (a date and a title, say) is
// no extension: the copy is named, and its kind read, from its content; one that fits is kept.
TEST_F(MediaServiceTest, ALongTextAfterTheLastDotGivesANameThatFits) {
  const auto media = service();
  const std::string date_and_title =
      "2026-03-15 Sommerfest im Tierheim mit Pflegestellen" + std::string(179, 'x');
  // A file name may have 255 bytes on common file systems. The source fits, as "Fest." makes it
  // 235, but a 36-character id, a dot and these 230 bytes come to 267.
  ASSERT_EQ(date_and_title.size(), 230u);
  // Each "ä" takes two bytes in UTF-8, so 115 letters are 230 bytes: the limit has to be measured
  // in bytes, not in letters.
  std::string umlauts;
  for (int i = 0; i < 115; ++i) umlauts += "ä";
  struct Case {
    std::string name;
    std::string content;
    MediaType type;
    const char* stored_pattern;
  };
  // The first four extensions are too long, so the leading bytes decide: a PNG signature, plain
  // text, a PDF header and a RIFF header marked WAVE. The RIFF text holds zero bytes and therefore
  // needs its explicit length of 16. In the last case 36 + 1 + 100 = 137 bytes fit, so the
  // extension stays, in lower case.
  const Case cases[] = {
      {"Fest." + date_and_title,
       "\x89PNG\r\n\x1a\n"
       "picture",
       MediaType::IMAGE, "images/UUID\\.png"},
      {"Brief." + date_and_title, "Liebe Mitglieder", MediaType::DOCUMENT, "documents/UUID"},
      {"Satzung." + umlauts, "%PDF-1.7 satzung", MediaType::DOCUMENT, "documents/UUID\\.pdf"},
      {"Ruf." + date_and_title, std::string("RIFF\x24\0\0\0WAVEfmt ", 16), MediaType::AUDIO,
       "audio/UUID\\.wav"},
      {"Kurz." + std::string(100, 'X'), "short text", MediaType::DOCUMENT,
       "documents/UUID\\.x{100}"},
  };
  std::vector<fs::path> files;
  for (const Case& c : cases) files.push_back(source(c.name, c.content));
  const auto imported = media->import_files(files);
  EXPECT_TRUE(media->last_import_report().skipped.empty());
  // With nothing skipped and equal counts, imported[i] belongs to cases[i]; the loop below relies
  // on it.
  ASSERT_EQ(imported.size(), std::size(cases));
  const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
  for (std::size_t i = 0; i < imported.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.stored_pattern);
    const MediaAsset& asset = *imported[i];
    EXPECT_EQ(asset.filename, c.name);
    // Cutting at the first dot is enough here, because each of these names has exactly one.
    EXPECT_EQ(asset.display_name, c.name.substr(0, c.name.find('.')));
    EXPECT_EQ(asset.type, c.type);
    const std::string relative =
        fs::path(asset.path).lexically_relative(fs::canonical(root_ / "media")).string();
    EXPECT_TRUE(std::regex_match(
        relative, std::regex(std::regex_replace(c.stored_pattern, std::regex("UUID"), uuid))))
        << relative;
    EXPECT_EQ(read_file(asset.path), c.content);
  }
}

TEST_F(MediaServiceTest, SaveWritesTheIndexFormatThroughATempSibling) {
  const auto media = service();
  media->import_files({source("Über.png", "ü")});
  const std::string text = read_file(root_ / "media.json");
  // Ten characters: the bracket, a line break, four spaces, the brace, another break and the first
  // two spaces of the next indent. They pin the four-space layout of the index.
  EXPECT_EQ(text.substr(0, 10), "[\n    {\n  ");
  EXPECT_NE(text.find("\"filename\": \"Über.png\""), std::string::npos) << "kept unescaped";
  EXPECT_EQ(text.back(), ']');
  // The temporary sibling has been renamed over the index, so a reader meets either the old file
  // or the new one. The sync expected below has the data forced to disk and not just handed to the
  // system.
  EXPECT_FALSE(fs::exists(root_ / "media.json.tmp"));
  const auto operations = file_system_.operations();
  EXPECT_NE(std::find(operations.begin(), operations.end(), FsOp::Fsync), operations.end());
}

// The job is prepared and committed on the owner's thread, and just the copying runs elsewhere.
// That split lets a page import large files without sharing its library between threads.
TEST_F(MediaServiceTest, TwoStepImportRunsTheCopiesOnAWorker) {
  const auto media = service();
  const MediaImportJob job = media->prepare_import();
  const std::vector<fs::path> files = {source("a.png", "a"), source("b.mp3", "b")};
  // Filled by the worker and read after join(), which orders the two threads; neither this nor the
  // progress list needs a lock.
  std::optional<StagedImport> staged;
  std::vector<std::size_t> progress;
  std::thread worker([&] {
    staged.emplace(job.run(files, [&](std::size_t done, std::size_t total) {
      EXPECT_EQ(total, 2u);
      // Reported after a file is done, so two files give 1 and 2 and never 0.
      progress.push_back(done);
    }));
  });
  worker.join();
  EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(media->library().count(), 0u) << "the worker leaves the library alone";
  EXPECT_FALSE(fs::exists(root_ / "media.json"));
  // The staged import owns its copies until it is moved in here; from then on the adopted files
  // belong to the library.
  const MediaImportReport report = media->commit_import(std::move(*staged));
  EXPECT_EQ(report.imported.size(), 2u);
  EXPECT_EQ(media->library().count(), 2u);
  EXPECT_EQ(index().size(), 2u);
  EXPECT_EQ(media->last_import_report().imported, report.imported);
}

TEST_F(MediaServiceTest, CopiesThatNoLibraryAdoptsAreDeleted) {
  const auto media = service();
  const fs::path photo = source("a.png", "a");
  {
    // Never committed, so the end of this block deletes the copy again. The entry is examined
    // inside the block, while the file still exists.
    const StagedImport staged = media->prepare_import().run({photo});
    ASSERT_EQ(staged.entries().at(0).outcome, StagedImport::Outcome::Copied);
    EXPECT_TRUE(fs::exists(staged.entries()[0].asset->path));
  }
  EXPECT_EQ(files_below(root_ / "media"), std::vector<std::string>{});

  // Work broken off between two files (the page went away) leaves no copy behind either.
  std::stop_source stop;
  {
    // Makes the token the one that work on this thread obeys. The first file is copied, its
    // progress call requests the stop, and the run throws instead of going on to b.png; the copy
    // already made is deleted as well.
    const kit::CancelScope scope(stop.get_token());
    EXPECT_THROW(
        media->prepare_import().run({photo, source("b.png", "b")},
                                    [&](std::size_t, std::size_t) { stop.request_stop(); }),
        kit::Cancelled);
  }
  EXPECT_EQ(files_below(root_ / "media"), std::vector<std::string>{});

  // The same content imported meanwhile: the late copy becomes a duplicate and is deleted.
  StagedImport late = media->prepare_import().run({photo});
  // Imported after the other copy was staged but before it is committed. The commit therefore has
  // to compare with the library as it is now, not as it was when the job was prepared.
  const auto first = media->import_files({source("a-again.png", "a")});
  ASSERT_EQ(first.size(), 1u);
  const MediaImportReport report = media->commit_import(std::move(late));
  EXPECT_TRUE(report.imported.empty());
  ASSERT_EQ(report.duplicates.size(), 1u);
  EXPECT_EQ(report.duplicates[0].second, first[0]);
  // The one file left is the copy of a-again.png, which was recorded first.
  EXPECT_EQ(files_below(root_ / "media").size(), 1u);
}

TEST_F(MediaServiceTest, LoadRepairsPathsOnceAndAnUnchangedLoadWritesNothing) {
  write_file(root_ / "media" / "images" / "moved.png", "moved");
  write_file(root_ / "media" / "images" / "old.png", "old");
  write_file(root_ / "media" / "images" / "twice.png", "1");
  write_file(root_ / "media" / "documents" / "twice.png", "2");
  // Three stale paths for three cases: this one ends in a folder and name that exist below the
  // root, the next has just a file name found once there, and the last has a name found in both
  // images and documents.
  const std::string older = "/somewhere/else/studio_data/media/images/old.png";
  const std::string lost = "/gone/moved.png";
  const std::string ambiguous = "/gone/twice.png";
  write_index({older, lost, ambiguous});

  auto media = service();
  const auto& assets = media->library().all();
  ASSERT_EQ(assets.size(), 3u);
  EXPECT_EQ(assets[0]->path, fs::canonical(root_ / "media" / "images" / "old.png").string());
  EXPECT_EQ(assets[1]->path, fs::canonical(root_ / "media" / "images" / "moved.png").string());
  // Either file could be the right one, and a wrong guess would tie the record to other content,
  // so the path is left alone.
  EXPECT_EQ(assets[2]->path, ambiguous) << "two matches: unchanged";
  EXPECT_EQ(file_system_.calls(FsOp::Rename), 1u) << "written once";
  EXPECT_EQ(index()[0]["path"], assets[0]->path);

  // The second load starts from the repaired index. The ambiguous path is still unresolved, yet
  // must not cause a write at each start.
  file_system_.clear_operations();
  media = service();
  EXPECT_EQ(media->library().count(), 3u);
  EXPECT_EQ(file_system_.calls(FsOp::Rename), 0u);
  EXPECT_EQ(file_system_.calls(FsOp::Write), 0u);
}

TEST_F(MediaServiceTest, LoadFillsChecksumsAndNormalisesLinks) {
  write_file(root_ / "media" / "images" / "a.png", "content");
  // Has no checksum, and its links are untidy in three ways: the first has spaces around its kind,
  // a number as id and an unknown key, the second has no id, and the third is already in order.
  Json record = {{"id", "x"},
                 {"path", (root_ / "media" / "images" / "a.png").string()},
                 {"links",
                  {{{"kind", " encyclopedia "}, {"id", 42}, {"extra", 1}},
                   {{"kind", "campaign"}},
                   {{"kind", "discord"}, {"id", "9"}, {"slot", "banner"}}}}};
  // Two elements that yield no record stand behind the good one: a plain string and an object
  // holding nothing but a type.
  write_file(root_ / "media.json", Json::array({record, "no record", {{"type", "image"}}}).dump());
  const auto media = service();
  ASSERT_EQ(media->library().count(), 1u);
  const MediaAsset& asset = *media->library().all()[0];
  EXPECT_EQ(asset.checksum, kit::sha256_hex("content"));
  // The first link is trimmed, its id becomes text, the extra key goes and a missing slot becomes
  // empty; the link without an id is dropped.
  EXPECT_EQ(asset.links,
            (std::vector<Json>{{{"kind", "encyclopedia"}, {"id", "42"}, {"slot", ""}},
                               {{"kind", "discord"}, {"id", "9"}, {"slot", "banner"}}}));
  // The stored record has no such field; it follows from the encyclopedia link, once its kind is
  // trimmed.
  EXPECT_TRUE(asset.used_in_encyclopedia);
  // Loading alone has written the new checksum back, so it need not be computed again next time.
  EXPECT_EQ(index()[0]["checksum"], asset.checksum);
}

TEST_F(MediaServiceTest, BatchTags) {
  const auto media = service();
  // Puts the record straight into the library without a file or a save, so the rename counted
  // later comes from batch_tags.
  auto make = [&](std::vector<std::string> tags) {
    auto asset = std::make_shared<MediaAsset>(MediaAsset::make_new(clock_));
    asset->tags = std::move(tags);
    media->library().add(asset);
    return asset;
  };
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    std::vector<std::string> given;
    const char* mode;
    std::vector<std::string> expected;
  };
  // Given tags are trimmed and blank ones dropped, but matching respects case: " orca " removes
  // "orca" and leaves "Orca". A mode that is neither replace nor remove adds. Sorting ignores case
  // and compares "straße" as "strasse", which puts it before "Stroh"; "Ähre" comes last because
  // its first letter lies beyond z.
  const Case cases[] = {
      {"replace with none", {"orca", "wal"}, {}, "replace", {}},
      {"case-sensitive remove", {"Orca", "orca", "wal"}, {" orca "}, "remove", {"Orca", "wal"}},
      {"duplicates collapse", {"wal", "wal", "meer"}, {"meer", "", "  "}, "add", {"meer", "wal"}},
      {"case-folded order",
       {"Zebra", "straße", "Ähre"},
       {"apfel", "Stroh"},
       "anything",
       {"apfel", "straße", "Stroh", "Zebra", "Ähre"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto asset = make(c.tags);
    // Moves the time past the record's creation, so an unchanged modified stamp would be noticed.
    clock_.advance(std::chrono::seconds(1));
    file_system_.clear_operations();
    media->batch_tags({asset}, c.given, c.mode);
    EXPECT_EQ(asset->tags, c.expected);
    EXPECT_EQ(asset->modified, local_iso_now(clock_));
    EXPECT_EQ(file_system_.calls(FsOp::Rename), 1u);
  }
  file_system_.clear_operations();
  media->batch_tags({}, {"x"});
  EXPECT_EQ(file_system_.calls(FsOp::Rename), 1u) << "saved also for no records";
}

TEST_F(MediaServiceTest, ADamagedIndexIsKeptBesideItBeforeASave) {
  write_index({"/a.png", "/b.png"});
  const std::string whole = read_file(root_ / "media.json");
  // Half of a JSON array lacks its closing bracket, so the index cannot be parsed.
  const std::string truncated = whole.substr(0, whole.size() / 2);
  write_file(root_ / "media.json", truncated);

  const auto media = service();
  // A damaged index opens as an empty library instead of failing, which is why a later save has to
  // keep the old bytes first.
  EXPECT_EQ(media->library().count(), 0u);
  EXPECT_EQ(read_file(root_ / "media.json"), truncated) << "a load never writes over it";

  // When the copy beside it fails, the save is refused and the index stays as it was. (The first
  // write is the imported file's copy.)
  file_system_.arm(Fault{.at = FsOp::Write, .skip = 1});
  const fs::path photo = source("a.png", "a");
  try {
    // The first write, the photo's copy, passes; the second, which sets the damaged index aside,
    // fails. The try block is there to compare the message the user reads.
    media->import_files({photo});
    ADD_FAILURE() << "no error";
  } catch (const MediaLibraryError& error) {
    EXPECT_STREQ(error.what(),
                 "Die beschädigte Mediathek-Datei konnte nicht gesichert werden; es wurde nichts "
                 "gespeichert.");
  }
  EXPECT_EQ(read_file(root_ / "media.json"), truncated);
  // Without this the armed fault could reach the import below, which is meant to succeed.
  file_system_.disarm();

  // At the next import it is kept beside the index, byte for byte, and the owner learns where.
  EXPECT_EQ(media->import_files({source("b.png", "b")}).size(), 1u);
  ASSERT_TRUE(media->last_kept_aside());
  EXPECT_EQ(media->last_kept_aside()->filename(), "media.json.corrupt-20260101T000000Z");
  EXPECT_EQ(read_file(*media->last_kept_aside()), truncated);
  // a.png from the refused import stayed in memory and b.png was just added, which makes two.
  EXPECT_EQ(index().size(), 2u) << "the refused import's record goes out with this save";

  // Elements that a load skips count as damage too; a second copy in the same second gets its
  // own name.
  write_file(root_ / "media.json", R"([{"id": "x", "type": "image"}, 7])");
  EXPECT_EQ(media->save(), media->last_kept_aside());
  ASSERT_TRUE(media->last_kept_aside());
  // The clock has not moved, so the plain name is already taken; the number keeps the first copy
  // from being overwritten.
  EXPECT_EQ(media->last_kept_aside()->filename(), "media.json.corrupt-20260101T000000Z-2");
  EXPECT_EQ(read_file(*media->last_kept_aside()), R"([{"id": "x", "type": "image"}, 7])");
  // The save before this one left a sound index, so nothing is set aside and the earlier path is
  // no longer reported.
  media->save();
  EXPECT_FALSE(media->last_kept_aside()) << "a sound index is not copied";
}

TEST_F(MediaServiceTest, WritersNeverUndoEachOther) {
  const auto page = service();
  // Both services load before either one imports, so each starts without knowing of the other's
  // record.
  const auto picker = service();
  page->import_files({source("page.png", "page")});
  picker->import_files({source("picker.png", "picker")});
  // The picker's save merged the two records on disk, but this service has not read the index
  // since and still holds just its own.
  EXPECT_EQ(page->library().count(), 1u);
  Json names = Json::array();
  for (const Json& record : index()) names.push_back(record["filename"]);
  EXPECT_EQ(names, Json({"picker.png", "page.png"})) << "the other's record kept after its own";

  // Both hold the same records after a reload; one deletes, the other saves later.
  page->load();
  picker->load();
  ASSERT_EQ(page->library().count(), 2u);
  // After the reload index 0 is picker.png and index 1 is page.png. The page removes the first
  // while the picker, which still holds it, marks the second.
  page->library().remove(*page->library().all()[0]);
  page->save();
  picker->library().all()[1]->favorite = true;
  picker->save();
  // The picker saved last with the removed record still in memory. A record it knew from the index
  // and no longer finds there counts as deleted by the other side, not as new.
  ASSERT_EQ(index().size(), 1u) << "the removal stands";
  EXPECT_EQ(index()[0]["filename"], "page.png");
  EXPECT_EQ(index()[0]["favorite"], true) << "and the other's change too";

  // Still removed at the picker's next save, and its own removal is kept as well.
  picker->library().remove(*picker->library().all()[1]);
  picker->save();
  // The page still holds page.png, which the picker has just removed, so this save must not bring
  // it back either.
  page->save();
  EXPECT_EQ(index().size(), 0u);
}

// Two studios on one library edit the same record: each save writes only the fields its own
// service changed, so neither undoes the other's edit, and each sees the other's after saving.
TEST_F(MediaServiceTest, EditsOfOneRecordByTwoWritersAreBothKept) {
  // A short-lived service makes the shared record; the two below then load the same index and
  // start from equal copies.
  service()->import_files({source("orca.png", "orca")});
  const auto first = service();
  const auto second = service();
  ASSERT_EQ(second->library().count(), 1u);

  first->library().all()[0]->favorite = true;
  first->library().all()[0]->display_name = "Orca am Hafen";
  first->save();
  // This service loaded before the first one saved, so its copy still has the old name and no
  // favourite mark. Writing the record whole would undo both.
  second->library().all()[0]->tags = {"Wal"};
  second->library().all()[0]->description = "Gesichtet im Mai";
  second->save();

  // Read from disk after both saves, so it shows the merged record and not one service's view.
  const Json stored = index()[0];
  EXPECT_EQ(stored["favorite"], true);
  EXPECT_EQ(stored["display_name"], "Orca am Hafen");
  EXPECT_EQ(stored["tags"], Json({"Wal"}));
  EXPECT_EQ(stored["description"], "Gesichtet im Mai");
  EXPECT_TRUE(second->library().all()[0]->favorite) << "the other's edit is in memory now";

  // The first one's next save keeps the second's edit too, and a field both changed goes to the
  // one who saved last.
  first->library().all()[0]->display_name = "Orca";
  first->save();
  EXPECT_EQ(index()[0]["tags"], Json({"Wal"}));
  EXPECT_EQ(index()[0]["display_name"], "Orca");
  EXPECT_EQ(index()[0]["description"], "Gesichtet im Mai");
}

// Numbers stored in another kind by another writer are read leniently; a record that cannot be
// read at all is neither shown nor dropped: it stays in the index as it was.
TEST_F(MediaServiceTest, RecordsOfAnotherNumberKindAreKeptAndUnreadableOnesStay) {
  // Of the sizes, 1234.0 and the text "12" stand for whole numbers and are accepted, while "zwölf"
  // and 1.5 do not. Likewise 1 and 0 are read as true and false.
  write_file(root_ / "media.json", R"([
    {"id": "a", "type": "IMAGE", "favorite": 1, "size": 1234.0},
    {"id": "b", "type": "IMAGE", "favorite": 0, "size": "12"},
    {"id": "c", "type": "IMAGE", "size": "zwölf"},
    {"id": "d", "type": "IMAGE", "size": 1.5}
  ])");
  const auto media = service();
  // Records a and b are shown; c and d are held back, so index 1 below is b.
  ASSERT_EQ(media->library().count(), 2u);
  EXPECT_TRUE(media->library().all()[0]->favorite);
  EXPECT_EQ(media->library().all()[0]->size, 1234);
  EXPECT_FALSE(media->library().all()[1]->favorite);
  EXPECT_EQ(media->library().all()[1]->size, 12);
  media->library().all()[0]->tags = {"Orca"};
  // A false result means that no copy was set aside: the unreadable records are carried along in
  // the index itself.
  EXPECT_FALSE(media->save()) << "records of another kind are no damage";
  Json ids = Json::array();
  for (const Json& record : index()) ids.push_back(record["id"]);
  EXPECT_EQ(ids, Json({"a", "b", "c", "d"}));
  // Compared as a whole, so the record must not have gained default fields on its way through the
  // save.
  EXPECT_EQ(index()[2], (Json{{"id", "c"}, {"type", "IMAGE"}, {"size", "zwölf"}}));
  EXPECT_EQ(index()[3]["size"], 1.5);
  EXPECT_EQ(index()[0]["tags"], Json({"Orca"}));
  EXPECT_EQ(index()[0]["size"], 1234) << "a field left alone stays as it was stored";
}

// The lock has to span the save from reading the current index to the rename. If it covered the
// write alone, another writer could save in between and its change would be lost.
TEST_F(MediaServiceTest, SavesHoldTheLockFileWhileTheyReadAndWrite) {
  const auto media = service();
  std::vector<bool> locked_out;
  const auto probe = [&] {
    // Opened through the real file system, so the probe does not set off the hooks it is called
    // from. An flock lock belongs to the opened file, so this second handle conflicts even within
    // one process.
    const kit::FileHandle other =
        kit::real_file_system().open(root_ / "media.json.lock", O_RDWR | O_CREAT, 0666);
    // Non-blocking, as waiting for a lock held by the same thread would never end. errno is read
    // only when the call failed, and EWOULDBLOCK tells a held lock from other errors. A lock that
    // is obtained goes again when the handle closes.
    locked_out.push_back(::flock(other.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK);
  };
  file_system_.before(FsOp::ReadFile, probe);
  file_system_.before(FsOp::Rename, probe);
  media->save();
  file_system_.disarm();
  // Run once more after the save, this time to show that the lock has been released.
  probe();
  EXPECT_EQ(locked_out, (std::vector<bool>{true, true, false}));
}

}  // namespace
}  // namespace kd::studio::views::media
