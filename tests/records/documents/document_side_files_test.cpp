/*
 * Exercises the files a document store keeps beside its index: folders.json, templates.json and
 * the line-based download-audit.jsonl. The cases either call the store and read the file back from
 * root(), or first plant a hand-written file there and check how the store takes it. Where a
 * planted file is damaged, its bytes are compared after the refused write, so an overwrite would
 * show. The log cases advance the fixture's clock_ between events to give them distinct times. The
 * last case appends through a simulated file system and reads the result with the fixture's own
 * store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "records/documents/document_store.hpp"
#include "store_fixture.hpp"
#include "support/power_cut.hpp"

namespace kd::records::documents::testing {
namespace {

// Returns the message of the ValueError that call throws. If nothing is thrown, the placeholder
// comes back and matches no expected message, so the comparison fails instead of passing
// unnoticed. An exception of another type is not caught here and fails the test through gtest.
template <typename Call>
std::string value_error_of(Call call) {
  try {
    call();
  } catch (const kit::ValueError& error) {
    return error.what();
  }
  return "(kein Fehler)";
}

// Keeps the order of items, so comparing the result checks the sorting as well as the content.
// Each item must hold key as a string, because the const operator[] cannot insert a missing one.
std::vector<std::string> names_of(const std::vector<Json>& items, const char* key = "name") {
  std::vector<std::string> names;
  for (const Json& item : items) names.push_back(item[key]);
  return names;
}

// --- folders ---------------------------------------------------------------------------------

TEST_F(StoreTest, FoldersTakeTheirPathFromTheParent) {
  // The blanks around the name are trimmed before the path is built from it, so the child below
  // gets "Vorstand/Berichte" without stray spaces.
  const Json board = store().create_folder("  Vorstand ", "Erika");
  EXPECT_EQ(board["name"], "Vorstand");
  EXPECT_EQ(board["path"], "Vorstand");
  EXPECT_EQ(board["parent_id"], "");
  EXPECT_EQ(board["created_by"], "Erika");
  const Json reports = store().create_folder("Berichte", "Erika", board["id"].get<std::string>());
  EXPECT_EQ(reports["path"], "Vorstand/Berichte");
  EXPECT_EQ(reports["parent_id"], board["id"]);
  store().create_folder("archiv", "Erika");

  // The order ignores case: compared byte by byte, "archiv" would come after "Vorstand", since
  // capitals have the lower codes.
  EXPECT_EQ(names_of(store().list_folders(), "path"),
            (std::vector<std::string>{"archiv", "Vorstand", "Vorstand/Berichte"}));
  // Folders are stored in a mapping from id to record, and the record that create_folder returned
  // is the stored one, with no fields added for the caller.
  const Json file = Json::parse(read_file(root() / "folders.json"));
  EXPECT_EQ(file["version"], 1);
  EXPECT_EQ(file["folders"][reports["id"].get<std::string>()], reports);

  EXPECT_EQ(value_error_of([&] { store().create_folder("X", "Erika", "unbekannt"); }),
            "Der übergeordnete Ordner wurde nicht gefunden.");
  EXPECT_EQ(value_error_of([&] { store().create_folder("   ", "Erika"); }),
            "Der Ordnername darf nicht leer sein.");
  // Neither refused call may leave a folder behind, so the count is still that of the three valid
  // ones.
  EXPECT_EQ(store().list_folders().size(), 3u);
}

TEST_F(StoreTest, ParentWithoutPathLendsItsName) {
  // The planted parent has an empty path. Its name takes that place, giving "Kasse/Belege" and not
  // "/Belege".
  write_file(root() / "folders.json",
             R"({"version": 1, "folders": {"p": {"id": "p", "name": "Kasse", "path": ""}}})");
  EXPECT_EQ(store().create_folder("Belege", "Erika", "p")["path"], "Kasse/Belege");
}

TEST_F(StoreTest, SideFilesReadLeniently) {
  // Valid JSON without a folders collection, be it a list at the top or an object lacking the key,
  // reads as no folders. Only text that does not parse is an error.
  write_file(root() / "folders.json", "[1]");
  EXPECT_TRUE(store().list_folders().empty());
  write_file(root() / "folders.json", R"({"version": 1})");
  EXPECT_TRUE(store().list_folders().empty());
  write_file(root() / "folders.json", "{kaputt");
  EXPECT_THROW(store().list_folders(), kit::ValueError);
  // Creating reads the file first, so the parse error stops it before anything is written and the
  // broken text stays for a repair by hand.
  EXPECT_THROW(store().create_folder("X", "Erika"), kit::ValueError);
  EXPECT_EQ(read_file(root() / "folders.json"), "{kaputt");
}

// The folders and templates are collections: one of another type is damage, not an empty start
// that the next write would make final.
TEST_F(StoreTest, ASideFileCollectionOfAnotherTypeIsDamageAndTheFileStays) {
  // The entry itself looks like a proper folder; only the container is a list where a mapping is
  // due.
  const std::string folders = R"({"version": 1, "folders": [{"id": "p", "name": "Kasse"}]})";
  write_file(root() / "folders.json", folders);
  // The reading and the writing call must fail alike. ADD_FAILURE does not leave the loop, so the
  // second call is tried even if the first is wrongly accepted.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { store().list_folders(); }, [&] { store().create_folder("X", "Erika"); }}) {
    try {
      call();
      ADD_FAILURE() << "taken";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), "Die Datei folders.json ist beschädigt.");
    }
  }
  EXPECT_EQ(read_file(root() / "folders.json"), folders);
  write_file(root() / "templates.json", R"({"templates": "kaputt"})");
  EXPECT_THROW(store().list_templates(), kit::ValueError);
  EXPECT_THROW(store().create_template({{"name", "N"}, {"content", "C"}}, "Erika"),
               kit::ValueError);
  EXPECT_EQ(read_file(root() / "templates.json"), R"({"templates": "kaputt"})");
}

// --- templates -------------------------------------------------------------------------------

TEST_F(StoreTest, BuiltInTemplatesSortedByName) {
  EXPECT_EQ(names_of(store().list_templates()),
            (std::vector<std::string>{"Einsatzdokumentation", "Kooperationsakte", "Mitgliedsantrag",
                                      "Sitzungsprotokoll", "Spendenakte"}));
  // The built-in list has an order of its own; sorting by name happens in list_templates.
  EXPECT_EQ(
      names_of(DocumentStore::default_templates(), "id"),
      (std::vector<std::string>{"membership", "minutes", "cooperation", "donation", "deployment"}));
  // Listing the built-in templates must not write them to disk.
  EXPECT_FALSE(fs::exists(root() / "templates.json"));
}

TEST_F(StoreTest, CreateTemplateFillsItsDefaults) {
  // The file name is built from the trimmed name: " Aufnahme " becomes "Aufnahme" and then
  // "Aufnahme.md".
  const Json plain =
      store().create_template(Json::parse(R"({"name": " Aufnahme ", "content": " "})"), "Erika");
  EXPECT_EQ(plain["name"], "Aufnahme");
  EXPECT_EQ(plain["content"], " ") << "blanks count as content";
  EXPECT_EQ(plain["filename"], "Aufnahme.md");
  EXPECT_EQ(plain["category"], "Allgemein");
  EXPECT_EQ(plain["description"], "");
  EXPECT_EQ(plain["created_by"], "Erika");

  // A given file name loses its folder part but keeps its suffix, so "vorlagen/abgabe.txt" is
  // stored as "abgabe.txt".
  const Json named = store().create_template(
      Json::parse(R"({"name": "Abgabe", "content": "# Abgabe", "category": "Tiere",
                      "description": "Kurz", "filename": "vorlagen/abgabe.txt"})"),
      "Erika");
  EXPECT_EQ(named["filename"], "abgabe.txt");
  EXPECT_EQ(named["category"], "Tiere");
  EXPECT_EQ(
      names_of(store().list_templates()),
      (std::vector<std::string>{"Abgabe", "Aufnahme", "Einsatzdokumentation", "Kooperationsakte",
                                "Mitgliedsantrag", "Sitzungsprotokoll", "Spendenakte"}));

  // A blank name, an empty content and a missing name share one message. Names are judged after
  // trimming, contents are not, which is why " " passed as content above.
  for (const char* data : {R"({"name": "  ", "content": "x"})", R"({"name": "X", "content": ""})",
                           R"({"content": "x"})"}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(value_error_of([&] { store().create_template(Json::parse(data), "Erika"); }),
              "Vorlagenname und Inhalt sind erforderlich.");
  }
}

TEST_F(StoreTest, StoredTemplateReplacesBuiltInOfTheSameId) {
  // The planted template has the id of a built-in one and takes its place, so the list stays at
  // five entries instead of growing to six.
  write_file(root() / "templates.json", R"({"version": 1, "templates": {"minutes": {
      "id": "minutes", "name": "Protokoll neu", "category": "Vorstand", "filename": "p.md",
      "content": "# Neu"}}})");
  const std::vector<std::string> names = names_of(store().list_templates());
  EXPECT_EQ(std::count(names.begin(), names.end(), "Sitzungsprotokoll"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Protokoll neu"), 1);
  EXPECT_EQ(names.size(), 5u);
}

TEST_F(StoreTest, InstantiateTemplateCreatesADocument) {
  // With no title or roles given, the title comes from the template's name and the roles from the
  // store's defaults.
  const Json doc = store().instantiate_template("minutes", "Erika");
  EXPECT_EQ(doc["title"], "Sitzungsprotokoll");
  EXPECT_EQ(doc["category"], "Beschlüsse");
  EXPECT_EQ(doc["latest_version"]["filename"], "sitzungsprotokoll.md");
  EXPECT_EQ(doc["read_roles"],
            Json::parse(R"(["admin", "board", "moderator", "press", "secretary", "treasurer"])"));
  EXPECT_EQ(doc["edit_roles"], Json::parse(R"(["admin", "secretary"])"));
  EXPECT_EQ(read_file(root() / "files" / doc["id"].get<std::string>() / "000001.md"),
            "# Sitzungsprotokoll\n\nDatum:\n\nAnwesend:\n\nBeschlüsse:\n\nAufgaben:\n");
  EXPECT_EQ(doc["search_text"],
            "# Sitzungsprotokoll\n\nDatum:\n\nAnwesend:\n\nBeschlüsse:\n\n"
            "Aufgaben:\n");

  // Given roles replace the defaults entirely, and admin is not added to them. The folder id is
  // stored as passed, although this test creates no folder "f1".
  const Json custom = store().instantiate_template("donation", "Erika", "Spende Müller",
                                                   {"treasurer"}, {"treasurer"}, "f1");
  EXPECT_EQ(custom["title"], "Spende Müller");
  EXPECT_EQ(custom["read_roles"], Json::parse(R"(["treasurer"])"));
  EXPECT_EQ(custom["folder_id"], "f1");

  EXPECT_EQ(value_error_of([&] { store().instantiate_template("fehlt", "Erika"); }),
            "Dokumentvorlage wurde nicht gefunden.");
  // A template may be saved with a suffix that documents do not allow. The format is checked when
  // a document is made from it.
  const std::string bad = store().create_template(
      Json::parse(R"({"name": "Skript", "content": "x", "filename": "run.exe"})"), "Erika")["id"];
  EXPECT_EQ(value_error_of([&] { store().instantiate_template(bad, "Erika"); }),
            "Nicht unterstütztes Dokumentformat. Erlaubt sind PDF, Office-, OpenDocument-, Text- "
            "und gängige Bilddateien.");
}

// --- download log ----------------------------------------------------------------------------

TEST_F(StoreTest, DownloadLogLinesAreSortedPythonStyleJson) {
  // The expected line is compared byte for byte: keys in alphabetical order, a blank after each
  // comma and colon, "ö" unescaped and a closing newline. The id is taken from the returned event
  // because it cannot be known beforehand.
  const Json event = store().record_download("doc-1", 2, "u7", "Jörg");
  EXPECT_EQ(event["result"], "completed");
  const std::string expected =
      "{\"actor\": \"Jörg\", \"actor_id\": \"u7\", \"at\": "
      "\"2026-12-15T05:08:35.123456+00:00\", \"document_id\": \"doc-1\", "
      "\"id\": \"" +
      event["id"].get<std::string>() + "\", \"result\": \"completed\", \"version\": 2}\n";
  EXPECT_EQ(read_file(root() / "download-audit.jsonl"), expected);

  // A version given as text is trimmed and stored as a number, so " 3 " becomes 3.
  EXPECT_EQ(store().record_download("doc-1", " 3 ", "u7", "Jörg", "aborted")["version"], 3);
  EXPECT_EQ(value_error_of([&] { store().record_download("doc-1", "drei", "u7", "Jörg"); }),
            "Die Dokumentversion ist keine ganze Zahl.");
}

TEST_F(StoreTest, DownloadHistorySkipsBadLines) {
  EXPECT_TRUE(store().download_history().empty());
  store().record_download("a", 1, "u1", "Eins");
  clock_.advance(std::chrono::seconds(1));
  store().record_download("b", 1, "u1", "Eins");
  // A crash mid-append or a hand edit leaves lines the log must survive.
  {
    std::ofstream out(root() / "download-audit.jsonl", std::ios::app | std::ios::binary);
    // Adds four lines: an object cut off in mid-string, an empty line, and two that are valid JSON
    // but no objects.
    out << "{\"document_id\": \"a\", \"at\": \"2026-12\n\n[1, 2]\n\"text\"\n";
  }
  clock_.advance(std::chrono::seconds(1));
  store().record_download("a", 2, "u2", "Zwei");

  const std::vector<Json> all = store().download_history();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["actor"], "Zwei");
  EXPECT_EQ(all[1]["document_id"], "b");
  const std::vector<Json> only_a = store().download_history("a");
  ASSERT_EQ(only_a.size(), 2u);
  EXPECT_EQ(only_a[0]["version"], 2);
  EXPECT_EQ(only_a[1]["version"], 1);
}

TEST_F(StoreTest, AnEventAfterALastLineCutOffByACrashIsKept) {
  store().record_download("a", 1, "u1", "Eins");
  {
    std::ofstream out(root() / "download-audit.jsonl", std::ios::app | std::ios::binary);
    // The fragment has no newline. An event written straight behind it would share its line and be
    // skipped with it as unreadable, so both real events being found shows they stand on lines of
    // their own.
    out << "{\"document_id\": \"a\", \"at\": \"2026-12";
  }
  clock_.advance(std::chrono::seconds(1));
  store().record_download("a", 2, "u2", "Zwei");

  const std::vector<Json> all = store().download_history();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["actor"], "Zwei");
  EXPECT_EQ(all[1]["actor"], "Eins");
}

TEST_F(StoreTest, AnAcknowledgedDownloadSurvivesAPowerCut) {
  const fs::path log = root() / "download-audit.jsonl";
  // The first append has to create the log as well, while a later one extends it; both must last
  // once acknowledged.
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "the log's first line" : "a later line");
    fs::remove_all(root());
    if (!first) store().record_download("doc-0", 1, "u7", "Jörg");
    const std::string before = first ? "" : read_file(log);
    test::for_each_power_cut(
        [&] {
          // Puts the starting state back, so what an earlier cut left behind cannot count as a
          // result of this one.
          fs::remove_all(root());
          if (!first) write_file(log, before);
        },
        [&](kit::FileSystem& file_system) {
          DocumentStore(root(), clock_, file_system).record_download("doc-1", 2, "u7", "Jörg");
        },
        [&](const test::PowerCut& cut) {
          const std::vector<Json> events = store().download_history();
          const std::size_t old_events = first ? 0 : 1;
          // A cut before the acknowledgement may keep or lose the new event, but it must not lose
          // the old one or yield an extra one.
          ASSERT_TRUE(events.size() == old_events || events.size() == old_events + 1);
          if (cut.acknowledged) {
            EXPECT_EQ(events.size(), old_events + 1) << "acknowledged, but not in the log";
          }
          // Bytes that were in the log before the append must stay unchanged at its start,
          // wherever the power fails.
          EXPECT_EQ(read_file(log).substr(0, before.size()), before);
        });
  }
}

}  // namespace
}  // namespace kd::records::documents::testing
