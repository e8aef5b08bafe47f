/*
 * Exercises the import of animal files into the encyclopedia store, first through migrate inside
 * the process and then through the built command line tool. A test writes JSON files below the
 * seed, flat or inbox root, runs the migration, and compares the returned report with the store's
 * records and with migration-report.json on disk. The report gathers entries over the runs, so
 * later checks depend on what an earlier run in the same test left behind. The last cases start
 * the tool as a child process and judge its exit status and last output line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "encyclopedia_fixture.hpp"
#include "kit/errors.hpp"
#include "records/encyclopedia/animal_loader.hpp"
#include "records/encyclopedia/canonical_digest.hpp"
#include "records/encyclopedia/encyclopedia_store.hpp"
#include "records/encyclopedia/migrate_cli.hpp"

#ifndef KD_MIGRATE_TOOL
#error "KD_MIGRATE_TOOL must name the encyclopedia migration tool"
#endif

namespace kd::records::encyclopedia {
namespace {

using testing_support::EncyclopediaTest;
using testing_support::png;
using testing_support::read_json;
using testing_support::write_json;
namespace fs = std::filesystem;

constexpr const char* kFailedLine =
    "Die Enzyklopädie-Migration enthält fehlgeschlagene Datensätze.";
constexpr const char* kMediaLine =
    "Mindestens ein referenziertes Enzyklopädie-Medium konnte nicht verlustfrei übernommen werden.";
constexpr const char* kSuccessLine =
    "Die gemeinsame Tier-Enzyklopädie wurde erfolgreich validiert.";

// Builds the nested format with little more than an id and names. Equal arguments give equal JSON,
// which the duplicate test needs for matching digests.
kit::Json rich(const std::string& id, const std::string& german) {
  return {{"schema_version", "1.1"},
          {"id", id},
          {"names", {{"german", german}, {"scientific", "Testus " + id}}}};
}

// Builds the flat format. The distribution is empty, which lets a test observe the fallback to the
// habitat text, and the image, map and sound names point to files that these tests do not create.
kit::Json legacy(const std::string& id, const std::string& name) {
  return {{"id", id},
          {"common_name", name},
          {"scientific_name", "Vulpes vulpes"},
          {"english_name", "Red fox"},
          {"category", "Säugetiere"},
          {"family", "Hunde"},
          {"order", "Raubtiere"},
          {"description", "Beschreibung"},
          {"habitat", "Wälder"},
          {"distribution", ""},
          {"diet", "Mäuse"},
          {"size", "60–90 cm"},
          {"weight", "5–10 kg"},
          {"lifespan", "bis 14 Jahre"},
          {"iucn_status", "LC"},
          {"threats", {"Straßenverkehr"}},
          {"protection", {"Schonzeit"}},
          {"fact", "Mäusesprung."},
          {"image", "fuchs.png"},
          {"gallery", {"a.png", "b.png"}},
          {"range_map", "karte.png"},
          {"audio", "ruf.mp3"},
          {"sources", {"IUCN Red List"}}};
}

std::vector<std::string> results(const kit::Json& entries) {
  std::vector<std::string> out;
  for (const kit::Json& entry : entries) out.push_back(entry["result"]);
  return out;
}

class MigrationTest : public EncyclopediaTest {
 protected:
  fs::path inbox() const { return control_data() / "migration-inbox"; }
  fs::path seed() const { return home() / "program" / "assets" / "encyclopedia" / "animals"; }
  fs::path flat() const {
    return home() / "program" / "core" / "encyclopedia" / "storage" / "animals";
  }
  // The inbox stands last here, yet its file wins over the seed's for the same animal, so
  // precedence does not follow the order of this list.
  std::vector<fs::path> roots() const { return {seed(), flat(), inbox()}; }
  // Passes the same roots on each call. The returned report holds the entries of earlier runs too,
  // so after a second call index 0 still means the oldest entry.
  kit::Json run() { return store_->migrate(roots()); }

  // A studio media library beside `folder`: its index and the image files under "media".
  void library(const fs::path& folder, const kit::Json& assets,
               const std::vector<std::string>& files) {
    write_json(folder / "media.json", assets);
    for (const std::string& file : files) {
      fs::create_directories((folder / "media" / file).parent_path());
      std::ofstream(folder / "media" / file, std::ios::binary) << png(file);
    }
  }
};

// The two files hold equal JSON at different paths. Both count as processed inputs, but the second
// adds no entry to the imports, which are told apart by content and not by path.
TEST_F(MigrationTest, SameContentAtTwoPathsIsImportedOnce) {
  write_json(inbox() / "a" / "rotfuchs" / "animal.json", rich("rotfuchs", "Rotfuchs"));
  write_json(inbox() / "b" / "rotfuchs" / "animal.json", rich("rotfuchs", "Rotfuchs"));
  const kit::Json report = run();
  EXPECT_EQ(results(report["imports"]), std::vector<std::string>{"imported"});
  EXPECT_EQ(report["processed_inputs"].size(), 2u);
  EXPECT_EQ(report["summary"]["processed"], 2);
  EXPECT_EQ(report["summary"]["imports"], 1);
  EXPECT_EQ(report["imports"][0]["checksum"], canonical_digest(rich("rotfuchs", "Rotfuchs")));
  EXPECT_EQ(report["imports"][0]["source_kind"], "studio");
}

TEST_F(MigrationTest, UnchangedRootsAddNothingOnTheNextRun) {
  write_json(seed() / "rotfuchs" / "animal.json", rich("rotfuchs", "Rotfuchs"));
  write_json(flat() / "dachs.json", legacy("dachs", "Dachs"));
  const kit::Json first = run();
  struct stat written {};
  ASSERT_EQ(::stat((store_root() / "migration-report.json").c_str(), &written), 0);
  clock_.advance(std::chrono::minutes(5));
  const kit::Json second = run();

  // Nothing changed, so the report is not even rewritten.
  EXPECT_EQ(second, first);
  struct stat now {};
  ASSERT_EQ(::stat((store_root() / "migration-report.json").c_str(), &now), 0);
  // A report replaced by rename would have a new inode even with the same bytes, which a
  // comparison of contents would miss.
  EXPECT_EQ(now.st_ino, written.st_ino);
  for (const char* id : {"rotfuchs", "dachs"}) {
    EXPECT_EQ(store_->get(id, "admin").value()["revision"], 1) << id;
  }
  EXPECT_EQ(read_json(store_root() / "migration-report.json"), second);
  EXPECT_EQ(migration_outcome(second["summary"]).exit_status, 0);

  // A new source is a change: the run is written with its time.
  write_json(flat() / "igel.json", legacy("igel", "Igel"));
  const kit::Json third = run();
  EXPECT_EQ(results(third["imports"]),
            (std::vector<std::string>{"imported", "imported", "imported"}));
  EXPECT_NE(third["last_run_at"], first["last_run_at"]);
  EXPECT_EQ(read_json(store_root() / "migration-report.json"), third);
}

TEST_F(MigrationTest, FailedSourcesAreTriedAgainOnEveryRun) {
  write_json(inbox() / "liste" / "animal.json", kit::Json::array({1, 2}));
  // Without an id the folder name is used, and this one contains an umlaut, a space and an
  // exclamation mark, which the ID rule refuses.
  write_json(inbox() / "Böse ID!" / "animal.json", {{"names", {{"german", "x"}}}});
  kit::Json report = run();
  ASSERT_EQ(report["imports"].size(), 2u);
  EXPECT_EQ(report["imports"][0]["error"],
            "Die Tier-ID darf nur Kleinbuchstaben, Zahlen, Bindestriche und Unterstriche "
            "enthalten.");
  EXPECT_EQ(report["imports"][1]["error"], "Wurzelelement ist kein Objekt.");
  EXPECT_EQ(report["imports"][1]["source"],
            fs::canonical(inbox() / "liste" / "animal.json").string());
  EXPECT_TRUE(report["processed_inputs"].empty());

  // Failing again with the same error adds no entry: the report does not grow with every view.
  const kit::Json first = report;
  clock_.advance(std::chrono::minutes(5));
  report = run();
  EXPECT_EQ(report, first);
  EXPECT_EQ(report["summary"]["failed"], 2);
  const MigrationOutcome outcome = migration_outcome(report["summary"]);
  EXPECT_EQ(outcome.line, kFailedLine);
  EXPECT_EQ(outcome.exit_status, 1);

  // Another error of the same source is news.
  std::ofstream(inbox() / "liste" / "animal.json", std::ios::binary | std::ios::trunc) << "{kaputt";
  // The file now holds text that is not JSON, where before it was valid JSON of the wrong type.
  // The new error text adds a third entry instead of being dropped as a repeat.
  report = run();
  EXPECT_EQ(results(report["imports"]), (std::vector<std::string>{"failed", "failed", "failed"}));
  EXPECT_EQ(report["imports"][2]["source"], first["imports"][1]["source"]);
  EXPECT_NE(report["imports"][2]["error"], first["imports"][1]["error"]);
  // The summary counts the latest entry of a source. Three failures are listed, but they belong to
  // two sources, so failed stays 2.
  EXPECT_EQ(report["summary"]["failed"], 2);

  // Once the file is mended its latest entry is an import.
  write_json(inbox() / "liste" / "animal.json", rich("liste", "Liste"));
  fs::remove_all(inbox() / "Böse ID!");
  report = run();
  // The latest entry of liste is now an import, so it leaves the failed count. The deleted folder
  // has no newer entry and keeps its failure, which gives 1 failed and 1 imported.
  EXPECT_EQ(report["summary"]["failed"], 1);
  EXPECT_EQ(report["summary"]["imports"], 1);
}

// The seed file is imported first and the flat file then disagrees with it. The flat content must
// not overwrite the record, but must not be lost either, so it is attached whole as a conflict.
TEST_F(MigrationTest, DifferingLegacyFileIsKeptInTheDraftForReview) {
  write_json(seed() / "rotfuchs" / "animal.json", rich("rotfuchs", "Rotfuchs"));
  const kit::Json old = legacy("rotfuchs", "Fuchs");
  write_json(flat() / "rotfuchs.json", old);
  const kit::Json report = run();

  const kit::Json record = store_->get("rotfuchs", "admin").value();
  // The import made revision 1 and attaching the conflict made revision 2, so history holds two
  // entries.
  EXPECT_EQ(record["revision"], 2);
  EXPECT_EQ(record["workflow_status"], "draft");
  EXPECT_EQ(record["animal"]["names"]["german"], "Rotfuchs");
  EXPECT_EQ(record["change"]["action"], "migration-conflict");
  EXPECT_EQ(record["change"]["actor"], "migration");
  ASSERT_EQ(record["migration_conflicts"].size(), 1u);
  EXPECT_EQ(record["migration_conflicts"][0]["payload"], old);
  EXPECT_EQ(record["migration_conflicts"][0]["result"], "preserved-for-review");
  EXPECT_EQ(record["migration_originals"][0]["source_kind"], "studio");
  EXPECT_EQ(report["conflicts"], record["migration_conflicts"]);
  EXPECT_EQ(report["summary"]["conflicts"], 1);
  EXPECT_EQ(store_->history("rotfuchs").size(), 2u);
}

TEST_F(MigrationTest, EqualAnimalIsNotedWithoutTouchingTheRecord) {
  // The studio's file says in full what the flat file says in brief.
  write_json(flat() / "dachs.json", legacy("dachs", "Dachs"));
  run();
  kit::Json animal = store_->get("dachs", "admin").value()["animal"];
  // The stored animal is written back as a nested file. Its JSON differs from the flat file's, so
  // a digest of the source cannot recognise it; the match has to come from comparing the converted
  // animals.
  write_json(inbox() / "dachs" / "animal.json", animal);
  const kit::Json report = run();
  EXPECT_EQ(report["imports"].back()["result"], "identical");
  EXPECT_EQ(store_->get("dachs", "admin").value()["revision"], 1);
}

TEST_F(MigrationTest, LegacyFileBecomesAPublishedRecordWithoutImages) {
  const kit::Json old = legacy("rotfuchs", "Rotfuchs");
  write_json(flat() / "rotfuchs.json", old);
  run();

  const kit::Json view = store_->get("rotfuchs").value();
  EXPECT_EQ(view["revision"], 1);
  EXPECT_TRUE(view["title_image"].is_null());
  EXPECT_EQ(view["gallery"], kit::Json::array());
  EXPECT_EQ(view["published_by"], "migration:legacy-bot");

  const AnimalData animal = AnimalLoader::from_dict(view["animal"]);
  EXPECT_EQ(animal.names.common, "Rotfuchs");
  EXPECT_EQ(animal.names.german, "Rotfuchs");
  EXPECT_EQ(animal.names.english, "Red fox");
  EXPECT_EQ(animal.classification.class_name, "Säugetiere");
  EXPECT_EQ(animal.profile.length, "60–90 cm");
  EXPECT_EQ(animal.profile.fact, "Mäusesprung.");
  EXPECT_EQ(animal.habitat.distribution, "Wälder");  // no distribution: the habitat text
  EXPECT_EQ(animal.conservation.iucn, "LC");
  EXPECT_EQ(animal.facts, TextList{"Mäusesprung."});
  ASSERT_EQ(animal.sources.size(), 1u);
  EXPECT_EQ(animal.sources[0]["title"], "IUCN Red List");

  const kit::Json record = store_->get("rotfuchs", "admin").value();
  EXPECT_EQ(record["published_at"], record["created_at"]);
  // The checksum covers the published snapshot without the checksum itself, so the key has to be
  // erased from a copy before the digest can be compared.
  EXPECT_EQ(record["published"]["checksum"], canonical_digest([&] {
              kit::Json frozen = record["published"];
              frozen.erase("checksum");
              return frozen;
            }()));
  EXPECT_EQ(record["migration_originals"][0]["payload"], old);
}

TEST_F(MigrationTest, IdsComeFromTheFolderOrTheFileName) {
  // The id x is erased again, so it cannot be the source of the result. The nested file then takes
  // its ID from the folder, with Fischotter turned to lower case, and the flat file takes it from
  // its name without the extension.
  kit::Json nameless = rich("x", "Otter");
  nameless.erase("id");
  write_json(seed() / "Fischotter" / "animal.json", nameless);
  kit::Json flat_nameless = legacy("x", "Dachs");
  flat_nameless.erase("id");
  write_json(flat() / "dachs.json", flat_nameless);
  run();
  EXPECT_TRUE(store_->get("fischotter", "admin").has_value());
  EXPECT_TRUE(store_->get("dachs", "admin").has_value());
}

TEST_F(MigrationTest, InboxComesFirstAndStoreFoldersAreNoSources) {
  write_json(seed() / "luchs" / "animal.json", rich("luchs", "Luchs"));
  write_json(inbox() / "luchs" / "animal.json", rich("luchs", "Luchs (Inbox)"));
  // Folders named records and history are skipped even deep inside the inbox. Both files are valid
  // animals, so the missing wolf can be explained by the folder names alone.
  write_json(inbox() / "kopie" / "records" / "wolf" / "animal.json", rich("wolf", "Wolf"));
  write_json(inbox() / "kopie" / "history" / "wolf" / "animal.json", rich("wolf", "Wolf"));
  const kit::Json report = run();

  EXPECT_EQ(store_->get("luchs", "admin").value()["animal"]["names"]["german"], "Luchs (Inbox)");
  EXPECT_EQ(report["summary"]["conflicts"], 1);
  EXPECT_EQ(store_->get("wolf", "admin"), std::nullopt);
}

TEST_F(MigrationTest, ImportsLibraryImagesAndKeepsGapsOfMissingOnes) {
  kit::Json animal = rich("weissstorch", "Weißstorch");
  // The spaces around titel must be trimmed to match the index, and the empty gallery id is
  // dropped before positions are given.
  animal["media"] = {{"hero_asset_id", " titel "}, {"gallery_asset_ids", {"g1", "", "g2", "g3"}}};
  write_json(inbox() / "studio" / "weissstorch" / "animal.json", animal);
  // The index path of titel belongs to another system, and ordner does not exist in the media
  // folder. The files are therefore found by name alone: storch.png below 2023 and flug.png at the
  // top.
  library(inbox() / "studio",
          {{{"id", "titel"},
            {"path", "C:\\Users\\kim\\Bilder\\storch.png"},
            {"filename", "Storch.png"},
            {"copyright", " NABU "},
            {"author", "Kim"},
            {"license", "CC BY 4.0"},
            {"display_name", "Storch im Nest"}},
           {{"id", "g1"}, {"filename", "nest.png"}, {"source", "eigene Aufnahme"}},
           {{"id", "g2"}, {"filename", "fehlt.png"}},
           {{"id", "g3"}, {"path", "ordner/flug.png"}}},
          {"2023/storch.png", "nest.png", "flug.png"});
  const kit::Json report = run();

  const kit::Json record = store_->get("weissstorch", "admin").value();
  const kit::Json& title = record["title_image"];
  EXPECT_EQ(title["filename"], "Storch.png");
  EXPECT_EQ(title["source"], "NABU");
  EXPECT_EQ(title["alt_text"], "Storch im Nest");
  EXPECT_EQ(title["position"], 0);
  ASSERT_TRUE(media_->resolve(title["reference"].get<std::string>()).has_value());
  EXPECT_EQ(media_->get(title["media_id"].get<std::string>())->purpose, "encyclopedia");

  ASSERT_EQ(record["gallery"].size(), 2u);
  EXPECT_EQ(record["gallery"][0]["position"], 0);
  EXPECT_EQ(record["gallery"][0]["alt_text"], "nest.png");
  // After the empty id is dropped, g1, g2 and g3 stand at 0, 1 and 2. The missing g2 leaves the
  // gap at 1, so flug.png has position 2 and not 1.
  EXPECT_EQ(record["gallery"][1]["position"], 2);
  EXPECT_EQ(record["gallery"][1]["filename"], "flug.png");

  EXPECT_EQ(results(report["media"]),
            (std::vector<std::string>{"imported", "imported", "missing-file", "imported"}));
  EXPECT_EQ(report["media"][2]["filename"], "fehlt.png");
  EXPECT_EQ(report["summary"]["media_imports"], 3);
  EXPECT_EQ(report["summary"]["media_missing_or_failed"], 1);
  EXPECT_EQ(migration_outcome(report["summary"]).line, kMediaLine);

  // The file stays unchanged, and so does the outcome.
  const kit::Json later = run();
  // The source counts as processed, so the second run adds no media entries, while the missing
  // image stays in the totals and keeps the exit status at 1.
  EXPECT_EQ(later["media"].size(), 4u);
  EXPECT_EQ(migration_outcome(later["summary"]).exit_status, 1);
}

TEST_F(MigrationTest, AmbiguousOrUnknownAssetsAreReported) {
  kit::Json animal = rich("biber", "Biber");
  animal["media"] = {{"hero_asset_id", "doppelt"}, {"gallery_asset_ids", {"unbekannt"}}};
  write_json(inbox() / "studio" / "biber" / "animal.json", animal);
  library(inbox() / "studio", {{{"id", "doppelt"}, {"filename", "biber.png"}}},
          {"a/biber.png", "b/biber.png"});
  const kit::Json report = run();

  // Two files are called biber.png, and neither is picked: the asset is reported as missing-file.
  // An id without an index entry has no known file name, so its entry omits the filename.
  EXPECT_EQ(
      report["media"],
      (kit::Json{{{"asset_id", "doppelt"}, {"filename", "biber.png"}, {"result", "missing-file"}},
                 {{"asset_id", "unbekannt"}, {"result", "missing-index-entry"}}}));
  const kit::Json record = store_->get("biber", "admin").value();
  EXPECT_TRUE(record["title_image"].is_null());
  EXPECT_TRUE(record["gallery"].empty());
  EXPECT_EQ(report["summary"]["imports"], 1);
}

TEST_F(MigrationTest, ReportThatDoesNotParseFailsTheWholeRun) {
  write_json(inbox() / "igel" / "animal.json", rich("igel", "Igel"));
  fs::create_directories(store_root());
  std::ofstream(store_root() / "migration-report.json") << "{ kaputt";
  // The report has to be read before records are written. If the order were turned round,
  // igel.json would exist although the run failed.
  EXPECT_THROW(run(), std::runtime_error);
  EXPECT_FALSE(fs::exists(store_root() / "records" / "igel.json"));
}

struct OutcomeCase {
  // googletest makes this a part of the test's name, so it is limited to letters, digits and
  // underscores and must be unique.
  const char* name;
  // Keys may be absent: conflicts_are_fine gives no media_missing_or_failed, and clean gives no
  // conflicts. An absent count is treated as zero.
  kit::Json summary;
  const char* line;
  int status;
};

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// With failed at 1 and missing media at 2, the failure line wins. Both kinds of trouble end with
// status 1; conflicts alone do not.
TEST_P(OutcomeTest, FailuresComeBeforeMissingMedia) {
  const MigrationOutcome outcome = migration_outcome(GetParam().summary);
  EXPECT_EQ(outcome.line, GetParam().line);
  EXPECT_EQ(outcome.exit_status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"clean", {{"failed", 0}, {"media_missing_or_failed", 0}}, kSuccessLine, 0},
        OutcomeCase{"conflicts_are_fine", {{"conflicts", 3}, {"failed", 0}}, kSuccessLine, 0},
        OutcomeCase{"media", {{"failed", 0}, {"media_missing_or_failed", 2}}, kMediaLine, 1},
        OutcomeCase{"both", {{"failed", 1}, {"media_missing_or_failed", 2}}, kFailedLine, 1}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The repository's own seed: the species folders and the bot's flat files.
class SeedTest : public EncyclopediaTest {};

TEST_F(SeedTest, ImportsCleanlyAndCompletely) {
  const fs::path source = KD_SOURCE_DIR;
  const kit::Json report = store_->migrate(
      std::vector<fs::path>{source / "assets" / "encyclopedia" / "animals",
                            source / "core" / "encyclopedia" / "storage" / "animals"});
  const kit::Json& summary = report["summary"];
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["conflicts"], 0);
  EXPECT_EQ(summary["media_missing_or_failed"], 0);
  // A lower bound, so that adding species to the repository does not break the test.
  EXPECT_GE(summary["imports"].get<int>(), 5);
  EXPECT_EQ(migration_outcome(summary).exit_status, 0);

  std::size_t published = 0;
  for (const kit::Json& record : store_->list("admin")) {
    const AnimalData animal = AnimalLoader::from_dict(record["animal"]);
    EXPECT_FALSE(animal.names.german.empty()) << record["id"];
    EXPECT_FALSE(animal.names.scientific.empty()) << record["id"];
    EXPECT_FALSE(animal.classification.family.empty()) << record["id"];
    EXPECT_FALSE(animal.profile.description.empty()) << record["id"];
    EXPECT_FALSE(animal.conservation.iucn.empty()) << record["id"];
    EXPECT_FALSE(animal.sources.empty()) << record["id"];
    if (record["workflow_status"] == "published") ++published;
  }
  EXPECT_GE(published, 2u);  // the bot's flat files stay visible
}

// A status of -1 means that the tool could not be started or did not end by itself.
struct ToolRun {
  std::string output;
  int status = -1;
};

ToolRun run_tool() {
  ToolRun result;
  FILE* pipe = ::popen(KD_MIGRATE_TOOL " 2>&1", "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t read = 0;
  // The output is read to its end before pclose. Closing earlier could leave the tool writing into
  // a closed pipe and change its exit status.
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, read);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string last_line(const std::string& output) {
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Without a line break find_last_of gives npos, and adding 1 wraps to 0, so the whole text is
  // returned. For a, a line break and b the result is b.
  return text.substr(text.find_last_of('\n') + 1);
}

class MigrationToolTest : public EncyclopediaTest {
 protected:
  fs::path inbox() const { return control_data() / "migration-inbox"; }
};

TEST_F(MigrationToolTest, ImportsTheSeedOnceOnAFreshControlRoot) {
  const ToolRun first = run_tool();
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(last_line(first.output), kSuccessLine);
  // The tool prints the JSON summary before the closing line. The last brace followed by a line
  // break ends the JSON, and adding 1 keeps that brace in the substring.
  const kit::Json summary = kit::Json::parse(first.output.substr(0, first.output.rfind("}\n") + 1));
  EXPECT_GE(summary["imports"].get<int>(), 5);
  const kit::Json first_report = read_json(store_root() / "migration-report.json");

  const ToolRun second = run_tool();
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(last_line(second.output), kSuccessLine);
  const kit::Json second_report = read_json(store_root() / "migration-report.json");
  EXPECT_EQ(second_report["imports"], first_report["imports"]);
  EXPECT_EQ(second_report["summary"], first_report["summary"]);
}

TEST_F(MigrationToolTest, MissingGalleryFileEndsWithStatusOne) {
  kit::Json animal = rich("fischotter", "Fischotter");
  animal["media"] = {{"gallery_asset_ids", {"otter"}}};
  write_json(inbox() / "studio" / "fischotter" / "animal.json", animal);
  write_json(inbox() / "studio" / "media.json", {{{"id", "otter"}, {"filename", "otter.png"}}});

  // The second attempt meets a source that is already processed. It must still end with 1, because
  // the missing file is carried in the report's totals.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ToolRun run = run_tool();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(last_line(run.output), kMediaLine);
  }
}

}  // namespace
}  // namespace kd::records::encyclopedia
